/*
 * Checks the hexagonal grid from set-up to use: the fields derived from the header, the
 * conversions between cell index, column and row, centre and point, the neighbour rules, and the
 * placing of nodes on cells. The fixture builds a header in the memory image, sets a grid up from
 * it and passes the grid's address to the TypeNodeSet routines, which take grid and set at one and
 * the same address. Results come back through out addresses in the image, so small helpers load
 * them into host structs. Small grids are checked against values worked by hand, larger ones are
 * walked cell by cell.
 */
#include "port/game/world/nodes/hex_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

using node_test::kTrapText;
using node_test::NodeTest;
using node_test::ScopedLogCapture;

class HexGridTest : public NodeTest {
 protected:
  // Margins go left, top, right, bottom, and all four must be given because each is read by index.
  // At most five flags fit; without flags the header's flag bytes are not written here.
  u32 Header(s32 columns, s32 rows, std::vector<s32> margins = {0, 0, 0, 0}, std::vector<u8> flags = {}) {
    u32 header = image_.Reserve(sizeof(HexGridHeader), 4);
    HexGridHeader& h = *Translate<HexGridHeader>(header);
    h.columns = columns;
    h.rows = rows;
    for (size_t i = 0; i < flags.size(); ++i) {
      h.setFlags[i] = flags[i];
    }
    h.marginLeft = margins[0];
    h.marginTop = margins[1];
    h.marginRight = margins[2];
    h.marginBottom = margins[3];
    return header;
  }
  // A grid alone, in memory the size of a whole set.
  u32 Grid(s32 columns, s32 rows, std::vector<s32> margins = {0, 0, 0, 0}) {
    // The set's routines are later called on this address, so it gets a whole set's room although
    // only the grid at its start is set up.
    u32 grid = image_.Reserve(sizeof(TypeNodeSet), 16);
    // EXPECT and not ASSERT: a fatal assertion needs a function that returns void.
    EXPECT_EQ(HexGrid::Construct(grid, Header(columns, rows, margins)), grid);
    return grid;
  }
  const HexGrid& G(u32 grid) { return *Translate<HexGrid>(grid); }

  struct Point {
    f32 x, y;
  };
  Point Centre(s32 column, s32 row) {
    u32 out = image_.Reserve(8, 4);
    GridCellCentre(column, row, out, out + 4);
    return {Load<f32>(out), Load<f32>(out + 4)};
  }
  struct Cell {
    s32 column, row;
    bool inside;
  };
  Cell Neighbour(u32 grid, s32 column, s32 row, s32 direction) {
    // The preset words match no expected column or row, so an output left unwritten fails the
    // comparison. Both outputs are expected even when the neighbour lies outside.
    u32 out = image_.Words({0xAAAA, 0xBBBB});
    bool inside = TypeNodeSet::NeighbourCell(grid, out, out + 4, column, row, direction);
    return {Load<s32>(out), Load<s32>(out + 4), inside};
  }
};

