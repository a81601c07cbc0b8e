/*
 * Lays out a hexagonal grid and converts between cell indices, column and row pairs, and points in
 * the world. Setup derives the sizes, bounds and neighbour offsets from a header, and the
 * conversions rely on them, so it has to run first. Cells are numbered down the columns, and an
 * even column with the odd one after it, one row shorter, forms a pair of pairStride cells. Index
 * lookups divide by that stride, so the set's methods check it before they call ColumnRowOfCell.
 */
#include "port/game/world/nodes/hex_grid.h"

#include <algorithm>
#include <cmath>

#include "port/game/core/maths/float_to_int.h"
#include "port/game/world/nodes/node_family.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

// Integer sums and products wrap in 32 bits as the game's integer unit does.
s32 Add(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) + static_cast<u32>(b)); }
s32 Sub(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) - static_cast<u32>(b)); }
s32 Mul(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) * static_cast<u32>(b)); }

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
  // Counts whole pairs of columns: 6 columns of 6 rows give 3 * 11 = 33 cells. The last column of
  // an odd count adds nothing.
  g.cellCount = Mul(g.columns >> 1, g.pairStride);
  g.marginLeft = h.marginLeft;
  g.marginTop = h.marginTop;
  // With 6 rows, a left margin of 3 and a top margin of 1 this is 1 * 11 + 1 = 12; the odd margin
  // then skips the even column of that pair, giving 18, which is column 3, row 1.
  s32 first = Add(Mul(g.marginLeft >> 1, g.pairStride), g.marginTop);
  g.firstInnerCell = (g.marginLeft & 1) != 0 ? Add(first, g.rows) : first;
  g.innerColumns = Sub(Sub(g.columns, g.marginLeft), h.marginRight);
  g.innerRows = Sub(Sub(g.rows, g.marginTop), h.marginBottom);
  // The right and bottom limits are exclusive: the first column and row past the inner area.
  g.innerRight = Add(g.marginLeft, g.innerColumns);
  g.innerBottom = Add(g.marginTop, g.innerRows);
  // The short odd columns let one set of offsets serve both column parities; for 6 rows it is -1,
  // 5, 6, 1, -5, -6. The offsets know nothing of edges: cell 5 plus 1 is cell 6, the top of the
  // next column, so a caller needs wall masks or NeighbourOf to stay in place.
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

GridPoint CellCentreOf(s32 column, s32 row) {
  const f32 x = std::fmaf(static_cast<f32>(column), GridColumnStep, GridOriginX);
  const f32 offset = (column & 1) != 0 ? PoolFloatB : f32{NodeDefaultRadius()};
  return {x, static_cast<f32>(row) + offset};
}

void GridCellCentre(s32 column, s32 row, u32 out_x, u32 out_y) {
  const GridPoint centre = CellCentreOf(column, row);
  Store<f32>(out_x, centre.x);
  Store<f32>(out_y, centre.y);
}

// Needs a non-zero stride. With 6 rows, cell 18 is pair 1 with 7 left over; 7 is past the 6 cells
// of the even column, so it is column 3, row 1.
GridCell ColumnRowOfCell(const HexGrid& grid, s32 cell) {
  const s32 stride = grid.pairStride;
  const s32 pair = cell / stride;
  const s32 rest = Sub(cell, Mul(pair, stride));
  if (rest < grid.rows) {
    return {Mul(2, pair), rest};
  }
  return {Add(Mul(2, pair), 1), Sub(rest, grid.rows)};
}

bool GridContains(const HexGrid& grid, GridCell cell) {
  if (cell.column < 0 || cell.row < 0 || cell.column >= grid.columns) {
    return false;
  }
  return cell.row < ((cell.column & 1) != 0 ? grid.oddColumnRows : grid.rows);
}

