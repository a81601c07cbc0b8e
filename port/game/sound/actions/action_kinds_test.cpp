/*
 * Runs the action kinds on a root node and checks which calls reach the sounds and groups, in
 * which frame, and when the node goes idle again. The fixture builds the root and a set of
 * scripted objects that record the calls made on them and answer busy and instance queries by
 * frame. A test registers objects under the names a kind looks up, scripts them, starts the kind
 * and then updates the root one frame at a time. Frame numbers count from the creation of the
 * scripted objects, so tests with several scenarios rebuild the fixture by calling TearDown and
 * SetUp between them.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "port/game/core/names/name_hash.h"
#include "port/game/sound/actions/action_kind_constants.h"
#include "port/game/sound/actions/action_node.h"
#include "port/game/sound/actions/object_list.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/objects/owned_object.h"
#include "port/game/sound/service/sound_framework.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

using playable_test::Call;
using playable_test::FrameScript;
using playable_test::PlayableObjects;
namespace slot = framework_slot;
namespace k = action_constants;

// The four values SetUp writes to the framework's constants in the image. Expected values are
// built from the same names, so a kind that reads a constant from the image is compared with
// exactly what was stored there.
constexpr f32 kK0 = 0.0f;
constexpr f32 kK1 = 1.0f;
constexpr f32 kK3 = 2.0f;
constexpr f32 kK4 = 100.0f;
constexpr u32 kParam = owned_object_slot::kSetParam;

// Recorded arguments are raw 32-bit words. This turns one back into the float it carries without
// converting its value.
f32 Float(u32 bits) { return std::bit_cast<f32>(bits); }

// Holds the image, the scripted objects and the root node of one scenario. The helpers all act on
// that single root, so only one kind can run at a time.
class ActionKindsTest : public orv::testing::GuestTest {
 protected:
  // The constants are stored before anything is built on the image. The root comes after the
  // objects because its construction reads the registry instance at once and hands it to the
  // node's list and sequencer.
  void SetUp() override {
    GuestTest::SetUp();
    image_.FloatAt(kFrameworkZero, kK0);
    image_.FloatAt(kFrameworkUnit, kK1);
    image_.FloatAt(kFrameworkMinimumDistance, kK3);
    image_.FloatAt(kFrameworkMaximumDistance, kK4);
    objects_ = std::make_unique<PlayableObjects>(image_);
    objects_->Install();
    root_ = ActionNode::Construct(image_.Reserve(ActionNode::kSize, 4));
    ActionRootInstance() = root_;
  }
  void TearDown() override {
    // The root instance is cleared first, so StartKind refuses to start anything between a
    // TearDown and the next SetUp. Tests call the pair by hand in mid-test, and the calls must
    // stay paired because the test framework runs its own TearDown at the end.
    ActionRootInstance() = 0;
    objects_.reset();
    GuestTest::TearDown();
  }
  ActionNode& Root() { return *Translate<ActionNode>(root_); }
  u32 Single(const char* name) { return objects_->Add(NameId(name), playable_test::kSingleType); }
  u32 Group(const char* name) { return objects_->Add(NameId(name), playable_test::kGroupType); }
  bool Running() { return Root().state != ActionState::kIdle; }
  // Starts the kind and updates the root, one frame per update from frame
  // 1, until it ends or the limit: the frame it ended in, 0 if it did not.
  u32 Run(u32 kind, u32 elapsed, u32 limit) {
    // An EXPECT, since an ASSERT cannot be used in a function that returns a value. A refused
    // start, for example on a node that is not idle, fails here and the loop below still runs.
    EXPECT_EQ(ActionRoot::StartKind(kind), 0u);
    return Continue(elapsed, limit);
  }
  // The frame advances before the update, so the first update after SetUp runs in frame 1. The
  // result is the absolute frame and not the number of updates made here: a second call goes on
  // from where the first one stopped.
  u32 Continue(u32 elapsed, u32 limit) {
    for (u32 i = 0; i < limit; ++i) {
      objects_->AdvanceFrame();
      ActionNode::Update(root_, elapsed);
      if (!Running()) {
        return objects_->frame();
      }
    }
    return 0;
  }
  // Updates until the node waits on its target: the frame, 0 if never.
  u32 RunUntilWaiting(u32 elapsed, u32 limit) {
    // The flag is read after the update, so the frame returned is the one whose step began the
    // wait. The target is first asked whether it is busy in the next update. The loop also stops
    // with 0 if the node ends without waiting.
    for (u32 i = 0; i < limit && Running(); ++i) {
      objects_->AdvanceFrame();
      ActionNode::Update(root_, elapsed);
      if (Root().waiting == 1) {
        return objects_->frame();
      }
    }
    return 0;
  }
  // The calls of the slots, in order, as "frame op object-label argument".
  std::vector<std::string> Trace(const std::vector<u32>& slots, std::map<u32, std::string> labels) {
    // The slots that Trace can name. A requested slot that is not in this map makes the at() below
    // throw, so a new slot has to be added here before a test can trace it.
    static const std::map<u32, std::string> names = {{slot::kStart, "start"},          {slot::kStop, "stop"},
                                                     {slot::kGetInstance, "instance"}, {slot::kSetPan, "pan"},
                                                     {slot::kSetPitch, "pitch"},       {slot::kSetAttenuation, "level"},
                                                     {slot::kSetLooping, "loop"},      {kParam, "param"}};
    std::vector<std::string> out;
    for (const Call& c : objects_->calls()) {
      if (std::find(slots.begin(), slots.end(), c.slot) == slots.end()) {
        continue;
      }
      const std::string who = labels.count(c.object) != 0 ? labels[c.object] : "?";
      std::string text = std::to_string(c.frame) + " " + names.at(c.slot) + " " + who;
      // Only the level and the loop flag are printed, as they are whole numbers. Pan, pitch and
      // parameter arguments are float bits, and the tests compare those through CallsOn instead.
      if (c.slot == slot::kSetAttenuation || c.slot == slot::kSetLooping) {
        text += " " + std::to_string(c.argument);
      }
      out.push_back(text);
    }
    return out;
  }
  // Keeps the order in which the calls were made, which lets tests address a call by its index and
  // compare the frames of neighbouring calls.
  std::vector<Call> CallsOn(u32 object, u32 slot_offset) {
    std::vector<Call> out;
    for (const Call& c : objects_->CallsTo(slot_offset)) {
      if (c.object == object) {
        out.push_back(c);
      }
    }
    return out;
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<PlayableObjects> objects_;
  u32 root_ = 0;
};

// ---- kinds 9, 10, 11, 15, 16 and 18 ----

struct PlayCase {
  const char* what;
  u32 kind;
  const char* name;
  bool group;
  // Milliseconds passed to each update, the same for the whole run.
  u32 elapsed;
  // Pairs of a frame and the busy answer from that frame on: {{0, 1}, {9, 0}} plays until frame 9.
  // If it is empty, the object is idle whenever it is asked.
  FrameScript busy;
  std::vector<u32> instances;  // what GetInstance answers; empty: new ones
  std::vector<std::string> trace;
  u32 endFrame;  // 0: still running after the limit
};

TEST_F(ActionKindsTest, FixedObjectKindsStartTheirObjectInTheirPatternAndEndAfterTheLastStep) {
  std::vector<std::string> repeat;
  for (u32 i = 0; i < 16; ++i) {
    // The sixteen starts lie 81 updates apart: frames 2, 83 and so on up to 1217. The cases at 0,
    // 16 and 1000 ms share this list because the spacing counts updates, not time.
    repeat.push_back(std::to_string(2 + 81 * i) + " start t");
  }
  // A typical end, from the first case: frame 1 looks the object up, frame 2 starts it, frame 3
  // finds it idle and frame 4 runs the last step. Kind 11 differs for its first play, as the
  // second start comes in the very update that finds the group idle, here frame 6. Kind 16 stops
  // at frame 91 or 5626, where the node's clock reads 91000 or 90016 ms, so it does go by time.
  const std::vector<PlayCase> cases = {
      {"15 once", 15, k::kPlayOnceName, false, 16, {}, {}, {"2 start t"}, 4},
      {"15 waits while playing", 15, k::kPlayOnceName, false, 16, {{0, 1}, {9, 0}}, {}, {"2 start t"}, 10},
      {"15 refuses a group", 15, k::kPlayOnceName, true, 16, {}, {}, {}, 2},
      {"11 twice", 11, k::kPlayTwiceName, true, 16, {}, {}, {"2 start t", "3 start t"}, 5},
      {"11 waits for the first play",
       11,
       k::kPlayTwiceName,
       true,
       16,
       {{0, 0}, {3, 1}, {6, 0}},
       {},
       {"2 start t", "6 start t"},
       8},
      {"11 refuses a sound", 11, k::kPlayTwiceName, false, 16, {}, {}, {}, 2},
      {"10 a spare update between", 10, k::kPlayTwiceSpacedName, true, 16, {}, {}, {"2 start t", "4 start t"}, 6},
      {"9 sixteen starts", 9, k::kRepeatStartName, true, 16, {}, {}, repeat, 1220},
      {"9 at 1000 ms", 9, k::kRepeatStartName, true, 1000, {}, {}, repeat, 1220},
      {"9 at 0 ms", 9, k::kRepeatStartName, true, 0, {}, {}, repeat, 1220},
      {"9 restarts a playing group", 9, k::kRepeatStartName, true, 16, {{0, 1}, {1300, 0}}, {}, repeat, 1301},
      {"16 at 1000 ms", 16, k::kPlayTimedName, false, 1000, {}, {}, {"2 start t", "91 stop t"}, 92},
      {"16 at 16 ms", 16, k::kPlayTimedName, false, 16, {}, {}, {"2 start t", "5626 stop t"}, 5627},
      {"16 at 0 ms never stops", 16, k::kPlayTimedName, false, 0, {}, {}, {"2 start t"}, 0},
      {"18 group and instance",
       18,
       k::kPlayTwiceName,
       true,
       16,
       {},
       {},
       {"2 start t", "3 start t", "5 instance t", "6 start i", "7 start i"},
       10},
      {"18 without an instance",
       18,
       k::kPlayTwiceName,
       true,
       16,
       {},
       {0},
       {"2 start t", "3 start t", "5 instance t"},
       6},
  };
  for (const PlayCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The first pass undoes the SetUp the test framework has already run. After that each case
    // starts with an idle root, no recorded calls and the frame count at its beginning.
    TearDown();
    SetUp();
    const u32 target = c.group ? Group(c.name) : Single(c.name);
    objects_->ScriptBusy(target, c.busy);
    if (!c.instances.empty()) {
      objects_->ScriptInstances(target, c.instances);
    }
    // The limit has to exceed the longest case, kind 16 at 16 ms, which ends in frame 5627. The
    // case at 0 ms uses up all 6000 updates and gives 0.
    EXPECT_EQ(Run(c.kind, c.elapsed, 6000), c.endFrame);
    std::map<u32, std::string> labels = {{target, "t"}};
    // An instance made during the run has no address known beforehand, so it gets its label
    // afterwards. This works because ending a node resets its state, kind and steps but leaves the
    // instance field alone.
    if (Root().instance != 0u) {
      labels[Root().instance] = "i";
    }
    EXPECT_EQ(Trace({slot::kStart, slot::kStop, slot::kGetInstance}, labels), c.trace);
  }
}

// ---- kinds 12, 17 and 19 ----

TEST_F(ActionKindsTest, SettingChangePlayPlaysTheSoundAndAnInstanceAtTwoPitchesAndRestoresThePitch) {
  // The two rounds run like this: the sound starts in frame 2 and its instance in 5, then the
  // sound starts again at the changed pitch in 6 and the instance in 8. Frame 9 restores the pitch
  // and ends the node.
  const u32 target = Single(k::kProbeSoundName);
  objects_->ScriptInstances(target, {Single("instance")});
  EXPECT_EQ(Run(17, 16, 100), 9u);
  const CommonParameters& p = Translate<CommonObject>(target)->params;
  EXPECT_EQ(p.positioningMode, 0) << "panned";
  EXPECT_EQ(f32{p.pitchBase}, kK1);
  std::map<u32, std::string> labels = {{target, "t"}};
  for (const Call& c : objects_->calls()) {
    if (c.object != target) labels[c.object] = "i";
  }
  // The instance idle at once: each of its plays ends in its start's update.
  EXPECT_EQ(Trace({slot::kStart, slot::kSetAttenuation, slot::kSetLooping, slot::kSetPan, slot::kSetPitch,
                   slot::kGetInstance},
                  labels),
            (std::vector<std::string>{"1 level t 0", "1 loop t 0", "1 pan t", "2 start t", "4 instance t", "5 start i",
                                      "6 pitch t", "6 start t", "8 start i", "9 pitch t"}));
  // The pitch is set on the sound alone, never on the instance: once for the second round and once
  // to put it back. The exact count would show a restore that was left out or made twice.
  const auto pitches = CallsOn(target, slot::kSetPitch);
  ASSERT_EQ(pitches.size(), 2u);
  EXPECT_EQ(Float(pitches[0].argument), k::kChangedPitch);
  EXPECT_EQ(Float(pitches[1].argument), kK1);
  EXPECT_EQ(Root().target, 0u);

  // An instance still playing holds its step; without one the pitch is
  // restored at once.
  TearDown();
  SetUp();
  const u32 again = Single(k::kProbeSoundName);
  const u32 busy = Single("busy");
  objects_->ScriptInstances(again, {busy});
  objects_->ScriptBusy(busy, {{0, 1}, {12, 0}});
  // The instance starts in frame 5 and stays busy until 12, so the second round begins in 13
  // instead of 6. From there it goes as before: the sound is idle in 14, the instance starts in 15
  // and the pitch is restored in 16.
  EXPECT_EQ(Run(17, 16, 100), 16u);
  TearDown();
  SetUp();
  const u32 lone = Single(k::kProbeSoundName);
  objects_->ScriptInstances(lone, {0});
  // Frame 4 asks for the instance and gets none, so frame 5 goes straight to the restoring step.
  // The changed pitch is never set, which is why a single pitch call is expected.
  EXPECT_EQ(Run(17, 16, 100), 5u);
  ASSERT_EQ(CallsOn(lone, slot::kSetPitch).size(), 1u);
  EXPECT_EQ(Float(CallsOn(lone, slot::kSetPitch)[0].argument), kK1);
}

// The value a ramp sets for the accumulated time.
f32 RampValue(u32 time, bool up) {
  const f32 t = static_cast<f32>(time);
  // The down ramp uses a fused multiply-add, which rounds once. A separate product and subtraction
  // would round twice and could differ in the last bit, and the tests compare these values for
  // equality.
  const f32 position = up ? t * k::kFadeSlope : std::fmaf(-t, k::kFadeSlope, kK1);
  return position * k::kFadeScale;
}

TEST_F(ActionKindsTest, FadeUpDownRampsParameterZeroOverFifteenSecondsOnTheGroupAndThenItsInstance) {
  const u32 target = Group(k::kFadeUpDownName);
  // Look-up, start, up, down, stop, instance, start, up, down, stop, end.
  EXPECT_EQ(Run(19, 16, 10000), 1 + 1 + 939 + 939 + 1 + 1 + 1 + 939 + 939 + 1 + 1);
  // Index 0 and 1 are the start's two parameters, 2 to 939 the up ramp, 940 to 1877 the down ramp
  // and 1878 the closing zero. At 16 ms a ramp sets 938 values, since 937 * 16 = 14992 is still
  // short of 15000 and 938 * 16 = 15008 is not. One further update ends it.
  const auto params = CallsOn(target, kParam);
  // The play phase: parameter 0 to K0 and 1 to K1; 938 up, 938 down, K0.
  ASSERT_EQ(params.size(), 2u + 938 + 938 + 1);
  EXPECT_EQ(params[0].extra, 0u);
  EXPECT_EQ(params[1].extra, 1u);
  EXPECT_EQ(Float(params[1].argument), kK1);
  EXPECT_EQ(params[2].frame, 3u) << "the up ramp starts the update after the start";
  EXPECT_EQ(Float(params[2].argument), RampValue(16, true));
  EXPECT_EQ(Float(params[939].argument), RampValue(15008, true)) << "the up ramp's last value";
  EXPECT_EQ(params[939].frame, 940u);
  EXPECT_EQ(params[940].frame, 942u) << "the update that ends the ramp sets nothing";
  EXPECT_EQ(Float(params[940].argument), RampValue(16, false)) << "the down ramp starts at t = 16";
  EXPECT_EQ(Float(params[1877].argument), RampValue(15008, false));
  EXPECT_EQ(Float(params.back().argument), kK0);
  ASSERT_EQ(CallsOn(target, slot::kStop).size(), 1u);
  EXPECT_EQ(f32{Root().value}, kK0);

  // No instance: the group has faded and stopped, and the node ends.
  TearDown();
  SetUp();
  const u32 lone = Group(k::kFadeUpDownName);
  objects_->ScriptInstances(lone, {0});
  // Two ramps of 939 updates, plus one update each for the look-up, the start, the stop, the
  // request for an instance and the end.
  EXPECT_EQ(Run(19, 16, 10000), 939u * 2 + 5);
  EXPECT_EQ(CallsOn(lone, slot::kStop).size(), 1u);
  EXPECT_EQ(f32{Root().value}, kK0);
  EXPECT_EQ(Root().lastElapsed, 0u);

  // With no time passing the first ramp never ends and sets t = 0.
  TearDown();
  SetUp();
  const u32 still = Group(k::kFadeUpDownName);
  EXPECT_EQ(Run(19, 0, 500), 0u);
  const auto frozen = CallsOn(still, kParam);
  // Two calls come from the start in frame 2, and then one from each of the updates 3 to 500.
  ASSERT_EQ(frozen.size(), 2u + 498);
  EXPECT_EQ(Float(frozen.back().argument), RampValue(0, true));
  EXPECT_EQ(Root().subState, 2u);

  // A second per update: the ramp sets t = 15000 and ends the update after.
  TearDown();
  SetUp();
  const u32 slow = Group(k::kFadeUpDownName);
  objects_->ScriptInstances(slow, {0});
  // Each ramp takes 16 updates here: fifteen set a value, from t = 1000 to t = 15000, and the
  // sixteenth ends it. Index 16 below is therefore the up ramp's last value, after the two
  // parameters of the start.
  EXPECT_EQ(Run(19, 1000, 100), 2u + 16 + 16 + 3);
  const auto steps = CallsOn(slow, kParam);
  ASSERT_EQ(steps.size(), 2u + 15 + 15 + 1);
  EXPECT_EQ(Float(steps[16].argument), RampValue(15000, true));
}

TEST_F(ActionKindsTest, ParameterSweepPlaysTheFirstGroupTenTimesAndTheSecondFive) {
  const u32 first = Group(k::kSweepFirstName);
  const u32 second = Group(k::kSweepSecondName);
  // Each play: the update that starts it and the one that sees it idle.
  EXPECT_EQ(Run(12, 16, 200), 1 + 20 + 1 + 10 + 1);
  std::vector<f32> values;
  for (const Call& c : CallsOn(first, kParam)) values.push_back(Float(c.argument));
  // One parameter value goes with each start, so the length of the list also fixes the number of
  // plays. The literals must match the kind's values bit for bit.
  EXPECT_EQ(values, (std::vector<f32>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, k::kSweepValue8, kK1, kK0}));
  values.clear();
  for (const Call& c : CallsOn(second, kParam)) values.push_back(Float(c.argument));
  EXPECT_EQ(values, (std::vector<f32>{kK0, 0.25f, k::kSweepValue14, 0.75f, kK4}));
  EXPECT_EQ(CallsOn(first, slot::kStart).size(), 10u);
  EXPECT_EQ(CallsOn(second, slot::kStart).size(), 5u);
  // These constants have two names each for one value. The checks fail if one of a pair is changed
  // without the other.
  EXPECT_EQ(k::kSweepValue8, k::kOrbitAngleStep);
  EXPECT_EQ(k::kSweepValue14, k::kFlyByNearDistance);

  // Without the second group: ten plays, then the end with no target.
  TearDown();
  SetUp();
  const u32 alone = Group(k::kSweepFirstName);
  // The second look-up finds nothing and moves on to the last step, which takes one more update.
  EXPECT_EQ(Run(12, 16, 200), 1 + 20 + 2);
  EXPECT_EQ(CallsOn(alone, slot::kStart).size(), 10u);
  EXPECT_EQ(Root().target, 0u);
}

// ---- kind 20 ----

TEST_F(ActionKindsTest, ObjectListSequenceFillsTheListAndChangesItsRunStateASecondApart) {
  for (const u32 elapsed : {16u, 1000u}) {
    SCOPED_TRACE(elapsed);
    TearDown();
    SetUp();
    std::vector<u32> members;
    for (const char* name : k::kListNames) {
      members.push_back(Single(name));
      // Playing on, so the list's own update keeps its head.
      objects_->SetPlaying(members.back(), 1);
    }
    const u32 list = Root().objectList;
    // This is a reference to the list's record itself, so the loop below sees each change of the
    // run state without asking the list.
    ObjectListRecord& r = *Translate<ObjectListRecord>(list);
    // A running list with an entry already: replaced, nothing stopped.
    ObjectList::Add(list, Single("before"), -1, 0, 0, 0, 0, 0);
    ObjectList::Run(list);
    ASSERT_EQ(ActionRoot::StartKind(20), 0u);
    // Updates needed to collect a second: 62 * 16 = 992 is too little and 63 * 16 = 1008 is
    // enough. The time is then set to zero, so the extra 8 ms do not shorten the next wait.
    const u32 wait = elapsed == 16 ? 63 : 1;
    std::vector<std::pair<u32, u8>> states;  // (frame, run state) at each change
    // The list is already running here and the kind's first step runs it again, so frame 1 adds no
    // entry and the first change recorded is the pause.
    u8 last = r.runState;
    for (u32 i = 0; i < 1000 && Running(); ++i) {
      objects_->AdvanceFrame();
      ActionNode::Update(root_, elapsed);
      if (objects_->frame() == 1) {
        // The list is updated before the kind's step within one update, so what is read here is
        // the list as the filling step left it.
        ASSERT_EQ(r.count, 9u) << "the nine fixed objects";
        for (u32 e = 0; e < 9; ++e) EXPECT_EQ(ObjectList::Entry(list, e).object, members[e]) << e;
      }
      if (r.runState != last) {
        states.push_back({objects_->frame(), r.runState});
        last = r.runState;
      }
    }
    EXPECT_FALSE(Running());
    // Run, pause, resume, reset, run, pause, reset, each a wait apart.
    const u32 step = wait + 1;
    EXPECT_EQ(states, (std::vector<std::pair<u32, u8>>{{1 + step, ObjectList::kPaused},
                                                       {1 + 2 * step, ObjectList::kRunning},
                                                       {1 + 3 * step, ObjectList::kIdle},
                                                       {1 + 4 * step, ObjectList::kRunning},
                                                       {1 + 5 * step, ObjectList::kPaused},
                                                       {1 + 6 * step, ObjectList::kIdle}}));
    EXPECT_EQ(objects_->frame(), 1 + 6 * step + 1);
    EXPECT_EQ(r.count, 9u) << "the last reset keeps the entries";
    EXPECT_TRUE(objects_->CallsTo(slot::kStop).empty()) << "nothing is stopped";
  }
}

TEST_F(ActionKindsTest, ObjectListSequenceWithNoNamesRegisteredOrNoListStillChangesStateAndEnds) {
  const u32 list = Root().objectList;
  // The fourteen updates are the seven list steps, the six waits of one update between them and
  // the closing step. The nine look-ups find nothing, and the list stays empty.
  EXPECT_EQ(Run(20, 1000, 100), 14u);
  EXPECT_EQ(Translate<ObjectListRecord>(list)->count, 0u);
  EXPECT_EQ(Translate<ObjectListRecord>(list)->runState, ObjectList::kIdle);

  // A node built without memory has no list: the steps pass without it.
  Root().objectList = 0;
  // The fixture is not rebuilt, so the frame count goes on from 14 and another fourteen updates
  // end in frame 28.
  EXPECT_EQ(Run(20, 1000, 100), 28u);
}

// ---- kinds 1 and 2 ----

TEST_F(ActionKindsTest, PanStepsPlaysFivePansThenSweepsUpAndDownAndRestoresThePan) {
  const u32 target = Single(k::kProbeSoundName);
  EXPECT_NE(Run(1, 16, 2000), 0u);
  std::vector<f32> pans;
  for (const Call& c : CallsOn(target, slot::kSetPan)) pans.push_back(Float(c.argument));
  // The set-up's centre pan, the five single pans and the value the up sweep starts from. Index 7
  // is therefore the first step of the sweep.
  std::vector<f32> expected = {kK0, kK1, k::kPanLevel2, kK0, k::kPanLevel4, k::kPanSweepLow, k::kPanSweepLow};
  // The expected values are summed one step at a time, as a float. Computing start plus n steps
  // would round differently and break the exact comparison. The step is added before the test, so
  // the last value lies past the limit.
  f32 v = k::kPanSweepLow;
  do {
    v = v + k::kPanSweepStep;
    expected.push_back(v);
  } while (v < kK1);
  EXPECT_GT(v, kK1) << "the step does not divide the span: the sweep ends past the top";
  // The down sweep begins at exactly the top, not at the overshot value where the up sweep ended.
  expected.push_back(kK1);
  v = kK1;
  do {
    v = v - k::kPanSweepStep;
    expected.push_back(v);
  } while (v > k::kPanSweepLow);
  expected.push_back(kK0);
  EXPECT_EQ(pans, expected);
  // A sweep step every sixteenth update at 16 ms (256 > 250).
  const auto calls = CallsOn(target, slot::kSetPan);
  EXPECT_EQ(calls[8].frame - calls[7].frame, 16u);
  EXPECT_EQ(CallsOn(target, slot::kSetLooping).size(), 3u) << "off at set-up, on for each sweep";
  EXPECT_EQ(CallsOn(target, slot::kStop).size(), 2u);
  EXPECT_EQ(Root().target, 0u);
}

TEST_F(ActionKindsTest, AttenuationStepsPlaysElevenLevelsThenRampsInFortyStepsEachWay) {
  for (const u32 elapsed : {16u, 1000u}) {
    SCOPED_TRACE(elapsed);
    TearDown();
    SetUp();
    const u32 target = Single(k::kProbeSoundName);
    EXPECT_NE(Run(2, elapsed, 2000), 0u);
    const auto levels = CallsOn(target, slot::kSetAttenuation);
    // Index 0 is the set-up, 1 to 11 the fixed levels 0 to 6000, 12 to 52 the ramp up and 53 to 93
    // the ramp down. The last entry is the level of 600 that the kind leaves behind.
    std::vector<u32> expected = {0};
    for (u32 s = 1; s <= 11; ++s) expected.push_back(600 * (s - 1));
    for (u32 c = 0; c <= 10000; c += 250) expected.push_back(c);
    // A signed counter is needed: an unsigned one would wrap below zero and the loop would never
    // end.
    for (s32 c = 10000; c >= 0; c -= 250) expected.push_back(static_cast<u32>(c));
    expected.push_back(600);
    std::vector<u32> got;
    for (const Call& c : levels) got.push_back(c.argument);
    EXPECT_EQ(got, expected);
    // The up ramp's steps: 40, each after more than 100 ms, time not carried.
    const u32 gap = elapsed == 16 ? 7 : 1;
    for (u32 i = 12; i < 12 + 40; ++i) EXPECT_EQ(levels[i + 1].frame - levels[i].frame, gap) << i;
  }
}

// ---- kinds 4 and 6 ----

TEST_F(ActionKindsTest, OrbitPlacesTheProbeSoundOnTheCircleInDoublePrecisionAndSweepsItBothWays) {
  const u32 target = Single(k::kProbeSoundName);
  EXPECT_NE(Run(4, 16, 5000), 0u);
  const CommonParameters& p = Translate<CommonObject>(target)->params;
  EXPECT_EQ(p.positioningMode, 1);
  // The sine and cosine are taken in double precision and narrowed to float before the
  // multiplication by the radius. Another order could change the last bit, and the positions are
  // compared exactly.
  const auto place = [](f64 angle) {
    return std::pair<f32, f32>{kK3 * static_cast<f32>(std::sin(angle)), kK3 * static_cast<f32>(std::cos(angle))};
  };
  std::vector<std::pair<f32, f32>> expected = {{kK0, kK0}, {kK0, kK0}};
  for (const f64 angle : k::kOrbitAngles) expected.push_back(place(angle));
  expected.push_back(place(kK0 * k::kOrbitAngleScale));
  // The angle is summed as a float step by step, like the kind's own, so that rounding errors
  // build up in the same way. Only the scaled angle goes into the double-precision functions.
  f32 v = kK0;
  do {
    v = v + k::kOrbitAngleStep;
    expected.push_back(place(v * k::kOrbitAngleScale));
  } while (v < k::kOrbitSweepEnd);
  // The way back starts at the exact end of the sweep, whatever value the last step up reached.
  v = k::kOrbitSweepEnd;
  expected.push_back(place(v * k::kOrbitAngleScale));
  do {
    v = v - k::kOrbitAngleStep;
    expected.push_back(place(v * k::kOrbitAngleScale));
  } while (v > kK0);
  const auto positions = CallsOn(target, slot::kSetPosition);
  std::vector<std::pair<f32, f32>> got;
  for (const Call& c : positions) got.push_back({Float(c.argument), Float(c.extra)});
  EXPECT_EQ(got, expected);
  // A sweep step every fourth update at 16 ms (64 > 50).
  EXPECT_EQ(positions[16].frame - positions[15].frame, 4u);
  EXPECT_EQ(CallsOn(target, slot::kSetAttenuation).at(0).argument, 1200u);
  EXPECT_EQ(Trace({slot::kSetLooping}, {{target, "t"}}).size(), 3u);
  EXPECT_EQ(CallsOn(target, slot::kStart).size(), 13u + 2);
  EXPECT_EQ(CallsOn(target, slot::kStop).size(), 2u);
}

TEST_F(ActionKindsTest, FlyByMakesThreePassesAtThreeMinimumDistancesMovingEverySecondUpdate) {
  const u32 target = Single(k::kProbeSoundName);
  // Each move takes one unit off x, so the distance is also the number of moves. A pass is the
  // start, two updates per move and the one that stops the sound.
  const u32 moves = static_cast<u32>(k::kFlyByStartX - k::kFlyByEndX);
  const u32 pass = 1 + 2 * moves + 1;
  EXPECT_EQ(Run(6, 16, 5000), 1 + 3 * pass + 1);
  const auto ranges = CallsOn(target, slot::kSetDistanceRange);
  ASSERT_EQ(ranges.size(), 3u);
  const f32 minimums[] = {kK1, kK3, k::kFlyByNearDistance};
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(Float(ranges[i].argument), minimums[i]) << i;
    EXPECT_EQ(Float(ranges[i].extra), kK4) << i;
  }
  const auto positions = CallsOn(target, slot::kSetPosition);
  // One position from the set-up, then for each pass its starting point and one per move. Index 1
  // is where the first pass begins.
  ASSERT_EQ(positions.size(), 1 + 3 * (1 + moves));
  EXPECT_EQ(Float(positions[1].argument), k::kFlyByStartX);
  EXPECT_EQ(Float(positions[1 + moves].argument), k::kFlyByEndX) << "the first x not above the end";
  EXPECT_EQ(positions[3].frame - positions[2].frame, 2u) << "16 waits, 32 moves";
  EXPECT_EQ(CallsOn(target, slot::kStop).size(), 3u);

  // One very long update moves the sound by one step only.
  TearDown();
  SetUp();
  const u32 once = Single(k::kProbeSoundName);
  ASSERT_EQ(ActionRoot::StartKind(6), 0u);
  // Frame 1 looks the sound up and frame 2 starts the first pass, so the long update that follows
  // is the first that can move the sound.
  Continue(16, 2);
  Continue(100000, 1);
  EXPECT_EQ(Float(CallsOn(once, slot::kSetPosition).back().argument), k::kFlyByStartX - kK1);
}

TEST_F(ActionKindsTest, ProbeKindsWithoutTheirSoundOrWithAGroupUnderItsNameEndWithoutACall) {
  for (const u32 kind : {1u, 2u, 4u, 6u, 17u}) {
    for (const bool group : {false, true}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << (group ? " group" : " none"));
      TearDown();
      SetUp();
      const u32 other = group ? Group(k::kProbeSoundName) : 0;
      // The first update fails to find a sound of the right type and goes to the last step, which
      // ends the node in the second without touching the group.
      EXPECT_EQ(Run(kind, 16, 10), 2u);
      for (const Call& c : objects_->calls()) EXPECT_NE(c.object, other) << "slot " << c.slot;
    }
  }
}

// ---- skipping ----

struct SkipCase {
  u32 kind;
  const char* name;
  bool group;
  bool waits;                  // the kind has a step that waits for its target
  std::vector<u32> skipSlots;  // what the last step calls on the target
};

TEST_F(ActionKindsTest, EveryKindSkippedWhileWaitingOrNotEndsAsItsLastStepSays) {
  // The slot lists hold what the last step still does when it is reached by a skip: the kinds that
  // change pan, level or pitch put it back, and the others make no call.
  const std::vector<SkipCase> cases = {
      {1, k::kProbeSoundName, false, true, {slot::kSetPan}},
      {2, k::kProbeSoundName, false, true, {slot::kSetAttenuation}},
      {4, k::kProbeSoundName, false, true, {}},
      {6, k::kProbeSoundName, false, false, {}},
      {9, k::kRepeatStartName, true, true, {}},
      {10, k::kPlayTwiceSpacedName, true, true, {}},
      {11, k::kPlayTwiceName, true, true, {}},
      {12, k::kSweepFirstName, true, true, {}},
      {15, k::kPlayOnceName, false, true, {}},
      {16, k::kPlayTimedName, false, false, {}},
      {17, k::kProbeSoundName, false, true, {slot::kSetPitch}},
      {18, k::kPlayTwiceName, true, true, {}},
      {19, k::kFadeUpDownName, true, false, {}},
      {20, "NotListed", false, false, {}},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.kind);
    // Not waiting: after a few updates the skip ends the node at once.
    TearDown();
    SetUp();
    const u32 target = c.group ? Group(c.name) : Single(c.name);
    ASSERT_EQ(ActionRoot::StartKind(c.kind), 0u);
    // One update is enough for the look-up, so the last step has a target to act on, but not for a
    // play, so no wait has begun.
    Continue(16, 1);
    ASSERT_EQ(Root().waiting, 0);
    const size_t before = objects_->calls().size();
    EXPECT_EQ(ActionRoot::SkipToEnd(), 0u);
    EXPECT_FALSE(Running());
    std::vector<u32> slots;
    // Gathers every call since the mark on whatever object, so a stray call to something other
    // than the target fails too.
    for (size_t i = before; i < objects_->calls().size(); ++i) slots.push_back(objects_->calls()[i].slot);
    EXPECT_EQ(slots, c.skipSlots);
    if (!c.waits) {
      continue;
    }
    // Waiting: the node waits on, and ends the update after the target is
    // idle, without running the last step.
    TearDown();
    SetUp();
    const u32 waited = c.group ? Group(c.name) : Single(c.name);
    ASSERT_EQ(ActionRoot::StartKind(c.kind), 0u);
    // The limit is set by kind 9, which makes all sixteen starts, the last in frame 1217, before
    // it waits for its group.
    const u32 frame = RunUntilWaiting(16, 2000);
    ASSERT_NE(frame, 0u);
    // The skip happens in frame + 1 with the target busy, so it only moves the step to the last
    // one. In frame + 5 the target is idle and the wait adds one to the step, putting it past the
    // last. The update in frame + 6 then ends the node.
    objects_->ScriptBusy(waited, {{0, 0}, {frame + 1, 1}, {frame + 5, 0}});
    objects_->AdvanceFrame();
    const size_t mark = objects_->calls().size();
    EXPECT_EQ(ActionRoot::SkipToEnd(), 0u);
    EXPECT_TRUE(Running());
    EXPECT_EQ(Continue(16, 20), frame + 6);
    for (size_t i = mark; i < objects_->calls().size(); ++i) {
      EXPECT_EQ(objects_->calls()[i].slot, slot::kIsBusy) << "only the wait's queries";
    }
    (void)target;
  }
}

}  // namespace
