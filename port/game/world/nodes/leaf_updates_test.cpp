/*
 * Runs leaf nodes' updates one frame at a time inside a small container and checks what they leave
 * in themselves, in their neighbours and in a log of calls. The fixture writes the float constants
 * the updates load, registers a recording function for component creation, and gives neighbours a
 * copied method table whose take slot logs the amount. A test then builds a leaf, fills its record
 * by offset, attaches neighbours and calls the leaf's Update directly. The call log and the
 * used-up list outlive a single test, so SetUp clears both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kit/core/function_table.h"
#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_link.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

using node_test::Call;
using node_test::Calls;
using node_test::NodeTest;

// Targets answer a take with "used up" when listed here.
std::vector<u32>& UsedUp() {
  static std::vector<u32> nodes;
  return nodes;
}
// The amount is logged as its bit pattern, so a test compares it exactly. A return of 1 makes the
// leaf's own take step set its target to zero in the same update.
u8 Take(u32 node, f32 amount) {
  Calls().push_back({"take", node, std::bit_cast<u32>(amount)});
  return std::find(UsedUp().begin(), UsedUp().end(), node) != UsedUp().end() ? 1 : 0;
}
// Logs the request without building anything or raising the spawner's count, so the spawner tests
// control the count themselves.
void CreateComponent(u32 owner, u32 kind) { Calls().push_back({"create", owner, kind}); }

constexpr f32 kPeriod = 8.0f;  // a power of two keeps the heading sums exact
constexpr f32 kFaded = 0.25f;

class LeafUpdateTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    Calls().clear();
    UsedUp().clear();
    // Turning rates are multiplied by this period: a rate of 0.5 turns 4 per time unit at full
    // strength. The wrap also needs it above zero, or it returns the angle unchanged.
    image_.FloatAt(kLeafHeadingPeriod, kPeriod);
    image_.FloatAt(kFadedBelow, kFaded);
    sink_ = RecordingSink();
    set_ = MakeSet(6, 6, sink_);
    // Zero is none of the spawning (1), halted (2) or frozen (3) modes, so fields and seekers run
    // unless a test sets a mode.
    S().runState = 0;
    // The host functions are kept before the recording function is registered; TearDown calls
    // restore_ ahead of the base teardown, so the replacement does not reach later tests.
    restore_ = tol::runtime::KeepHostFunctions();
    tol::runtime::RegisterHostFunction(::GuestEntry<&CreateComponent>, kAttachedComponentCreate, "create");
  }
  void TearDown() override {
    restore_();
    NodeTest::TearDown();
  }
  // Looks the container up through set_ on each call, so it follows a test that replaces the set
  // halfway.
  TypeNodeSet& S() { return NodeSet(set_); }
  // A placed neighbour whose take answers from UsedUp(), listed in the set
  // under its root kind (2: the placed group, 4: the components' group).
  u32 Neighbour(f32 x, f32 y, u8 kind_index = 0, u8 root_kind = 2) {
    const u32 node = PlacedNode(x, y, 0.25f);
    // Has to be set before the attach below, because the set lists the node under this kind.
    NodeRoot(node).kind = root_kind;
    std::vector<u32> slots;
    // The node gets its own copy of the table with one slot changed. Writing into the original
    // table would change the take of whatever else uses it.
    for (u32 i = 0; i < node_slot::kCount; ++i) {
      slots.push_back(Load<u32>(Load<u32>(node) + 4 * i));
    }
    slots[node_slot::kOnAreaValue] = orv::testing::ImageBuilder::Bind(::GuestEntry<&Take>, "Take");
    Store<u32>(node, TableOf(slots));
    NodeAs<TypeNodeMid>(node).kindIndex = kind_index;
    // Starting levels for Lowered() and Raised(): a lowering shows as less than 1 and a raise as
    // more than 0.
    NodeAs<TypeNodeMid>(node).speedTarget = 1.0f;
    NodeAs<TypeNodeMid>(node).activeTimer = 0.0f;
    EXPECT_TRUE(TypeNodeSet::AttachNode(set_, node));
    return node;
  }
  u32 TableOf(const std::vector<u32>& slots) {
    const u32 table = image_.Reserve(4 * node_slot::kCount);
    for (u32 i = 0; i < slots.size(); ++i) {
      Store<u32>(table + 4 * i, slots[i]);
    }
    return table;
  }
  template <typename T, typename... A>
  u32 Leaf(f32 x, f32 y, A... args) {
    const u32 node = T::Construct(NewNode(sizeof(T)), 0, args...);
    NodeRoot(node).posX = x;
    NodeRoot(node).posY = y;
    NodeRoot(node).radius = 0.25f;
    EXPECT_TRUE(TypeNodeSet::AttachNode(set_, node));
    return node;
  }
  // Keeps the codes in the order they were sent and drops those below 16, so a test can list just
  // the start-up, toggle and child events it expects.
  std::vector<u32> Codes() const {
    std::vector<u32> codes;
    for (const Call& c : CallsOf("notify")) {
      if (c.argument >= 16) {
        codes.push_back(c.argument);
      }
    }
    return codes;
  }
  // A started seeker with a search radius of 2 whose first target makes
  // its child (event 40).
  u32 Seeker() {
    const u32 seeker = Leaf<ParamObjectKind0>(1.5f, 1.5f);
    ParamObjectKind0& n = NodeAs<ParamObjectKind0>(seeker);
    const u32 r = n.classRecord;
    Store<f32>(r + 0, 2.0f);
    Store<f32>(r + 40, 1.0f);
    Store<f32>(r + ParamObjectKind0::kRecordRise, 0.5f);
    Store<f32>(r + ParamObjectKind0::kRecordFall, 0.25f);
    Store<f32>(r + ParamObjectKind0::kRecordTake, 0.5f);
    Store<u32>(r + ParamObjectKind0::kRecordChild + offsetof(LinkRecord, createEvent), 40);
    // At a gate of 1 the update skips the start-up timer, so the seeker searches and takes in its
    // very first frame.
    n.base.gate = 1.0f;  // started
    n.base.mid.speedScale = 2.0f;
    return seeker;
  }
  static f32 Raised(u32 node) { return NodeAs<TypeNodeMid>(node).activeTimer; }
  static f32 Lowered(u32 node) { return NodeAs<TypeNodeMid>(node).speedTarget; }

  u32 sink_ = 0;
  u32 set_ = 0;
  std::function<void()> restore_;
};

TEST_F(LeafUpdateTest, TheRaisingFieldRaisesOnlyPlacedNodesOfClassZeroAndNotWhileSuspendedOrFrozen) {
  const u32 field = Leaf<VariantObjectKind3>(1.5f, 1.5f, u8{0});
  const u32 record = NodeAs<VariantObjectKind3>(field).leafRecord;
  // The near neighbours stand 0.5 from the field and the far one about 4.95 away, which is out of
  // reach.
  Store<f32>(record + 20, 2.0f);
  Store<f32>(record + VariantObjectKind3::kRecordRaiseValue, 0.5f);
  const u32 plain = Neighbour(2.0f, 1.5f);
  const u32 exempt = Neighbour(1.0f, 1.5f, 1);
  const u32 higher = Neighbour(1.5f, 2.0f);
  NodeAs<TypeNodeMid>(higher).activeTimer = 0.75f;
  const u32 far = Neighbour(5.0f, 5.0f);

  struct Row {
    const char* name;
    u8 suspended;
    s32 mode;
    f32 plain_after;
  };
  // The running row must come last: a raise only ever keeps the maximum, so once the plain node is
  // at 0.5 the other rows could no longer show that nothing was raised.
  for (const Row row : {Row{"suspended", 1, 0, 0.0f}, Row{"frozen", 0, 3, 0.0f}, Row{"running", 0, 0, 0.5f}}) {
    NodeRoot(field).retired = row.suspended;
    S().runState = row.mode;
    // A time step of zero is enough, since the raise is a fixed level and is not scaled by time.
    VariantObjectKind3::Update(field, 0.0f);
    EXPECT_EQ(Raised(plain), row.plain_after) << row.name;
  }
  EXPECT_EQ(Raised(exempt), 0.0f) << "an exempt node keeps its level";
  EXPECT_EQ(Raised(higher), 0.75f) << "a higher level is kept";
  EXPECT_EQ(Raised(far), 0.0f);
}

TEST_F(LeafUpdateTest, LoweringFieldsLowerToTheFactorOfTheirStrength) {
  struct Row {
    f32 strength;
    f32 weight;
    f32 before;
    f32 after;
  };
  // The level is (1 - s) + s * w. Strength 0 gives 1 whatever the weight, so 2 drops to 1;
  // strength 0.5 gives 0.5 + 0.125 = 0.625; strength 1 gives 0.25, and 0.125 stays because it is
  // already lower.
  const Row rows[] = {{0.0f, 0.25f, 2.0f, 1.0f}, {0.5f, 0.25f, 1.0f, 0.625f}, {1.0f, 0.25f, 0.125f, 0.125f}};
  for (const Row& row : rows) {
    Calls().clear();
    // A new set per row leaves the field with just its own neighbour in reach; the mode has to be
    // set again for it.
    set_ = MakeSet(6, 6, sink_);
    S().runState = 0;
    const u32 field = Leaf<VariantObjectKind1>(1.5f, 1.5f, u8{0});
    const u32 record = NodeAs<VariantObjectKind1>(field).leafRecord;
    Store<f32>(record + 20, 2.0f);
    Store<f32>(record + VariantObjectKind1::kRecordWeight, row.weight);
    NodeAs<TypeNodeMid>(field).speedScale = row.strength;
    const u32 exempt = Neighbour(2.0f, 1.5f, 1);
    NodeAs<TypeNodeMid>(exempt).speedTarget = row.before;
    VariantObjectKind1::Update(field, 0.0f);
    EXPECT_EQ(Lowered(exempt), row.after) << row.strength << ": no class test here";
  }
}

TEST_F(LeafUpdateTest, TheTurningFieldTurnsFirstThenStartsUpThenLowersUnlessHalted) {
  const u32 field = Leaf<ParamObjectKind1>(1.5f, 1.5f);
  const u32 record = NodeAs<ParamObjectKind1>(field).classRecord;
  Store<f32>(record + 0, 2.0f);
  Store<f32>(record + 20, 2.0f);  // start-up duration
  Store<f32>(record + ParamObjectKind1::kRecordWeight, 0.5f);
  Store<f32>(record + ParamObjectKind1::kRecordTurnRate, 0.5f);
  NodeAs<TypeNodeMid>(field).speedScale = 1.0f;
  NodeRoot(field).angle = 6.0f;
  const u32 near = Neighbour(2.0f, 1.5f);

  ParamObjectKind1::Update(field, 1.0f);  // +4: 10 wraps to 2
  EXPECT_EQ(f32{NodeRoot(field).angle}, 2.0f);
  EXPECT_EQ(f32{NodeRoot(field).angleSin}, std::sin(2.0f));
  EXPECT_EQ(Lowered(near), 1.0f) << "still starting up";
  // The second time unit completes the start-up of 2, so event 16 goes out and the lowering to (1
  // - 1) + 1 * 0.5 happens in this same frame. The heading moves on from 2 to 6.
  ParamObjectKind1::Update(field, 1.0f);
  EXPECT_EQ(Codes(), (std::vector<u32>{16}));
  EXPECT_EQ(Lowered(near), 0.5f);

  // Put back to 1 because a lowering never raises the level again; at 0.5 the halted frame could
  // not be told from a working one.
  NodeAs<TypeNodeMid>(near).speedTarget = 1.0f;
  S().runState = 2;
  ParamObjectKind1::Update(field, 1.0f);
  EXPECT_EQ(f32{NodeRoot(field).angle}, 2.0f) << "halted, but turned this frame (6 + 4 wraps to 2)";
  EXPECT_EQ(Lowered(near), 1.0f);
}

TEST_F(LeafUpdateTest, TheSeekerTakesFromItsTargetAndDropsItWhenUsedUp) {
  const u32 seeker = Seeker();
  ParamObjectKind0& n = NodeAs<ParamObjectKind0>(seeker);
  const u32 target = Neighbour(2.0f, 1.5f);

  // The level is stepped before the search, so this frame still counts as one without a target: 0
  // - 0.25 is clamped to 0. The search, the child and the first take then follow in the same
  // update.
  ParamObjectKind0::Update(seeker, 1.0f);
  EXPECT_EQ(n.base.mid.sourceLink, target);
  EXPECT_NE(n.base.mid.childLink, 0u) << "the new target makes the child";
  EXPECT_EQ(Codes(), (std::vector<u32>{40}));
  EXPECT_EQ(f32{n.ownValue}, 0.0f) << "the level fell without a target, to exactly zero";
  ASSERT_EQ(CallsOf("take").size(), 1u);
  // Read after the update because the family's step runs first and may move the strength from the
  // value Seeker() set; the take uses what that step left.
  const f32 strength = n.base.mid.speedScale;  // as the family's own update left it
  EXPECT_EQ(CallsOf("take")[0].argument, std::bit_cast<u32>(1.0f * 0.5f * strength)) << "dt × take × strength";

  // With a target the level gains 0.5 per frame: 0.5, then 1, then 1.5 clamped to 1.
  ParamObjectKind0::Update(seeker, 1.0f);
  ParamObjectKind0::Update(seeker, 1.0f);
  ParamObjectKind0::Update(seeker, 1.0f);
  EXPECT_EQ(f32{n.ownValue}, 1.0f) << "rose to exactly one";
  UsedUp().push_back(target);
  ParamObjectKind0::Update(seeker, 1.0f);
  EXPECT_EQ(n.base.mid.sourceLink, 0u) << "used up at the first take of the frame";

  // The target is gone, so a running frame would drop the level from 1 to 0.75. An unchanged level
  // shows that the suspended update returns before that step.
  NodeRoot(seeker).retired = 1;
  const f32 level = n.ownValue;
  const f32 angle = NodeRoot(seeker).angle;
  ParamObjectKind0::Update(seeker, 1.0f);
  EXPECT_EQ(f32{n.ownValue}, level) << "suspended: no level change";
  EXPECT_EQ(f32{NodeRoot(seeker).angle}, angle) << "and no turn";
}

TEST_F(LeafUpdateTest, AnActiveSeekerAlsoSearchesTheComponentsGroup) {
  struct Row {
    const char* name;
    u8 active;
    u8 neighbour_kind;
    bool found;
  };
  // The search mask has one bit per root kind: kind 2 is 4 and kind 4 is 16. An idle seeker
  // searches with 12, which lacks 16; an active one uses 28, which holds both.
  const Row rows[] = {
      {"idle, a placed neighbour", 0, 2, true},
      {"idle, a component only", 0, 4, false},
      {"active, a component only", 1, 4, true},
      {"active, a placed neighbour", 1, 2, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const u32 seeker = Seeker();
    ParamObjectKind0& n = NodeAs<ParamObjectKind0>(seeker);
    // The family's update keeps the byte set while the active timer runs.
    n.base.mid.active = row.active;
    n.base.mid.activeTimer = row.active != 0 ? 100.0f : -1.0f;
    const u32 neighbour = Neighbour(2.0f, 1.5f, 0, row.neighbour_kind);
    ParamObjectKind0::Update(seeker, 1.0f);
    EXPECT_EQ(n.base.mid.sourceLink, row.found ? neighbour : 0u);
    // Both nodes leave the set, so the next row's seeker cannot pick a leftover neighbour.
    TypeNodeSet::DetachNode(set_, neighbour);
    TypeNodeSet::DetachNode(set_, seeker);
  }
}

TEST_F(LeafUpdateTest, ASeekerWithATargetSearchesAgainOnlyWhenItsRecordSaysSo) {
  struct Row {
    const char* name;
    u8 keep_searching;
    bool keeps_target;
  };
  const Row rows[] = {
      {"the record's byte clear: the target is kept", 0, true},
      {"the record's byte set: a better one is taken", 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const u32 seeker = Seeker();
    ParamObjectKind0& n = NodeAs<ParamObjectKind0>(seeker);
    Store<u8>(n.classRecord + ParamObjectKind0::kRecordKeepSearching, row.keep_searching);
    const u32 target = Neighbour(2.0f, 1.5f);
    NodeAs<TypeNodeMid>(target).active = 1;  // a team's node weighs less
    ParamObjectKind0::Update(seeker, 1.0f);
    ASSERT_EQ(n.base.mid.sourceLink, target);
    // Half as far away as the first target and not marked active, so a repeated search prefers it.
    // The used-up list is empty, so the first target is not lost through a take; without the
    // record's byte the search is skipped altogether.
    const u32 better = Neighbour(1.75f, 1.5f);
    ParamObjectKind0::Update(seeker, 1.0f);
    EXPECT_EQ(n.base.mid.sourceLink, row.keeps_target ? target : better);
    TypeNodeSet::DetachNode(set_, better);
    TypeNodeSet::DetachNode(set_, target);
    TypeNodeSet::DetachNode(set_, seeker);
  }
}

TEST_F(LeafUpdateTest, TheFixedSeekerRestsAndKeepsItsTargetWhileSuspended) {
  const u32 seeker = Leaf<VariantObjectKind0>(1.5f, 1.5f, u8{0});
  VariantObjectKind0& n = NodeAs<VariantObjectKind0>(seeker);
  const u32 r = n.leafRecord;
  Store<f32>(r + 20, 2.0f);
  Store<f32>(r + VariantObjectKind0::kRecordTake, 0.5f);
  n.base.mid.speedScale = 1.0f;
  n.base.vitality = 0.0f;
  const u32 target = Neighbour(2.0f, 1.5f);

  VariantObjectKind0::Update(seeker, 1.0f);
  ASSERT_EQ(n.base.mid.sourceLink, target);
  EXPECT_EQ(CallsOf("take").size(), 1u);

  // The fixed seeker returns on suspension before touching its target, unlike the turning seeker,
  // which clears it.
  NodeRoot(seeker).retired = 1;
  VariantObjectKind0::Update(seeker, 1.0f);
  EXPECT_EQ(n.base.mid.sourceLink, target) << "suspended keeps the target";
  EXPECT_EQ(CallsOf("take").size(), 1u);

  NodeRoot(seeker).retired = 0;
  // Any vitality above zero counts as resting. The target is still in reach and not used up, so it
  // stays dropped only because the update returns before searching again.
  n.base.vitality = 0.5f;
  VariantObjectKind0::Update(seeker, 1.0f);
  EXPECT_EQ(n.base.mid.sourceLink, 0u) << "resting drops it";
}

TEST_F(LeafUpdateTest, TheSpawnerCountsDownOnlyWhileTheContainerAllowsIt) {
  const u32 spawner = Leaf<ParamObjectKind3>(1.5f, 1.5f);
  NodeAs<TypeNodeMid>(spawner).variant = 7;
  Store<f32>(spawner + ParamObjectKind3::kStartTime, 2.0f);
  Store<f32>(spawner + ParamObjectKind3::kInterval, 0.5f);
  Store<f32>(spawner + ParamObjectKind3::kCountdown, 1.0f);
  Store<s32>(spawner + ParamObjectKind3::kMaximum, 2);
  struct Row {
    const char* name;
    u8 allowed;
    f32 clock;
    s32 mode;
    s32 count;
    f32 countdown_after;
  };
  // Each of the first four rows breaks one condition and leaves the countdown at 1. The last meets
  // them all, with the clock exactly at the start time and the count one under the maximum: 1 -
  // 0.75 = 0.25.
  const Row rows[] = {
      {"not allowed", 0, 2.0f, 1, 0, 1.0f},        {"before the start time", 1, 1.5f, 1, 0, 1.0f},
      {"not spawning", 1, 2.0f, 2, 0, 1.0f},       {"at the maximum", 1, 2.0f, 1, 2, 1.0f},
      {"at the start time", 1, 2.0f, 1, 1, 0.25f},
  };
  for (const Row& row : rows) {
    S().loadFlag = row.allowed;
    S().elapsed = row.clock;
    S().runState = row.mode;
    Store<s32>(spawner + ParamObjectKind3::kCount, row.count);
    ParamObjectKind3::Update(spawner, 0.75f);
    EXPECT_EQ(Load<f32>(spawner + ParamObjectKind3::kCountdown), row.countdown_after) << row.name;
  }
  EXPECT_TRUE(CallsOf("create").empty());
  // The interval is added once, not until the countdown is positive again: 0.25 - 2 + 0.5 = -1.25.
  ParamObjectKind3::Update(spawner, 2.0f);  // 0.25 − 2 ≤ 0: one component, however far it fell
  EXPECT_EQ(CallsOf("create"), (std::vector<Call>{{"create", spawner, 7}}));
  EXPECT_EQ(Load<f32>(spawner + ParamObjectKind3::kCountdown), -1.25f);
  // The countdown is still below zero, so even a frame of no length creates another component; the
  // backlog is worked off one per update.
  ParamObjectKind3::Update(spawner, 0.0f);
  EXPECT_EQ(CallsOf("create").size(), 2u);
}

TEST_F(LeafUpdateTest, TheTimedToggleFadesInHoldsSwitchesOffAndFadesOut) {
  const u32 toggle = Leaf<VariantObjectKind2>(1.5f, 1.5f);
  VariantObjectKind2& n = NodeAs<VariantObjectKind2>(toggle);
  // Each frame of 1 adds 1 / 2 to the level, so full level takes two frames, and the hold timer
  // does not run until a frame starts at full level.
  Store<f32>(n.leafRecord + VariantObjectKind2::kRecordFadeIn, 2.0f);
  Store<f32>(n.leafRecord + VariantObjectKind2::kRecordFadeOut, 0.0f);  // an infinite step, absorbed
  n.reachValue = 1.0f;
  EXPECT_EQ(n.base.mid.passive, 1);

  struct Frame {
    f32 timer;
    f32 level;
    u8 on;
    u8 faded;
  };
  const Frame frames[] = {
      {1.0f, 0.5f, 1, 0},   // switched on, fading in
      {1.0f, 1.0f, 1, 0},   // full
      {0.0f, 1.0f, 1, 0},   // at the full level the timer runs; exactly zero is still on
      {-1.0f, 1.0f, 1, 0},  //
      {-1.0f, 0.0f, 0, 1},  // switched off, faded at once
  };
  for (const Frame& f : frames) {
    VariantObjectKind2::Update(toggle, 1.0f);
    EXPECT_EQ(f32{n.reachValue}, f.timer);
    EXPECT_EQ(f32{n.ownValue}, f.level);
    EXPECT_EQ(n.ownByte, f.on);
    EXPECT_EQ(n.base.mid.passive, f.faded);
  }
  // Five frames give two events, because the on byte lets a code out only when the state flips.
  EXPECT_EQ(Codes(), (std::vector<u32>{17, 18}));
}

}  // namespace
