/*
 * Drives ParamObjectKind2, under the alias Spinner, one Update at a time and reads the results
 * back from guest memory. The fixture writes the variant record, the threshold and the period, and
 * gives the node a set as its owner. A recording class table stands in for the node's own, so an
 * ended update shows up as a recorded call. Siblings are bare memory blocks holding just the
 * fields the reach test needs. Most inputs are binary fractions, which lets the tests compare
 * floats exactly.
 */
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/world/nodes/node_family.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;
using Spinner = ParamObjectKind2;

constexpr f32 kThreshold = 0.5f;
constexpr f32 kPeriod = 0.25f;
// The timing part of the record: the start-up duration.
constexpr u32 kRecordDuration = 20;
// With this duration a start-up step adds dt / 2 to the progress.
constexpr f32 kDuration = 2.0f;
constexpr u32 kDropTargetSlot = node_slot::Offset(node_slot::kSetSource);

// A spinner of variant 0, made by its constructor over the first record of
// its class's table, in a set of its own and with a recording class table;
// the image's threshold and heading period.
class SpinnerNodeTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    class_ = std::make_unique<RecordingClass>(image_);
    image_.FloatAt(Spinner::kThresholdAddress, kThreshold);
    image_.FloatAt(kLeafHeadingPeriod, kPeriod);

    record_ = RecordTableAddress(RecordTables().paramObjectKind2);
    Store<f32>(record_ + Spinner::kRecordReach, 1.0f);
    Store<f32>(record_ + kRecordDuration, kDuration);
    Store<f32>(record_ + Spinner::kRecordAngularRate, 2.0f);
    Store<f32>(record_ + Spinner::kRecordRaise, 0.75f);
    Store<f32>(record_ + Spinner::kRecordFallRate, 4.0f);
    Store<f32>(record_ + Spinner::kRecordRiseRate, 2.0f);

    set_ = image_.Reserve(sizeof(TypeNodeSet));
    node_ = Spinner::Construct(image_.Reserve(sizeof(Spinner), 16), 0);
    // Stored after Construct, so that the recorder's table is the one in place when Update makes
    // its class calls.
    Store<u32>(node_, class_->table());
    Mid().activeTimer = -1.0f;  // stays inactive through the shared state step
    Mid().root.owner = set_;
  }
  void TearDown() override {
    // Released before the base fixture tears down, the reverse of the order in SetUp.
    class_.reset();
    GuestTest::TearDown();
  }

  Spinner& Node() { return *Translate<Spinner>(node_); }
  TypeNodeMid& Mid() { return Node().base.mid; }
  be<f32>& Progress() { return Node().base.gate; }
  // Row 3 of the owner: the given cells.
  void Siblings(const std::vector<u32>& cells) {
    // The extra word keeps the reservation above zero bytes when the list is empty.
    const u32 array = image_.Reserve(4 * static_cast<u32>(cells.size() + 1));
    for (size_t i = 0; i < cells.size(); ++i) Store<u32>(array + 4 * static_cast<u32>(i), cells[i]);
    NodeSet(set_).kindNodes[3] = array;
    NodeSet(set_).kindCount[3] = static_cast<s32>(cells.size());
  }
  u32 Sibling(f32 x, f32 y, f32 radius, u8 state) {
    // 240 bytes cover the last field used, the float at 232 that the node raises; the byte at 102
    // is the state.
    const u32 s = image_.Reserve(240);
    TypeNodeRoot& r = NodeRoot(s);
    r.posX = x;
    r.posY = y;
    r.radius = radius;
    Store<u8>(s + 102, state);
    Store<f32>(s + 232, 0.0f);
    return s;
  }
  // The arguments of every call that dropped the target and ended the
  // update.
  std::vector<u32> EndCalls() {
    // One recorded 0 means the update ended once; an empty list means that it ran out without
    // ending.
    std::vector<u32> args;
    for (const auto& call : class_->CallsTo(kDropTargetSlot)) args.push_back(call.r[0]);
    return args;
  }

  ImageBuilder image_;
  std::unique_ptr<RecordingClass> class_;
  u32 record_ = 0, set_ = 0, node_ = 0;
};

