#pragma once

// Piece constructors place attachment points of their model by named nodes
// of the kind's model definition: the node's own rotation and the summed
// offsets of the node and all its ancestors.

#include "port/generated/default/orvendrake_pch.h"

// The node table of a definition item of the scene's node list (a render
// resource), as the transform lookup reads it.
namespace node_transform_list {
inline constexpr u32 kNodeCount = 8;
inline constexpr u32 kNodeRecords = 12;    // node record addresses
inline constexpr u32 kNodeOffsets = 16;    // 16 bytes per node: x, y, z, w
inline constexpr u32 kNodeRotations = 20;  // 16 bytes per node: a unit quaternion
// A node record: +0 u16 parent index (0xFFFF none), +8 u32 name identifier.
inline constexpr u32 kRecordParent = 0;
inline constexpr u32 kRecordName = 8;
inline constexpr u32 kRecordSize = 12;
inline constexpr u16 kNoParent = 0xFFFF;
}  // namespace node_transform_list

// The transform of the node named `node_id` in the definition of the kind,
// written into the rows' x, y and z lanes of the 64-byte matrix (rotation
// rows 0 to 2, translation row 3); their w lanes keep what the caller put
// there. The matrix is left untouched when the definition or the node is
// not found, and when the node table is malformed (arrays outside their
// allocation, a parent index past the node count, a cycle), which is
// logged.
void FindNodeTransform(u32 scene, u32 node_id, u32 matrix, u32 kind);
