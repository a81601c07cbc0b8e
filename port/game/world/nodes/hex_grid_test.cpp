#include "port/game/world/nodes/hex_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

using node_test::kTrapText;
using node_test::NodeTest;
using node_test::ScopedLogCapture;

class HexGridTest : public NodeTest {
 protected:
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
    u32 grid = image_.Reserve(sizeof(TypeNodeSet), 16);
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
    u32 out = image_.Words({0xAAAA, 0xBBBB});
    bool inside = TypeNodeSet::NeighbourCell(grid, out, out + 4, column, row, direction);
    return {Load<s32>(out), Load<s32>(out + 4), inside};
  }
};

TEST_F(HexGridTest, SetUpDerivesEveryFieldFromTheHeader) {
  u32 grid = image_.Reserve(sizeof(TypeNodeSet), 16);
  HexGrid::Setup(grid, Header(4, 3, {1, 1, 1, 0}, {1, 0, 1, 1, 0}));
  const HexGrid& g = G(grid);
  struct Row {
    const char* what;
    s32 actual, expected;
  };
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
  const s32 offsets[6] = {-1, 2, 3, 1, -2, -3};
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
  EXPECT_EQ(TypeNode::GetNeighbourOffsets(grid), grid + 48);
  EXPECT_EQ(HexGrid::Destruct(grid), grid);
}

TEST_F(HexGridTest, AnOddColumnCountLeavesTheLastColumnOutOfTheCells) {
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
  EXPECT_GT(inside, 100);
}

TEST_F(HexGridTest, CellCentres) {
  struct Row {
    const char* what;
    s32 column, row;
    f32 y;
  };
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
  ASSERT_LT(column, 100000);
  EXPECT_EQ(Centre(column, 0).x, std::fmaf(static_cast<f32>(column), GridColumnStep, GridOriginX));
  NodeDefaultRadius() = 0.25f;
  EXPECT_EQ(Centre(2, 1).y, 1.25f) << "even columns use the current radius word";
}

TEST_F(HexGridTest, TheCellAfterTheFirstColumnIsTheTopOfTheSecond) {
  u32 grid = Grid(4, 3);
  u32 out = image_.Words({0, 0});
  TypeNodeSet::GetCellPosition(grid, G(grid).rows, out, out + 4);
  Point expected = Centre(1, 0);
  EXPECT_EQ(Load<f32>(out), expected.x);
  EXPECT_EQ(Load<f32>(out + 4), expected.y);
}

TEST_F(HexGridTest, ACellOutsideTheGridHasNoPositionAndTraps) {
  u32 grid = Grid(4, 3);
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
    ASSERT_TRUE(TypeNodeSet::AttachNode(set, node));
    NodeAs<TypeNodeMid>(node).auxValue = 2.5f;
    node_test::Calls().clear();
    TypeNode::PlaceOnCell(node, 1, 1, r.direction);
    const TypeNodeRoot& n = NodeRoot(node);
    Point centre = Centre(1, 1);
    EXPECT_EQ(f32{n.posX}, centre.x);
    EXPECT_EQ(f32{n.posY}, centre.y);
    EXPECT_EQ(f32{n.posZ}, 0.0f);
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
  TypeNode::PlaceOnCell(node, 2, 0, 3);
  EXPECT_EQ(f32{NodeRoot(node).angle}, 0.0f);
  EXPECT_EQ(f32{NodeRoot(node).angleSin}, 0.0f);
  EXPECT_EQ(f32{NodeRoot(node).angleCos}, 1.0f);
  EXPECT_EQ(NodeRoot(node).cellIndex, 5);
}

TEST_F(HexGridTest, ANodeWithoutAnOwnerIsNotPlaced) {
  u32 node = PlacedNode(3, 4, 1);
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

}  // namespace
