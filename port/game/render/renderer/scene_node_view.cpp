#include "port/game/render/renderer/scene_node_view.h"

namespace {

// The hierarchy node's branch array (its seventh field).
constexpr u32 kBranchArrayOffset = 24;

}  // namespace

// Cameras and the level-of-detail choice are not here yet: the node answers
// its first branch record, as the renderer's shortcut does.
u32 SceneNode::UpdateWorldViewMatrix(u32 hierarchy_node, u32 /*node_matrix*/) {
  return Load<u32>(hierarchy_node + kBranchArrayOffset);
}