// The row change of a sideways step depends on the column's parity, as odd columns sit lower. The
// result is written even when it lies outside the grid; the return value tells whether it can be
// used.
bool NeighbourOf(const HexGrid& grid, GridCell cell, s32 direction, GridCell* out) {
  const bool even = (cell.column & 1) == 0;
  GridCell n = cell;
  switch (direction) {
    case 0:
      n.row = Sub(cell.row, 1);
      break;
    case 1:
      n.column = Add(cell.column, 1);
      n.row = even ? Sub(cell.row, 1) : cell.row;
      break;
    case 2:
      n.column = Add(cell.column, 1);
      n.row = even ? cell.row : Add(cell.row, 1);
      break;
    case 3:
      n.row = Add(cell.row, 1);
      break;
    case 4:
      n.column = Sub(cell.column, 1);
      n.row = even ? cell.row : Add(cell.row, 1);
      break;
    case 5:
      n.column = Sub(cell.column, 1);
      n.row = even ? Sub(cell.row, 1) : cell.row;
      break;
    default:
      *out = cell;
      return false;
  }
  *out = n;
  return GridContains(grid, n);
}

s32 NeighbourIndex(const HexGrid& grid, GridCell cell, s32 direction) {
  GridCell n;
  if (!NeighbourOf(grid, cell, direction, &n)) {
    return -1;
  }
  s32 index = Add(Mul(n.column >> 1, grid.pairStride), n.row);
  if ((n.column & 1) != 0) {
    index = Add(index, grid.rows);
  }
  // GridContains accepts an unpaired last column, which cellCount leaves out. With 5 columns of 6
  // rows, column 4, row 0 has index 22, equal to the count, so it gives -1.
  return index < grid.cellCount ? index : -1;
}

void TypeNodeSet::CellToColumnRow(u32 set, s32 cell, u32 out_column, u32 out_row) {
  const HexGrid& grid = NodeSet(set).grid;
  if (!HasStride(grid)) {
    return;
  }
  const GridCell cr = ColumnRowOfCell(grid, cell);
  Store<s32>(out_column, cr.column);
  Store<s32>(out_row, cr.row);
}

bool TypeNodeSet::PointToColumnRow(u32 set, u32 out_column, u32 out_row, f32 x, f32 y) {
  const HexGrid& grid = NodeSet(set).grid;
  if (x < PoolFloatA || y < PoolFloatA) {
    return false;
  }
  const f32 u = (x - ColumnOrigin) / GridColumnStep;
  const f32 frac = std::fmod(PoolFloatB + u, PoolFloatB);
  s32 column = TruncateToS32(std::floor(u));
  // Column -1 is let through for now, because the slanted band may still move the point into
  // column 0; the check after the band refuses it if not.
  if (column < -1 || column >= grid.columns) {
    return false;
  }
  // Past the straight part of its column the point lies in the slanted band
  // towards the next column, whose share of the band grows across it.
  const f32 half = NodeDefaultRadius();
  const f32 t = GridOriginX / GridColumnStep;
  if (frac >= t) {
    f32 s = (frac - t) / (PoolFloatB - t);
    s = std::clamp(s, PoolFloatA, PoolFloatB);
    f32 v = y - s * half;
    if ((column & 1) != 0) {
      v = v - half;
    }
    const f32 g = std::fmod(RowPhase + v, PoolFloatB);
    // The further across the band, the larger s and the smaller the row fraction that is enough to
    // move the point to the next column. This makes the border slanted.
    if (PoolFloatB - s <= g) {
      column = column + 1;
    }
  }
  if (column < 0 || column >= grid.columns) {
    return false;
  }
  // From here on both outputs are written, even if the row then proves to be outside and the
  // answer is false. The earlier refusals leave them untouched.
  Store<s32>(out_column, column);
  if ((column & 1) == 0) {
    const s32 row = TruncateToS32(std::floor(y));
    Store<s32>(out_row, row);
    return row >= 0 && row < grid.rows;
  }
  const s32 row = TruncateToS32(std::floor(y - half));
  Store<s32>(out_row, row);
  return row >= 0 && row < grid.oddColumnRows;
}

void TypeNodeSet::GetCellPosition(u32 set, s32 cell, u32 out_x, u32 out_y) {
  const HexGrid& grid = NodeSet(set).grid;
  // The index comes from node fields and world data; a cell outside the
  // grid has no centre.
  if (!GuestCheck(cell >= 0 && cell < grid.cellCount) || !HasStride(grid)) {
    return;
  }
  const GridCell cr = ColumnRowOfCell(grid, cell);
  GridCellCentre(cr.column, cr.row, out_x, out_y);
}
