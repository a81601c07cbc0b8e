/*
 * Each test builds a world in memory, sets its state directly, drives it with TypeNodeSet::Update
 * and checks what the frames leave behind. The fixture's sink records notifications, and the visit
 * list records node updates, so the tests can compare the order of both. Expected values depend on
 * the order of steps in a frame: route work and the ticker come first, then the run state, the
 * node pass, the held nodes and the meter. A timer started late in a frame is therefore first
 * reduced in the next one. Floats are compared exactly.
 */
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/node_family.h"
#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

using node_test::Call;
using node_test::Calls;
using node_test::CellFlags;
using node_test::ImageBuilder;
using node_test::LinksOf;
using node_test::NodeTest;
using node_test::ReferenceLinks;

// A static list, because RecordingUpdate is a plain function bound into a dispatch table and has
// no fixture to write to. It outlives each test, so SetUp has to clear it.
std::vector<u32>& Visits() {
  static std::vector<u32> visits;
  return visits;
}
// Nodes that retire during their own update.
std::vector<u32>& SelfRetiring() {
  static std::vector<u32> nodes;
  return nodes;
}
// The visit is recorded before the node retires, so a node that retires itself still shows up in
// Visits. The node pass checks the flag again after this call and takes the node out in the same
// visit.
void RecordingUpdate(u32 node, f32 /*dt*/) {
  Visits().push_back(node);
  for (u32 n : SelfRetiring()) {
    if (n == node) {
      NodeRoot(node).retired = 1;
    }
  }
}

class NodeSetUpdateTest : public NodeTest {
 protected:
  // The sink has to exist before NewSet, which passes it to MakeSet. Tests with several rows call
  // NewSet again for a fresh world but keep the same sink.
  void SetUp() override {
    NodeTest::SetUp();
    Visits().clear();
    SelfRetiring().clear();
    sink_ = RecordingSink();
    NewSet();
  }
  // A 6 x 6 world without settings, every cell free and linked to its
  // neighbours.
  void NewSet() {
    set_ = MakeSet(6, 6, sink_);
    for (auto& word : s().settings) {
      word = 0;
    }
    const s32 cells = s().grid.cellCount;
    // The flags are cleared first because RecomputeLinks takes them as input. There is one byte
    // per cell, so the cell count is also the byte count.
    tol::memory::Fill(s().cellFlags, 0, static_cast<u32>(cells));
    RouteField::RecomputeLinks(set_ + offsetof(TypeNodeSet, routeField), s().cellFlags, 0, cells);
  }
  TypeNodeSet& s() { return NodeSet(set_); }
  // A free world of `columns` by `rows` whose one goal is cell 0.
  void WorldWithGoal(s32 columns, s32 rows) {
    set_ = MakeSet(columns, rows, sink_);
    // The count comes from the grid because it is not columns times rows: 64 by 40 gives 2528
    // cells, not 2560. The route budgets worked out below depend on this number.
    const s32 cells = s().grid.cellCount;
    tol::memory::Fill(s().cellFlags, 0, static_cast<u32>(cells));
    RouteField::RecomputeLinks(set_ + offsetof(TypeNodeSet, routeField), s().cellFlags, 0, cells);
    // A failed ASSERT leaves only this helper, and the calling test goes on. The goal list must be
    // allocated before the store below writes into it.
    ASSERT_TRUE(TypeNodeSet::AllocateGoalLists(set_, 1, 0));
    Store<s32>(s().routeListA, 0);
  }
  // Settings are raw words that the frame code reads back as float bits. Converting 5.0f to the
  // integer 5 would give a limit of about 7e-45, and a running world would be out of time in its
  // first frame.
  void TimeLimit(f32 limit) { s().settings[0] = std::bit_cast<u32>(limit); }
  void MeterLimit(f32 limit) { s().settings[3] = std::bit_cast<u32>(limit); }
  std::vector<u32> Codes() const {
    std::vector<u32> codes;
    for (const Call& c : CallsOf("notify")) {
      codes.push_back(c.argument);
    }
    return codes;
  }
  // A placed node of the real leaf class, attached.
  u32 Placed() {
    u32 node = ParamObjectKind3::Construct(NewNode(sizeof(ParamObjectKind3)), 0);  // no timer
    EXPECT_TRUE(TypeNodeSet::AttachNode(set_, node));
    return node;
  }
  u32 Roaming() {
    u32 node = VariantObjectKind1::Construct(NewNode(sizeof(VariantObjectKind1)), 0, 0);
    EXPECT_TRUE(TypeNodeSet::AttachNode(set_, node));
    return node;
  }
  // A roaming node whose Update records its visit.
  u32 Visited() {
    u32 node = RoamingNode(0, 0, 0.5f);
    // Every slot is copied and only the update slot replaced, so retiring and detaching still
    // behave as in the real class. The node gets a table of its own, which leaves other nodes of
    // that class unaffected.
    std::vector<u32> slots(node_slot::kCount);
    for (u32 i = 0; i < node_slot::kCount; ++i) {
      slots[i] = Load<u32>(NodeRoot(node).classTable + node_slot::Offset(i));
    }
    slots[node_slot::kUpdate] = ImageBuilder::Bind(::GuestEntry<&RecordingUpdate>, "Recording::Update");
    NodeRoot(node).classTable = image_.DispatchTable(slots);
    EXPECT_TRUE(TypeNodeSet::AttachNode(set_, node));
    return node;
  }
  u32 KindAt(u32 kind, s32 index) { return Load<u32>(s().kindNodes[kind] + index * 4); }

