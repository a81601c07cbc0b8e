/*
 * Runs the roaming step on hand-placed nodes and compares the fields, events and cell links it
 * leaves behind. The fixture builds a recording sink, a 6 by 6 set and one node with a recording
 * table, so a retirement or a notification shows up in the shared call list. Tests write the cell
 * flags, side masks and record rates straight into guest memory, call Update, AddToMeter or
 * AdvanceGoal, and read the results back. Tables that loop over rows clear the call list or make a
 * new node where an earlier row would otherwise leak into the next.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "port/game/core/maths/float_routines.h"
#include "port/game/world/nodes/node_family.h"
#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/game/world/nodes/walker_test_support.h"

namespace {

using node_test::Call;
using node_test::Calls;
using node_test::NodeTest;

// A roaming node on cell 13 (column 2, row 2) of a 6 x 6 world that stands
// still unless a test lets it walk.
class RoamingUpdateTest : public NodeTest {
 protected:
  // The order matters: the set needs the sink, and Roamer attaches its node to set_.
  void SetUp() override {
    NodeTest::SetUp();
    walker_test::SetWalkerWorld();
    sink_ = RecordingSink();
    set_ = MakeSet(6, 6, sink_);
    // No cell leads out unless a test says so.
    tol::memory::Fill(s().routeField.routeState, 0, static_cast<u32>(s32{s().grid.cellCount}));
    node_ = Roamer();
  }
  // The cell is written by hand after attaching, while the position stays at 0, 0; a test that
  // lets the node cross a side must set a matching position itself. Equal senses put the node on
  // its own hand, so it spins backward.
  u32 Roamer() {
    u32 node = RoamingNode(0, 0, 0.5f);
    EXPECT_TRUE(TypeNodeSet::AttachNode(set_, node));
    TypeNodeRoot& r = NodeRoot(node);
    r.cellColumn = 2;
    r.cellRow = 2;
    r.cellIndex = kCell;
    TypeNodeVariant& v = NodeAs<TypeNodeVariant>(node);
    v.preferredSense = 0;
    v.currentSense = 0;
    v.fixedSpin = 0;
    return node;
  }
  TypeNodeVariant& n() { return NodeAs<TypeNodeVariant>(node_); }
  TypeNodeSet& s() { return NodeSet(set_); }
  // Guest address of the node's record; the tests write the meter gain at offset 4 and the spin
  // rate at offset 8.
  u32 Record() { return n().variantRecord; }
  void Flags(s32 cell, u8 flags) { Store<u8>(s().cellFlags + cell, flags); }
  void Sides(s32 cell, u8 mask) { Store<u8>(s().routeField.exitMask + cell, mask); }
  void MeterLimitSetting(f32 limit) { s().settings[3] = std::bit_cast<u32>(limit); }
  // The sink stores the code as the call's argument, so this lists the codes in the order they
  // were sent.
  std::vector<u32> Codes() const {
    std::vector<u32> codes;
    for (const Call& c : CallsOf("notify")) {
      codes.push_back(c.argument);
    }
    return codes;
  }
  // First node linked into the cell on that layer, 0 when there is none. Each cell takes one
  // four-byte guest address.
  u32 Head(u32 layer, s32 cell) { return Load<u32>(s().gridCells[layer] + cell * 4); }

  static constexpr s32 kCell = 13;
  u32 sink_ = 0;
  u32 set_ = 0;
  u32 node_ = 0;
};

TEST_F(RoamingUpdateTest, SpinRunsBackwardOnTheOwnHandAndForwardOtherwiseThenWraps) {
  struct Row {
    const char* name;
    u8 fixed;
    u8 preferred;
    u8 current;
    f32 start;
    bool forward;
  };
  const Row rows[] = {
      {"own hand", 0, 0x40, 0x40, 1.0f, false},
      {"other hand", 0, 0x40, 0, 1.0f, true},
      {"fixed spin on the own hand", 1, 0, 0, 1.0f, true},
      {"backward through zero wraps", 0, 0, 0, 0.1f, false},
      {"forward through a full turn wraps", 1, 0, 0, 6.2f, true},
  };
  Store<f32>(Record() + 8, 0.125f);  // turns per unit of time
  for (const Row& row : rows) {
    n().fixedSpin = row.fixed;
    n().preferredSense = row.preferred;
    n().currentSense = row.current;
    n().spinAngle = row.start;
    n().mid.speedTarget = 2.0f;  // taken as the speed factor this frame
    TypeNodeVariant::Update(node_, 0.5f);
    // Grouped like the product in Update, because the results are compared for exact equality. The
    // step is FullTurn / 8, about 0.785, so 0.1 goes to about -0.685 and wraps to about 5.598,
    // while 6.2 goes to about 6.985 and wraps to about 0.702.
    const f32 step = 2.0f * (0.5f * (0.125f * FullTurn));
    const f32 moved = row.forward ? step + row.start : row.start - step;
    EXPECT_EQ(f32{n().spinAngle}, WrapByPeriodWith(moved, FullTurn, 0.0f)) << row.name;
    EXPECT_GE(f32{n().spinAngle}, 0.0f) << row.name;
    EXPECT_LT(f32{n().spinAngle}, FullTurn) << row.name;
  }
}

TEST_F(RoamingUpdateTest, APlainRoamingNodeHasNoRatesOfItsOwn) {
  // Built as the base class itself, which has no record, so the spin rate and the meter gain both
  // read as zero.
  u32 plain = TypeNodeVariant::Construct(NewNode(sizeof(TypeNodeVariant)), 4, 0);
  ASSERT_TRUE(TypeNodeSet::AttachNode(set_, plain));
  TypeNodeVariant& p = NodeAs<TypeNodeVariant>(plain);
  p.mid.root.cellIndex = 20;
  p.spinAngle = 1.5f;
  // The world has to run, or the meter would stay at zero for that reason and the check on the
  // gain would prove nothing.
  s().runState = 1;
  Flags(20, 0x08);
  TypeNodeVariant::Update(plain, 0.5f);
  EXPECT_EQ(f32{p.spinAngle}, 1.5f);
  EXPECT_EQ(f32{s().meter}, 0.0f) << "no meter gain";
  EXPECT_EQ(f32{p.entryProgress}, 0.5f);
}

TEST_F(RoamingUpdateTest, FadeInRisesToOne) {
  n().fadeIn = 0.75f;
  TypeNodeVariant::Update(node_, 0.1f);
  // 0.75 plus 0.1 / 0.5 is 0.95; the next update would add a whole 1 and is held at one.
  EXPECT_EQ(f32{n().fadeIn}, 0.75f + 0.1f / 0.5f);
  TypeNodeVariant::Update(node_, 0.5f);
  EXPECT_EQ(f32{n().fadeIn}, 1.0f);
}

TEST_F(RoamingUpdateTest, ADeadlyCellRetiresBeforeAnyEntryStep) {
  // Takes each bit of the deadly mask alone, with the exit bit beside it, so that an entry step
  // run first would show up as a code 6.
  for (u8 deadly : {u8{0x01}, u8{0x02}, u8{0x10}}) {
    Calls().clear();
    u32 node = Roamer();
    Flags(kCell, deadly | 0x08);
    TypeNodeVariant::Update(node, 0.25f);
    // The recording Retire is reached through the class table, and the early return after it keeps
    // the node out of its cell's list.
    EXPECT_EQ(CallsOf("Retire"), (std::vector<Call>{{"Retire", node, 0}})) << "flags " << int{deadly};
    EXPECT_TRUE(Codes().empty()) << "no entry announced";
    EXPECT_EQ(f32{NodeAs<TypeNodeVariant>(node).entryProgress}, 0.0f);
    EXPECT_EQ(Head(1, kCell), 0u) << "not linked into its cell";
  }
}

TEST_F(RoamingUpdateTest, EnteringAnExitAnnouncesOnceFillsTheMeterAndFinishes) {
  Store<f32>(Record() + 4, 8.0f);  // meter gain
  s().runState = 1;
  // At 100 the low share is 50, far above the 8 gained here, so no meter codes mix with the entry
  // codes.
  MeterLimitSetting(100.0f);
  Flags(kCell, 0x08);
  TypeNodeVariant::Update(node_, 0.25f);
  EXPECT_EQ(Codes(), std::vector<u32>{6});
  EXPECT_EQ(f32{n().entryProgress}, 0.25f);
  // A gain of 8 times a progress of 0.25 gives 2. The second update clamps progress from 1.25 to 1
  // and adds 8 times 0.75, which makes 8.
  EXPECT_EQ(f32{s().meter}, 2.0f);
  Flags(kCell, 0);  // entering goes on off the exit cell
  TypeNodeVariant::Update(node_, 1.0f);
  EXPECT_EQ(f32{n().entryProgress}, 1.0f);
  EXPECT_EQ(f32{s().meter}, 8.0f);
  EXPECT_EQ(Codes(), std::vector<u32>{6}) << "announced once";
  // Progress reached one in this update, but the finish test ran before it was raised, so the node
  // retires on the third update.
  EXPECT_EQ(n().mid.root.retired, 0);
  TypeNodeVariant::Update(node_, 0.1f);
  EXPECT_EQ(Codes(), (std::vector<u32>{6, 7}));
  EXPECT_EQ(n().mid.root.retired, 1);
}

TEST_F(RoamingUpdateTest, AtDtZeroAFullEntryIsNotFinishedButStillAnnounced) {
  Flags(kCell, 0x08);
  n().entryProgress = 1.0f;
  // Finishing needs a positive dt, so a frame of no length leaves the full entry pending, while
  // the announcement does not depend on dt.
  TypeNodeVariant::Update(node_, 0.0f);
  EXPECT_EQ(Codes(), std::vector<u32>{6});
  EXPECT_EQ(n().mid.root.retired, 0);
  EXPECT_NE(Head(1, kCell), 0u) << "still linked into its cell";
}

TEST_F(RoamingUpdateTest, OnlyARunningWorldFillsItsMeter) {
  Store<f32>(Record() + 4, 8.0f);
  Flags(kCell, 0x08);
  // The entry itself still advances; only the meter ignores a world whose runState is not 1.
  s().runState = 0;
  TypeNodeVariant::Update(node_, 0.25f);
  EXPECT_EQ(f32{s().meter}, 0.0f);
}

TEST_F(RoamingUpdateTest, VitalityDrainsWhenIdleAndRefillsInShelter) {
  struct Row {
    const char* name;
    f32 grace;
    u8 flags;
    f32 idle;
    f32 vitality;
    f32 idle_after;
    f32 vitality_after;
    bool retired;
  };
  // dt 0.5, drain duration 4, refill rate 2.
  const Row rows[] = {
      {"idle within the grace", 8.0f, 0, 1.0f, 1.0f, 1.5f, 1.0f, false},
      {"idle past the grace drains", 8.0f, 0, 8.0f, 1.0f, 8.5f, 1.0f - 0.5f / 4.0f, false},
      {"drained out retires", 8.0f, 0, 9.0f, 0.1f, 9.5f, 0.0f, true},
      {"idle does not refill", 8.0f, 0, 1.0f, 0.5f, 1.5f, 0.5f, false},
      {"shelter keeps the idle time and refills", 8.0f, 0x20, 3.0f, 0.5f, 3.0f, 1.0f, false},
      {"shelter refills up to one", 8.0f, 0x20, 3.0f, 0.25f, 3.0f, 1.0f, false},
      {"a grace of zero counts nothing", 0.0f, 0, 9.0f, 0.5f, 9.0f, 0.5f, false},
      {"a negative grace counts nothing, also in shelter", -1.0f, 0x20, 9.0f, 0.5f, 9.0f, 0.5f, false},
  };
  for (const Row& row : rows) {
    // A new node for each row, since an earlier one may already be retired.
    Calls().clear();
    u32 node = Roamer();
    TypeNodeVariant& v = NodeAs<TypeNodeVariant>(node);
    // The grace is shared by all nodes and not part of one, so each row sets it again.
    IdleGrace() = row.grace;
    Flags(kCell, row.flags);
    v.idleTime = row.idle;
    v.vitality = row.vitality;
    TypeNodeVariant::Update(node, 0.5f);
    EXPECT_EQ(f32{v.idleTime}, row.idle_after) << row.name;
    // Past the grace 0.5 / 4 is lost: 1 becomes 0.875, and 0.1 would fall below zero, so it is set
    // to 0 and the node retires. Shelter adds 2 * 0.5, which takes both 0.5 and 0.25 past one,
    // where they are held.
    EXPECT_EQ(f32{v.vitality}, row.vitality_after) << row.name;
    EXPECT_EQ(v.mid.root.retired, row.retired ? 1 : 0) << row.name;
    EXPECT_TRUE(Codes().empty()) << row.name << ": exhaustion is not announced";
  }
}

TEST_F(RoamingUpdateTest, ShelterIsOnlyEverCleared) {
  n().sheltered = 1;
  Flags(kCell, 0x20);
  TypeNodeVariant::Update(node_, 0.1f);
  EXPECT_EQ(n().sheltered, 1);
  Flags(kCell, 0);
  TypeNodeVariant::Update(node_, 0.1f);
  EXPECT_EQ(n().sheltered, 0);
  // Back on a shelter cell after losing the mark: the step keeps or clears it but does not set it.
  Flags(kCell, 0x20);
  TypeNodeVariant::Update(node_, 0.1f);
  EXPECT_EQ(n().sheltered, 0);
}

TEST_F(RoamingUpdateTest, ACellOutsideTheGridReadsNoFlags) {
  // One below the first cell, one past the last, and one far outside, so both ends of the range
  // check are covered.
  for (s32 cell : {-1, s32{NodeSet(set_).grid.cellCount}, 1 << 20}) {
    n().mid.root.cellIndex = cell;
    TypeNodeVariant::Update(node_, 0.1f);
    EXPECT_EQ(n().mid.root.retired, 0) << cell;
    EXPECT_TRUE(CallsOf("Retire").empty()) << cell;
  }
}

TEST_F(RoamingUpdateTest, TheNodeLinksIntoItsLayersCellAndClearsItsStepMark) {
  n().stepMark = 1;
  TypeNodeVariant::Update(node_, 0.1f);
  EXPECT_EQ(n().stepMark, 0);
  // It is the only node linked on this cell, so it must be the head of the list for its own
  // kindIndex.
  EXPECT_EQ(Head(n().mid.kindIndex, kCell), node_);
}

// --- AddToMeter

TEST_F(RoamingUpdateTest, TheMeterFillsToItsLimitAndReportsBothSharesOnEveryCall) {
  struct Row {
    const char* name;
    f32 limit_setting;
    s32 run_state;
    f32 before;
    f32 amount;
    f32 after;
    std::vector<u32> codes;
  };
  // Shares 0.9 and 0.5; the default limit is 100.
  const Row rows[] = {
      {"below both shares", 10.0f, 1, 0.0f, 1.0f, 1.0f, {}},
      {"at the low share", 10.0f, 1, 4.0f, 1.0f, 5.0f, {33}},
      {"at the high share", 10.0f, 1, 8.0f, 1.0f, 9.0f, {34, 33}},
      {"above both, again", 10.0f, 1, 9.0f, 0.5f, 9.5f, {34, 33}},
      {"clamped to the limit", 10.0f, 1, 9.0f, 5.0f, 10.0f, {34, 33}},
      {"a zero limit is the default limit", 0.0f, 1, 40.0f, 10.0f, 50.0f, {33}},
      {"a world not running", 10.0f, 0, 4.0f, 1.0f, 4.0f, {}},
      {"nothing to add", 10.0f, 1, 9.0f, 0.0f, 9.0f, {}},
      {"a negative amount", 10.0f, 1, 9.0f, -1.0f, 9.0f, {}},
  };
  for (const Row& row : rows) {
    Calls().clear();
    MeterLimitSetting(row.limit_setting);
    s().runState = row.run_state;
    s().meter = row.before;
    // Cleared for each row so that the mark can only come from this call.
    s().meterTouched = 0;
    TypeNodeSet::AddToMeter(set_, row.amount);
    EXPECT_EQ(f32{s().meter}, row.after) << row.name;
    // The order counts: high is sent before low. With the setting at zero the limit is 100, so 40
    // + 10 just reaches the low share of 50 and stays under the high one of 90.
    EXPECT_EQ(Codes(), row.codes) << row.name;
    // Calls turned away by the amount or the run state must leave the mark clear as well as the
    // meter unchanged.
    EXPECT_EQ(s().meterTouched, row.after != row.before ? 1 : 0) << row.name;
  }
}

// --- The cell change: side exits and the route

TEST_F(RoamingUpdateTest, ACellChangeRemembersTheSideExitPassedOnTheWay) {
  // The node steps straight down from (2, 2) to (2, 3), its pending sides
  // holding it to that step. Turned back by one towards its own hand it
  // faces (3, 2), which from (2, 3) is direction 1.
  struct Row {
    const char* name;
    u8 old_sides;
    u8 new_sides;
    u8 cell_flags;
    u8 fixed;
    s32 turn_cell;
    bool recorded;
  };
  const Row rows[] = {
      {"both sides open: recorded", (1 << 3) | (1 << 2), 1 << 1, 0, 0, kCell, true},
      {"the new cell's side shut", (1 << 3) | (1 << 2), 0, 0, 0, kCell, false},
      {"the old cell's side shut", 1 << 3, 1 << 1, 0, 0, kCell, false},
      {"sheltered", (1 << 3) | (1 << 2), 1 << 1, 0x20, 0, kCell, false},
      {"fixed spin", (1 << 3) | (1 << 2), 1 << 1, 0, 1, kCell, false},
      // The planner looks for the turn on the cell it plans the step from.
      {"a turn cell left from before", (1 << 3) | (1 << 2), 1 << 1, 0, 0, 20, true},
  };
  // The rows close one condition at a time, so a failing row points at the check in Update or
  // RecordSideExit that let it through.
  for (const Row& row : rows) {
    u32 node = Roamer();
    TypeNodeVariant& v = NodeAs<TypeNodeVariant>(node);
    // A tenth of a row a frame, from just above the lower side of the cell,
    // aiming at the middle of that side and the next centre.
    Store<f32>(RecordTableAddress(RecordTables().variantObjectKind1), 0.4f);
    TypeNodeRoot& r = v.mid.root;
    r.posX = 2.0f * GridColumnStep + GridOriginX;
    // A move of 0.4 * 0.25 = 0.1 takes y to about 3.07, over the lower side and into the next cell
    // of the column.
    r.posY = 2.97f;
    // A quarter turn has a sine of 1 and a cosine of about 0, which points the node towards larger
    // y, down the column. Sine and cosine are stored beside the angle and have to agree with it.
    r.angle = FullTurn / 4.0f;
    r.angleSin = std::sin(f32{r.angle});
    r.angleCos = std::cos(f32{r.angle});
    v.aimX = r.posX;
    v.aimY = 3.25f;
    // Bit 3 opens the way straight down and bit 2 the side towards (3, 2); in the new cell bit 1
    // opens the side back to that same cell.
    Sides(kCell, row.old_sides);
    Sides(kCell + 1, row.new_sides);
    Flags(kCell, row.cell_flags);
    // Set in every row, but Update clears it at once unless the cell has the shelter flag, so only
    // the row with 0x20 is still sheltered when the cell changes.
    v.sheltered = 1;
    v.fixedSpin = row.fixed;
    // With equal senses the turned direction is 3 - 1 = 2, the one RecordSideExit looks up in the
    // old cell's mask.
    v.plannedDir = 3;
    v.nextCell = kCell;
    v.pendingDirection = 1 << 3;
    v.turnCell = row.turn_cell;
    // The step planned for this frame allows the side turn; the last one
    // did not, so the planner goes straight on.
    v.sideTurnEnabled = 0;
    // A value no real cell has, so a row that must not record can be told from one that did.
    v.sideCell = -1;
    TypeNodeVariant::Update(node, 0.25f);
    // Stops the test here if the node did not cross, because the checks below only mean something
    // after a cell change.
    ASSERT_EQ(v.mid.root.cellIndex, kCell + 1) << row.name;
    EXPECT_EQ(v.cellChanged, 1) << row.name;
    EXPECT_EQ(v.pendingDirection, 0xFF) << row.name;
    EXPECT_EQ(v.nextCell, -1) << row.name;
    EXPECT_EQ(v.currentMove.toCell, -1) << row.name;
    EXPECT_EQ(v.sideCell, row.recorded ? kCell + 1 : -1) << row.name;
    if (row.recorded) {
      EXPECT_EQ(v.sideDirection, 1) << row.name;
    }
  }
}

TEST_F(RoamingUpdateTest, AdvanceGoalKeepsOrReplacesTheRoute) {
  struct Row {
    const char* name;
    u8 mark;
    s32 cell_a;
    s32 cell_b;
    s32 end;
    u8 changed;
    u8 mark_after;
  };
  // The first two rows return before the route is stepped, even though the node stands on the end
  // cell in both. In the last two the step uses the route up, and only cellChanged decides whether
  // the mark becomes 0xFF or stays 2. The last row also matches through cellB instead of cellA.
  const Row rows[] = {
      {"no route", 0xFF, kCell, -1, kCell, 0, 0xFF},
      {"not on a route cell", 2, 5, 6, kCell, 0, 2},
      {"route goes on: replaced by the same", 2, kCell, -1, 30, 1, 2},
      {"route used up, cell unchanged: replaced", 2, kCell, -1, kCell, 0, 0xFF},
      {"route used up on a cell change: kept", 2, -1, kCell, kCell, 1, 2},
  };
  for (const Row& row : rows) {
    n().route.routeMark = row.mark;
    n().route.cellA = row.cell_a;
    n().route.cellB = row.cell_b;
    n().route.routeWord = row.end;
    n().cellChanged = row.changed;
    // Called directly, without a movement step, so cellChanged is exactly what the row wrote.
    TypeNodeVariant::AdvanceGoal(node_);
    EXPECT_EQ(n().route.routeMark, row.mark_after) << row.name;
  }
}

TEST_F(RoamingUpdateTest, RoamingLeavesRunTheRoamingUpdateAsTheirOwn) {
  // Keeps its real class table instead of a recording one, so this checks that the update slot of
  // the class leads to the roaming step.
  u32 leaf = VariantObjectKind0::Construct(NewNode(sizeof(VariantObjectKind0)), 0, 0);
  ASSERT_TRUE(TypeNodeSet::AttachNode(set_, leaf));
  NodeRoot(leaf).cellIndex = kCell;
  Flags(kCell, 0x01);
  GuestVirtualCall<void>(leaf, node_slot::Offset(node_slot::kUpdate), 0.1f);
  EXPECT_EQ(NodeRoot(leaf).retired, 1) << "a deadly cell retires it through its own Retire";
  // Code 4 comes from the leaf's own Retire; the roaming step sends no code on a deadly cell.
  EXPECT_EQ(Codes(), std::vector<u32>{4});
}

}  // namespace
