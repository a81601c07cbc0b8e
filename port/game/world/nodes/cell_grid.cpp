#include "port/game/world/nodes/cell_grid.h"

#include <array>

#include "port/game/world/nodes/type_node_set.h"

namespace {

const GuestGlobal<std::array<CellOffsetEntry, kCellOffsetEntryCount>> g_offset_table("CellOffsetTable");

const CellGrid& Grid(u32 grid) { return *Translate<CellGrid>(grid); }

// Products and sums wrap in 32 bits as the game's integer unit does.
s32 Wrap(u32 value) { return static_cast<s32>(value); }

}  // namespace

CellOffsetEntry* CellOffsetTable() { return g_offset_table->data(); }

s32 CellGrid::RowLength(u32 grid, s32 row) {
  return (row & 1) != 0 ? Grid(grid).oddRowLength : Grid(grid).evenRowLength;
}

s32 CellGrid::CellIndex(u32 grid, s32 row, s32 column) {
  const CellGrid& g = Grid(grid);
  u32 index = static_cast<u32>(row >> 1) * static_cast<u32>(s32{g.pairStride}) + static_cast<u32>(column);
  if ((row & 1) != 0) {
    index += static_cast<u32>(s32{g.evenRowLength});
  }
  return Wrap(index);
}

u32 CellGrid::IsValidCell(u32 grid, s32 row, s32 column) {
  if (row < 0 || column < 0 || row >= Grid(grid).rowCount) {
    return 0;
  }
  return column < RowLength(grid, row) ? 1 : 0;
}

u32 CellGrid::IsEvenRow(u32 /*owner*/, s32 row) { return (row & 1) == 0 ? 1 : 0; }

s32 PairTerm::MinusOne(u32 /*pair*/) { return -1; }
s32 PairTerm::First(u32 pair) { return Load<s32>(pair + 4); }
s32 PairTerm::Second(u32 pair) { return Load<s32>(pair + 8); }
s32 PairTerm::One(u32 /*pair*/) { return 1; }
s32 PairTerm::NegFirst(u32 pair) { return Wrap(0u - static_cast<u32>(First(pair))); }
s32 PairTerm::NegSecond(u32 pair) { return Wrap(0u - static_cast<u32>(Second(pair))); }

// The game sizes the ring for its grid and never tests for a full queue; a
// full one would overwrite the oldest pending cell, so the push is refused
// instead.
void IndexQueue::Push(u32 queue_address, u32 value) {
  IndexQueue& queue = *Translate<IndexQueue>(queue_address);
  s32 capacity = queue.capacity;
  s32 head = queue.head;
  s32 count = queue.count;
  if (!GuestCheck(count >= 0 && count < capacity && head >= 0 && head < capacity)) {
    return;
  }
  s32 position = head + count;
  if (position >= capacity) {
    position -= capacity;
  }
  Store<u32>(queue.data + static_cast<u32>(position) * 4, value);
  queue.count = count + 1;
}

// The index comes from the family's direction numbers; one past the table
// would read whatever follows it, so it raises the assertion trap instead.
void TypeNode::GetTableEntry(u32 /*node*/, u32 destination, u32 index) {
  if (!GuestCheck(index < kCellOffsetEntryCount)) {
    return;
  }
  *Translate<CellOffsetEntry>(destination) = CellOffsetTable()[index];
}

void TypeNode::GetCellPoint(u32 node_set, u32 destination, u32 index, s32 cell) {
  TypeNodeSet::GetCellPosition(node_set, cell, destination, destination + 4);
  if (!GuestCheck(index < kCellOffsetEntryCount)) {
    return;
  }
  const CellOffsetEntry& entry = CellOffsetTable()[index];
  CellOffsetEntry& point = *Translate<CellOffsetEntry>(destination);
  point.dx = point.dx + entry.dx;
  point.dy = point.dy + entry.dy;
  point.extra[0] = entry.extra[0];
  point.extra[1] = entry.extra[1];
}