  u32 sink_ = 0;
  u32 set_ = 0;
};

// The state is set up so that a frame would show: the clock would reach 0.5, the timer is due and
// a live node waits for its update. Without a sink, Update returns before any of it.
TEST_F(NodeSetUpdateTest, ASetWithoutAnEventSinkDoesNothing) {
  s().eventSink = 0;
  s().runState = 1;
  s().removalTimer = 0.0f;
  u32 node = Visited();
  TypeNodeSet::Update(set_, 0.5f);
  EXPECT_EQ(f32{s().elapsed}, 0.0f);
  EXPECT_TRUE(Visits().empty());
  (void)node;
}

// --- The removal ticker

TEST_F(NodeSetUpdateTest, TheTickerRetiresTheFirstNodeOnEachTickThatFindsItLive) {
  struct Row {
    const char* name;
    f32 timer;
    f32 rate;
    f32 dt;
    s32 run_state;
    u32 kind;
    int retired;  // nodes of the kind retired this frame
    // Written as the same chain of additions the ticker performs, so that rounding agrees. In the
    // first row -0.25 goes to -0.15, -0.05 and 0.05; the second and third ticks find the first
    // node already retired and remove nothing.
    f32 timer_after;
  };
  // Three nodes of each kind; a retired first node leaves its array in the
  // node pass of the same frame.
  const Row rows[] = {
      {"0.25 less 0.5 with ticks of 0.1: three ticks, one removal", 0.25f, 10.0f, 0.5f, 0, 2, 1,
       ((-0.25f + 0.1f) + 0.1f) + 0.1f},
      {"a timer at exactly zero ticks once at dt 0", 0.0f, 10.0f, 0.0f, 1, 2, 1, 0.1f},
      {"a timer above zero waits", 0.5f, 10.0f, 0.25f, 0, 2, 0, 0.25f},
      {"time up removes roaming nodes", 0.15f, 10.0f, 0.2f, 3, 3, 1, (0.15f - 0.2f) + 0.1f},
  };
  for (const Row& row : rows) {
    // NewSet does not empty the call log, so without this a row would also see the codes of the
    // rows before it.
    Calls().clear();
    NewSet();
    std::vector<u32> nodes;
    for (int i = 0; i < 3; ++i) {
      nodes.push_back(row.kind == 2 ? Placed() : Roaming());
    }
    s().runState = row.run_state;
    s().removalTimer = row.timer;
    Kind2RemovalRate() = row.rate;
    Kind3RemovalRate() = row.rate;
    TypeNodeSet::Update(set_, row.dt);
    EXPECT_EQ(f32{s().removalTimer}, row.timer_after) << row.name;
    EXPECT_EQ(s().kindCount[row.kind], 3 - row.retired) << row.name;
    EXPECT_EQ(NodeRoot(nodes[0]).retired, row.retired > 0 ? 1 : 0) << row.name;
    // Retiring a kind 2 node notifies code 3, and a kind 3 node code 4. The time-up code 24 is
    // absent because that row starts in state 3 instead of entering it.
    const std::vector<u32> expected = row.retired == 0 ? std::vector<u32>{} : std::vector<u32>{row.kind == 2 ? 3u : 4u};
    EXPECT_EQ(Codes(), expected) << row.name;
  }
}