TEST_F(SpinnerNodeTest, TheTimerRisesToOneWhileFreeFallsToZeroWhileEngagedAndOnlyAFreeNodeStartsUp) {
  struct Row {
    const char* name;
    u8 slowed, active;
    f32 start, dt, want;
  };
  // The rates are 2 up and 4 down: 0.25 + 0.125 x 2 and 1.0 - 0.125 x 4 both land on 0.5, exactly
  // the threshold, so those rows count as engaged. 0.9 + 2 is cut to 1, and 0.5 - 4 is cut to 0.
  const Row rows[] = {{"free, rising", 0, 0, 0.25f, 0.125f, 0.5f},
                      {"free, at the ceiling", 0, 0, 0.9f, 1.0f, 1.0f},
                      {"slowed, falling", 1, 0, 1.0f, 0.125f, 0.5f},
                      {"active, to the floor", 0, 1, 0.5f, 1.0f, 0.0f},
                      {"both, floor stays", 1, 1, 0.0f, 0.5f, 0.0f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Mid().slowed = row.slowed;
    Mid().active = row.active;
    Mid().activeTimer = row.active != 0 ? 10.0f : -1.0f;  // the shared step keeps the byte
    Node().timer = row.start;
    // Cleared for each row, since an unengaged row leaves progress behind; the fourth row adds 1.0
    // / 2 = 0.5.
    Progress() = 0.0f;
    Spinner::Update(node_, row.dt);
    EXPECT_EQ(Node().timer, row.want);
    const bool engaged = row.want >= kThreshold;
    EXPECT_EQ(Progress(), engaged ? 0.0f : row.dt / kDuration) << "engaged at the threshold: no start-up step";
  }
}

TEST_F(SpinnerNodeTest, TheHeadingTurnsByTheScaledRateAndIsBroughtIntoOnePeriod) {
  struct Row {
    const char* name;
    f32 angle, rate, want;
  };
  // Speed 2 and dt 0.5: the heading turns by rate x period / 2.
  const Row rows[] = {
      {"within the period", 0.0625f, 0.25f, 0.125f},
      {"past it by whole periods", 0.125f, 4.0f, 0.125f},
      {"below zero", 0.125f, -4.0f, 0.125f},
      {"exactly one period is zero", 0.0f, 2.0f, 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Mid().root.angle = row.angle;
    Mid().speedScale = 2.0f;
    Mid().speedTarget = 2.0f;
    Store<f32>(record_ + Spinner::kRecordAngularRate, row.rate);
    Spinner::Update(node_, 0.5f);
    EXPECT_EQ(Mid().root.angle, row.want);
    // The period here is 0.25, not a full turn in radians, so the sine of an unreduced heading
    // would differ. This checks that the reduction comes before the sine and cosine.
    EXPECT_EQ(Mid().root.angleSin, std::sin(row.want));
    EXPECT_EQ(Mid().root.angleCos, std::cos(row.want));
  }
}

TEST_F(SpinnerNodeTest, ARetiredNodeEndsRightAfterTheSharedStep) {
  Mid().root.retired = 1;
  Mid().root.angle = 0.125f;
  // A step of 0.5 would lift this to the ceiling of 1, so an unchanged 0.25 proves the early exit.
  Node().timer = 0.25f;
  Spinner::Update(node_, 0.5f);
  EXPECT_EQ(EndCalls(), (std::vector<u32>{0}));
  EXPECT_EQ(Node().timer, 0.25f) << "the timer is not stepped";
  EXPECT_EQ(Mid().root.angle, 0.125f) << "nor the heading";
  EXPECT_EQ(Progress(), 0.0f);
}

TEST_F(SpinnerNodeTest, OwnerStateTwoEndsTheUpdateBeforeAnySiblingEvenWhileEngaged) {
  // In state 2 and close enough to be raised, so its zero afterwards shows that the loop was not
  // reached.
  const u32 near = Sibling(0.5f, 0.0f, 0.0f, 2);
  Siblings({near});
  NodeSet(set_).runState = 2;
  // A dt of zero leaves the timer as constructed; the test relies on that value being at or above
  // the threshold.
  Spinner::Update(node_, 0.0f);
  EXPECT_EQ(EndCalls(), (std::vector<u32>{0}));
  EXPECT_EQ(Load<f32>(near + 232), 0.0f);
  EXPECT_EQ(Progress(), 0.0f) << "an engaged node takes no start-up step";
}

TEST_F(SpinnerNodeTest, AFreeNodeStopsWhileItIsStartingUpAndGoesOnOnceItHasStarted) {
  const u32 near = Sibling(0.5f, 0.0f, 0.0f, 2);
  Siblings({near});
  NodeSet(set_).runState = 2;
  Node().timer = 0.0f;  // rises to 0.25, below the threshold
  Spinner::Update(node_, 0.125f);
  EXPECT_EQ(Progress(), 0.125f / kDuration);
  EXPECT_TRUE(EndCalls().empty()) << "still starting up: stopped before the owner's state";

  // Reset because the first update left 0.25; another rise of 0.25 would reach the threshold and
  // skip the start-up step.
  Node().timer = 0.0f;
  // The step adds 0.125 / 2 = 0.0625, giving 1.0125 before the cut to one.
  Progress() = 0.95f;
  Spinner::Update(node_, 0.125f);
  EXPECT_EQ(Progress(), 1.0f) << "started up: the progress stops at one";
  EXPECT_EQ(EndCalls(), (std::vector<u32>{0})) << "so the owner's state ends the update";
  EXPECT_EQ(Load<f32>(near + 232), 0.0f) << "a free node raises nothing";
}

TEST_F(SpinnerNodeTest, SiblingsOfStateTwoWithinTheReachAreRaisedAndEmptyCellsSkipped) {
  Mid().root.posX = 1.0f;
  Mid().root.posY = 1.0f;
  // Reach 1 + the sibling's own radius.
  const u32 at_reach = Sibling(1.0f + 1.5f, 1.0f, 0.5f, 2);          // exactly 1.5 away
  // The offsets 0.6 and 0.8 give a distance of 1.0 against a reach of 1.25.
  const u32 diagonal = Sibling(1.0f + 0.6f, 1.0f + 0.8f, 0.25f, 2);  // about 1.0 away
  // Stands 1.25 away with a reach of 1.125, so it is just outside.
  const u32 beyond = Sibling(1.0f, 1.0f + 1.25f, 0.125f, 2);
  // Shares the node's position and has a large radius, so its state alone keeps it from being
  // raised.
  const u32 other_state = Sibling(1.0f, 1.0f, 5.0f, 1);
  const u32 higher = Sibling(1.0f, 1.0f, 0.0f, 2);
  Store<f32>(higher + 232, 0.9f);
  // Empty cells come first and in the middle, so a loop that stopped at one would miss the
  // siblings behind it.
  Siblings({0, at_reach, diagonal, beyond, other_state, 0, higher});
  // With no time passing, the raise comes from the timer value the constructor left, which must be
  // at or above the threshold.
  Spinner::Update(node_, 0.0f);
  EXPECT_EQ(Load<f32>(at_reach + 232), 0.75f) << "a sibling exactly at the reach is raised";
  EXPECT_EQ(Load<f32>(diagonal + 232), 0.75f);
  EXPECT_EQ(Load<f32>(beyond + 232), 0.0f);
  EXPECT_EQ(Load<f32>(other_state + 232), 0.0f);
  EXPECT_EQ(Load<f32>(higher + 232), 0.9f) << "only raised, never lowered";
  EXPECT_TRUE(EndCalls().empty());
}

TEST_F(SpinnerNodeTest, ANodeOfNoSetStopsAfterItsOwnSteps) {
  Mid().root.owner = 0;
  Mid().root.angle = 0.0f;
  Mid().speedScale = 1.0f;
  Mid().speedTarget = 1.0f;
  Spinner::Update(node_, 0.125f);
  // Speed 1 x dt 0.125 x rate 2 x period 0.25 = 0.0625, starting from zero.
  EXPECT_EQ(Mid().root.angle, 0.0625f) << "the heading still turns";
  EXPECT_TRUE(EndCalls().empty());
}

}  // namespace
