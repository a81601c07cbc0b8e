// The wandering agent: placement, target search, contact and the update,
// on a node set loaded from a world file.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/guest_thread.h"
#include "platform/crt/crt_random.h"
#include "port/game/core/classes/fatal_error.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/world/match/attached_component.h"
#include "port/game/world/nodes/node_set_reader.h"
#include "port/game/world/nodes/type_node_members.h"
#include "port/game/world/nodes/type_node_set.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"
#include "testing/world_file_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;

constexpr f32 kDt = 0.1f;
constexpr u32 kSlot0 = 0;
// Slot numbers are multiplied by 4 to give byte offsets into a class table of 32-bit entries,
// which is how the recording classes name a slot.
constexpr u32 kAcceptsSlot = 4 * node_slot::kAcceptsSeeker;
constexpr u32 kNotifySlot = 4 * NodeEventSink::kNotifySlot;

// Makes the calling thread's next rand() answer `draw`.
void NextDraw(u32 draw) {
  // The multiplier is odd and so has an inverse modulo 2^32. Starting from the multiplier itself,
  // 3 low bits are right, and each round doubles that to 6, 12, 24 and 48, so five rounds are more
  // than the 32 bits need.
  u32 inverse = 214013u;
  for (int i = 0; i < 5; ++i) inverse *= 2u - 214013u * inverse;
  // Runs one step of the generator (state x 214013 + 2531011) backwards, so that the next step
  // lands exactly on draw << 16 and rand() reads `draw` from the high half. The draw must be below
  // 32768, as rand() keeps 15 bits. The low half is then zero, which makes the draws after it
  // repeatable as well.
  tol::cpu::CurrentThread()->crt_rand_state = ((draw << 16) - 2531011u) * inverse;
}
// The draw that makes rand() x the random scale equal `fraction`.
u32 DrawFor(f32 fraction) { return static_cast<u32>(fraction * 32768.0f); }

