/*
 * Runs the step, hand and heading choices on a small attached grid and compares the step record
 * and node fields they leave behind. The fixture attaches one node, and the tests then write wall
 * masks, exit bytes and cell flags straight into the set's arrays. The table-driven tests reuse
 * that node for row after row, so a loop body has to restore whatever an earlier row may have
 * changed. Expected step targets are built from the set's own neighbour offsets, so those cases
 * name a direction and not a cell number.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "port/game/world/nodes/direction_choice.h"
#include "port/game/world/nodes/node_family.h"
#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/turn_tables.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

using node_test::NodeTest;

// A 6 x 6 world whose cells all start as walls on every side; column 0
// holds cells 0..5 from the top.
class DirectionChoiceTest : public NodeTest {
 protected:
  // The node fields are written after AttachNode, so attaching cannot overwrite them. Equal senses
  // make the node follow its own hand: the hand bits added to the turn table index are 0 and the
  // sense step is -1.
  void SetUp() override {
    NodeTest::SetUp();
    set_ = MakeSet(6, 6, RecordingSink());
    node_ = RoamingNode(0, 0, 0.5f);
    ASSERT_TRUE(TypeNodeSet::AttachNode(set_, node_));
    n().preferredSense = 0;
    n().currentSense = 0;
    n().fixedSpin = 0;
    n().sheltered = 0;
    n().mid.root.cellIndex = kCell;
    step_ = image_.Reserve(sizeof(StepRecord), 4);
    route_ = image_.Reserve(sizeof(RouteRecord), 4);
    NoRoute();
  }

  TypeNodeVariant& n() { return NodeAs<TypeNodeVariant>(node_); }
  TypeNodeSet& s() { return NodeSet(set_); }
  s32 Offset(u32 d) { return s().grid.neighbourOffsets[d]; }
  void Sides(s32 cell, u8 mask) { Store<u8>(s().routeField.exitMask + cell, mask); }
  void ExitInfo(s32 cell, u8 info) { Store<u8>(s().routeField.routeState + cell, info); }
  void Flags(s32 cell, u8 flags) { Store<u8>(s().cellFlags + cell, flags); }
  // A mark of 0xFF makes ChooseStep skip StepGoal, so tests that leave the record alone reach the
  // hand-following part.
  void NoRoute() {
    RouteRecord& r = *Translate<RouteRecord>(route_);
    r.cellA = -1;
    r.cellB = -1;
    r.routeWord = -1;
    r.routeMark = 0xFF;
  }
  // The step record before a call, to see that a refusal leaves it.
  void FillStep() { tol::memory::Fill(step_, 0xEE, sizeof(StepRecord)); }
  StepRecord& Step() { return *Translate<StepRecord>(step_); }
  // Puts the list where PickHeading can read it by address. The bytes are turns relative to the
  // base direction; with the own hand the heading is base + turn, so with base 0 they equal
  // directions. The extra byte keeps the reservation above zero for an empty list.
  u32 Candidates(const std::vector<u8>& list) {
    u32 address = image_.Reserve(static_cast<u32>(list.size()) + 1, 4);
    for (size_t i = 0; i < list.size(); ++i) {
      Store<u8>(address + static_cast<u32>(i), list[i]);
    }
    return address;
  }

  // Row 2 of column 0, which leaves room to walk both up (cells 1 and 0) and down (cells 3, 4 and
  // 5).
  static constexpr s32 kCell = 2;
  u32 set_ = 0;
  u32 node_ = 0;
  u32 step_ = 0;
  u32 route_ = 0;
};

struct Expected {
  s32 to_offset_direction;  // toCell is the neighbour in this direction
  u8 direction;
  s8 turn;
  u8 allow;
};

// --- ChooseStep

TEST_F(DirectionChoiceTest, ForcedStepsFollowTheExitOrGoStraightInShelter) {
  struct Row {
    const char* name;
    bool fixed;  // fixedSpin instead of the exit flag
    u8 sheltered;
    u8 sides;
    u8 exit_info;
    u8 facing;
    Expected expected;
    u8 sheltered_after;
  };
  // The turn is the exit direction less the facing, mod 6, put through the angle table: exit 1
  // facing 3 gives -2, so 4, which reads as -2 with a turn size of 2. The last row has no open
  // side and still moves, because a forced exit step does not consult the wall mask; the mask
  // matters just for going straight on in shelter.
  const Row rows[] = {
      {"exit cell: the exit direction", false, 0, 0x3F, 0x02 | (2 << 5), 0, {2, 2, 2, 0}, 0},
      {"fixed spin: the exit direction, turning back", true, 0, 0x3F, 0x02 | (1 << 5), 3, {1, 1, -2, 0}, 0},
      {"shelter with the facing side open: straight on", false, 1, 1 << 4, 0x02 | (2 << 5), 4, {4, 4, 0, 0}, 1},
      {"shelter with the facing side shut: leaves shelter", false, 1, 0x00, 0x02 | (5 << 5), 4, {5, 5, 1, 0}, 0},
  };
  for (const Row& row : rows) {
    n().fixedSpin = row.fixed ? 1 : 0;
    n().sheltered = row.sheltered;
    // The flag stays clear in the fixed-spin row, so fixedSpin alone has to lead into the exit
    // branch.
    Flags(kCell, row.fixed ? 0 : 0x08);
    Sides(kCell, row.sides);
    ExitInfo(kCell, row.exit_info);
    ASSERT_TRUE(TypeNodeVariant::ChooseStep(node_, step_, kCell, row.facing, route_)) << row.name;
    EXPECT_EQ(Step().toCell, Offset(row.expected.to_offset_direction) + kCell) << row.name;
    EXPECT_EQ(Step().stepDirection, row.expected.direction) << row.name;
    EXPECT_EQ(Step().turn, row.expected.turn) << row.name;
    EXPECT_EQ(Step().turnSize, static_cast<u8>(std::abs(row.expected.turn))) << row.name;
    EXPECT_EQ(Step().allowSideTurn, row.expected.allow) << row.name;
    EXPECT_EQ(n().sheltered, row.sheltered_after) << row.name;
  }
}

TEST_F(DirectionChoiceTest, AnExitWithoutAWayOutRefusesOrFallsBackToTheHand) {
  Flags(kCell, 0x08);
  Sides(kCell, 1 << 2);  // one way on: relative direction 2 when facing 0
  struct Row {
    const char* name;
    u8 exit_info;
    bool answer;
  };
  // The exit direction sits in the top three bits: 0x02 | (6 << 5) is 0xC2, and 0xC2 >> 5 is 6,
  // which is no direction. Such a byte falls through to the route and then to the hand, while 0x04
  // without 0x02 returns before anything is written.
  const Row rows[] = {
      {"refuses a forced step", 0x04, false},
      {"neither bit: the hand decides", 0x00, true},
      {"exit direction 6 counts as none", 0x02 | (6 << 5), true},
      {"exit direction 7 counts as none", 0x02 | (7 << 5), true},
  };
  for (const Row& row : rows) {
    ExitInfo(kCell, row.exit_info);
    FillStep();
    EXPECT_EQ(TypeNodeVariant::ChooseStep(node_, step_, kCell, 0, route_), row.answer) << row.name;
    if (row.answer) {
      EXPECT_EQ(Step().stepDirection, 2) << row.name;
      // Going to relative side 2 with the own hand looks at side 1 next to it; that side is shut
      // here, so a side turn stays allowed.
      EXPECT_EQ(Step().allowSideTurn, 1) << row.name;
    } else {
      EXPECT_EQ(Load<u32>(step_), 0xEEEEEEEEu) << row.name << ": the record is left as it was";
    }
  }
}

TEST_F(DirectionChoiceTest, TheRouteStepComesBeforeTheHand) {
  Sides(kCell, 0x3F);
  RouteRecord& r = *Translate<RouteRecord>(route_);
  r.routeMark = 4;
  // ChooseStep gets its direction from StepGoal, which works on this same record. Direction 4
  // facing 1 is 3 sides round, hence the turn of 3 below.
  r.cellA = kCell;  // the run has reached this cell and goes on
  r.cellB = -1;
  r.routeWord = 30;  // ends elsewhere
  ASSERT_TRUE(TypeNodeVariant::ChooseStep(node_, step_, kCell, 1, route_));
  EXPECT_EQ(Step().stepDirection, 4);
  EXPECT_EQ(Step().turn, 3);
  EXPECT_EQ(Step().allowSideTurn, 0);
  EXPECT_EQ(Step().toCell, Offset(4) + kCell);

  r.routeWord = kCell;  // the route is used up here: the hand decides
  ASSERT_TRUE(TypeNodeVariant::ChooseStep(node_, step_, kCell, 1, route_));
  EXPECT_EQ(Step().stepDirection, 1) << "all sides open: straight on";
  // ChooseStep does not write the route record itself, so the cleared mark shows that StepGoal
  // ended the route.
  EXPECT_EQ(r.routeMark, 0xFF);
}

TEST_F(DirectionChoiceTest, HandFollowingStepsTakeTheOnlyOpeningAndObeyShelterAndPendingSides) {
  struct Row {
    const char* name;
    u8 sides;
    u8 flags;
    s32 next_cell;
    u8 pending;
    u8 facing;
    u8 direction;
    s8 turn;
    u8 allow;
  };
  // Sides are absolute and get rotated by the facing before the turn lookup: side 3 facing 2
  // becomes relative side 1, so the step turns by 1 and heads 3. In the pending row sides 3 and 5
  // are cut down to 5, which is relative side 3, a turn back. Pending sides count when nextCell is
  // the cell asked about and they share a side with its mask. The last row loses the side turn
  // because side 5, next to the chosen side 0, is open.
  const Row rows[] = {
      {"the only opening, one to the right", 1 << 3, 0, -1, 0xFF, 2, 3, 1, 1},
      {"the only opening, behind", 1 << 5, 0, -1, 0xFF, 2, 5, 3, 1},
      {"shelter with the way ahead open goes straight", (1 << 2) | (1 << 4), 0x20, -1, 0xFF, 2, 2, 0, 0},
      {"pending sides narrow the choice on the next cell", (1 << 3) | (1 << 5), 0, kCell, 1 << 5, 2, 5, 3, 1},
      {"pending sides that leave nothing are ignored", 1 << 3, 0, kCell, 1 << 5, 2, 3, 1, 1},
      {"pending sides of another cell are ignored", 1 << 3, 0, 7, 1 << 5, 2, 3, 1, 1},
      {"every side open: straight on, no side turn", 0x3F, 0, -1, 0xFF, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    Sides(kCell, row.sides);
    Flags(kCell, row.flags);
    n().nextCell = row.next_cell;
    n().pendingDirection = row.pending;
    ASSERT_TRUE(TypeNodeVariant::ChooseStep(node_, step_, kCell, row.facing, route_)) << row.name;
    EXPECT_EQ(Step().stepDirection, row.direction) << row.name;
    EXPECT_EQ(Step().toCell, Offset(row.direction) + kCell) << row.name;
    EXPECT_EQ(Step().turn, row.turn) << row.name;
    EXPECT_EQ(Step().allowSideTurn, row.allow) << row.name;
  }
}

TEST_F(DirectionChoiceTest, NoOpenSideOrACellOutsideTheGridGivesNoStep) {
  Sides(kCell, 0);
  // One fill serves the three calls, since none of them may write the record.
  FillStep();
  EXPECT_FALSE(TypeNodeVariant::ChooseStep(node_, step_, kCell, 0, route_));
  EXPECT_FALSE(TypeNodeVariant::ChooseStep(node_, step_, -1, 0, route_));
  // The cell count is the first index past the grid, so this checks the upper bound exactly.
  EXPECT_FALSE(TypeNodeVariant::ChooseStep(node_, step_, s().grid.cellCount, 0, route_));
  EXPECT_EQ(Load<u32>(step_), 0xEEEEEEEEu);
}

// --- ChooseSense

TEST_F(DirectionChoiceTest, ChooseSenseTakesTheCheaperHandOnlyWhenBothHaveAWay) {
  // Masks where the two hands turn differently, found from the turn table.
  s32 cheaper_other = -1;
  s32 dearer_other = -1;
  s32 equal = -1;
  // Mask 0 is left out because it has no side to turn to. The cost is looked up directly with the
  // table's answer, so the loop relies on each mask from 1 to 62 having a turn for both hands.
  for (u32 r = 1; r < 63; ++r) {
    const u8 a = TurnChoiceTable()[r];
    const u8 b = TurnChoiceTable()[r | 0x40];
    if (TurnCostTable[b] < TurnCostTable[a] && cheaper_other < 0) cheaper_other = static_cast<s32>(r);
    if (TurnCostTable[b] > TurnCostTable[a] && dearer_other < 0) dearer_other = static_cast<s32>(r);
    if (TurnCostTable[b] == TurnCostTable[a] && equal < 0) equal = static_cast<s32>(r);
  }
  ASSERT_GE(cheaper_other, 0);
  ASSERT_GE(dearer_other, 0);
  ASSERT_GE(equal, 0);
  struct Row {
    const char* name;
    s32 mask;
    u8 pending;
    u8 sense_after;
    u8 pending_after;
  };
  // With no side open the function returns before it clears the pending mark, so the check is
  // still due on a later call. The cost comparison is strict, which is why equal costs keep the
  // hand.
  const Row rows[] = {
      {"the other hand is cheaper: switch", cheaper_other, 1, 0x40, 0},
      {"the other hand is dearer: keep", dearer_other, 1, 0, 0},
      {"equal costs keep the hand", equal, 1, 0, 0},
      {"no side open: nothing changes", 0, 1, 0, 1},
      {"no check pending on the own hand: nothing", cheaper_other, 0, 0, 0},
  };
  for (const Row& row : rows) {
    // The first row leaves 0x40 here. A non-zero current sense passes the opening guard even
    // without a pending check, so the last row would no longer test that guard.
    n().currentSense = 0;
    n().senseCheckPending = row.pending;
    Sides(kCell, static_cast<u8>(row.mask));
    TypeNodeVariant::ChooseSense(node_, 0);
    EXPECT_EQ(n().currentSense, row.sense_after) << row.name;
    EXPECT_EQ(n().senseCheckPending, row.pending_after) << row.name;
  }
}

TEST_F(DirectionChoiceTest, ChooseSenseRotatesTheMaskToTheDirection) {
  // Rotating the mask of the switching case into direction 2 finds the
  // same choice.
  s32 cheaper_other = -1;
  for (u32 r = 1; r < 63 && cheaper_other < 0; ++r) {
    if (TurnCostTable[TurnChoiceTable()[r | 0x40]] < TurnCostTable[TurnChoiceTable()[r]]) {
      cheaper_other = static_cast<s32>(r);
    }
  }
  const u32 m = static_cast<u32>(cheaper_other);
  // Turns the mask two sides on, the reverse of RotateSides by 2. For example 0b010011 is stored
  // as 0b001101, and rotating that by 2 gives 0b010011 back.
  Sides(kCell, static_cast<u8>(((m << 2) | (m >> 4)) & 0x3F));
  n().senseCheckPending = 1;
  TypeNodeVariant::ChooseSense(node_, 2);
  EXPECT_EQ(n().currentSense, 0x40);
  n().mid.root.cellIndex = -1;
  // The switch above cleared the mark, so it is set again to show that this call leaves it.
  n().senseCheckPending = 1;
  TypeNodeVariant::ChooseSense(node_, 2);
  EXPECT_EQ(n().senseCheckPending, 1) << "a node on no cell is left alone";
}

// --- PickHeading

TEST_F(DirectionChoiceTest, PickHeadingPlansTheShortestWalkAndKeepsTheFirstOfEquals) {
  // From cell 2 down (direction 3) two steps to cell 4, up (direction 0)
  // two steps to cell 0; with the own hand the walk needs sides 0, 4 and 5
  // open past the first cell.
  auto walls = [&](bool short_up) {
    for (s32 c = 0; c < s().grid.cellCount; ++c) Sides(c, 0);
    Sides(kCell, (1 << 3) | (1 << 0));
    // Going down, sides 3, 1 and 2 rotate to relative sides 0, 4 and 5, the set 0x31 needed past
    // the first cell. The walk goes 2, 3, 4 and stops at cell 4, which is walled: two steps.
    Sides(3, (1 << 3) | (1 << 1) | (1 << 2));
    // With short_up cell 1 is walled, so the upward walk ends there after one step and beats the
    // two steps down.
    Sides(1, short_up ? 0 : (1 << 0) | (1 << 4) | (1 << 5));
  };
  struct Row {
    const char* name;
    bool short_up;
    std::vector<u8> candidates;
    u8 direction;
    s32 end;
  };
  const Row rows[] = {
      {"equal walks: the first candidate (down)", false, {3, 0}, 3, 4},
      {"equal walks: the first candidate (up)", false, {0, 3}, 0, 0},
      {"a strictly shorter later walk wins", true, {3, 0}, 0, 1},
  };
  for (const Row& row : rows) {
    walls(row.short_up);
    // Cell 20 is neither the node's cell nor the first cell of either walk, so the closing check
    // has no reason to drop it.
    n().route.cellB = 20;
    n().sideTurnEnabled = 1;
    const u8 answer = TypeNodeVariant::PickHeading(node_, kCell, 0, Candidates(row.candidates),
                                                   static_cast<s32>(row.candidates.size()));
    EXPECT_EQ(answer, row.direction) << row.name;
    EXPECT_EQ(n().route.routeMark, row.direction) << row.name;
    EXPECT_EQ(n().route.routeWord, row.end) << row.name;
    EXPECT_EQ(n().route.cellA, Offset(row.direction) + kCell) << row.name;
    EXPECT_EQ(n().route.cellB, 20) << row.name;
    EXPECT_EQ(n().sideTurnEnabled, 0) << row.name;
  }
}

TEST_F(DirectionChoiceTest, PickHeadingFallsBackToTheSideSearchWhenNoWalkLeavesTheCell) {
  struct Row {
    const char* name;
    u8 sides;
    s32 cell_b;
    u8 route_mark;
    s32 cell_a;  // -2: the side cell
    s32 cell_b_after;
    u8 side_turn;
  };
  // Heading 0 is shut in these rows, so the walk has no steps and the search goes round from side
  // 1. An open side 1 gives cell 2 + 5 = 7 as the side cell. With no side and no second cell the
  // route is cleared and cellA is left as it was; with a second cell the route survives and starts
  // from the node's own cell.
  const Row rows[] = {
      {"a side opening becomes the route's first cell", 1 << 1, -1, 0, -2, -1, 0},
      {"no side at all: no route", 0, -1, 0xFF, -1, -1, 1},
      {"a second cell kept: the side cell goes first", 1 << 1, 20, 0, -2, 20, 0},
      {"a second cell kept without a side: the node's cell", 0, 20, 0, kCell, 20, 0},
      {"a second cell on the node's own cell is dropped", 1 << 1, kCell, 0, -2, -1, 0},
  };
  for (const Row& row : rows) {
    for (s32 c = 0; c < s().grid.cellCount; ++c) Sides(c, 0);
    Sides(kCell, row.sides);
    n().route.cellA = -1;
    n().route.cellB = row.cell_b;
    n().sideTurnEnabled = 0;
    const u8 answer = TypeNodeVariant::PickHeading(node_, kCell, 0, Candidates({0}), 1);
    // The answer is worked out before the side search, from heading 0 and a sense step of -1, so
    // it is 1 even when no side is open.
    EXPECT_EQ(answer, 1) << row.name << ": one step round from the blocked heading";
    EXPECT_EQ(n().route.routeMark, row.route_mark) << row.name;
    const s32 cell_a = row.cell_a == -2 ? Offset(1) + kCell : row.cell_a;
    EXPECT_EQ(n().route.cellA, cell_a) << row.name;
    EXPECT_EQ(n().route.cellB, row.cell_b_after) << row.name;
    EXPECT_EQ(n().sideTurnEnabled, row.side_turn) << row.name;
  }
}

TEST_F(DirectionChoiceTest, PickHeadingWalksStopAtTheGridAndAtItsCellCount) {
  // Every side of every cell open, even the ones that lead outside: the
  // walk ends at a cell outside the grid or after cellCount steps.
  for (s32 c = 0; c < s().grid.cellCount; ++c) Sides(c, 0x3F);
  const u8 answer = TypeNodeVariant::PickHeading(node_, kCell, 0, Candidates({3}), 1);
  EXPECT_EQ(answer, 3);
  const s32 end = n().route.routeWord;
  // Direction 3 adds 1 to the index, so the walk runs on from the bottom of one column into the
  // next: from cell 2 it reaches index 33, the cell count, after 31 steps, and the missing mask
  // there stops it.
  EXPECT_TRUE(end < 0 || end >= s().grid.cellCount) << "ended at " << end;
}

TEST_F(DirectionChoiceTest, Mod6AndRotationReduceEveryValue) {
  for (s32 v = -40; v < 300; ++v) {
    EXPECT_EQ(Mod6(v), static_cast<u8>(((v % 6) + 6) % 6)) << v;
  }
  // At the ends of the range the table's bias wraps, as the game's add does.
  for (s32 v : {std::numeric_limits<s32>::max(), std::numeric_limits<s32>::max() - 30, std::numeric_limits<s32>::min(),
                std::numeric_limits<s32>::min() + 1}) {
    // The expected value cannot overflow, as v % 6 lies between -5 and 5 before 6 is added: the
    // smallest s32 leaves -2, which gives 4.
    EXPECT_EQ(Mod6(v), static_cast<u8>(((v % 6) + 6) % 6)) << v;
  }
  EXPECT_EQ(RotateSides(0b000001, 0), 0b000001u);
  EXPECT_EQ(RotateSides(0b000100, 2), 0b000001u);
  EXPECT_EQ(RotateSides(0b000001, 1), 0b100000u);
  // A shift of a 32-bit value by 32 is undefined in C++, so the function answers 0 before it
  // shifts.
  EXPECT_EQ(RotateSides(0x3F, 32), 0u);
}

}  // namespace
