#include "port/game/world/nodes/spinner_node.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/world/nodes/node_family.h"
#include "port/game/world/nodes/type_node_set.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;

constexpr f32 kThreshold = 0.5f;
constexpr f32 kAngleScale = 0.25f;

// The doubles of the family's two unbuilt steps, and what they saw.
struct Seen {
  std::vector<u32> engaged;
  std::vector<f32> angles;
  u32 steps = 0;
  u32 step_answer = 0;
  f32 blend_add = 0.0f;
};
Seen g_seen;
u32 StepDouble(u32, f32) {
  ++g_seen.steps;
  return g_seen.step_answer;
}
f32 BlendDouble(u32, u32 engaged, f32 angle) {
  g_seen.engaged.push_back(engaged);
  g_seen.angles.push_back(angle);
  return angle + g_seen.blend_add;
}

class SpinnerNodeTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_seen = Seen{};
    class_ = std::make_unique<RecordingClass>(image_);
    kept_ = SpinnerServices();
    SpinnerServices() = {&StepDouble, &BlendDouble};
    image_.FloatAt(SpinnerNode::kThresholdAddress, kThreshold);
    image_.FloatAt(SpinnerNode::kAngleScaleAddress, kAngleScale);

    record_ = image_.Reserve(44);
    Store<f32>(record_ + SpinnerNode::kRecordReach, 1.0f);
    Store<f32>(record_ + SpinnerNode::kRecordAngularRate, 2.0f);
    Store<f32>(record_ + SpinnerNode::kRecordRaise, 0.75f);
    Store<f32>(record_ + SpinnerNode::kRecordFallRate, 4.0f);
    Store<f32>(record_ + SpinnerNode::kRecordRiseRate, 2.0f);

    set_ = image_.Reserve(sizeof(TypeNodeSet));
    node_ = image_.Reserve(240);
    TypeNodeBase::Construct(node_, 0, 0);
    Store<u32>(node_, class_->table());
    Node().record = record_;
    Node().timer = 1.0f;
    Mid().activeTimer = -1.0f;  // stays inactive through the shared state step
    Mid().root.owner = set_;
  }
  void TearDown() override {
    SpinnerServices() = kept_;
    class_.reset();
    GuestTest::TearDown();
  }

  SpinnerNode& Node() { return *Translate<SpinnerNode>(node_); }
  TypeNodeMid& Mid() { return Node().base.mid; }
  // Row 3 of the owner: the given cells.
  void Siblings(const std::vector<u32>& cells) {
    const u32 array = image_.Reserve(4 * static_cast<u32>(cells.size() + 1));
    for (size_t i = 0; i < cells.size(); ++i) Store<u32>(array + 4 * static_cast<u32>(i), cells[i]);
    NodeSet(set_).kindNodes[3] = array;
    NodeSet(set_).kindCount[3] = static_cast<s32>(cells.size());
  }
  u32 Sibling(f32 x, f32 y, f32 radius, u8 state) {
    const u32 s = image_.Reserve(240);
    TypeNodeRoot& r = NodeRoot(s);
    r.posX = x;
    r.posY = y;
    r.radius = radius;
    Store<u8>(s + 102, state);
    Store<f32>(s + 232, 0.0f);
    return s;
  }
  std::vector<u32> EndCalls() {
    std::vector<u32> args;
    for (const auto& call : class_->CallsTo(SpinnerNode::kEndSlot)) args.push_back(call.r[0]);
    return args;
  }

  ImageBuilder image_;
  std::unique_ptr<RecordingClass> class_;
  SpinnerNodeServices kept_{};
  u32 record_ = 0, set_ = 0, node_ = 0;
};

TEST_F(SpinnerNodeTest, TheTimerRisesToOneWhileFreeAndFallsToZeroWhileEngaged) {
  struct Row {
    const char* name;
    u8 slowed, active;
    f32 start, dt, want;
  };
  const Row rows[] = {{"free, rising", 0, 0, 0.25f, 0.125f, 0.5f},   {"free, at the ceiling", 0, 0, 0.9f, 1.0f, 1.0f},
                      {"slowed, falling", 1, 0, 1.0f, 0.125f, 0.5f}, {"active, to the floor", 0, 1, 0.5f, 1.0f, 0.0f},
                      {"both, floor stays", 1, 1, 0.0f, 0.5f, 0.0f}};
  for (const Row& row : rows) {
    Mid().slowed = row.slowed;
    Mid().active = row.active;
    Mid().activeTimer = row.active != 0 ? 10.0f : -1.0f;  // the shared step keeps the byte
    Node().timer = row.start;
    g_seen.engaged.clear();
    SpinnerNode::Update(node_, row.dt);
    EXPECT_EQ(Node().timer, row.want) << row.name;
    ASSERT_EQ(g_seen.engaged.size(), 1u) << row.name;
    EXPECT_EQ(g_seen.engaged[0], row.want >= kThreshold ? 1u : 0u) << row.name << ": engaged at the threshold";
  }
}