TEST_F(HexGridTest, SetUpDerivesEveryFieldFromTheHeader) {
  u32 grid = image_.Reserve(sizeof(TypeNodeSet), 16);
  // Margins of 1 at the left, top and right and 0 at the bottom leave 4 - 1 - 1 = 2 inner columns
  // and 3 - 1 - 0 = 2 inner rows. innerRight and innerBottom are then 1 + 2 = 3, one past the last
  // inner column and row.
  HexGrid::Setup(grid, Header(4, 3, {1, 1, 1, 0}, {1, 0, 1, 1, 0}));
  const HexGrid& g = G(grid);
  struct Row {
    const char* what;
    s32 actual, expected;
  };
  // An even and an odd column hold 3 + 2 = 5 cells, so two pairs make 10. Column 1 starts at cell
  // 3, which puts its row 1 at cell 4.
  const Row rows[] = {
      {"columns", g.columns, 4},
      {"oddColumnRows", g.oddColumnRows, 2},
      {"rows", g.rows, 3},
      {"pairStride", g.pairStride, 5},
      {"cellCount", g.cellCount, 10},
      {"firstInnerCell (column 1, row 1)", g.firstInnerCell, 4},
      {"marginLeft", g.marginLeft, 1},
      {"marginTop", g.marginTop, 1},
      {"innerColumns", g.innerColumns, 2},
      {"innerRows", g.innerRows, 2},
      {"innerRight", g.innerRight, 3},
      {"innerBottom", g.innerBottom, 3},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.actual, row.expected) << row.what;
  }
  // With three rows, cell 1 at (0, 1) has (1, 0), cell 3, up-right and (1, 1), cell 4, down-right:
  // offsets rows - 1 = 2 and rows = 3. Directions 3 to 5 are the first three negated.
  const s32 offsets[6] = {-1, 2, 3, 1, -2, -3};
  // Half a turn further on, (d + 3) % 6.
  const s32 opposite[6] = {3, 4, 5, 0, 1, 2};
  for (int d = 0; d < 6; ++d) {
    EXPECT_EQ(g.neighbourOffsets[d], offsets[d]) << "offset of direction " << d;
    EXPECT_EQ(g.oppositeDirection[d], opposite[d]) << "opposite of direction " << d;
  }
  EXPECT_EQ(std::vector<u8>(g.setFlags, g.setFlags + 5), (std::vector<u8>{1, 0, 1, 1, 0}));
  EXPECT_EQ(f32{g.maxX}, 3.0f * GridColumnStep + GridEdgePad);
  EXPECT_EQ(f32{g.maxY}, 3.0f);
  EXPECT_EQ(f32{g.innerMinX}, 1.0f * GridColumnStep) << "no pad on the inner left edge";
  EXPECT_EQ(f32{g.innerMinY}, 1.0f);
  EXPECT_EQ(f32{g.innerMaxX}, 3.0f * GridColumnStep + GridEdgePad);
  EXPECT_EQ(f32{g.innerMaxY}, 3.0f);
  // The table is handed out in place, as an address 48 bytes into the grid.
  EXPECT_EQ(TypeNode::GetNeighbourOffsets(grid), grid + 48);
  EXPECT_EQ(HexGrid::Destruct(grid), grid);
}

TEST_F(HexGridTest, AnOddColumnCountLeavesTheLastColumnOutOfTheCells) {
  // 5 / 2 gives two whole pairs of 3 + 2 cells. A single column makes no pair, so that grid has
  // columns and rows but no cells.
  EXPECT_EQ(G(Grid(5, 3)).cellCount, 10);
  EXPECT_EQ(G(Grid(1, 3)).cellCount, 0);
}

TEST_F(HexGridTest, CellsAreNumberedColumnPairByColumnPair) {
  u32 grid = Grid(4, 3);
  struct Row {
    s32 cell, column, row;
  };
  // Even columns hold three cells, odd ones two.
  const Row rows[] = {{0, 0, 0}, {2, 0, 2}, {3, 1, 0}, {4, 1, 1}, {5, 2, 0}, {9, 3, 1}};
  // The index is column / 2 * 5 + row, plus 3 for an odd column: (3, 1) gives 5 + 3 + 1 = 9. Both
  // ways are checked, so an error in one cannot hide behind the other.
  for (const Row& r : rows) {
    EXPECT_EQ(TypeNodeSet::CellIndex(grid, r.column, r.row), r.cell) << "column " << r.column << " row " << r.row;
    u32 out = image_.Words({0, 0});
    TypeNodeSet::CellToColumnRow(grid, r.cell, out, out + 4);
    EXPECT_EQ(Load<s32>(out), r.column) << "cell " << r.cell;
    EXPECT_EQ(Load<s32>(out + 4), r.row) << "cell " << r.cell;
  }
}

