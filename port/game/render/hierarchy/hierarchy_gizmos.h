#pragma once

// The branch-selecting walk over a model's hierarchy that brings world-view
// matrices up to date before the model is drawn and follows only the
// selected branch of each node, with the debug gizmos it can draw on the
// way: a wire sphere around chosen nodes' attached objects and a wire box
// around each of their mesh batches, coloured by the debug selection.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// Gizmo colours.
inline constexpr u32 kGizmoSphereSelected = 0xFF80FF80;
inline constexpr u32 kGizmoSphere = 0xFF007F00;
inline constexpr u32 kGizmoBoxSelected = 0xFFFF8080;
inline constexpr u32 kGizmoBox = 0xFF7F0000;
inline constexpr u32 kAxisColourX = 0xFFFF0000;
inline constexpr u32 kAxisColourY = 0xFF00FF00;
inline constexpr u32 kAxisColourZ = 0xFF0000FF;

// What the gizmos take from their caller: the current debug selection (a
// hierarchy node, an attached object, a mesh batch, or 0).
struct GizmoContext {
  be<u32> selection;
};

// Built in the gizmo routine's frame for the visit of one attached object.
struct GizmoBoxVisitor {
  be<u32> table;      // +0
  be<u32> matrix;     // +4: the node's matrix
  be<u32> selection;  // +8
  u8 selected;        // +12: the whole object is the selection
  u8 pad[3];

  // A wire box around the batch (its leading box matrix and the extent
  // vector after it), placed by the node's matrix. Answers 1.
  static u32 Visit(u32 visitor, u32 batch);
  static u32 ClassTable();
};
static_assert(sizeof(GizmoBoxVisitor) == 16);
static_assert(offsetof(GizmoBoxVisitor, selected) == 12);

namespace SceneNode {

// Walks the hierarchy from node 0, last pushed first. A node without
// branches pushes all its children; a node with branches refreshes its
// world-view matrix, which selects one branch, and pushes only that
// branch's child. A node whose display byte asks for it gets its gizmo.
// The work stack is a HierarchyWalkStack; the matrices hold one 64-byte
// matrix per node index.
void UpdateSubtreeTransforms(u32 work_stack, u32 matrices, u32 node_table, u32 display_bytes, u32 gizmo_context);

// The sphere and boxes of a node's single attachment (for a node with one)
// and of the given branch attachment (when not 0).
void DrawDebugGizmo(u32 gizmo_context, u32 node, u32 node_matrix, u32 branch_attachment);

}  // namespace SceneNode

// Three lines from row 3 of the matrix along its rows 0, 1 and 2, `length`
// times each row, in the axis colours.
void DrawMatrixAxes(u32 matrix, f32 length);