// Each row would otherwise keep the loop going or leave it ticking for nothing. With rate -4 the
// interval is -0.25, so -0.1 moves to -0.35, away from zero. With rate 1e30, adding 1e-30 to -1e9
// changes nothing. A stopped timer is negative, which makes the ticker return at once.
TEST_F(NodeSetUpdateTest, ATickerThatCannotMoveOrHasNothingLeftStops) {
  struct Row {
    const char* name;
    f32 rate;
    f32 timer;
    f32 dt;
    int nodes;
  };
  const Row rows[] = {
      {"a negative interval", -4.0f, 0.0f, 0.1f, 3},
      {"an interval too small to move the timer", 1e30f, 0.0f, 1e9f, 3},
      {"no node of the kind", 4.0f, 0.0f, 0.5f, 0},
  };
  for (const Row& row : rows) {
    NewSet();
    for (int i = 0; i < row.nodes; ++i) {
      Placed();
    }
    Kind2RemovalRate() = row.rate;
    s().removalTimer = row.timer;
    TypeNodeSet::Update(set_, row.dt);
    EXPECT_EQ(f32{s().removalTimer}, f32{NodeDefaultReach()}) << row.name;
  }
}

// --- The run state

TEST_F(NodeSetUpdateTest, TheRunStateEndsTheWorldByTimeOrByTheMeter) {
  // At 4.875 plus 0.25 the clock passes the limit and is set back to exactly 5. A timer started in
  // the frame still reads 0.5, because the ticker ran earlier. The meter is checked last and in
  // any state but 2, so it can replace a time-up.
  struct Row {
    const char* name;
    s32 state;
    f32 time_limit;
    f32 elapsed;
    u8 suppressed;
    f32 meter;
    bool roaming_node;
    s32 state_after;
    f32 elapsed_after;
    std::vector<u32> codes;
    f32 timer_after;
  };
  // dt 0.25; meter limit 10; the delays are the family's (0.5).
  const Row rows[] = {
      {"running", 1, 5.0f, 1.0f, 0, 0.0f, true, 1, 1.25f, {}, -1.0f},
      {"time up with a roaming node starts the ticker", 1, 5.0f, 4.875f, 0, 0.0f, true, 3, 5.0f, {24}, 0.5f},
      {"time up without roaming nodes", 1, 5.0f, 4.875f, 0, 0.0f, false, 3, 5.0f, {24}, -1.0f},
      {"a suppressed time-up pins the clock", 1, 5.0f, 4.875f, 1, 0.0f, true, 1, 5.0f, {}, -1.0f},
      {"no time limit never ends", 1, 0.0f, 100.0f, 0, 0.0f, true, 1, 100.25f, {}, -1.0f},
      {"a full meter", 1, 5.0f, 1.0f, 0, 10.0f, true, 2, 1.25f, {25}, 0.5f},
      {"a full meter after time up", 3, 5.0f, 5.0f, 0, 10.0f, true, 2, 5.0f, {25}, 0.5f},
      {"a meter still full changes nothing", 2, 5.0f, 1.0f, 0, 10.0f, true, 2, 1.0f, {}, -1.0f},
      {"a built world does not run", 0, 5.0f, 4.875f, 0, 0.0f, true, 0, 4.875f, {}, -1.0f},
  };
  for (const Row& row : rows) {
    Calls().clear();
    NewSet();
    if (row.roaming_node) {
      Roaming();
    }
    TimeLimit(row.time_limit);
    MeterLimit(10.0f);
    s().runState = row.state;
    s().elapsed = row.elapsed;
    s().timeUpSuppressed = row.suppressed;
    s().meter = row.meter;
    TypeNodeSet::Update(set_, 0.25f);
    EXPECT_EQ(s().runState, row.state_after) << row.name;
    EXPECT_EQ(f32{s().elapsed}, row.elapsed_after) << row.name;
    EXPECT_EQ(Codes(), row.codes) << row.name;
    EXPECT_EQ(f32{s().removalTimer}, row.timer_after) << row.name;
  }
}

