#pragma once

// The item visitors the avatar build and release walk a definition with.
// Each is a guest object whose class table has Visit in its second slot.

#include "port/generated/default/orvendrake_pch.h"

struct ItemCountVisitor {
  be<u32> table;     // +0
  be<u32> count;     // +4: items met
  be<u32> lastItem;  // +8

  static void Construct(u32 visitor);
  // Counts a non-null item and keeps it; always goes on.
  static u32 Visit(u32 visitor, u32 item);
};
static_assert(sizeof(ItemCountVisitor) == 12);

struct FirstItemVisitor {
  be<u32> table;  // +0
  be<u32> found;  // +4

  static void Construct(u32 visitor);
  // Keeps the first non-null item and stops there.
  static u32 Visit(u32 visitor, u32 item);
};
static_assert(sizeof(FirstItemVisitor) == 8);

struct AvatarPartReleaseVisitor {
  be<u32> table;  // +0

  static void Construct(u32 visitor);
  // Frees what the build put into the mesh node; always goes on.
  static u32 Visit(u32 visitor, u32 item);
};
static_assert(sizeof(AvatarPartReleaseVisitor) == 4);

// Frees a batch the build made, with its part (when it has the created
// parts' name), the part's texture array, vertex buffer and index header.
void ReleaseAvatarBatch(u32 batch);

// Frees the node's batch table and its batches when the build made them
// (a loaded node's stay), and leaves the node without batches.
void ReleaseAvatarBatchTable(u32 node);

// Whether `table` (a batch table, batch or bone array of `node`) is one
// the build allocated: an allocation of allocator A of its own, apart from
// the block that holds the node. A loaded node's tables are never freed.
bool IsAvatarOwnedTable(u32 node, u32 table);

// Walks the definition's node tree with the visitor; nothing for a null
// definition.
void WalkAvatarDefinition(u32 definition, u32 visitor);
