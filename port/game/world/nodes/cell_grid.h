#pragma once

// The node family's staggered-row cell grid: even and odd rows of different
// lengths stored row after row in one linear array, the six neighbour
// offsets of a cell, the flood fills' ring of cell indices and the points
// placed at cells.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct CellGrid {
  be<s32> rowCount;       // +0
  be<s32> oddRowLength;   // +4
  be<s32> evenRowLength;  // +8
  be<s32> pairStride;     // +12: cells in an even row and the odd row after it

  static s32 RowLength(u32 grid, s32 row);
  // (row >> 1) · stride + column, plus the even-row length for odd rows; all
  // in 32 bits.
  static s32 CellIndex(u32 grid, s32 row, s32 column);
  // 1 when the cell lies inside the grid; the row length is read only once
  // the row is known to be inside.
  static u32 IsValidCell(u32 grid, s32 row, s32 column);
  static u32 IsEvenRow(u32 owner, s32 row);
};
static_assert(sizeof(CellGrid) == 16);
static_assert(std::is_trivially_copyable_v<CellGrid>);

// The six neighbour terms, evaluated by the family in the order below. On a
// CellGrid, "first" is the odd-row length O and "second" the even-row
// length E, which gives the offsets -1, +O, +E, +1, -O, -E.
namespace PairTerm {
s32 MinusOne(u32 pair);
s32 First(u32 pair);
s32 Second(u32 pair);
s32 One(u32 pair);
s32 NegFirst(u32 pair);
s32 NegSecond(u32 pair);
}  // namespace PairTerm

// A ring of 32-bit values inside a larger object of the family.
struct IndexQueue {
  be<u32> owner[2];  // +0: not the queue's
  be<s32> capacity;  // +8: slots
  be<u32> data;      // +12: the slot array
  be<s32> head;      // +16: slot of the oldest value
  be<s32> count;     // +20

  // Appends a value. A full queue (or a ring whose head lies outside it)
  // raises the assertion trap and keeps its values.
  static void Push(u32 queue, u32 value);
};
static_assert(sizeof(IndexQueue) == 24);
static_assert(offsetof(IndexQueue, capacity) == 8 && offsetof(IndexQueue, count) == 20);

// One entry of the family's offset table: two float offsets and two words.
struct CellOffsetEntry {
  be<f32> dx;
  be<f32> dy;
  be<u32> extra[2];
};
static_assert(sizeof(CellOffsetEntry) == 16);

// The offset table: one entry per grid direction. A table of the game image
// whose address is not known; it starts zeroed in the port's globals block
// and holds whatever the image's values are once they are supplied.
inline constexpr u32 kCellOffsetEntryCount = 6;
CellOffsetEntry* CellOffsetTable();

namespace TypeNode {

// Copies entry `index` of the offset table to `destination`.
void GetTableEntry(u32 node, u32 destination, u32 index);

// The position of a cell plus the x and y offsets of table entry `index`;
// the entry's last two words are copied as they are.
void GetCellPoint(u32 node_set, u32 destination, u32 index, s32 cell);

}  // namespace TypeNode