TEST_F(NodeSetUpdateTest, TheClosingDelayRunsOnceTheTickerHasStopped) {
  for (s32 state : {2, 3}) {
    NewSet();
    MeterLimit(10.0f);
    // Keeps CheckMeter out of the way. State 2 is skipped there even with a full meter, while
    // state 3 needs a meter below the limit or it would turn into 2 and restart the timer.
    s().meter = state == 2 ? 10.0f : 0.0f;
    s().runState = state;
    s().removalTimer = 0.1f;  // still ticking: the delay waits
    TypeNodeSet::Update(set_, 0.05f);
    EXPECT_EQ(f32{s().finishClock}, 0.0f) << state;
    s().removalTimer = -1.0f;
    // The clock reaches 1.5, short of 2, and the next frame brings it to exactly 2, which counts
    // because the test is "at least".
    TypeNodeSet::Update(set_, 1.5f);
    EXPECT_EQ(s().finished, 0) << state;
    TypeNodeSet::Update(set_, 0.5f);
    EXPECT_EQ(s().finished, 1) << state << ": the delay of 2 has run out";
  }
}

// --- Route work

// A solve costs one unit per cell reached and per goal: with one goal in a
// world of 2528 free cells, 2530 of the frames' 1000 each.
TEST_F(NodeSetUpdateTest, ASolveOfAboutTwoAndAHalfBudgetsFinishesInTheThirdFrame) {
  WorldWithGoal(64, 40);
  s().routeRequested = 1;
  // The swap exchanges buffers, so finished results show up as a different address here.
  const u32 published = s().routeField.routeState;
  for (int frame = 1; frame <= 3; ++frame) {
    TypeNodeSet::Update(set_, 0.0f);
    EXPECT_EQ(s().routeBusy, frame < 3 ? 1 : 0) << "frame " << frame;
  }
  EXPECT_NE(u32{s().routeField.routeState}, published) << "the results were swapped in";
  EXPECT_EQ(Load<u8>(s().routeField.routeState + 13) & 0x0A, 0x02) << "a linked cell leads on";
  EXPECT_GT(Load<f32>(s().routeField.distance + 13 * 4), 0.0f);
}

// 1422 cells: a full solve costs 1424 units, the probe with its cell sealed
// off 1423.
TEST_F(NodeSetUpdateTest, ANewRequestCancelsAPendingProbe) {
  WorldWithGoal(36, 40);
  // The cell stays set throughout. A new primary request clears only the probe's busy and valid
  // flags, so the probe starts again by itself once the primary is done. Its last 847 units fit in
  // the fourth frame.
  s().altRouteCell = 13;
  TypeNodeSet::Update(set_, 0.0f);
  EXPECT_EQ(s().altRouteBusy, 1) << "the probe runs when no primary search is wanted";
  s().routeRequested = 1;
  TypeNodeSet::Update(set_, 0.0f);
  EXPECT_EQ(s().routeBusy, 1);
  EXPECT_EQ(s().altRouteBusy, 0);
  EXPECT_EQ(s().altRouteValid, 0);
  TypeNodeSet::Update(set_, 0.0f);  // 424 left of the primary, then 576 of a new probe
  EXPECT_EQ(s().routeBusy, 0);
  EXPECT_EQ(s().altRouteBusy, 1);
  TypeNodeSet::Update(set_, 0.0f);
  EXPECT_EQ(s().altRouteBusy, 0);
  EXPECT_EQ(s().altRouteValid, 1);
  // The probed cell may still be left, but no route leads into it.
  EXPECT_EQ(Load<u8>(s().altRouteField.routeState + 14) & 0x0A, 0x02);
  for (s32 c = 0; c < s().grid.cellCount; ++c) {
    const u8 st = Load<u8>(s().altRouteField.routeState + static_cast<u32>(c));
    // The top three bits index the neighbour offsets, and 6 and 7 are not followed. A state of
    // 0x22, for example, has bit 0x02 set and leads in direction 1.
    if ((st & 0x02) != 0 && (st >> 5) < 6) {
      EXPECT_NE(c + s().grid.neighbourOffsets[st >> 5], 13) << "cell " << c << " leads into the sealed cell";
    }
  }
}