TEST_F(HexGridTest, NeighboursAtTheEdgesAndOutOfRangeDirections) {
  u32 grid = Grid(4, 3);
  struct Row {
    const char* what;
    s32 column, row, direction;
    Cell expected;
  };
  // Sideways steps depend on the column's parity. From an even column up-right goes to row - 1 and
  // down-right keeps the row; from an odd one up-right keeps the row and down-right goes to row +
  // 1. Hence (0, 2) down-right is (1, 2), a row that even columns have and odd ones lack.
  const Row rows[] = {
      {"(2, 0) up-right leaves the top", 2, 0, 1, {3, -1, false}},
      {"(1, 0) up-right", 1, 0, 1, {2, 0, true}},
      {"(0, 0) up-left leaves the left", 0, 0, 5, {-1, -1, false}},
      {"(3, 1) down-right leaves the right", 3, 1, 2, {4, 2, false}},
      {"(1, 1) down: odd columns are a row shorter", 1, 1, 3, {1, 2, false}},
      {"(0, 2) down leaves the bottom", 0, 2, 3, {0, 3, false}},
      {"(0, 2) down-right", 0, 2, 2, {1, 2, false}},
      {"direction 6", 1, 1, 6, {1, 1, false}},
      {"direction -1", 1, 1, -1, {1, 1, false}},
  };
  for (const Row& r : rows) {
    Cell c = Neighbour(grid, r.column, r.row, r.direction);
    EXPECT_EQ(c.column, r.expected.column) << r.what;
    EXPECT_EQ(c.row, r.expected.row) << r.what;
    EXPECT_EQ(c.inside, r.expected.inside) << r.what;
  }
}

// The numbering promises that a neighbour's index is the cell's index plus
// the direction's offset, whatever the cell.
TEST_F(HexGridTest, EveryNeighbourLiesAtItsDirectionsOffset) {
  // Four pairs of 5 + 4 cells. The column count is even, so every cell inside the grid also has an
  // index within cellCount.
  u32 grid = Grid(8, 5);
  const HexGrid& g = G(grid);
  int inside = 0;
  for (s32 column = 0; column < 8; ++column) {
    for (s32 row = 0; row < (column % 2 == 0 ? 5 : 4); ++row) {
      for (s32 d = 0; d < 6; ++d) {
        Cell n = Neighbour(grid, column, row, d);
        if (!n.inside) {
          continue;
        }
        // Only neighbours inside count: outside, the sum of index and offset may still name some
        // cell, but not the neighbour.
        ++inside;
        EXPECT_EQ(TypeNodeSet::CellIndex(grid, n.column, n.row),
                  TypeNodeSet::CellIndex(grid, column, row) + g.neighbourOffsets[d])
            << "column " << column << " row " << row << " direction " << d;
        Cell back = Neighbour(grid, n.column, n.row, g.oppositeDirection[d]);
        EXPECT_EQ(back.column, column) << "the opposite direction leads back";
        EXPECT_EQ(back.row, row) << "the opposite direction leads back";
      }
    }
  }
  // Guards against passing with nothing compared, had every neighbour been reported as outside.
  // This grid has 84 adjacent pairs, each met from both ends, so 168 are expected.
  EXPECT_GT(inside, 100);
}

TEST_F(HexGridTest, CellCentres) {
  struct Row {
    const char* what;
    s32 column, row;
    f32 y;
  };
  // An even column adds the default radius, 0.5 here, and an odd one adds 1. The negative columns
  // matter because -1 % 2 is -1 in C++, so a parity test written as column % 2 == 1 would take
  // column -1 for even.
  const Row rows[] = {
      {"column 0, row 0", 0, 0, 0.5f},
      {"column 1, row 0", 1, 0, 1.0f},
      {"column -1 is odd", -1, 2, 3.0f},
      {"column -2 is even", -2, 2, 2.5f},
  };
  for (const Row& r : rows) {
    Point p = Centre(r.column, r.row);
    EXPECT_EQ(p.x, std::fmaf(static_cast<f32>(r.column), GridColumnStep, GridOriginX)) << r.what;
    EXPECT_EQ(p.y, r.y) << r.what;
  }
  EXPECT_EQ(Centre(0, 0).x, GridOriginX);
  // The x is one fused multiply-add: find a column where that differs from
  // a product and a sum rounded apart.
  s32 column = 1;
  while (column < 100000 && std::fmaf(static_cast<f32>(column), GridColumnStep, GridOriginX) ==
                                static_cast<f32>(column) * GridColumnStep + GridOriginX) {
    ++column;
  }
  // Without such a column the next check would not tell the two ways of rounding apart.
  ASSERT_LT(column, 100000);
  EXPECT_EQ(Centre(column, 0).x, std::fmaf(static_cast<f32>(column), GridColumnStep, GridOriginX));
  // The radius is a word in memory that is read at each call: row 1 + 0.25 = 1.25.
  NodeDefaultRadius() = 0.25f;
  EXPECT_EQ(Centre(2, 1).y, 1.25f) << "even columns use the current radius word";
}

