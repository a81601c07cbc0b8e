// The walkers' move planning: the direction of a heading, the planned steps,
// and the run goal's step at a cell.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "port/game/world/nodes/walker_test_support.h"

namespace {

using node_test::NodeTest;

constexpr u8 kNone = 0xFF;

// A walker with a left hand on (2, 3) of a free 6 x 6 map.
class MovePlanningTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    walker_test::SetWalkerWorld();
    set_ = MakeSet(6, 6, RecordingSink());
    tol::memory::Fill(s().cellFlags, 0, static_cast<u32>(s32{s().grid.cellCount}));
    Relink();
    walker_ = VariantObjectKind1::Construct(NewNode(sizeof(VariantObjectKind1)), 0, 0);
    EXPECT_TRUE(TypeNodeSet::AttachNode(set_, walker_));
    TypeNode::PlaceOnCell(walker_, 2, 3, 0);
    w().preferredSense = 0;
    w().currentSense = 0;
    w().fixedSpin = 0;
  }
  TypeNodeSet& s() { return NodeSet(set_); }
  TypeNodeVariant& w() { return NodeAs<TypeNodeVariant>(walker_); }
  void Relink() {
    RouteField::RecomputeLinks(set_ + offsetof(TypeNodeSet, routeField), s().cellFlags, 0, s().grid.cellCount);
  }
  s32 Cell(s32 column, s32 row) { return TypeNodeSet::CellIndex(set_, column, row); }
  void Exits(s32 cell, u8 mask) { Store<u8>(s().routeField.exitMask + static_cast<u32>(cell), mask); }
  void Flag(s32 cell, u8 flag) { Store<u8>(s().cellFlags + static_cast<u32>(cell), flag); }
  // A goal record in guest memory.
  u32 Goal(s32 run, s32 waypoint, s32 end, u8 direction) {
    const u32 g = image_.Reserve(sizeof(RouteRecord), 4);
    RouteRecord& r = *Translate<RouteRecord>(g);
    r.cellA = run;
    r.cellB = waypoint;
    r.routeWord = end;
    r.routeMark = direction;
    return g;
  }

  u32 set_ = 0;
  u32 walker_ = 0;
};

TEST_F(MovePlanningTest, TheDirectionOfAHeading) {
  const f32 sixth = FullTurn / 6.0f;
  struct Row {
    const char* what;
    f32 heading;
    u8 direction;
  };
  const Row rows[] = {
      {"direction 0", walker_test::HeadingOf(0), 0},
      {"direction 1", walker_test::HeadingOf(1), 1},
      {"direction 2", walker_test::HeadingOf(2), 2},
      {"direction 3", walker_test::HeadingOf(3), 3},
      {"direction 4", walker_test::HeadingOf(4), 4},
      {"direction 5", walker_test::HeadingOf(5), 5},
      {"half-way from 0 to 1 rounds up", walker_test::HeadingOf(0) + sixth / 2.0f, 1},
      {"half-way from 3 to 4 rounds up", walker_test::HeadingOf(3) + sixth / 2.0f, 4},
      {"ten turns on: raw direction far above 37", walker_test::HeadingOf(1) + 10.0f * FullTurn, 1},
      {"nine turns back: raw direction far below -31", walker_test::HeadingOf(4) - 9.0f * FullTurn, 4},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TypeNodeVariant::DirectionOfHeading(row.heading), row.direction) << row.what;
  }
  for (f32 odd : {std::numeric_limits<f32>::quiet_NaN(), std::numeric_limits<f32>::infinity(), -1e30f}) {
    EXPECT_LT(TypeNodeVariant::DirectionOfHeading(odd), 6) << odd << " still gives a direction";
  }
}

