/*
 * Tests route field storage, the solver's queue, the node set's layer blocks and the link masks.
 * The storage tests build bare records in the guest image and compare allocator use before and
 * after, so a leaked block shows as a difference. Failures are provoked by refusing a chosen
 * allocation request. The link tests use complete sets from MakeSet and compare the masks with an
 * independently built reference, or look at single bits after a partial relink.
 */
#include "port/game/world/nodes/route_field.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "port/game/world/nodes/node_memory.h"
#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

using node_test::AllocatorUse;
using node_test::NodeTest;

class RouteFieldTest : public NodeTest {
 protected:
  // Memory for a set whose grid says `cells` cells.
  u32 SetOf(s32 cells) {
    u32 set = image_.Reserve(sizeof(TypeNodeSet), 16);
    // Allocate takes nothing but this count from the set, so the rest of the record needs no setup
    // for the route field tests.
    NodeSet(set).grid.cellCount = cells;
    return set;
  }
  u32 Field() {
    u32 field = image_.Reserve(sizeof(RouteField), 4);
    // The 0xEE filling makes a word that a call did not write show up as 0xEEEEEEEE instead of
    // passing for a cleared one.
    tol::memory::Fill(field, 0xEE, sizeof(RouteField));
    return field;
  }
  RouteField& F(u32 field) { return *Translate<RouteField>(field); }
  std::vector<u8> Bytes(u32 address, u32 count) {
    const u8* p = Translate<u8>(address);
    return std::vector<u8>(p, p + count);
  }
};

TEST_F(RouteFieldTest, ConstructionClearsAllSixWords) {
  u32 field = Field();
  EXPECT_EQ(RouteField::Construct(field), field);
  EXPECT_EQ(Bytes(field, 24), std::vector<u8>(24, 0));
  u32 block = image_.Words({1, 2, 3, 4, 5, 6});
  EXPECT_EQ(PairBlock::Construct(block), block);
  EXPECT_EQ(Load<u32>(block + 20), 6u) << "the pair block is left as it is";
}

TEST_F(RouteFieldTest, SwapExchangesTheResultsAndOnRequestTheRest) {
  struct Row {
    const char* what;
    u8 results_only;
    std::vector<u32> a_after;
  };
  // The low digit of each value is the word's position and the high digit its field, so a word
  // that lands in the wrong place differs from one that was not exchanged.
  const Row rows[] = {
      {"results only", 1, {0xA0, 0xB1, 0xB2, 0xA3, 0xA4, 0xA5}},
      {"everything but the owner", 0, {0xA0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5}},
  };
  for (const Row& row : rows) {
    u32 a = image_.Words({0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5});
    u32 b = image_.Words({0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5});
    RouteField::Swap(a, b, row.results_only);
    for (u32 i = 0; i < 6; ++i) {
      EXPECT_EQ(Load<u32>(a + i * 4), row.a_after[i]) << row.what << ": word " << i;
      // A word is either kept by both fields or exchanged by both. With results only, word 3 of a
      // stays 0xA3, so b must still hold 0xB3; word 1 of a became 0xB1, so b must hold 0xA1.
      u32 b_expected = row.a_after[i] == 0xA0 + i ? 0xB0 + i : 0xA0 + i;
      EXPECT_EQ(Load<u32>(b + i * 4), b_expected) << row.what << ": word " << i;
    }
  }
}