TEST_F(NodeSetUpdateTest, ACellOccupiedDuringASearchKeepsItsMasksAfterTheSwap) {
  WorldWithGoal(36, 40);
  s().routeRequested = 1;
  TypeNodeSet::Update(set_, 0.0f);
  ASSERT_EQ(s().routeBusy, 1);
  TypeNodeSet::UpdateCellMode(set_, 2, 2, 1, 0, 0, 0, 0);  // take (2, 2)
  // Worked out from the cell flags before the next frame. That frame spends 424 units finishing
  // the old search, swaps, then starts the requested one with the rest. Had the masks moved too,
  // the links from before the cell was taken would be published.
  const auto expected = ReferenceLinks(set_, CellFlags(set_));
  TypeNodeSet::Update(set_, 0.0f);
  ASSERT_EQ(s().routeBusy, 1) << "the change asked for another search, which is under way";
  EXPECT_EQ(LinksOf(set_ + offsetof(TypeNodeSet, routeField)), expected)
      << "the published links are those after the cell was taken";
}

// --- Node updates and held nodes

TEST_F(NodeSetUpdateTest, ARetiredNodeIsReplacedByTheLastWhichIsVisitedInTheSamePass) {
  // From a, b, c: a is taken out without an update and c moves into its slot. c is visited, then
  // b, which retires itself and is taken out as well.
  u32 a = Visited();
  u32 b = Visited();
  u32 c = Visited();
  NodeRoot(a).retired = 1;
  SelfRetiring().push_back(b);
  TypeNodeSet::Update(set_, 0.1f);
  EXPECT_EQ(Visits(), (std::vector<u32>{c, b}));
  EXPECT_EQ(s().kindCount[3], 1);
  EXPECT_EQ(KindAt(3, 0), c);
  EXPECT_EQ(CallsOf("OnDetached").size(), 2u);
}

TEST_F(NodeSetUpdateTest, MarkersAreNeverUpdated) {
  u32 marker = Visited();
  // Nodes are stored in one array per kind, so the kind changes only while the node is out of the
  // set. The node pass starts at kind 1 and never reaches kind 0.
  TypeNodeSet::DetachNode(set_, marker);
  NodeRoot(marker).kind = 0;
  ASSERT_TRUE(TypeNodeSet::AttachNode(set_, marker));
  TypeNodeSet::Update(set_, 0.1f);
  EXPECT_TRUE(Visits().empty());
}

TEST_F(NodeSetUpdateTest, RetiredHeldNodesAreDroppedAndEmptyHandlesSkipped) {
  u32 nodes = image_.Reserve(16, 4);
  std::vector<u32> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(Visited());
    Store<u32>(nodes + i * 4, held.back());
  }
  ASSERT_TRUE(TypeNodeSet::SetHandles(set_, nodes, 4));
  // Kept so that the slots beyond the reduced count can still be checked for having been emptied.
  const u32 handles = s().heldNodes;
  RefPtr::Reset(handles + 4, 0);  // an entry without a node
  NodeRoot(held[0]).retired = 1;
  NodeRoot(held[3]).retired = 1;
  TypeNodeSet::Update(set_, 0.1f);
  // The first entry takes the last (retired too), then the one before it.
  ASSERT_EQ(s().heldCount, 2);
  EXPECT_EQ(RefPtr::Get(handles + 0), held[2]);
  EXPECT_EQ(RefPtr::Get(handles + 4), 0u) << "the empty entry stays";
  EXPECT_EQ(RefPtr::Get(handles + 8), 0u);
  EXPECT_EQ(RefPtr::Get(handles + 12), 0u);
  // The node was copied from the third slot to the first. A count of 3 shows that the old slot
  // gave up its reference after the copy took one.
  EXPECT_EQ(NodeRoot(held[2]).refCount, 3) << "its creator, the set and one handle";
  EXPECT_EQ(NodeRoot(held[3]).refCount, 1) << "only its creator: the set and the handle let go";
}

}  // namespace
