/*
 * Asks TypeNodeSet::TestPlacement about cells of a small world and checks when the answer is
 * pending, refused or allowed. A question names the cell to probe, Frame lets the set compute the
 * alternative route for it, and the next question about the same cell reads the result. Asking
 * therefore changes state: a question about another cell throws the earlier result away.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

using node_test::NodeTest;

// These repeat the values private to cell_placement.cpp, so both places must change together.
constexpr s32 kPending = 0;
constexpr s32 kRefused = 1;
constexpr s32 kAllowed = 2;

// A 6 x 6 world whose cells all take placements and whose goal is cell 0;
// (2, 2) is cell 13.
class CellPlacementTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    Rebuild();
  }
  // Also called for each row of a table test, so that roamers, blocked cells and a route from one
  // row do not leak into the next.
  void Rebuild() {
    set_ = MakeSet(6, 6, RecordingSink());
    for (auto& word : s().settings) {
      word = 0;
    }
    // TestPlacement wants the whole byte equal to 0x04. The links are rebuilt afterwards because
    // it also reads the entry mask.
    tol::memory::Fill(s().cellFlags, 0x04, static_cast<u32>(s32{s().grid.cellCount}));
    Relink();
    Goals(0);
  }
  // The goal list holds cell 0, then the extra entries.
  void Goals(s32 extra_count) {
    ASSERT_TRUE(TypeNodeSet::AllocateGoalLists(set_, 1, extra_count));
    Store<s32>(s().routeListA, 0);
  }
  TypeNodeSet& s() { return NodeSet(set_); }
  void Relink() {
    RouteField::RecomputeLinks(set_ + offsetof(TypeNodeSet, routeField), s().cellFlags, 0, s().grid.cellCount);
  }
  // With 6 rows a pair of columns holds 6 + 5 = 11 cells, so (2, 2) is 11 + 2 = 13.
  s32 Ask(s32 column, s32 row) {
    return TypeNodeSet::TestPlacement(set_, column, row, TypeNodeSet::CellIndex(set_, column, row));
  }
  void Frame() { TypeNodeSet::Update(set_, 0.0f); }
  u32 RoamerOn(s32 cell) {
    u32 node = VariantObjectKind1::Construct(NewNode(sizeof(VariantObjectKind1)), 0, 0);
    EXPECT_TRUE(TypeNodeSet::AttachNode(set_, node));
    NodeRoot(node).cellIndex = cell;
    return node;
  }
  // A cell whose neighbours are all taken: nothing enters it, so its route
  // state stays unsolved.
  void Block(s32 cell) {
    // The offsets are added without a bounds check, so the cell must have all six neighbours.
    // Around cell 20 they are 14, 15, 19, 21, 25 and 26, which leaves cell 13 placeable.
    for (s32 offset : s().grid.neighbourOffsets) {
      Store<u8>(s().cellFlags + cell + offset, 0x01);
    }
    Relink();
  }
  void ExtraCells(const std::vector<s32>& entries) {
    // Allocating the lists again replaces both, and Goals stores the goal cell anew.
    Goals(static_cast<s32>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      Store<s32>(s().routeListB + static_cast<u32>(i) * 4, entries[i]);
    }
  }

  u32 set_ = 0;
};

TEST_F(CellPlacementTest, AFreshCellIsPendingThenAllowedOnceItsRouteIsKnown) {
  EXPECT_EQ(Ask(2, 2), kPending);
  EXPECT_EQ(s().altRouteCell, 13);
  EXPECT_EQ(Ask(2, 2), kPending) << "nothing computed between two questions";
  Frame();
  EXPECT_EQ(Ask(2, 2), kAllowed);
}

TEST_F(CellPlacementTest, LaterAnswersRefuseWhatTheRouteLeavesUnreached) {
  struct Row {
    const char* name;
    s32 roamer_cell;   // -1 none
    s32 blocked_cell;  // -1 none
    std::vector<s32> extra;
    s32 answer;
  };
  // Cell 20 (3, 3) is shut in by taken cells in some rows; extra entries are cell * 8 + 3 bits.
  const Row rows[] = {
      {"a roaming node on a reached cell", 14, -1, {}, kAllowed},
      {"a roaming node on an unreached cell", 20, 20, {}, kRefused},
      {"a roaming node on no cell", -1, 20, {}, kAllowed},
      {"an extra cell reached", -1, -1, {14 * 8 + 5}, kAllowed},
      {"an extra cell unreached", -1, 20, {20 * 8 + 7}, kRefused},
      {"an extra entry's low bits are not its cell", -1, 20, {2 * 8 + 4}, kAllowed},
      {"an extra entry outside the grid is ignored", -1, -1, {-3 * 8, 1000 * 8 + 1}, kAllowed},
  };
  for (const Row& row : rows) {
    Rebuild();
    if (row.blocked_cell >= 0) {
      Block(row.blocked_cell);
    }
    RoamerOn(row.roamer_cell);
    // The entry 2 * 8 + 4 is 20 as a raw number, the very cell that is shut in. Only the shift by
    // three bits gives cell 2, which is reached.
    ExtraCells(row.extra);
    // Even a roamer on an unreached cell does not refuse yet, as route states are read only once
    // the route is valid.
    EXPECT_EQ(Ask(2, 2), kPending) << row.name;
    Frame();
    EXPECT_EQ(Ask(2, 2), row.answer) << row.name;
  }
}

TEST_F(CellPlacementTest, ARoamingNodeOnTheCellRefusesAtOnce) {
  // The check for a node on the cell itself comes before the pending answer and needs no route.
  RoamerOn(13);
  EXPECT_EQ(Ask(2, 2), kRefused);
}

TEST_F(CellPlacementTest, CellsThatCannotTakeAPlacementAreRefused) {
  struct Row {
    const char* name;
    u8 flags;
    u8 pass;
  };
  const Row rows[] = {
      {"flags 0x05", 0x05, 1},
      {"flags 0x00", 0x00, 1},
      {"flags 0x24", 0x24, 1},
      {"no pass byte", 0x04, 0},
  };
  for (const Row& row : rows) {
    Store<u8>(s().cellFlags + 13, row.flags);
    // Written straight into the mask without relinking, so that flag and entry byte are tested
    // apart.
    Store<u8>(s().routeField.entryMask + 13, row.pass);
    EXPECT_EQ(Ask(2, 2), kRefused) << row.name;
    EXPECT_EQ(s().altRouteCell, -1) << row.name << ": no route asked for";
  }
  // The world has 33 cells, so 33 is the first index past the end. The last three pair a valid
  // index with a column or row off the map.
  for (auto [column, row, cell] : {std::tuple{2, 2, -1}, {2, 2, 33}, {-1, 0, 0}, {6, 0, 0}, {0, 6, 0}}) {
    EXPECT_EQ(TypeNodeSet::TestPlacement(set_, column, row, cell), kRefused) << column << "," << row << " " << cell;
  }
}

// Each question about the other cell clears altRouteValid, so the route a frame computed for (3,
// 2) is dropped by the next question about (2, 2).
TEST_F(CellPlacementTest, AlternatingBetweenTwoCellsKeepsBothPending) {
  for (int frame = 0; frame < 6; ++frame) {
    EXPECT_EQ(Ask(2, 2), kPending) << "frame " << frame;
    EXPECT_EQ(Ask(3, 2), kPending) << "frame " << frame;
    Frame();
  }
}

TEST_F(CellPlacementTest, ANewPrimaryRequestMakesTheAnswerPendingAgain) {
  Ask(2, 2);
  Frame();
  ASSERT_EQ(Ask(2, 2), kAllowed);
  s().routeRequested = 1;
  EXPECT_EQ(Ask(2, 2), kPending);
  Frame();  // the primary search and a new probe, both within one budget
  EXPECT_EQ(Ask(2, 2), kAllowed);
}

}  // namespace
