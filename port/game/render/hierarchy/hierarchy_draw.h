#pragma once

// The drawing walk over a model's hierarchy and the bounds visit that
// places an object's bounding sphere with the matrix of the node a walk is
// processing.

#include <limits>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// What the caller of SceneNode::DrawSubtree looks for.
struct DrawRequest {
  be<u32> target;  // +0: the object to draw
  u8 result;       // +4: 0 while searching; once non-zero nothing more is drawn or visited
  u8 pad[3];
};
static_assert(sizeof(DrawRequest) == 8);

// The visitor SceneNode::DrawSubtree builds on its stack for every admitted
// node; its class's Visit belongs to the scene-node family.
struct DrawRequestVisitor {
  be<u32> table;         // +0
  be<u32> target;        // +4
  be<u32> nodeMatrices;  // +8
  be<u32> nodeMatrix;    // +12
  u8 result;             // +16
  u8 pad[3];
};
static_assert(sizeof(DrawRequestVisitor) == 20);
static_assert(offsetof(DrawRequestVisitor, result) == 16);

// The visitor the bounds visit builds: its class's Visit widens the corners
// over an object's items.
struct ItemBoundsVisitor {
  be<u32> table;       // +0
  be<f32> minimum[3];  // +4
  be<f32> maximum[3];  // +16
};
static_assert(sizeof(ItemBoundsVisitor) == 28);

// The bounds accumulator's fields that the bounds visit touches: two
// four-float corners, 16-byte aligned, after the dispatch table, then the
// owner whose node matrices place the objects.
struct HierarchyBounds {
  be<u32> table;  // +0
  u8 pad[12];
  be<f32> minimum[4];  // +16
  be<f32> maximum[4];  // +32
  be<u32> owner;       // +48

  // Widens the box by the bounding sphere of the object's items, placed with
  // the matrix of the node in CurrentHierarchyNodeIndex from the given node
  // matrix array. Always 1, so a walk that uses it goes on.
  static u32 AddObjectWithMatrices(u32 accumulator, u32 object, u32 node_matrices);

  // The virtual operation: the owner keeps its node matrix array in its own
  // field at `OwnerMatricesOffset`, which the owner's class fixes.
  template <u32 OwnerMatricesOffset>
  static u32 AddObject(u32 accumulator, u32 object) {
    u32 owner = Translate<HierarchyBounds>(accumulator)->owner;
    return AddObjectWithMatrices(accumulator, object, Load<u32>(owner + OwnerMatricesOffset));
  }
};
static_assert(offsetof(HierarchyBounds, minimum) == 16 && offsetof(HierarchyBounds, maximum) == 32);
static_assert(offsetof(HierarchyBounds, owner) == 48);
static_assert(std::is_trivially_copyable_v<HierarchyBounds>);

// The start corners of a bounds visitor: above and below every real
// coordinate, so the first item sets both.
inline constexpr f32 kBoundsStartMinimum = std::numeric_limits<f32>::max();
inline constexpr f32 kBoundsStartMaximum = -std::numeric_limits<f32>::max();

// Class tables of the two visitors (image data of the scene-node family,
// stored by that code at start-up): the request visitor, the base class its
// table is reset to, and the bounds visitor.
struct HierarchyVisitorClasses {
  be<u32> requestVisitor;
  be<u32> requestVisitorBase;
  be<u32> boundsVisitor;
};
HierarchyVisitorClasses& HierarchyVisitorClassTables();

// A node's visibility byte admits it when bit 0x01 is set without the
// override bit 0x02, or when the override is set together with bit 0x04.
inline bool IsHierarchyNodeAdmitted(u8 visibility) {
  return ((visibility & 0x01) != 0 && (visibility & 0x02) == 0) || (visibility & 0x06) == 0x06;
}

namespace SceneNode {

// Walks a model's hierarchy (node 0 first, then last pushed first): every
// node with branches refreshes its world-view matrix and selects its branch;
// at every admitted node the request's target is drawn once and a request
// visitor is asked about the node's object, until the request's result is
// non-zero. The work stack is a HierarchyWalkStack.
void DrawSubtree(u32 work_stack, u32 node_matrices, u32 node_table, u32 visibility, u32 request);

}  // namespace SceneNode
