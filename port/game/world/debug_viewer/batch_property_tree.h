#pragma once

// The debug viewer's property tree of a model's batches: a visitor the
// batch walk calls once per batch, which appends a child node under its
// parent for every batch whose material has a name.

#include "port/generated/default/orvendrake_pch.h"

struct PropertyTreeVisitor {
  be<u32> table;   // +0
  be<u32> parent;  // +4: a PropertyNode
  be<u32> value;   // +8

  // Appends one child node under the parent for every batch whose material
  // has a name. Answers 1.
  static u32 Visit(u32 visitor, u32 batch);
  static u32 ClassTable();
};
static_assert(sizeof(PropertyTreeVisitor) == 12);

// The size of the property tree's batch nodes.
inline constexpr u32 kBatchPropertyNodeSize = 60;
// The label area of one visit; longer labels are cut short.
inline constexpr u32 kBatchPropertyLabelSize = 512;
// Node colours by the batch's render flag 0x20.
inline constexpr u32 kBatchNodeFlaggedColour = 0xFFFF8080;
inline constexpr u32 kBatchNodeColour = 0xFFFF0000;

// What the property tree's batch nodes take from the game image: the
// batch-node class table, the property builder's routine for batch nodes
// and the label's format text (the material name its one argument; 0 makes
// the name itself the label). Stored by the property builder's set-up.
struct BatchPropertyNodeClass {
  be<u32> table;
  be<u32> handler;
  be<u32> labelFormat;
};
BatchPropertyNodeClass& BatchPropertyNodeClassWords();
