#pragma once

// The grid base of every node set: a hexagonal grid laid out in columns.
// Even columns hold `rows` cells, odd columns one fewer, shifted half a cell
// down. Cells are numbered column pair by column pair, so that the six
// neighbours of any cell lie at fixed index offsets: direction 0 is up
// (row - 1), then clockwise to 5, up-left.

#include <cstddef>
#include <type_traits>

#include "port/game/world/nodes/cell_grid.h"
#include "port/generated/default/orvendrake_pch.h"

// The world header the grid is set up from.
struct HexGridHeader {
  be<s32> columns;  // +0
  be<s32> rows;     // +4
  u8 setFlags[5];   // +8
  u8 pad13[3];
  be<s32> marginLeft;    // +16
  be<s32> marginTop;     // +20
  be<s32> marginRight;   // +24
  be<s32> marginBottom;  // +28
};
static_assert(sizeof(HexGridHeader) == 32);
static_assert(offsetof(HexGridHeader, marginLeft) == 16);
static_assert(std::is_trivially_copyable_v<HexGridHeader>);

struct HexGrid {
  be<s32> columns;               // +0
  be<s32> oddColumnRows;         // +4: rows - 1
  be<s32> rows;                  // +8
  be<s32> pairStride;            // +12: cells of an even and an odd column
  be<s32> cellCount;             // +16: whole column pairs only
  be<s32> firstInnerCell;        // +20
  be<s32> marginLeft;            // +24
  be<s32> marginTop;             // +28
  be<s32> innerColumns;          // +32
  be<s32> innerRows;             // +36
  be<s32> innerRight;            // +40
  be<s32> innerBottom;           // +44
  be<s32> neighbourOffsets[6];   // +48: index offset by direction
  be<s32> oppositeDirection[6];  // +72
  u8 setFlags[5];                // +96
  u8 pad101[3];
  be<f32> maxX;       // +104
  be<f32> maxY;       // +108
  be<f32> innerMinX;  // +112
  be<f32> innerMinY;  // +116
  be<f32> innerMaxX;  // +120
  be<f32> innerMaxY;  // +124

  // Set-up from the header; answers the grid.
  static u32 Construct(u32 grid, u32 header);
  // Fills every field from the header, in field order. Validates nothing:
  // a grid needs at least one row and margins inside it.
  static void Setup(u32 grid, u32 header);
  // The grid owns no memory; answers the grid.
  static u32 Destruct(u32 grid);
};
static_assert(sizeof(HexGrid) == 128);
static_assert(offsetof(HexGrid, neighbourOffsets) == 48 && offsetof(HexGrid, setFlags) == 96);
static_assert(offsetof(HexGrid, maxX) == 104);
static_assert(std::is_trivially_copyable_v<HexGrid>);
// The containers' cell grid reads the first four words, its rows being the
// grid's columns.
static_assert(offsetof(HexGrid, columns) == offsetof(CellGrid, rowCount));
static_assert(offsetof(HexGrid, oddColumnRows) == offsetof(CellGrid, oddRowLength));
static_assert(offsetof(HexGrid, rows) == offsetof(CellGrid, evenRowLength));
static_assert(offsetof(HexGrid, pairStride) == offsetof(CellGrid, pairStride));

// The centre of a cell: x = column * GridColumnStep + GridOriginX as one
// fused multiply-add; y = row plus one for an odd column (bit 0 set, so also
// for negative odd columns), plus NodeDefaultRadius for an even one.
void GridCellCentre(s32 column, s32 row, u32 out_x, u32 out_y);

// The same routines on host values, for the family's own loops.
struct GridPoint {
  f32 x;
  f32 y;
};
GridPoint CellCentreOf(s32 column, s32 row);

struct GridCell {
  s32 column;
  s32 row;
  bool operator==(const GridCell&) const = default;
};
// The column and row of a cell index; the grid's stride must be positive.
GridCell ColumnRowOfCell(const HexGrid& grid, s32 cell);
// Whether the cell lies inside the grid (its column's own row count).
bool GridContains(const HexGrid& grid, GridCell cell);
// The neighbour in direction 0..5 and whether it lies inside the grid; for
// another direction the cell itself and false.
bool NeighbourOf(const HexGrid& grid, GridCell cell, s32 direction, GridCell* out);
// The neighbour's cell index when it lies inside the grid and inside its
// cell arrays (a last, unpaired column is not), else -1.
s32 NeighbourIndex(const HexGrid& grid, GridCell cell, s32 direction);