TEST_F(HexGridTest, TheCellAfterTheFirstColumnIsTheTopOfTheSecond) {
  u32 grid = Grid(4, 3);
  u32 out = image_.Words({0, 0});
  // Cell 3 is the first index past column 0, where taking it for row 3 of that column would give
  // the wrong centre.
  TypeNodeSet::GetCellPosition(grid, G(grid).rows, out, out + 4);
  Point expected = Centre(1, 0);
  EXPECT_EQ(Load<f32>(out), expected.x);
  EXPECT_EQ(Load<f32>(out + 4), expected.y);
}

TEST_F(HexGridTest, ACellOutsideTheGridHasNoPositionAndTraps) {
  u32 grid = Grid(4, 3);
  // Valid cells are 0 to 9, so -1 and 10 are the nearest indices outside. The capture is made anew
  // for each cell, so each one must trap by itself.
  for (s32 cell : {-1, 10, 0x7FFFFFFF}) {
    u32 out = image_.Words({0x11111111, 0x22222222});
    ScopedLogCapture capture;
    TypeNodeSet::GetCellPosition(grid, cell, out, out + 4);
    EXPECT_TRUE(capture.Contains(kTrapText)) << "cell " << cell;
    EXPECT_EQ(Load<u32>(out), 0x11111111u) << "cell " << cell;
    EXPECT_EQ(Load<u32>(out + 4), 0x22222222u) << "cell " << cell;
  }
}

TEST_F(HexGridTest, PlacingOnACellSetsPositionCellAndTwelfthTurnAngle) {
  u32 set = MakeSet(4, 3, 0);
  struct Row {
    s32 direction;
    s32 twelfths;
  };
  // direction + 9, brought into 0..11.
  const Row rows[] = {{3, 0}, {-3, 6}, {27, 0}, {0, 9}, {2, 11}, {4, 1}, {-20, 1}, {-0x7FFFFFFF, 2}};
  for (const Row& r : rows) {
    u32 node = PlacedNode(9, 9, 1);
    // PlaceOnCell needs a node with an owner; ANodeWithoutAnOwnerIsNotPlaced shows the other case.
    ASSERT_TRUE(TypeNodeSet::AttachNode(set, node));
    NodeAs<TypeNodeMid>(node).auxValue = 2.5f;
    // Drops whatever making and attaching the node recorded, so that the list compared below holds
    // the calls of PlaceOnCell alone.
    node_test::Calls().clear();
    TypeNode::PlaceOnCell(node, 1, 1, r.direction);
    const TypeNodeRoot& n = NodeRoot(node);
    Point centre = Centre(1, 1);
    EXPECT_EQ(f32{n.posX}, centre.x);
    EXPECT_EQ(f32{n.posY}, centre.y);
    EXPECT_EQ(f32{n.posZ}, 0.0f);
    // Column 1 starts at cell 3, and row 1 makes it 4.
    EXPECT_EQ(n.cellIndex, 4);
    EXPECT_EQ(n.cellColumn, 1);
    EXPECT_EQ(n.cellRow, 1);
    const f32 angle = static_cast<f32>(r.twelfths) * DirectionAngleStep;
    EXPECT_EQ(f32{n.angle}, angle) << "direction " << r.direction;
    EXPECT_EQ(f32{n.angleSin}, std::sin(angle)) << "direction " << r.direction;
    EXPECT_EQ(f32{n.angleCos}, std::cos(angle)) << "direction " << r.direction;
    EXPECT_EQ(f32{NodeAs<TypeNodeMid>(node).auxValue}, 2.5f) << "the facing angle is left alone";
    EXPECT_EQ(node_test::Calls(), (std::vector<node_test::Call>{{"OnPlaced", node, 0}}));
  }
}