TEST_F(RouteFieldTest, AllocationSizesTheArraysAndAlwaysClearsTheMasks) {
  for (u8 clear : {0, 1}) {
    u32 set = SetOf(40);
    u32 field = Field();
    ASSERT_TRUE(RouteField::Allocate(field, set, clear));
    RouteField& f = F(field);
    EXPECT_EQ(f.owner, set);
    EXPECT_EQ(f.cellCount, 40);
    EXPECT_EQ(f.entryMask, f.exitMask + 40) << "the second half of one block";
    EXPECT_EQ(Bytes(f.exitMask, 80), std::vector<u8>(80, 0));
    // Without the clear request the contents of these two arrays are unspecified, so nothing is
    // expected of them.
    if (clear != 0) {
      EXPECT_EQ(Bytes(f.distance, 160), std::vector<u8>(160, 0));
      EXPECT_EQ(Bytes(f.routeState, 40), std::vector<u8>(40, 0));
    }
    RouteField::Free(field);
    EXPECT_EQ(f.distance, 0u);
    EXPECT_EQ(f.routeState, 0u);
    EXPECT_EQ(f.exitMask, 0u);
    EXPECT_EQ(f.cellCount, 40) << "the count stays";
  }
}

TEST_F(RouteFieldTest, AFailedArrayStaysEmptyAndFreeingReturnsExactlyWhatWasTaken) {
  // The requests come in the order Allocate makes them: 1 is the distances, 2 the states, 3 the
  // mask block. A changed order there has to be followed here.
  for (u32 refused = 1; refused <= 3; ++refused) {
    SCOPED_TRACE(testing::Message() << "request " << refused << " refused");
    u32 set = SetOf(40);
    u32 field = Field();
    const auto before = AllocatorUse();
    node_memory_testing::RefuseRequest(refused);
    EXPECT_FALSE(RouteField::Allocate(field, set, 1));
    RouteField& f = F(field);
    // Allocate goes on after a failed request, so exactly one of the three words is 0 and the
    // other two arrays exist.
    EXPECT_EQ(f.distance == 0, refused == 1);
    EXPECT_EQ(f.routeState == 0, refused == 2);
    EXPECT_EQ(f.exitMask == 0, refused == 3);
    if (refused == 3) {
      EXPECT_EQ(f.entryMask, 0u) << "no mask block, no second half";
    }
    // Freeing a half-built field must skip the missing array and return the other two, which
    // brings the allocator back to its earlier use.
    RouteField::Free(field);
    EXPECT_EQ(AllocatorUse(), before);
  }
}

TEST_F(RouteFieldTest, ACountTooLargeForThirtyTwoBitsAsksForTheImpossible) {
  // These rows sit on both sides of the 32-bit limit. 0x40000000 times 4 is 0x100000000 and
  // saturates, 0x3FFFFFFF times 4 is 0xFFFFFFFC and still fits, and 0x15555556 times 12 is
  // 0x100000008, just past the end.
  EXPECT_EQ(NodeArrayBytes(0x40000000, 4), 0xFFFFFFFFu);
  EXPECT_EQ(NodeArrayBytes(0x3FFFFFFF, 4), 0xFFFFFFFCu);
  EXPECT_EQ(NodeArrayBytes(0x15555556, 12), 0xFFFFFFFFu);
  EXPECT_EQ(NodeArrayBytes(0xFFFFFFFF, 1), 0xFFFFFFFFu) << "a negative count";
  u32 solver = image_.Reserve(sizeof(RouteSolver), 4);
  const auto before = AllocatorUse();
  EXPECT_FALSE(RouteSolver::AllocateQueue(solver, 0x40000000));
  EXPECT_EQ(Translate<RouteSolver>(solver)->queue, 0u);
  EXPECT_EQ(AllocatorUse(), before);
}

TEST_F(RouteFieldTest, TheSolverStartsWithoutAQueueAndFreesTheOneItGets) {
  u32 solver = image_.Reserve(sizeof(RouteSolver), 4);
  tol::memory::Fill(solver, 0xEE, sizeof(RouteSolver));
  EXPECT_EQ(RouteSolver::Construct(solver), solver);
  RouteSolver& s = *Translate<RouteSolver>(solver);
  EXPECT_EQ(s.queue, 0u);
  EXPECT_EQ(Load<u32>(solver + 8), 0xEEEEEEEEu) << "only the queue word is set";
  const auto before = AllocatorUse();
  ASSERT_TRUE(RouteSolver::AllocateQueue(solver, 100));
  EXPECT_NE(s.queue, 0u);
  RouteSolver::FreeQueue(solver);
  EXPECT_EQ(s.queue, 0u);
  RouteSolver::FreeQueue(solver);  // nothing left to free
  EXPECT_EQ(AllocatorUse(), before);
}