TEST_F(MovePlanningTest, StepGoalCases) {
  const s32 here = Cell(2, 3);
  struct Row {
    const char* what;
    s32 run, waypoint, end;
    u8 direction;
    u8 here_flag;
    u8 here_exits;
    s32 cell;
    u8 answer;
    bool ended;
    s32 run_after, waypoint_after;
  };
  const s32 up = Cell(2, 2);
  const Row rows[] = {
      {"no goal", here, -1, -1, kNone, 0, 0x3F, here, kNone, true, here, -1},
      {"an exit cell with exits ends the goal", Cell(4, 0), -1, -1, 2, 0x08, 0x3F, here, kNone, true, Cell(4, 0), -1},
      {"a raised cell with exits ends it", Cell(4, 0), -1, -1, 2, 0x20, 0x3F, here, kNone, true, Cell(4, 0), -1},
      {"a raised cell without exits does not", Cell(4, 0), -1, -1, 2, 0x20, 0x00, here, 0, false, Cell(4, 0), -1},
      {"the end cell reached", Cell(4, 0), -1, here, 2, 0, 0x3F, here, kNone, true, Cell(4, 0), -1},
      {"no cell", Cell(4, 0), -1, -1, 2, 0, 0x3F, -1, kNone, true, Cell(4, 0), -1},
      {"no target", -1, -1, -1, 2, 0, 0x3F, here, kNone, true, -1, -1},
      // On the run cell with the three cells ahead (0, -1, -2 for a left
      // hand) open: on by one cell along the direction, no search.
      {"the run goes on", here, -1, -1, 0, 0, 0x31, here, 0, false, up, -1},
      {"a side shut ends the run", here, -1, -1, 0, 0, 0x21, here, kNone, true, here, -1},
      // A waypoint reached gives way to the run cell, then the nearest
      // neighbour towards it.
      {"the waypoint reached", Cell(2, 0), here, -1, 3, 0, 0x00, here, 0, false, Cell(2, 0), -1},
      // Two neighbours lie equally near (4, 3): the lower direction wins.
      {"a tie goes to the lowest direction", Cell(4, 3), -1, -1, 3, 0, 0x3F, here, 1, false, Cell(4, 3), -1},
  };
  for (const Row& row : rows) {
    Relink();
    Flag(here, row.here_flag);
    Exits(here, row.here_exits);
    const u32 g = Goal(row.run, row.waypoint, row.end, row.direction);
    EXPECT_EQ(TypeNodeVariant::StepGoal(walker_, g, row.cell), row.answer) << row.what;
    const RouteRecord& r = *Translate<RouteRecord>(g);
    EXPECT_EQ(r.routeMark == kNone, row.ended) << row.what;
    if (!row.ended) {
      EXPECT_EQ(r.routeMark, row.direction) << row.what;
    }
    EXPECT_EQ(r.cellA, row.run_after) << row.what;
    EXPECT_EQ(r.cellB, row.waypoint_after) << row.what;
    Flag(here, 0);
  }
}

// The planned steps: none (the walker stays), one (the second repeats it
// without a turn), or two; and a plan that leads straight back moves the
// goal on as if its run cell were reached.
TEST_F(MovePlanningTest, PlannedStepsCases) {
  const s32 here = Cell(2, 3);
  const s32 up = Cell(2, 2);

  {  // No exit: the walker plans to stay, facing the heading's direction.
    Exits(here, 0);
    w().turnCell = -1;
    TypeNodeVariant::PlanNextMoves(walker_);
    EXPECT_EQ(w().plannedCount, 0);
    EXPECT_EQ(w().firstStep.toCell, here);
    EXPECT_EQ(w().firstStep.stepDirection, TypeNodeVariant::DirectionOfHeading(f32{w().mid.root.angle}));
    EXPECT_EQ(w().firstStep.turnSize, 0);
    EXPECT_EQ(w().turnCell, -1) << "no plan was made";
  }
  {  // One way out into a cell with none: one step.
    Relink();
    Exits(here, 1 << 0);
    Exits(up, 0);
    w().turnCell = -1;
    TypeNodeVariant::PlanNextMoves(walker_);
    EXPECT_EQ(w().plannedCount, 1);
    EXPECT_EQ(w().firstStep.toCell, up);
    EXPECT_EQ(w().secondStep.toCell, up);
    EXPECT_EQ(w().secondStep.stepDirection, w().firstStep.stepDirection);
    EXPECT_EQ(w().secondStep.turn, 0);
    EXPECT_EQ(w().secondStep.turnSize, 0);
    EXPECT_EQ(w().turnCell, here);
    EXPECT_EQ(w().route.cellB, up) << "without a goal the waypoint is the first step's cell";
  }
  {  // Towards the goal's run cell (2, 1): up into an exit cell whose only way
     // out leads back. The goal moves on from (2, 1) to (2, 0); the walker's
     // cell and its move flag stay as they were.
    Relink();
    Flag(up, 0x08);
    Exits(up, 1 << 3);
    w().route.cellA = Cell(2, 1);
    w().route.cellB = -1;
    w().route.routeWord = -1;
    w().route.routeMark = 0;
    w().turnCell = -1;  // no earlier plan to go on from
    w().cellChanged = 1;
    TypeNodeVariant::PlanNextMoves(walker_);
    EXPECT_EQ(w().mid.root.cellIndex, here);
    EXPECT_EQ(w().cellChanged, 1);
    EXPECT_EQ(w().route.routeMark, 0);
    EXPECT_EQ(w().route.cellA, Cell(2, 0));
    EXPECT_EQ(w().route.cellB, -1);
    EXPECT_EQ(w().plannedCount, 2);
    EXPECT_EQ(w().firstStep.toCell, up);
    EXPECT_EQ(w().secondStep.toCell, here) << "the plan still leads back";
  }
}

// A remembered side exit is taken while its bit is set, and used up either
// way.
TEST_F(MovePlanningTest, ARememberedSideExitIsTakenOnASetBit) {
  const s32 here = Cell(2, 3);
  for (bool open : {true, false}) {
    Relink();
    w().sideCell = here;
    w().sideDirection = 2;
    w().turnCell = -1;
    w().route.routeMark = kNone;
    if (!open) {
      Exits(here, static_cast<u8>(0x3F & ~(1 << 2)));
    }
    TypeNodeVariant::PlanNextMoves(walker_);
    EXPECT_EQ(w().sideCell, -1) << "open " << open;
    // Taken, the exit starts a run search around it, which sets a goal.
    EXPECT_EQ(w().route.routeMark != kNone, open) << "open " << open;
  }
}

}  // namespace