TEST_F(HexGridTest, DirectionThreeFacesAngleZero) {
  u32 set = MakeSet(4, 3, 0);
  u32 node = PlacedNode(0, 0, 1);
  ASSERT_TRUE(TypeNodeSet::AttachNode(set, node));
  // 3 + 9 = 12 wraps to 0 twelfths. Column 2 starts the second pair, so its top cell is 5.
  TypeNode::PlaceOnCell(node, 2, 0, 3);
  EXPECT_EQ(f32{NodeRoot(node).angle}, 0.0f);
  EXPECT_EQ(f32{NodeRoot(node).angleSin}, 0.0f);
  EXPECT_EQ(f32{NodeRoot(node).angleCos}, 1.0f);
  EXPECT_EQ(NodeRoot(node).cellIndex, 5);
}

TEST_F(HexGridTest, ANodeWithoutAnOwnerIsNotPlaced) {
  u32 node = PlacedNode(3, 4, 1);
  // A cell set beforehand shows that the failed placement resets the cell fields to -1, while the
  // position stays as it was.
  NodeRoot(node).cellIndex = 7;
  node_test::Calls().clear();
  ScopedLogCapture capture;
  TypeNode::PlaceOnCell(node, 1, 1, 3);
  EXPECT_TRUE(capture.Contains(kTrapText));
  const TypeNodeRoot& n = NodeRoot(node);
  EXPECT_EQ(n.cellIndex, -1);
  EXPECT_EQ(n.cellColumn, -1);
  EXPECT_EQ(n.cellRow, -1);
  EXPECT_EQ(f32{n.posX}, 3.0f);
  EXPECT_TRUE(node_test::Calls().empty()) << "no OnPlaced";
}

TEST_F(HexGridTest, PlacingAtAMarkerCopiesItsPlacementAndRecomputesTheAngle) {
  // The marker is filled by hand and carries its own cell numbers, so neither a set nor a grid is
  // needed to place a node on it.
  u32 marker = SpawnMarker::Construct(NewNode(sizeof(SpawnMarker)));
  TypeNodeRoot& m = NodeRoot(marker);
  m.posX = 2.5f;
  m.posY = 3.5f;
  m.angle = 1.0f;
  m.angleSin = 9.0f;  // stale: the node gets the true sine and cosine
  m.angleCos = 9.0f;
  m.cellIndex = 7;
  m.cellColumn = 2;
  m.cellRow = 2;
  u32 node = RoamingNode(0, 0, 1);
  node_test::Calls().clear();
  TypeNode::PlaceAtMarker(node, marker);
  const TypeNodeRoot& n = NodeRoot(node);
  EXPECT_EQ(f32{n.posX}, 2.5f);
  EXPECT_EQ(f32{n.posY}, 3.5f);
  EXPECT_EQ(f32{n.posZ}, 0.0f);
  EXPECT_EQ(f32{n.angle}, 1.0f);
  EXPECT_EQ(f32{n.angleSin}, std::sin(1.0f));
  EXPECT_EQ(f32{n.angleCos}, std::cos(1.0f));
  EXPECT_EQ(n.cellIndex, 7);
  EXPECT_EQ(n.cellColumn, 2);
  EXPECT_EQ(n.cellRow, 2);
  EXPECT_EQ(node_test::Calls(), (std::vector<node_test::Call>{{"OnPlaced", node, 0}}));
}

// --- Coordinates

