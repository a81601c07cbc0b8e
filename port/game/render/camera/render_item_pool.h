#pragma once

// Render item pools: the draws of one pass as fixed 128-byte records taken
// from a preallocated array and linked in a list. Producers append during
// the frame; before a pass draws them, Sort measures every item's distance
// from the eye and orders the list by key (descending) and distance (near
// to far), relinking records without copying them.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct alignas(16) RenderItem {
  be<f32> matrix[16];        // +0: world matrix of the draw, rows of four
  be<u32> sortKey;           // +64: compared unsigned, descending
  be<f32> depth;             // +68: squared distance from the eye
  be<u32> drawnInstance;     // +72: its world matrices feed the bone palette
  be<u32> boneSet;           // +76: uploaded before the draw, 0 for none
  be<u32> meshBatch;         // +80: 0 for none
  be<u32> source;            // +84: the particle render node AddVariant3 made it from
  be<u32> callback;          // +88: run with the argument when there is no batch
  be<u32> callbackArgument;  // +92
  be<u32> view;              // +96: the current render view when added
  be<u32> context;           // +100: the render context when added
  be<u32> sortValue;         // +104: the context's answer for the item
  be<u16> nodeIndex;         // +108
  u8 padding110[2];
  be<u32> next;      // +112: 0 at the tail
  be<u32> previous;  // +116: 0 at the head
  u8 padding120[8];

  // The item's depth against the eye (four floats).
  static void ComputeDepth(u32 item, const f32 eye[4]);
};
static_assert(offsetof(RenderItem, sortKey) == 64 && offsetof(RenderItem, meshBatch) == 80);
static_assert(offsetof(RenderItem, sortValue) == 104 && offsetof(RenderItem, nodeIndex) == 108);
static_assert(offsetof(RenderItem, next) == 112 && offsetof(RenderItem, previous) == 116);
static_assert(sizeof(RenderItem) == 128);
inline constexpr u32 kRenderItemSize = sizeof(RenderItem);

// Where a mesh batch keeps the point its items are measured from.
inline constexpr u32 kMeshBatchReferencePoint = 48;

struct RenderItemPool {
  be<u32> head;      // +0
  be<u32> tail;      // +4
  be<u32> third;     // +8: the linked count
  be<u32> used;      // +12: records taken from the array
  be<u32> capacity;  // +16
  be<u32> items;     // +20

  // Measures every item from the eye (four floats), then sorts the list.
  static void Sort(u32 pool, const f32 eye[4]);
  // A callback item {function, argument, sort key} with its matrix (0: the
  // identity). A full pool takes nothing.
  static void Add(u32 pool, u32 callback_record, u32 matrix);
  // A mesh batch with its matrix. A full pool takes nothing. Least form: the
  // sort key is 0 until the batch's key word is known.
  static void AddVariant2(u32 pool, u32 batch, u32 matrix);
  // An item made from a record: its matrix from its owner's world matrices,
  // its key from its part record. A full pool takes nothing.
  static void AddVariant3(u32 pool, u32 source);
  // Room for `capacity` 128-byte items from allocator A, every record's
  // links cleared; capacity 0 gives an empty pool that never takes an item.
  static void Init(u32 pool, u32 capacity);
  // Empties the pool; the array stays.
  static void Reset(u32 pool);
  // The records taken since the last reset.
  static u32 GetUsedCount(u32 pool);
  // Returns the item array to allocator A.
  static void Release(u32 pool);
  // Draws every item in list order, alpha-tested and unblended.
  static void DrawPass(u32 pool);
  static void DrawAllAlphaTested(u32 pool) { DrawPass(pool); }
  // Draws every item in list order, each with its world matrix, bone
  // palette and material, under the blend state the caller set.
  static void DrawAll(u32 pool);
};
static_assert(sizeof(RenderItemPool) == 24);

namespace ItemList {
// Sorts the pool's list in place by insertion.
void InsertionSortByKeyDepth(u32 pool);
// Sorts the `count` items from `first` in place by a top-down merge sort,
// fixing the pool's head and tail; answers the range's new first item and
// writes the item after the range to `after`.
u32 MergeSortByKeyDepth(u32 pool, u32 first, u32 count, u32* after);
}  // namespace ItemList

// The matrix an item takes when it is given none: the identity.
u32 DefaultItemMatrix();

// What the draw code learns of the item being drawn: the bone set (the
// "current draw node"); the drawn instance and the node index are the
// render instances' and the hierarchy walks' globals.
be<u32>& CurrentDrawNode();
// The particle render node being drawn, 0 outside its draw.
be<u32>& CurrentParticleNode();
// The three words MaterialDraw reads, which each draw pass sets.
be<u32>* MaterialPassWords();
// The depth an item made from a record starts with.
be<f32>& RenderItemStartDepth();