// Builds a small running world in the image for each test: a node set loaded from a generated
// file, a sink that logs events, and a creator node that stays outside the set. Tests tune the
// host copy row_, publish it with WriteRow, then make agents and targets with Agent and Target and
// call the code directly. Targets and the creator share one recording class, so a call made on
// them is found in nodes_, while log_ keeps the order of events across both recorders.
class AgentTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Half-axes at or above this limit switch the home area off, so the tests' values of 1 and 2
    // stay in use.
    image_.FloatAt(AttachedComponent::kHalfAxisLimitAddress, 100.0f);
    // These values are shared by the agents of every test, so they are set again each time. In
    // field order: both fade times 0.5, ageing factor 4 while winding down, wander spread 2, least
    // contact distance 0.125, wobble damping 0.5, turn gain 1, random offset 0.5.
    AgentTuningValues() = {0.5f, 0.5f, 4.0f, 2.0f, 0.125f, 0.5f, 1.0f, 0.5f};
    // Fields not set below stay zero: without a search radius, a lifetime or a splash radius, a
    // test sees pursuit, ageing or splash only when it asks for it.
    row_ = {};
    row_.radius = 0.25f;
    row_.speedEntering = 1.0f;
    row_.speedInside = 0.5f;
    row_.speedReturning = 2.0f;
    row_.speedLeaving = 3.0f;
    row_.acceleration = 10.0f;
    row_.deceleration = 10.0f;
    row_.returnTurnBase = 0.5f;
    row_.turnSpread = 0.25f;
    row_.ringTurnGain = 2.0f;
    row_.ringTurnSpread = 0.125f;
    row_.innerRatio = 0.5f;
    row_.speedPursuing = 1.0f;
    row_.accelerationPursuing = 10.0f;
    row_.pursuitTurnRate = 1.0f;
    row_.contactAmount = 7.0f;
    row_.splashAmount = 3.0f;
    WriteRow();

    sink_ = std::make_unique<RecordingClass>(image_);
    // Only the event number is logged, so a test can compare the order of events and node calls as
    // plain strings.
    sink_->OnCall(kNotifySlot,
                  [this](tol::PPCContext&) { Log("event " + std::to_string(sink_->calls().back().r[0])); });
    nodes_ = std::make_unique<RecordingClass>(image_);
    // Every recorded node accepts a seeker, so what a query returns depends on kind, distance and
    // the excluded node alone.
    nodes_->Answer(kAcceptsSlot, 1);
    // An 8 x 6 world whose cells 0 to 9 are entry cells.
    orv::testing::WorldFileFields world;
    world.columns = 8;
    world.rows = 6;
    // The cell count comes from the columns and rows, so both must be set before the flags are
    // sized.
    world.cellFlags.assign(orv::testing::WorldCellCount(world), 0);
    for (u32 i = 0; i < 10; ++i) world.cellFlags[i] = AttachedComponent::kEntryCell;
    const std::vector<u8> file = orv::testing::WorldFile(world);
    const u32 reader = NodeSetReader::Construct(image_.Reserve(sizeof(NodeSetReader), 4));
    const u32 data = image_.Bytes(file.data(), static_cast<u32>(file.size()));
    set_ = NodeSetReader::Load(reader, data, static_cast<u32>(file.size()), image_.Object(sink_->table(), 16), 1);
    ASSERT_NE(set_, 0u);
    // Run state 1 is the running set; state 2, which some tests switch to, stops the search and
    // speeds up ageing.
    NodeSet(set_).runState = 1;
    // The size has to cover the creator's fields up to the holder count at +176, not just the node
    // root.
    creator_ = image_.Reserve(192);
    NodeRoot(creator_).classTable = nodes_->table();
    // This reference belongs to the test, so agents letting go of the creator never bring its
    // count to zero.
    NodeRoot(creator_).refCount = 1;
  }
  // Changes to row_ reach the agents only through this copy into the record of variant 0. Agents
  // read the record through its address, so a write also takes effect on agents that already
  // exist.
  void WriteRow() { *Translate<AgentParamRow>(AttachedComponent::kVariantRecords) = row_; }
  void Log(const std::string& what) { log_.push_back(what); }

  // The centre of a cell of the world, and the cell under a point.
  std::pair<f32, f32> Centre(s32 cell) {
    GuestStackFrame out(8);
    TypeNodeSet::GetCellPosition(set_, cell, out.address(), out.address() + 4);
    return {Load<f32>(out.address()), Load<f32>(out.address() + 4)};
  }
  s32 CellAt(f32 x, f32 z) {
    GuestStackFrame out(8);
    if (!TypeNodeSet::PointToColumnRow(set_, out.address(), out.address() + 4, x, z)) return -1;
    return TypeNodeSet::CellIndex(set_, Load<s32>(out.address()), Load<s32>(out.address() + 4));
  }

  // An agent of the set at (x, z) with its heading shown as it is, in
  // `state`, at the speed its state wants (so that it does not change).
  u32 Agent(f32 x, f32 z, f32 heading, s32 state, bool home = false, f32 cx = 0, f32 cz = 0, f32 half = 1) {
    // The settings go into the creator before Construct, which takes the home area from there.
    // They are written on each call, so an area from an earlier agent does not linger.
    Store<u8>(creator_ + AttachedComponent::kOwnerSettingsFlag, home ? 1 : 0);
    const f32 area[4] = {cx, cz, half, half};
    for (u32 i = 0; i < 4; ++i) Store<f32>(creator_ + AttachedComponent::kOwnerSettings + 4 * i, area[i]);
    const u32 agent = AttachedComponent::Construct(AllocateMemory(sizeof(AttachedComponent)), creator_, 0);
    EXPECT_TRUE(TypeNodeSet::AttachNode(set_, agent));
    // Attaching added a reference, so dropping the creation reference leaves the set as sole
    // owner. The returned address is good only until the set lets the agent go, for example in
    // ReleaseChildren.
    RefCountedObject::Release(agent);  // the set's reference stays
    AttachedComponent& a = At(agent);
    TypeNodeRoot& r = a.mid.root;
    r.posX = x;
    r.posY = z;
    // The walking heading and the shown angle are separate fields. Both are set, along with the
    // sine and cosine kept beside the angle, so the agent starts in a consistent pose.
    a.heading = heading;
    r.angle = heading;
    r.angleSin = std::sin(heading);
    r.angleCos = std::cos(heading);
    r.cellIndex = CellAt(x, z);
    a.state = state;
    // Indexed by state 0 to 3. State 1 has two speeds: returning when there is a home area (2),
    // leaving when there is none (3). The values come from the host row_, so a test must change
    // row_ before it calls this.
    const f32 speeds[4] = {row_.speedEntering, home ? row_.speedReturning : row_.speedLeaving, row_.speedInside,
                           row_.speedPursuing};
    a.speed = speeds[state & 3];
    // Starts fully faded in, so a test of movement or ageing does not also have to wait for the
    // fade.
    a.fadeIn = 1.0f;
    return agent;
  }
  // A node of kind 2 in the set at (x, z), recording its calls.
  u32 Target(f32 x, f32 z, f32 radius = 0.25f) {
    const u32 n = image_.Reserve(128);
    TypeNodeRoot& r = NodeRoot(n);
    r.classTable = nodes_->table();
    r.kind = 2;
    // The node lives in image memory, not in an allocation. The test's own reference keeps the
    // count above zero when the set releases its children.
    r.refCount = 1;
    r.posX = x;
    r.posY = z;
    r.radius = radius;
    EXPECT_TRUE(TypeNodeSet::AttachNode(set_, n));
    return n;
  }
  static AttachedComponent& At(u32 agent) { return *Translate<AttachedComponent>(agent); }
  static TypeNodeRoot& Root(u32 agent) { return At(agent).mid.root; }
  static bool Flagged(u32 node) { return TypeNode::IsLatched(node) != 0; }

  ImageBuilder image_;
  AgentParamRow row_{};
  std::unique_ptr<RecordingClass> sink_;
  std::unique_ptr<RecordingClass> nodes_;
  std::vector<std::string> log_;
  u32 set_ = 0;
  u32 creator_ = 0;
};