TEST_F(HexGridTest, EveryCellOfTwoMapsConvertsToItsColumnAndRowAndBack) {
  struct Shape {
    s32 columns, rows;
  };
  // With two rows the odd columns hold a single cell, the smallest they can have without being
  // empty. The stride there is 2 + 1 = 3.
  for (const Shape& shape : {Shape{8, 5}, Shape{12, 2}}) {
    const u32 grid = Grid(shape.columns, shape.rows);
    s32 cells = 0;
    for (s32 column = 0; column < shape.columns; ++column) {
      for (s32 row = 0; row < (column % 2 == 0 ? shape.rows : shape.rows - 1); ++row) {
        const s32 cell = TypeNodeSet::CellIndex(grid, column, row);
        // The loops run in numbering order, so the running count is itself the expected index.
        EXPECT_EQ(cell, cells) << "cells are numbered without gaps";
        ++cells;
        u32 out = image_.Words({0xAAAA, 0xBBBB});
        TypeNodeSet::CellToColumnRow(grid, cell, out, out + 4);
        EXPECT_EQ(Load<s32>(out), column) << "cell " << cell;
        EXPECT_EQ(Load<s32>(out + 4), row) << "cell " << cell;
      }
    }
    // Holds because both column counts are even: 4 * 9 = 36 and 6 * 3 = 18. An unpaired last
    // column would be walked but not counted in cellCount.
    EXPECT_EQ(cells, G(grid).cellCount);
  }
}

// Directions against the odd-q offset rule (odd columns half a row down),
// worked out independently through cube coordinates.
TEST_F(HexGridTest, NeighboursFollowTheOddColumnOffsetRule) {
  struct Shape {
    s32 columns, rows;
  };
  // Nine columns leave column 8 unpaired. NeighbourCell still reports it as inside, since that
  // answer follows the columns and rows and not the cell arrays.
  for (const Shape& shape : {Shape{6, 4}, Shape{9, 7}}) {
    const u32 grid = Grid(shape.columns, shape.rows);
    // Starting one step outside on every side also covers neighbours that lead back into the grid,
    // and parity at column -1.
    for (s32 column = -1; column <= shape.columns; ++column) {
      for (s32 row = -1; row <= shape.rows; ++row) {
        for (s32 d = 0; d < 6; ++d) {
          const node_test::ColumnRow expected = node_test::OddQNeighbour({column, row}, d);
          const Cell actual = Neighbour(grid, column, row, d);
          // The column is tested for being negative before its parity is taken, and the row limit
          // is that of the neighbour's column, not of the starting one.
          const bool inside = expected.column >= 0 && expected.row >= 0 && expected.column < shape.columns &&
                              expected.row < (expected.column % 2 == 0 ? shape.rows : shape.rows - 1);
          EXPECT_EQ(actual.column, expected.column) << column << ", " << row << " direction " << d;
          EXPECT_EQ(actual.row, expected.row) << column << ", " << row << " direction " << d;
          EXPECT_EQ(actual.inside, inside) << column << ", " << row << " direction " << d;
        }
      }
    }
  }
}

class PointToCellTest : public HexGridTest {
 protected:
  struct Found {
    bool inside;
    s32 column, row;
  };
  // Returns the column and row for outside points too, but the tests compare them only for points
  // on the map.
  Found Find(u32 grid, f32 x, f32 y) {
    u32 out = image_.Words({0xAAAA, 0xBBBB});
    bool inside = TypeNodeSet::PointToColumnRow(grid, out, out + 4, x, y);
    return {inside, Load<s32>(out), Load<s32>(out + 4)};
  }
};

