#include "port/game/world/nodes/cell_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "port/game/world/nodes/node_family.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

constexpr char kTrapText[] = "tw/td trap hit (type 22)";

class CellGridTest : public orv::testing::GuestTest {
 protected:
  // Even rows of 8 cells, odd rows of 7, so a pair of rows holds 15.
  u32 Grid(s32 rows = 6) { return image_.Words({static_cast<u32>(rows), 7, 8, 15}); }

  ImageBuilder image_;
};

TEST_F(CellGridTest, RowsAlternateBetweenTheTwoLengths) {
  u32 grid = Grid();
  EXPECT_EQ(CellGrid::RowLength(grid, 0), 8);
  EXPECT_EQ(CellGrid::RowLength(grid, 1), 7);
  EXPECT_EQ(CellGrid::RowLength(grid, -1), 7) << "bit 0 of a negative odd row is set";
  EXPECT_EQ(CellGrid::IsEvenRow(0, -1), 0u);
  EXPECT_EQ(CellGrid::IsEvenRow(0, -2), 1u);
  EXPECT_EQ(CellGrid::IsEvenRow(0, 4), 1u);
}

TEST_F(CellGridTest, CellIndexCountsRowPairsByTheStride) {
  u32 grid = Grid();
  struct Case {
    s32 row, column, index;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 8}, Case{2, 0, 15}, Case{3, 6, 29}, Case{0, 7, 7}, Case{-1, 0, -7}}) {
    EXPECT_EQ(CellGrid::CellIndex(grid, c.row, c.column), c.index) << "row " << c.row << " column " << c.column;
  }
}

TEST_F(CellGridTest, ValidCellsLieInsideTheirRow) {
  u32 grid = Grid(6);
  struct Case {
    s32 row, column;
    u32 valid;
  };
  const Case cases[] = {
      {0, 7, 1},   // the last cell of an even row
      {1, 7, 0},   // one past the end of an odd row
      {1, 6, 1},   // the last cell of an odd row
      {-1, 0, 0},  // above the grid
      {0, -1, 0},  // left of the grid
      {5, 0, 1},   // the last row
      {6, 0, 0},   // the row count itself
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CellGrid::IsValidCell(grid, c.row, c.column), c.valid) << "row " << c.row << " column " << c.column;
  }
}

// With even rows one cell longer than odd rows, the six terms reach from any
// inner cell its two neighbours in its own row and two in each adjacent row.
TEST_F(CellGridTest, TheSixNeighbourTermsReachTheCellsAroundEveryInnerCell) {
  u32 grid = Grid();
  using Term = s32 (*)(u32);
  const Term terms[] = {PairTerm::MinusOne, PairTerm::First,    PairTerm::Second,
                        PairTerm::One,      PairTerm::NegFirst, PairTerm::NegSecond};
  std::vector<s32> offsets;
  for (Term term : terms) {
    offsets.push_back(term(grid));
  }
  EXPECT_EQ(offsets, (std::vector<s32>{-1, 7, 8, 1, -7, -8}));

  auto index = [&](s32 row, s32 column) { return CellGrid::CellIndex(grid, row, column); };
  for (s32 row = 1; row <= 4; ++row) {
    for (s32 column = 1; column <= 5; ++column) {
      // An odd row's cells sit between the cells of the even rows around it.
      s32 shift = (row & 1) != 0 ? 0 : -1;
      std::vector<s32> expected = {index(row, column - 1),         index(row, column + 1),
                                   index(row - 1, column + shift), index(row - 1, column + shift + 1),
                                   index(row + 1, column + shift), index(row + 1, column + shift + 1)};
      std::vector<s32> reached;
      for (s32 offset : offsets) {
        reached.push_back(index(row, column) + offset);
      }
      std::sort(expected.begin(), expected.end());
      std::sort(reached.begin(), reached.end());
      EXPECT_EQ(reached, expected) << "cell at row " << row << " column " << column;
    }
  }
}

TEST_F(CellGridTest, APushWrapsAroundTheRingAndAFullRingRefusesIt) {
  struct Case {
    const char* name;
    s32 capacity, head, count;
    s32 slot;  // -1: refused
  };
  const Case cases[] = {
      {"wraps past the end", 4, 3, 2, 1}, {"lands on the last slot", 4, 1, 2, 3}, {"empty ring", 4, 2, 0, 2},
      {"full ring", 4, 3, 4, -1},         {"head outside the ring", 4, 4, 0, -1},
  };
  for (const Case& c : cases) {
    u32 data = image_.Words({0xA0, 0xA1, 0xA2, 0xA3, 0xA4});
    u32 queue =
        image_.Words({0, 0, static_cast<u32>(c.capacity), data, static_cast<u32>(c.head), static_cast<u32>(c.count)});
    ScopedLogCapture capture;
    IndexQueue::Push(queue, 0x77);
    const IndexQueue& q = *Translate<IndexQueue>(queue);
    for (s32 slot = 0; slot < 5; ++slot) {
      u32 expected = slot == c.slot ? 0x77 : 0xA0 + static_cast<u32>(slot);
      EXPECT_EQ(Load<u32>(data + static_cast<u32>(slot) * 4), expected) << c.name << ": slot " << slot;
    }
    EXPECT_EQ(q.count, c.slot < 0 ? c.count : c.count + 1) << c.name;
    EXPECT_EQ(capture.Contains(kTrapText), c.slot < 0) << c.name;
  }
}

TEST_F(CellGridTest, ACellPointIsTheCellCentrePlusTheTableOffset) {
  // Four columns of three cells (two in odd columns): cell 3 is column 1, row 0.
  u32 set = image_.Words({4, 2, 3, 5, 10});
  CellOffsetTable()[2] = CellOffsetEntry{0.25f, -0.5f, {0x11, 0x22}};
  u32 point = image_.Reserve(16, 16);
  TypeNode::GetCellPoint(set, point, 2, 3);
  const CellOffsetEntry& p = *Translate<CellOffsetEntry>(point);
  EXPECT_EQ(f32{p.dx}, std::fmaf(1.0f, GridColumnStep, GridOriginX) + 0.25f);
  EXPECT_EQ(f32{p.dy}, FamilyOne - 0.5f);
  EXPECT_EQ(p.extra[0], 0x11u);
  EXPECT_EQ(p.extra[1], 0x22u);

  u32 copy = image_.Reserve(16, 16);
  TypeNode::GetTableEntry(set, copy, 2);
  EXPECT_EQ(Load<u32>(copy + 8), 0x11u);
  EXPECT_EQ(Load<f32>(copy), 0.25f);
}

TEST_F(CellGridTest, ADirectionPastTheOffsetTableRaisesTheTrapAndCopiesNothing) {
  u32 destination = image_.Words({1, 2, 3, 4});
  ScopedLogCapture capture;
  TypeNode::GetTableEntry(0, destination, kCellOffsetEntryCount);
  EXPECT_TRUE(capture.Contains(kTrapText));
  EXPECT_EQ(Load<u32>(destination + 12), 4u);
}

}  // namespace