TEST_F(RouteFieldTest, LayersShareTwoBlocksOneCellCountApart) {
  u32 set = SetOf(10);
  // AllocateBuckets frees the blocks the set already holds, so the layer words have to be cleared
  // before its first call on a bare record.
  TypeNodeSet::ClearLayerLists(set);
  const auto before = AllocatorUse();
  ASSERT_TRUE(TypeNodeSet::AllocateBuckets(set));
  TypeNodeSet& s = NodeSet(set);
  for (u32 layer = 0; layer < 4; ++layer) {
    // Ten cells of four bytes make 40 bytes a layer, so the four layers fill one block of 160
    // bytes.
    EXPECT_EQ(s.gridCells[layer], s.gridCells[0] + layer * 40) << "layer " << layer;
    EXPECT_EQ(s.gridOccupied[layer], s.gridOccupied[0] + layer * 40) << "layer " << layer;
    EXPECT_EQ(s.gridOccupiedCount[layer], 0);
  }
  EXPECT_EQ(Bytes(s.gridCells[0], 160), std::vector<u8>(160, 0)) << "every head is cleared";
  const auto once = AllocatorUse();
  ASSERT_TRUE(TypeNodeSet::AllocateBuckets(set));
  EXPECT_EQ(AllocatorUse(), once) << "the old blocks are freed first";
  TypeNodeSet::FreeLayers(set);
  EXPECT_EQ(AllocatorUse(), before);
  for (u32 layer = 0; layer < 4; ++layer) {
    EXPECT_EQ(s.gridCells[layer], 0u);
    EXPECT_EQ(s.gridOccupied[layer], 0u);
  }
}

TEST_F(RouteFieldTest, LayersKeepBothBlocksOrNeither) {
  // Refusing the second request is the harder case: the first block already exists and must be
  // returned before the call fails.
  for (u32 refused : {1u, 2u}) {
    SCOPED_TRACE(testing::Message() << "request " << refused << " refused");
    u32 set = SetOf(10);
    TypeNodeSet::ClearLayerLists(set);
    const auto before = AllocatorUse();
    node_memory_testing::RefuseRequest(refused);
    EXPECT_FALSE(TypeNodeSet::AllocateBuckets(set));
    EXPECT_EQ(AllocatorUse(), before) << "the block that was had is given back";
    TypeNodeSet& s = NodeSet(set);
    for (u32 layer = 0; layer < 4; ++layer) {
      EXPECT_EQ(s.gridCells[layer], 0u);
      EXPECT_EQ(s.gridOccupied[layer], 0u);
    }
  }
}

// --- Links

class RouteLinksTest : public NodeTest {
 protected:
  // The field is embedded in the set, so its guest address is the set's address plus the member's
  // offset.
  static u32 Field(u32 set) { return set + offsetof(TypeNodeSet, routeField); }
  static void Relink(u32 set, s32 first, s32 end) {
    RouteField::RecomputeLinks(Field(set), NodeSet(set).cellFlags, first, end);
  }
  static s32 Cells(u32 set) { return NodeSet(set).grid.cellCount; }
};