// ---------------------------------------------------------------------------
// Placement and search

TEST_F(AgentTest, PlacementStandsBesideTheCreatorAndHoldsIt) {
  const auto [cx, cz] = Centre(20);
  TypeNodeRoot& c = NodeRoot(creator_);
  c.posX = cx;
  c.posY = cz;
  c.cellIndex = 20;
  // Column 3 and row 4 do not belong to cell 20 in an 8 x 6 world. Finding them in the agent shows
  // that placement copies the creator's cell fields instead of working them out from the point.
  c.cellColumn = 3;
  c.cellRow = 4;
  struct Case {
    const char* what;
    f32 yaw, lateral, heading_spread, fraction;
    f32 want_x_offset, want_z_offset, want_heading;
  };
  const f32 turn = 6.28318548f;
  // The draw is centred by the random offset 0.5: a fraction of 0.75 gives r = 0.25, and a lateral
  // spread of 2 then moves the agent 0.5 along z, across a facing along x. A fraction of 0.25
  // gives r = -0.25, and a heading spread of 1 turns yaw 1 into 0.75.
  const Case cases[] = {
      {"no spreads: the creator's point and yaw, wrapped", 7.0f, 0, 0, 0.9f, 0, 0, 7.0f - turn},
      {"facing the first axis, lateral 2, r = 0.25", 0.0f, 2, 0, 0.75f, 0, 0.5f, 0},
      {"heading spread 1, r = -0.25", 1.0f, 0, 1, 0.25f, 0, 0, 0.75f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c.angle = k.yaw;
    c.angleSin = k.yaw == 0 ? 0.0f : std::sin(k.yaw);
    c.angleCos = k.yaw == 0 ? 1.0f : std::cos(k.yaw);
    Store<f32>(creator_ + AttachedComponent::kCreatorLateralSpread, k.lateral);
    Store<f32>(creator_ + AttachedComponent::kCreatorHeadingSpread, k.heading_spread);
    const u32 agent = AttachedComponent::Construct(image_.Reserve(sizeof(AttachedComponent)), creator_, 0);
    // Read again for each case and after Construct, because agents of earlier cases still hold the
    // creator and only the link made by placement should be counted.
    const s32 holders = Load<s32>(creator_ + AttachedComponent::kHolderCount);
    const s32 references = c.refCount;
    NextDraw(DrawFor(k.fraction));
    EXPECT_EQ(AttachedComponent::PlaceAtCreator(agent, creator_, set_), 1u);
    const TypeNodeRoot& r = Root(agent);
    EXPECT_EQ(f32{r.posX}, cx + k.want_x_offset);
    EXPECT_EQ(f32{r.posY}, cz + k.want_z_offset);
    EXPECT_EQ(f32{r.posZ}, 0.0f);
    EXPECT_FLOAT_EQ(At(agent).heading, k.want_heading);
    EXPECT_GE(At(agent).gaitPhase, 0.0f);
    EXPECT_LT(At(agent).gaitPhase, turn);
    EXPECT_EQ(r.cellIndex, 20);
    EXPECT_EQ(r.cellColumn, 3);
    EXPECT_EQ(r.cellRow, 4);
    EXPECT_EQ(At(agent).fadeIn, 0.0f) << "cell 20 is no entry cell";
    EXPECT_EQ(At(agent).heldNode, creator_);
    EXPECT_EQ(Load<s32>(creator_ + AttachedComponent::kHolderCount), holders + 1);
    EXPECT_EQ(c.refCount, references + 1);
  }
  // Two draws: the spread, then the gait.
  NextDraw(DrawFor(0.5f));
  const u32 agent = AttachedComponent::Construct(image_.Reserve(sizeof(AttachedComponent)), creator_, 0);
  // Cell 4 is among the entry cells 0 to 9, where an agent appears at full strength instead of
  // fading in.
  c.cellIndex = 4;
  AttachedComponent::PlaceAtCreator(agent, creator_, set_);
  EXPECT_EQ(At(agent).fadeIn, 1.0f) << "an entry cell";
  // Seeds the same state again and throws away the first draw, so the second is the one placement
  // used for the gait. This also relies on Construct making no draw.
  NextDraw(DrawFor(0.5f));
  crt::rand();
  const f32 second = static_cast<f32>(crt::rand()) / 32768.0f;
  EXPECT_EQ(At(agent).gaitPhase, turn * second);
}

TEST_F(AgentTest, TheSearchTakesTheNearestEarliestAndNothingWhileTheSetWindsDown) {
  row_.searchRadius = 5.0f;
  WriteRow();
  const auto [x, z] = Centre(25);
  const u32 agent = Agent(x, z, 0, 1);
  Target(x + 2, z);
  const u32 second = Target(x, z + 1);
  Target(x - 1, z);
  EXPECT_EQ(AttachedComponent::FindTarget(agent), second) << "squared distances 4, 1, 1";

  // Empties the record of calls, so that the check below sees only queries made while the set
  // winds down.
  nodes_->Clear();
  NodeSet(set_).runState = 2;
  EXPECT_EQ(AttachedComponent::FindTarget(agent), 0u);
  EXPECT_TRUE(nodes_->CallsTo(kAcceptsSlot).empty()) << "no query was made";

  NodeSet(set_).runState = 1;
  row_.searchRadius = 0.25f;  // reaches none of them (0.25 + 0.25 < 1)
  WriteRow();
  EXPECT_EQ(AttachedComponent::FindTarget(agent), 0u);
}

TEST_F(AgentTest, ContactTellsTheSinkFlagsTheAgentThenTheTargetThenItsNeighboursFromACopy) {
  for (const u32 neighbours : {0u, 2u, 20u}) {
    SCOPED_TRACE(neighbours);
    row_.splashRadius = 2.0f;
    WriteRow();
    const auto [x, z] = Centre(27);
    const u32 agent = Agent(x, z, 0, 3);
    AttachedComponent::SetOwner(agent, creator_);
    // At 0.25 from the agent the target lies well inside the splash radius of 2, so it would also
    // get the splash amount if it were not left out.
    const u32 target = Target(x + 0.25f, z);
    std::vector<u32> around;
    // The neighbours stand 0.05 apart, so even the twentieth, at 1.0, is within the splash radius.
    for (u32 i = 0; i < neighbours; ++i) around.push_back(Target(x, z + 0.05f * static_cast<f32>(i + 1)));
    // A node no query around the agent reaches: the target's call queries
    // around it, so the set's buffer is written over (and grows).
    const u32 far = Target(x + 40, z);
    for (u32 i = 0; i < 24; ++i) Target(x + 40, z + 0.01f * static_cast<f32>(i));
    log_.clear();
    nodes_->Clear();
    // The expected log has no such entry, so the test fails if the splash query so much as asks
    // the target; it has to be excluded before that.
    nodes_->OnCall(kAcceptsSlot, [this, target](tol::PPCContext&) {
      if (nodes_->calls().back().object == target) Log("the target asked");
    });
    nodes_->OnCall(kSlot0, [&, this](tol::PPCContext&) {
      // Taken by value: the nested query below records more calls on the same class, after which
      // back() would name another call.
      const orv::testing::RecordedCall call = nodes_->calls().back();
      const u32 node = call.object;
      if (node == target) {
        Log("target");
        EXPECT_EQ(call.r[0], agent);
        EXPECT_EQ(call.f[0], 7.0);
        EXPECT_TRUE(Flagged(agent)) << "flagged before the target hears it";
        GuestStackFrame out(4);
        // Finds the 24 nodes around `far`, which is left out as the seeker. The mask 12 is bits 2
        // and 3, the kinds an agent looks for. The results overwrite the set's buffer in the
        // middle of the contact, so neighbours still to be told must come from a copy.
        EXPECT_EQ(TypeNodeSet::QueryNeighbours(set_, far, 1.0f, 0, out.address(), 12), 24);
      } else {
        Log("neighbour");
        EXPECT_EQ(Load<u32>(call.r[0]), node) << "the copy's entry of this node";
        EXPECT_NE(call.r[0], Load<u32>(set_ + offsetof(TypeNodeSet, queryResults))) << "not the set's buffer";
        EXPECT_EQ(call.f[0], 3.0);
      }
      EXPECT_EQ(At(agent).heldNode, creator_) << "held until the end";
    });
    const s32 holders = Load<s32>(creator_ + AttachedComponent::kHolderCount);
    AttachedComponent::TouchTarget(agent, target);
    std::vector<std::string> want = {"event 5"};
    want.insert(want.end(), neighbours, "neighbour");
    // The target goes in at index 1, giving event 5, the target, then the neighbours. The sink
    // therefore hears of the contact before any node does.
    want.insert(want.begin() + 1, "target");
    EXPECT_EQ(log_, want);
    EXPECT_EQ(nodes_->CallsTo(kSlot0).size(), neighbours + 1);
    std::vector<u32> told;
    for (const auto& call : nodes_->CallsTo(kSlot0)) told.push_back(call.object);
    std::vector<u32> expected = {target};
    // Neighbours are told in the order they were attached, with the target first and once only.
    expected.insert(expected.end(), around.begin(), around.end());
    EXPECT_EQ(told, expected);
    EXPECT_EQ(At(agent).heldNode, 0u);
    EXPECT_EQ(Load<s32>(creator_ + AttachedComponent::kHolderCount), holders - 1);
    // The hooks capture this pass's variables, some by reference, so they are removed before those
    // go out of scope.
    nodes_->OnCall(kSlot0, nullptr);
    nodes_->OnCall(kAcceptsSlot, nullptr);
    // Empties the set, so the next pass does not count this pass's nodes among its neighbours.
    TypeNodeSet::ReleaseChildren(set_);
  }
}

TEST_F(AgentTest, TeardownAndDetachGiveTheCreatorItsCountsBack) {
  const auto [x, z] = Centre(25);
  TypeNodeRoot& c = NodeRoot(creator_);
  const s32 holders = Load<s32>(creator_ + AttachedComponent::kHolderCount);
  const s32 references = c.refCount;
  // Both functions are called directly on an agent that is still in the set, to show that each
  // gives back the holder count and the reference by itself.
  for (auto release : {&AttachedComponent::Teardown, &AttachedComponent::Detach}) {
    const u32 agent = Agent(x, z, 0, 1);
    AttachedComponent::PlaceAtCreator(agent, creator_, set_);
    EXPECT_EQ(Load<s32>(creator_ + AttachedComponent::kHolderCount), holders + 1);
    release(agent);
    EXPECT_EQ(At(agent).heldNode, 0u);
    EXPECT_EQ(Load<s32>(creator_ + AttachedComponent::kHolderCount), holders);
    EXPECT_EQ(c.refCount, references);
  }
  // Through the set: a flagged agent is taken out at the next frame.
  const u32 agent = Agent(x, z, 0, 1);
  AttachedComponent::PlaceAtCreator(agent, creator_, set_);
  TypeNode::Latch(agent);
  // The set held the agent's one remaining reference, so from here on only the creator's counts
  // are read, not the agent's fields.
  TypeNodeSet::Update(set_, kDt);
  EXPECT_EQ(TypeNodeSet::IndexOfNode(set_, agent), -1);
  EXPECT_EQ(Load<s32>(creator_ + AttachedComponent::kHolderCount), holders);
  EXPECT_EQ(c.refCount, references);
}

// ---------------------------------------------------------------------------
// The update

TEST_F(AgentTest, TheUpdatesEdgeCases) {
  // Plain variables, not structured bindings: the cases' lambdas capture
  // them, which clang allows only from version 16.
  const f32 x = Centre(25).first;  // no entry cell
  const f32 z = Centre(25).second;
  const f32 ex = Centre(4).first;  // an entry cell
  const f32 ez = Centre(4).second;
  const f32 turn = 6.28318548f;
  struct Case {
    const char* what;
    // The agent is made when its case runs, not when the table is built: making it rewrites the
    // creator's settings and seeds the draw, and both must belong to the update that follows.
    std::function<u32()> make;
    std::function<void(u32)> check;
  };
  const Case cases[] = {
      {"state 0 off the entry cells becomes 1 in the same frame", [&] { return Agent(x, z, 0, 0); },
       [&](u32 a) {
         EXPECT_EQ(At(a).state, 1);
         // The step is 1 x 0.1, the entering speed, although the state is already 1. The leaving
         // speed of 3 would have given 0.3.
         EXPECT_EQ(f32{Root(a).posX}, x + 0.1f);
         EXPECT_EQ(Root(a).cellIndex, CellAt(x + 0.1f, z));
       }},
      {"state 0 on an entry cell stays", [&] { return Agent(ex, ez, 0, 0); },
       [&](u32 a) { EXPECT_EQ(At(a).state, 0); }},
      {"no home area: states 1 and 2 walk straight on", [&] { return Agent(x, z, 1.0f, 1); },
       [&](u32 a) {
         EXPECT_EQ(At(a).state, 1);
         EXPECT_EQ(At(a).heading, 1.0f);
         EXPECT_EQ(f32{Root(a).posX}, x + std::cos(1.0f) * 0.3f);
         EXPECT_EQ(f32{Root(a).posY}, z + std::sin(1.0f) * 0.3f);
       }},
      {"no home area in state 2", [&] { return Agent(x, z, 2.0f, 2); },
       [&](u32 a) {
         EXPECT_EQ(At(a).state, 2);
         EXPECT_EQ(At(a).heading, 2.0f);
       }},
      {"a step off the grid: state 0, flagged, the point kept", [&] { return Agent(0.2f, z, turn / 2, 1); },
       [&](u32 a) {
         // Heading half a turn at speed 3, the step would end at 0.2 - 0.3 = -0.1, outside the
         // grid. The agent is flagged, and the point it had is kept.
         EXPECT_EQ(At(a).state, 0);
         EXPECT_TRUE(Flagged(a));
         EXPECT_EQ(f32{Root(a).posX}, 0.2f);
       }},
      {"inner wander: spread x (draw x 2 - 1) x speed x dt",
       [&] {
         // The turn is 0.25 x (0.75 x 2 - 1) x 0.5 x 0.1 = 0.00625. The agent starts on the centre
         // of its home, so one step leaves it well within the inner part.
         NextDraw(DrawFor(0.75f));
         return Agent(x, z, 1.0f, 2, true, x, z, 2.0f);
       },
       [&](u32 a) {
         EXPECT_EQ(At(a).state, 2);
         EXPECT_NEAR(At(a).heading, 1.0 + 0.25 * (0.75 * 2 - 1) * 0.5 * 0.1, 1e-6);
       }},
      {"the ring: turns towards the centre by r x gain + spread x draw",
       [&] {
         NextDraw(DrawFor(0.75f));
         return Agent(x + 1.5f, z, turn / 4, 2, true, x, z, 2.0f);
       },
       [&](u32 a) {
         EXPECT_EQ(At(a).state, 2);
         // The step: 0.05 along z, so u = 0.75 and v = 0.025.
         const double r = 0.75 * 0.75 + 0.025 * 0.025;
         // r is 0.563125, past the inner ratio of 0.5 but still inside the ellipse. The turn is
         // (1.12625 + 0.09375) x 0.05 = 0.061, positive because the centre lies to the agent's -x
         // side while it faces +z.
         EXPECT_NEAR(At(a).heading, turn / 4 + (r * 2.0 + 0.125 * 0.75) * 0.5 * 0.1, 1e-6);
       }},
      {"outside: returning, aimed at the far rim",
       [&] {
         NextDraw(DrawFor(0.5f));
         return Agent(x, z, turn / 4, 2, true, x - 3.0f, z, 2.0f);
       },
       [&](u32 a) {
         EXPECT_EQ(At(a).state, 1);
         // The agent is 3 from the centre with half-axes of 2, so it is outside. It turns by 0.625
         // x 0.5 x 0.1 = 0.03125, using the inside speed of 0.5 and not the returning speed of 2
         // that its new state wants.
         EXPECT_NEAR(At(a).heading, turn / 4 + (0.5 + 0.25 * 0.5) * 0.5 * 0.1, 1e-6) << "the previous speed's turn";
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const u32 agent = k.make();
    AttachedComponent::Update(agent, kDt);
    k.check(agent);
  }
}

TEST_F(AgentTest, PursuitTurnsTowardsTheTargetEndsOnItsDirectionAndContactStopsTheUpdate) {
  row_.searchRadius = 10.0f;
  const auto [x, z] = Centre(25);
  struct Case {
    const char* what;
    f32 rate;
    f32 want;  // the heading after the frame
  };
  // With no acceleration an agent keeps the speed a test gives it. The change reaches the image
  // with the WriteRow inside the loop.
  row_.accelerationPursuing = 0;
  // Facing the first axis with the target straight across: dot 0, a turn
  // of gain x rate x dt.
  const Case cases[] = {
      {"a small turn", 1.0f, 0.1f},
      {"a turn past the direction ends on it", 100.0f, static_cast<f32>(std::atan2(1.0, 0.0))},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    row_.pursuitTurnRate = k.rate;
    WriteRow();
    // Removes the previous case's target, which the search could otherwise find again.
    TypeNodeSet::ReleaseChildren(set_);
    const u32 agent = Agent(x, z, 0, 3);
    // Standing still keeps the target exactly at a right angle, so the expected headings are
    // exact: 1 x 1 x 0.1 = 0.1 for the small turn, while a rate of 100 would turn by 10 and has to
    // stop at a quarter turn.
    At(agent).speed = 0;
    Target(x, z + 4);
    AttachedComponent::Update(agent, kDt);
    EXPECT_EQ(At(agent).state, 3);
    EXPECT_FLOAT_EQ(At(agent).heading, k.want);
    EXPECT_FLOAT_EQ(Root(agent).angle, k.want) << "no wobble";
    EXPECT_FALSE(Flagged(agent));
  }

  // Contact: the point moves, the shown heading does not.
  row_.pursuitTurnRate = 1.0f;
  WriteRow();
  TypeNodeSet::ReleaseChildren(set_);
  const u32 agent = Agent(x, z, 0, 1);
  At(agent).speed = row_.speedPursuing;
  AttachedComponent::SetOwner(agent, creator_);
  // The centres are about 0.515 apart before the step and 0.419 after it, either side of 0.5, the
  // sum of the two radii. The target is off the agent's axis, so an update that carried on would
  // also have turned the shown heading.
  const u32 target = Target(x + 0.5f, z + 0.125f);
  nodes_->Clear();
  log_.clear();
  AttachedComponent::Update(agent, kDt);
  EXPECT_EQ(At(agent).state, 3);
  EXPECT_TRUE(Flagged(agent));
  EXPECT_EQ(f32{Root(agent).posX}, x + 0.1f);
  EXPECT_EQ(f32{Root(agent).angle}, 0.0f);
  EXPECT_EQ(At(agent).heldNode, 0u);
  EXPECT_EQ(log_, (std::vector<std::string>{"event 5"}));
  ASSERT_EQ(nodes_->CallsTo(kSlot0).size(), 1u);
  EXPECT_EQ(nodes_->CallsTo(kSlot0)[0].object, target);
}

TEST_F(AgentTest, FadingAndAgeing) {
  constexpr f32 dt = 0.125f;  // a quarter of both fade times
  // With both speeds at zero the agent stays in its cell, and the frames change nothing but its
  // fades and age.
  row_.speedLeaving = 0;
  row_.speedEntering = 0;
  WriteRow();
  const auto [x, z] = Centre(25);
  u32 agent = Agent(x, z, 0, 1);
  At(agent).fadeIn = 0;
  AttachedComponent::Update(agent, dt);
  EXPECT_EQ(At(agent).fadeIn, 0.25f);
  for (int i = 0; i < 4; ++i) AttachedComponent::Update(agent, dt);
  EXPECT_EQ(At(agent).fadeIn, 1.0f) << "limited to 1";
  EXPECT_EQ(At(agent).age, 0.0f) << "lifetime 0 and a running set: no ageing";

  // A lifetime of 0.2 in state 1: past it the fade-out falls by dt / 0.5.
  row_.lifetime = 0.2f;
  WriteRow();
  agent = Agent(x, z, 0, 1);
  std::vector<f32> fade;
  // The bound of 8 ends the loop even if the agent is never flagged; the check of the fade values
  // then fails instead of the test hanging.
  for (int i = 0; i < 8 && !Flagged(agent); ++i) {
    AttachedComponent::Update(agent, dt);
    fade.push_back(At(agent).fadeOut);
  }
  EXPECT_EQ(fade, (std::vector<f32>{1.0f, 0.75f, 0.5f, 0.25f, 0.0f}));
  EXPECT_TRUE(Flagged(agent));

  // State 0 does not age.
  agent = Agent(x, z, 0, 0);
  AttachedComponent::Update(agent, dt);
  EXPECT_EQ(At(agent).age, 0.0f);

  // Lifetime 0 while the set winds down: ages four times as fast and is
  // past its lifetime at once, even in state 0.
  row_.lifetime = 0;
  WriteRow();
  NodeSet(set_).runState = 2;
  agent = Agent(x, z, 0, 0);
  fade.clear();
  for (int i = 0; i < 8 && !Flagged(agent); ++i) {
    AttachedComponent::Update(agent, dt);
    fade.push_back(At(agent).fadeOut);
  }
  // Four updates of 0.125 x 4 make 2.0. Only the age is sped up: the fade-out still falls by 0.125
  // / 0.5 a frame. The values are exact in binary, so comparing for equality is sound.
  EXPECT_EQ(At(agent).age, 2.0f);
  EXPECT_EQ(fade, (std::vector<f32>{0.75f, 0.5f, 0.25f, 0.0f}));
}

TEST_F(AgentTest, HeadingsThatNoWrapCanMendStillLetTheUpdateEnd) {
  const auto [x, z] = Centre(25);
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const f32 inf = std::numeric_limits<f32>::infinity();
  struct Row {
    const char* name;
    f32 angle;
    bool stops;  // no direction to go in: the agent leaves the set
  };
  // Infinity less a turn is still infinity, and at 1e30 neighbouring floats lie much further apart
  // than a turn, so subtracting one changes nothing. A loop that steps until the value is in range
  // would not end on these.
  const Row rows[] = {
      {"not a number", nan, true},
      {"plus infinity", inf, true},
      {"minus infinity", -inf, true},
      {"too large for a turn to change", 1e30f, false},
      {"too small for a turn to change", -1e30f, false},
  };
  // NaN never equals itself, so two NaNs are matched explicitly.
  auto same = [](f32 a, f32 b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NextDraw(DrawFor(0.5f));
    const u32 agent = Agent(x, z, row.angle, 2, true, x, z, 2.0f);
    // The gait phase gets the same bad value, so the wrap of the phase is tested along with that
    // of the heading.
    At(agent).gaitPhase = row.angle;
    // Two updates end, each answering the phase the wrap cannot mend as
    // it stands instead of stepping it for ever.
    for (int update = 0; update < 2; ++update) {
      AttachedComponent::Update(agent, kDt);
      EXPECT_TRUE(same(At(agent).gaitPhase, row.angle)) << "update " << update;
    }
    // The sine and cosine of NaN or infinity are NaN, which leaves no point to step to. For 1e30
    // they are ordinary numbers, so the agent walks on.
    EXPECT_EQ(Flagged(agent), row.stops);
    if (!row.stops) {
      const TypeNodeRoot& r = At(agent).mid.root;
      EXPECT_TRUE(r.posX.value() != x || r.posY.value() != z) << "a finite heading still moves the agent";
    }
  }
}

}  // namespace
