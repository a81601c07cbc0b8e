#pragma once

#include "port/generated/default/orvendrake_pch.h"

namespace SceneNode {

// Refreshes a hierarchy node's world-view matrix for drawing and answers the
// node's hierarchy branch record that the walk continues with.
u32 UpdateWorldViewMatrix(u32 hierarchy_node, u32 node_matrix);

}  // namespace SceneNode