TEST_F(RouteLinksTest, RelinkingTheWholeMapLinksEveryCellAsItsFlagsAllow) {
  // The seed differs on each run and is put in the trace, so a failing map can be rebuilt from the
  // message.
  const u32 seed = std::random_device{}();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  struct Shape {
    s32 columns, rows;
  };
  // The 2 by 1 map leaves nearly all directions without a neighbour, which exercises the map's
  // edge.
  for (const Shape& shape : {Shape{8, 6}, Shape{7, 5}, Shape{2, 1}}) {
    const u32 set = MakeSet(shape.columns, shape.rows, 0);
    std::vector<u8> flags(static_cast<size_t>(Cells(set)));
    // Repeated values weight the draw: four of the ten are blocked, two are raised, and 0x04 lies
    // outside both kBlocked and kRaised, so it must link just like 0.
    const u8 kinds[] = {0, 0, 0, 1, 2, 3, 0x10, 0x20, 0x20, 0x04};
    for (u8& f : flags) {
      f = kinds[rng() % std::size(kinds)];
    }
    node_test::SetCellFlags(set, flags);
    Relink(set, 0, Cells(set));
    const node_test::LinkMasks expected = node_test::ReferenceLinks(set, flags);
    EXPECT_EQ(node_test::FirstDifference(node_test::LinksOf(Field(set)), expected), -1)
        << shape.columns << " by " << shape.rows;
  }
}

// Only the cells of the range are relinked: the neighbours of a cell that
// was closed keep their exits into it until they are relinked themselves,
// while the closed cell takes back the entries it gave them at once.
TEST_F(RouteLinksTest, AClosedCellLosesItsMasksAndItsNeighboursTheirsWhenRelinked) {
  const u32 set = MakeSet(6, 5, 0);
  std::vector<u8> flags(static_cast<size_t>(Cells(set)), 0);
  node_test::SetCellFlags(set, flags);
  Relink(set, 0, Cells(set));
  const s32 cell = TypeNodeSet::CellIndex(set, 2, 2);
  // The next row has the next index, so this cell is direction 3 from the closed one, and the
  // closed one is direction 0 from here. Bit 0 of this cell's masks therefore concerns the closed
  // cell.
  const s32 below = TypeNodeSet::CellIndex(set, 2, 3);
  flags[static_cast<size_t>(cell)] = 0x01;
  node_test::SetCellFlags(set, flags);
  Relink(set, cell, cell + 1);
  node_test::LinkMasks links = node_test::LinksOf(Field(set));
  EXPECT_EQ(links.exit[cell], 0);
  EXPECT_EQ(links.entry[cell], 0);
  EXPECT_EQ(links.entry[below] & (1 << 0), 0) << "the closed cell no longer leads into the one below";
  EXPECT_NE(links.exit[below] & (1 << 0), 0) << "not relinked yet";
  Relink(set, below, below + 1);
  links = node_test::LinksOf(Field(set));
  EXPECT_EQ(links.exit[below] & (1 << 0), 0);
  // Bit 3 is the link from the cell one row further down, which stayed open throughout.
  EXPECT_NE(links.entry[below] & (1 << 3), 0) << "its other links stay";
}

TEST_F(RouteLinksTest, ARangeOutsideTheCellsTrapsAndLinksNothing) {
  const u32 set = MakeSet(4, 3, 0);
  node_test::SetCellFlags(set, std::vector<u8>(static_cast<size_t>(Cells(set)), 0));
  const node_test::LinkMasks before = node_test::LinksOf(Field(set));
  struct Row {
    s32 first, end;
  };
  // In turn: a negative start, an end past the last cell, a start after its end, and an empty
  // range that lies wholly outside the map.
  for (const Row& row : {Row{-1, 1}, Row{0, 11}, Row{5, 4}, Row{0x7FFFFFFF, 0x7FFFFFFF}}) {
    // A fresh capture for each row means that a trap from an earlier row cannot satisfy a later
    // one.
    node_test::ScopedLogCapture capture;
    Relink(set, row.first, row.end);
    EXPECT_TRUE(capture.Contains(node_test::kTrapText)) << row.first << " to " << row.end;
    EXPECT_EQ(node_test::LinksOf(Field(set)), before) << row.first << " to " << row.end;
  }
}

}  // namespace
