#include "port/game/world/nodes/hex_grid.h"

#include <cmath>

#include "port/game/world/nodes/node_family.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

// Integer sums and products wrap in 32 bits as the game's integer unit does.
s32 Add(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) + static_cast<u32>(b)); }
s32 Sub(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) - static_cast<u32>(b)); }
s32 Mul(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) * static_cast<u32>(b)); }

struct ColumnRow {
  s32 column;
  s32 row;
};

// Callers make sure the stride is positive.
ColumnRow ColumnRowOf(const HexGrid& grid, s32 cell) {
  s32 stride = grid.pairStride;
  s32 pair = cell / stride;
  s32 rest = Sub(cell, Mul(pair, stride));
  if (rest < grid.rows) {
    return {Mul(2, pair), rest};
  }
  return {Add(Mul(2, pair), 1), Sub(rest, grid.rows)};
}

// A stride of 0 would divide by zero and -1 overflow with the smallest cell
// index; a set-up grid always has a positive one.
bool HasStride(const HexGrid& grid) { return GuestCheck(grid.pairStride > 0); }

}  // namespace

u32 HexGrid::Construct(u32 grid, u32 header) {
  Setup(grid, header);
  return grid;
}

void HexGrid::Setup(u32 grid_address, u32 header_address) {
  HexGrid& g = *Translate<HexGrid>(grid_address);
  const HexGridHeader& h = *Translate<HexGridHeader>(header_address);
  g.columns = h.columns;
  g.oddColumnRows = Sub(h.rows, 1);
  g.rows = h.rows;
  g.pairStride = Add(g.rows, g.oddColumnRows);
  g.cellCount = Mul(g.columns >> 1, g.pairStride);
  g.marginLeft = h.marginLeft;
  g.marginTop = h.marginTop;
  s32 first = Add(Mul(g.marginLeft >> 1, g.pairStride), g.marginTop);
  g.firstInnerCell = (g.marginLeft & 1) != 0 ? Add(first, g.rows) : first;
  g.innerColumns = Sub(Sub(g.columns, g.marginLeft), h.marginRight);
  g.innerRows = Sub(Sub(g.rows, g.marginTop), h.marginBottom);
  g.innerRight = Add(g.marginLeft, g.innerColumns);
  g.innerBottom = Add(g.marginTop, g.innerRows);
  const s32 offsets[6] = {-1, g.oddColumnRows, g.rows, 1, Sub(0, g.oddColumnRows), Sub(0, g.rows)};
  const s32 opposite[6] = {3, 4, 5, 0, 1, 2};
  for (int d = 0; d < 6; ++d) {
    g.neighbourOffsets[d] = offsets[d];
    g.oppositeDirection[d] = opposite[d];
  }
  for (int i = 0; i < 5; ++i) {
    g.setFlags[i] = h.setFlags[i];
  }
  f32 last_column = static_cast<f32>(Sub(g.columns, 1)) * GridColumnStep;
  g.maxX = last_column + GridEdgePad;
  g.maxY = static_cast<f32>(s32{g.rows});
  g.innerMinX = static_cast<f32>(s32{g.marginLeft}) * GridColumnStep;
  g.innerMinY = static_cast<f32>(s32{g.marginTop});
  f32 inner_right = static_cast<f32>(s32{g.innerRight}) * GridColumnStep;
  g.innerMaxX = inner_right + GridEdgePad;
  g.innerMaxY = static_cast<f32>(s32{g.innerBottom});
}

u32 HexGrid::Destruct(u32 grid) { return grid; }

void GridCellCentre(s32 column, s32 row, u32 out_x, u32 out_y) {
  Store<f32>(out_x, std::fmaf(static_cast<f32>(column), GridColumnStep, GridOriginX));
  f32 offset = (column & 1) != 0 ? PoolFloatB : f32{NodeDefaultRadius()};
  Store<f32>(out_y, static_cast<f32>(row) + offset);
}

void TypeNodeSet::CellToColumnRow(u32 set, s32 cell, u32 out_column, u32 out_row) {
  const HexGrid& grid = NodeSet(set).grid;
  if (!HasStride(grid)) {
    return;
  }
  ColumnRow cr = ColumnRowOf(grid, cell);
  Store<s32>(out_column, cr.column);
  Store<s32>(out_row, cr.row);
}

void TypeNodeSet::GetCellPosition(u32 set, s32 cell, u32 out_x, u32 out_y) {
  const HexGrid& grid = NodeSet(set).grid;
  // The index comes from node fields and world data; a cell outside the
  // grid has no centre.
  if (!GuestCheck(cell >= 0 && cell < grid.cellCount) || !HasStride(grid)) {
    return;
  }
  ColumnRow cr = ColumnRowOf(grid, cell);
  GridCellCentre(cr.column, cr.row, out_x, out_y);
}
