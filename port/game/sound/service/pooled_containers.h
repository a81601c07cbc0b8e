#pragma once

// The framework's two small member containers, embedded in their owners'
// records: PooledList, a singly linked list of u32 values behind a sentinel
// node, and PooledArray, a fixed-capacity array of u32 slots with an
// iteration cursor. Their memory comes from the engine's primary arena while
// the arena switch is on, else from allocator A; none of it is ever freed.
//
// Both hold 32-bit values, as a rule object addresses. The array keeps its
// elements in slots 0 to size - 1 without gaps and every other slot 0, so a
// stored 0 would read as a free slot: 0 is never stored.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct PooledListNode {
  be<u32> value;  // +0
  be<u32> next;   // +4: 0 in the last node
};
static_assert(sizeof(PooledListNode) == 8);

struct PooledList {
  be<s32> count;     // +0: element nodes, the sentinel not counted
  be<u32> sentinel;  // +4: value 0; its next is element 0. 0 when none could be had
  be<u32> cursor;    // +8: the node reached by the last seek, 0 after set-up
  be<u32> previous;  // +12: the node before the cursor, written by the seek only

  // Sets the list up empty with a new sentinel; answers the list.
  static u32 Init(u32 list);
  // Appends the value read through `value`; nothing happens without a
  // sentinel or without memory for the node.
  static void PushBack(u32 list, u32 value);
  // The value of element `index`, leaving the cursor on it and `previous` on
  // the node before it; 0 when the index is not below the count.
  static u32 SeekAt(u32 list, s32 index);
};
static_assert(sizeof(PooledList) == 16);
static_assert(std::is_trivially_copyable_v<PooledList>);

struct PooledArray {
  be<u32> data;      // +0: `capacity` slots, 0 before they are reserved
  be<s32> size;      // +4
  be<s32> capacity;  // +8
  be<s32> cursor;    // +12: the element an iteration is on; negative before the first

  // Reserves n slots once, all 0, and empties the array; a second call
  // changes nothing.
  static void Reserve(u32 array, s32 n);
  static void Reserve24(u32 array) { Reserve(array, 24); }
  // Inserts the value read through `value` at index k (0 to size): 0 when
  // inserted, 1 when the array is full or k is outside.
  static u32 InsertAt(u32 array, u32 value, s32 k);
  // Stores the value read through `value` in the lowest free slot: 0 when
  // added, 1 when no slot is free.
  static u32 AddToFreeSlot(u32 array, u32 value);
  // The element under the cursor, 0 while the cursor is negative.
  static u32 GetCurrent(u32 array);
  // Removes the element under the cursor and steps the cursor back, so the
  // iteration's next step reads the element that took its place.
  static void RemoveCurrent(u32 array);

  // The same operations under the names the rest of the game's code uses.
  static u32 At(u32 array) { return GetCurrent(array); }
  static void RemoveAt(u32 array) { RemoveCurrent(array); }
  // A seek on a pooled list (not on an array).
  static u32 TakeAt(u32 pooled_list, s32 index) { return PooledList::SeekAt(pooled_list, index); }
};
static_assert(sizeof(PooledArray) == 16);
static_assert(std::is_trivially_copyable_v<PooledArray>);

// The indexed list is the pooled array.
using IndexedList = PooledArray;