TEST_F(SpinnerNodeTest, TheAngleTurnsByTheScaledRateAndKeepsWhatTheBlendAnswers) {
  Mid().root.angle = 0.5f;
  Mid().speedScale = 2.0f;
  Mid().speedTarget = 2.0f;
  g_seen.blend_add = 0.25f;
  SpinnerNode::Update(node_, 0.5f);
  ASSERT_EQ(g_seen.angles.size(), 1u);
  EXPECT_EQ(g_seen.angles[0], 0.5f + 2.0f * 0.5f * (2.0f * kAngleScale));
  const f32 kept = g_seen.angles[0] + 0.25f;
  EXPECT_EQ(Mid().root.angle, kept);
  EXPECT_EQ(Mid().root.angleSin, std::sin(kept));
  EXPECT_EQ(Mid().root.angleCos, std::cos(kept));
}

TEST_F(SpinnerNodeTest, ARetiredNodeEndsRightAfterTheSharedStep) {
  Mid().root.retired = 1;
  Node().timer = 0.25f;
  SpinnerNode::Update(node_, 0.5f);
  EXPECT_EQ(EndCalls(), (std::vector<u32>{0}));
  EXPECT_EQ(Node().timer, 0.25f) << "the timer is not stepped";
  EXPECT_TRUE(g_seen.angles.empty());
  EXPECT_EQ(g_seen.steps, 0u);
}

TEST_F(SpinnerNodeTest, OwnerStateTwoEndsTheUpdateBeforeAnySiblingEvenWhileEngaged) {
  const u32 near = Sibling(0.5f, 0.0f, 0.0f, 2);
  Siblings({near});
  NodeSet(set_).runState = 2;
  SpinnerNode::Update(node_, 0.0f);
  EXPECT_EQ(EndCalls(), (std::vector<u32>{0}));
  EXPECT_EQ(Load<f32>(near + 232), 0.0f);
  EXPECT_EQ(g_seen.steps, 0u) << "an engaged node takes no float step";
}

TEST_F(SpinnerNodeTest, AFreeNodeTakesTheFloatStepAndStopsWhenItSaysSo) {
  const u32 near = Sibling(0.5f, 0.0f, 0.0f, 2);
  Siblings({near});
  Node().timer = 0.0f;  // below the threshold after the rise of 0
  g_seen.step_answer = 1;
  NodeSet(set_).runState = 2;
  SpinnerNode::Update(node_, 0.0f);
  EXPECT_EQ(g_seen.steps, 1u);
  EXPECT_TRUE(EndCalls().empty()) << "the step stopped the update before the owner's state";

  g_seen.step_answer = 0;
  NodeSet(set_).runState = 0;
  SpinnerNode::Update(node_, 0.0f);
  EXPECT_EQ(g_seen.steps, 2u);
  EXPECT_EQ(Load<f32>(near + 232), 0.0f) << "a free node raises nothing";
}

TEST_F(SpinnerNodeTest, SiblingsOfStateTwoWithinTheReachAreRaisedAndEmptyCellsSkipped) {
  Mid().root.posX = 1.0f;
  Mid().root.posY = 1.0f;
  // Reach 1 + the sibling's own radius.
  const u32 at_reach = Sibling(1.0f + 1.5f, 1.0f, 0.5f, 2);      // exactly 1.5 away
  const u32 diagonal = Sibling(1.0f + 0.6f, 1.0f + 0.8f, 0.25f, 2);  // about 1.0 away
  const u32 beyond = Sibling(1.0f, 1.0f + 1.25f, 0.125f, 2);
  const u32 other_state = Sibling(1.0f, 1.0f, 5.0f, 1);
  const u32 higher = Sibling(1.0f, 1.0f, 0.0f, 2);
  Store<f32>(higher + 232, 0.9f);
  Siblings({0, at_reach, diagonal, beyond, other_state, 0, higher});
  SpinnerNode::Update(node_, 0.0f);
  EXPECT_EQ(Load<f32>(at_reach + 232), 0.75f) << "a sibling exactly at the reach is raised";
  EXPECT_EQ(Load<f32>(diagonal + 232), 0.75f);
  EXPECT_EQ(Load<f32>(beyond + 232), 0.0f);
  EXPECT_EQ(Load<f32>(other_state + 232), 0.0f);
  EXPECT_EQ(Load<f32>(higher + 232), 0.9f) << "only raised, never lowered";
  EXPECT_TRUE(EndCalls().empty());
}

TEST_F(SpinnerNodeTest, ANodeOfNoSetStopsAfterItsOwnSteps) {
  Mid().root.owner = 0;
  SpinnerNode::Update(node_, 0.0f);
  EXPECT_EQ(g_seen.angles.size(), 1u);
  EXPECT_TRUE(EndCalls().empty());
}

}  // namespace