// The centre of every cell, and points around it well inside the cell,
// lie on that cell.
TEST_F(PointToCellTest, EveryCellCentreLiesOnItsCell) {
  struct Shape {
    s32 columns, rows;
  };
  // Eleven columns leave the last one unpaired; its points must be found all the same, because the
  // lookup goes by column and row.
  for (const Shape& shape : {Shape{8, 5}, Shape{11, 3}}) {
    const u32 grid = Grid(shape.columns, shape.rows);
    for (s32 column = 0; column < shape.columns; ++column) {
      for (s32 row = 0; row < (column % 2 == 0 ? shape.rows : shape.rows - 1); ++row) {
        const Point c = Centre(column, row);
        for (f32 dx : {0.0f, -0.24f, 0.24f}) {
          // A cell is one row high, so 0.45 comes close to its upper and lower edge at half a row.
          for (f32 dy : {0.0f, -0.45f, 0.45f}) {
            const f32 x = c.x + dx;
            const f32 y = c.y + dy;
            // A point with negative x is off the map, even when it is reached from a centre in
            // column 0.
            if (x < 0.0f) {
              continue;
            }
            const Found found = Find(grid, x, y);
            EXPECT_TRUE(found.inside) << "column " << column << " row " << row << " at " << x << ", " << y;
            EXPECT_EQ(found.column, column) << "row " << row << " at " << x << ", " << y;
            EXPECT_EQ(found.row, row) << "column " << column << " at " << x << ", " << y;
          }
        }
      }
    }
  }
}

// Between two columns the boundary runs diagonally: half a row over the
// slanted band from one column's straight part to the next one's.
TEST_F(PointToCellTest, TheSlantedBandBetweenTwoColumns) {
  const u32 grid = Grid(6, 4);
  const f32 start = ColumnOrigin + GridOriginX;   // where column 0's band begins
  const f32 end = ColumnOrigin + GridColumnStep;  // where column 1 begins
  struct Row {
    const char* what;
    f32 x, y;
    s32 column, row;
  };
  // Cell (0, 1) spans y 1 to 2 and narrows to a point at y 1.5 at the band's end; cell (1, 1) is
  // centred on y 2 and starts from a point there at the band's start. Half-way across, the odd
  // cell reaches a quarter row either side of 2, so 2.1 is on it and 1.5 is not.
  const Row rows[] = {
      {"at the band's start, mid-row, column 0", start, 1.5f, 0, 1},
      {"at the band's start, just below a row line, column 0", start, 1.98f, 0, 1},
      {"at the band's end, the odd column's middle", end - 0.001f, 2.0f, 1, 1},
      {"near the band's end, on the even row's middle", end - 0.01f, 1.5f, 0, 1},
      {"half-way, a quarter row from the line, odd column", (start + end) / 2, 2.1f, 1, 1},
      {"half-way, the even row's middle, column 0", (start + end) / 2, 1.5f, 0, 1},
  };
  for (const Row& r : rows) {
    const Found found = Find(grid, r.x, r.y);
    EXPECT_TRUE(found.inside) << r.what;
    EXPECT_EQ(found.column, r.column) << r.what;
    EXPECT_EQ(found.row, r.row) << r.what;
  }
}

TEST_F(PointToCellTest, PointsOffTheMap) {
  const u32 grid = Grid(6, 4);
  const Point last_even = Centre(4, 3);
  const Point last_odd = Centre(5, 3);  // row 3 of an odd column is not on the map
  struct Row {
    const char* what;
    f32 x, y;
    bool inside;
  };
  // Rows 0 to 3 of an even column cover y from 0 up to but not including 4. Every ordered
  // comparison with a NaN is false, so a mere x < 0 check would let it pass, and converting a NaN
  // or infinity to an integer is undefined in C++.
  const Row rows[] = {
      {"x below zero", -0.01f, 1.0f, false},
      {"y below zero", 1.0f, -0.01f, false},
      {"left of column 0, in the band towards it, on a row line", 0.1f, 1.0f, false},
      {"left of column 0, in the band towards it, mid-row", 0.2f, 1.5f, true},
      {"in the last column's band, on its row", Centre(5, 1).x + 0.6f, 2.0f, true},
      {"in the last column's band, beyond it", Centre(5, 1).x + 0.6f, 1.5f, false},
      {"far right of the last column", 10.0f, 2.0f, false},
      {"the last row of an even column", last_even.x, last_even.y, true},
      {"the same row of an odd column", last_odd.x, last_odd.y, false},
      {"below the last row", last_even.x, 4.0f, false},
      {"not a number", std::nanf(""), 1.0f, false},
      {"infinitely far", std::numeric_limits<f32>::infinity(), 1.0f, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Find(grid, r.x, r.y).inside, r.inside) << r.what;
  }
}

}  // namespace
