#pragma once

#include "port/generated/default/orvendrake_pch.h"

namespace SceneNode {

// The level entry a level-of-detail node draws with: the first one while
// LodDisable is set; otherwise the first of levels 0 to count - 2 whose
// threshold reaches the drawing camera's distance to the node's box (placed
// by the node matrix), corrected for the camera's field of view, else the
// last; never finer than LodMinimumLevel. 0 for a node without levels
// and for a mesh node (one with both flags is one).
u32 SelectLevelOfDetail(u32 node, u32 node_matrix);
// The walks' name for it: the branch the walk continues with.
inline u32 UpdateWorldViewMatrix(u32 hierarchy_node, u32 node_matrix) {
  return SelectLevelOfDetail(hierarchy_node, node_matrix);
}

}  // namespace SceneNode
