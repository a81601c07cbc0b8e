#pragma once

// The UI's draw lists: doubly linked lists of links embedded in widgets,
// kept in drawing order. A canvas inserts each widget at its place and
// re-sorts a list in place (never allocating) when a widget's depth changed.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct UiLayoutListNode {
  be<u32> owner;     // +0: the widget
  be<u32> next;      // +4: 0 in the last node
  be<u32> previous;  // +8: 0 in the first node
};
static_assert(sizeof(UiLayoutListNode) == 12);

struct UiLayoutList {
  be<u32> first;  // +0
  be<u32> last;   // +4
  be<u32> count;  // +8

  // The draw-order comparison of two nodes' owners, the same routine as the
  // canvases' widget comparison (UiCanvas::CompareWidgets): non-zero when a's
  // owner is drawn after b's: the greater draw priority (unsigned), then the
  // greater depth (0 when either depth is not a number), then, with both
  // equal, when a's tie value is not greater than b's (unsigned). Its name
  // reads the answer the other way round ("a belongs before b"), which is
  // what turned the sort's order over; see Sort.
  static u8 ComesBefore(u32 node_a, u32 node_b);

  // Puts the list in drawing order, relinking its nodes; the count stays.
  // A node moves only past nodes that are drawn strictly after it, so a list
  // in drawing order is left as it is.
  static void Sort(u32 list);

  // Links a node in before the first node that is drawn after it (or at the
  // end) and counts it: the order Sort keeps.
  static void InsertInOrder(u32 list, u32 node);
};
static_assert(sizeof(UiLayoutList) == 12);
static_assert(std::is_trivially_copyable_v<UiLayoutList>);

// What the comparison reads through a node's owner: two virtual operations
// (the draw priority, the float depth) and the first word of the record a
// field of the owner points to (the tie value).
inline constexpr u32 kUiDrawPrioritySlot = 108;  // 28th operation
inline constexpr u32 kUiDrawDepthSlot = 144;     // 37th operation
inline constexpr u32 kUiTieRecordOffset = 220;   // the widget's definition (its first word is the widget key)
