// Track triggers: construction, the firing test against the previous
// update's snapshot, the three camera ramps, the roll ramp's cue and the
// two-player rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/random/random.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/race/track_trigger.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene/scene_object.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::RecordingClass;

// The mark sits at 100, so the player racer that starts at x 0 is below it until a test moves it.
constexpr f32 kTriggerX = 100.0f;
constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();

// Fixture with one camera and one human racer in slot 0 of a reserved scene. Tests place the
// racers, then call a trigger's update directly, so one call stands for one frame and the scene's
// own update stays out of it except in the last test.
class TrackTriggerTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Ramp lengths are counted in frames from this rate, so the step counts expected below hold
    // only at 60: half a second is 30 steps.
    TickRate() = 60;
    scene_ = image_.Reserve(sizeof(Scene));
    camera_ = image_.Reserve(sizeof(SceneCamera));
    S().camera = camera_;
    // The camera values start away from zero, so a captured start value can be told from a cleared
    // one and an untouched camera from a zeroed one.
    Cam().distance = 10.0f;
    Cam().eyeOffsetX = 2.0f;
    Cam().up[0] = 1.0f;
    player_ = RacerAt(0, 1, 0.0f);
    // The system speaks English, so the state cues are heard.
    language_ = std::make_unique<RecordingClass>(image_);
    language_->Answer(system_slot::kGetLanguageId, state_sound::kEnglish);
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    Translate<SystemServicesBase>(system)->classTable = language_->table();
    SystemServicesInstance() = system;
    // Emptied here so that TakeCue reports only a cue raised during the test.
    GetStateHandles().stateHandle = kNoHandle;
  }
  void TearDown() override {
    // The system object's class table belongs to this fixture's recorder, so the global pointer to
    // it is dropped before the fixture goes away.
    SystemServicesInstance() = 0;
    GuestTest::TearDown();
  }

  Scene& S() { return Scene::At(scene_); }
  SceneCamera& Cam() { return SceneCamera::At(camera_); }
  TrackTrigger& T(u32 trigger) { return TrackTrigger::At(trigger); }
  // Puts a racer in the slot, replacing whatever the slot held, and returns its guest address.
  // Player number 0 makes a computer racer; 1 to 4 make a human one, which is what a trigger looks
  // for.
  u32 RacerAt(u32 slot, u32 player, f32 x) {
    const u32 racer = image_.Reserve(sizeof(Racer));
    Racer::At(racer).playerNumber = player;
    Racer::At(racer).base.x = x;
    S().slots[slot] = racer;
    return racer;
  }
  // A trigger of the kind at kTriggerX with the target and duration, as the
  // loader leaves it.
  u32 Trigger(u32 kind, f32 target = 0.0f, f32 duration = 0.0f) {
    const u32 trigger = AllocateMemory(sizeof(TrackTrigger));
    TrackTrigger::Construct(trigger, scene_, kind, 0);
    TrackTrigger& t = T(trigger);
    t.base.kind = kind;
    t.triggerX = kTriggerX;
    t.base.x = kTriggerX;
    t.params[0] = target;
    t.duration = duration;
    return trigger;
  }
  void MovePlayer(f32 x) { Racer::At(player_).base.x = x; }
  // The player crosses the trigger: one update below it, one at it.
  void Cross(u32 trigger) {
    // Firing compares the snapshot of the last update with the position now, so a crossing takes
    // two updates: the first stores 99, and the second sees 99 below the mark and 100 no longer
    // below it. The ramp step runs ahead of the firing test in an update, so a ramp that fires
    // here takes its first step only in the next update.
    MovePlayer(kTriggerX - 1.0f);
    TrackTrigger::Update(trigger);
    MovePlayer(kTriggerX);
    TrackTrigger::Update(trigger);
  }
  // Reads the cue and empties the handle, so a later call in the same test can't see an old cue
  // again.
  static u32 TakeCue() {
    const u32 cue = GetStateHandles().stateHandle;
    GetStateHandles().stateHandle = kNoHandle;
    return cue;
  }
  // Both settings use a clock of 10 ticks. Elapsed is 10 of 10; otherwise 6 of 10 have passed,
  // which leaves 0.4 of the time, under the threshold of 0.5 but not finished.
  static void SetClockElapsed(bool elapsed) {
    // The image's half constant is also the clock's early threshold: with
    // 0.5, six of ten ticks leave a remaining fraction below it.
    Store<f32>(state_sound::kEarlyThreshold, 0.5f);
    GameClock& clock = GetGameClock();
    clock.duration = 10;
    clock.elapsed = elapsed ? 10 : 6;
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<RecordingClass> language_;
  u32 scene_ = 0;
  u32 camera_ = 0;
  u32 player_ = 0;
};

TEST_F(TrackTriggerTest, ConstructionSetsTheClassAndClearsTheRunAndTheEnabledByte) {
  const u32 block = AllocateMemory(sizeof(TrackTrigger));
  // The block is filled with a non-zero pattern first, because in zeroed memory a field the
  // constructor forgets to clear would still pass.
  std::fill_n(Translate<u8>(block), sizeof(TrackTrigger), 0xA5);
  EXPECT_EQ(TrackTrigger::Construct(block, scene_, trigger_kind::kOffsetRamp, 0x1234), block);
  const TrackTrigger& t = T(block);
  EXPECT_EQ(u32{t.base.classTable}, kTrackTriggerClassTableAddress);
  EXPECT_EQ(u32{t.base.kind}, trigger_kind::kOffsetRamp);
  EXPECT_EQ(u32{t.recordWord}, 0x1234u);
  EXPECT_EQ(t.base.extentFlag, 0) << "the enabled byte";
  EXPECT_EQ(t.base.drawn, 1) << "the active byte: the scene updates it";
  // An OR of the fields is zero only if each one of them is zero.
  EXPECT_EQ(t.runState | t.fired, 0);
  EXPECT_EQ(u32{t.stepCount} | u32{t.totalSteps} | u32{t.spare[0]} | u32{t.spare[1]}, 0u);
  for (u32 i = 0; i < kTrackTriggerValues; ++i) {
    EXPECT_EQ(f32{t.startValues[i]}, 0.0f);
    EXPECT_EQ(f32{t.params[i]}, 0.0f);
  }
  for (const be<f32>& x : t.lastRacerX) {
    // The bits are compared because a float comparison would also accept negative zero.
    EXPECT_EQ(Load<u32>(tol::memory::HostToGuest(&x)), 0u) << "all bits zero";
  }
  // Goes through the guest class table, so it checks that the stored table leads to a working kind
  // method and not just that its address is right.
  EXPECT_EQ(u32{GuestVirtualCall<u32>(block, scene_slot::kGetKind)}, trigger_kind::kOffsetRamp);

  // Destruct only swaps the class table and releases nothing, so the reference stays readable for
  // the next check and the block has to be freed separately.
  TrackTrigger::Destruct(block);
  EXPECT_EQ(u32{t.base.classTable}, SceneObjectClassTable()) << "the scene object's class table is back";
  FreeMemory(block);
}

TEST_F(TrackTriggerTest, ItFiresOnlyWhenThePlayersRacerCrossesFromBelowSinceTheLastUpdate) {
  struct Case {
    const char* what;
    f32 last;
    f32 now;
    bool fires;
  };
  // A trigger fires when the last position is below 100 and the present one is not below 100. From
  // 99 to 100 passes both halves; from 100 to 120 fails the first, since 100 is not below 100. NaN
  // compares false with everything, so it counts as not below and fires.
  const Case cases[] = {
      {"from below to the mark", 99.0f, 100.0f, true},
      {"from below past the mark", 50.0f, 150.0f, true},
      {"still below", 50.0f, 99.9f, false},
      {"already at the mark last time", 100.0f, 120.0f, false},
      {"already past it at the start: the snapshot is zero", 0.0f, 300.0f, true},
      {"a NaN position is not below the mark", 50.0f, kNaN, true},
  };
  for (const Case& c : cases) {
    const u32 trigger = Trigger(trigger_kind::kOffsetRamp, 8.0f, 1.0f);
    // The snapshot is written directly, which lets one update test each pair of positions.
    T(trigger).lastRacerX[0] = c.last;
    MovePlayer(c.now);
    TrackTrigger::Update(trigger);
    EXPECT_EQ(T(trigger).fired, c.fires ? 1 : 0) << c.what;
    EXPECT_EQ(T(trigger).runState, c.fires ? 1 : 0) << c.what;
    // NaN never equals itself, so a stored NaN needs its own check beside the plain comparison.
    const f32 stored = T(trigger).lastRacerX[0];
    EXPECT_TRUE(stored == c.now || (std::isnan(stored) && std::isnan(c.now))) << c.what << ": the snapshot is kept";
  }
}

TEST_F(TrackTriggerTest, TheFirstHumanPlayersSlotIsWatched) {
  // Removing the fixture's player makes the search pass an empty slot and a computer racer before
  // it reaches slot 4.
  S().slots[0] = 0;
  const u32 rival = RacerAt(1, 0, 0.0f);
  const u32 player = RacerAt(4, 2, 0.0f);
  const u32 trigger = Trigger(trigger_kind::kOffsetRamp, 8.0f, 1.0f);
  EXPECT_EQ(TrackTrigger::FindFirstPlayerSlot(trigger), 4);
  Racer::At(rival).base.x = 500.0f;
  TrackTrigger::Update(trigger);
  EXPECT_EQ(T(trigger).fired, 0) << "a computer racer does not fire it";
  EXPECT_EQ(f32{T(trigger).lastRacerX[1]}, 500.0f);
  EXPECT_EQ(f32{T(trigger).lastRacerX[0]}, 0.0f) << "an empty slot reads zero";
  // The update above stored 0 for slot 4, so moving to 120 is a crossing from below.
  Racer::At(player).base.x = 120.0f;
  TrackTrigger::Update(trigger);
  EXPECT_EQ(T(trigger).fired, 1);

  // Nobody to watch: nothing fires, the snapshot is still kept.
  S().slots[4] = 0;
  // A new trigger is needed, because the first one has fired and could not fire again with or
  // without a player.
  const u32 unwatched = Trigger(trigger_kind::kOffsetRamp, 8.0f, 1.0f);
  EXPECT_EQ(TrackTrigger::FindFirstPlayerSlot(unwatched), -1);
  TrackTrigger::Update(unwatched);
  EXPECT_EQ(T(unwatched).fired, 0);
  EXPECT_EQ(f32{T(unwatched).lastRacerX[1]}, 500.0f);
}

TEST_F(TrackTriggerTest, ATriggerFiresOnceUntilTheSceneClearsTheChainFlags) {
  const u32 trigger = Trigger(trigger_kind::kOffsetRamp, 8.0f, 0.0f);
  // The flag reset works on the scene's object chain, so the trigger has to be linked in; as the
  // only object it is both head and tail.
  S().objectChain.head = trigger;
  S().objectChain.tail = trigger;
  Cross(trigger);
  ASSERT_EQ(T(trigger).fired, 1);
  TrackTrigger::Update(trigger);  // the 0-step ramp ends at once
  ASSERT_EQ(T(trigger).runState, 0);
  Cam().eyeOffsetX = 2.0f;
  Cross(trigger);
  EXPECT_EQ(T(trigger).runState, 0) << "spent";
  Scene::ClearChainFlags(scene_);
  EXPECT_EQ(T(trigger).fired, 0);
  // The snapshot still stands at the mark, so clearing the flag is not enough to fire again: the
  // racer must first be seen below it, which the first half of the crossing does.
  Cross(trigger);
  EXPECT_EQ(T(trigger).fired, 1) << "re-armed";
  EXPECT_EQ(T(trigger).runState, 1);
}

TEST_F(TrackTriggerTest, TheRampsStepTheirCameraValueFromTheValueAtFiring) {
  // 4 frames at 60 per second.
  const f32 duration = 4.0f / 60.0f;
  struct Case {
    const char* what;
    u32 kind;
    f32 start;
    std::vector<f32> values;  // the camera value after each update from the firing on
    std::vector<u8> running;
  };
  // The target lies 8 above the start and there are 4 steps, so each step is worth 2. The eye
  // offset reads 2 at the firing, 2 again at progress 0, then 4 and 6, and its last step writes
  // the target 10 rather than 8.
  const Case cases[] = {
      // Written while steps remain: the last write comes before the final
      // step, the target is never reached and the ramp stays running.
      {"distance", trigger_kind::kDistanceRamp, 10.0f, {10.0f, 10.0f, 12.0f, 14.0f, 14.0f, 14.0f}, {1, 1, 1, 1, 1, 1}},
      {"eye offset", trigger_kind::kOffsetRamp, 2.0f, {2.0f, 2.0f, 4.0f, 6.0f, 10.0f, 10.0f}, {1, 1, 1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    Cam().distance = c.kind == trigger_kind::kDistanceRamp ? c.start : 0.0f;
    Cam().eyeOffsetX = c.kind == trigger_kind::kOffsetRamp ? c.start : 0.0f;
    const u32 trigger = Trigger(c.kind, c.start + 8.0f, duration);
    Cross(trigger);
    ASSERT_EQ(u32{T(trigger).totalSteps}, 4u) << c.what;
    EXPECT_EQ(u32{T(trigger).totalStepsCopy}, 4u) << c.what;
    EXPECT_EQ(f32{T(trigger).startValues[0]}, c.start) << c.what;
    // Frame 0 checks the state the crossing left, before any further update; each later frame runs
    // one update first.
    for (size_t frame = 0; frame < c.values.size(); ++frame) {
      if (frame > 0) {
        TrackTrigger::Update(trigger);
      }
      const f32 value = c.kind == trigger_kind::kDistanceRamp ? f32{Cam().distance} : f32{Cam().eyeOffsetX};
      EXPECT_FLOAT_EQ(value, c.values[frame]) << c.what << ", update " << frame;
      EXPECT_EQ(T(trigger).runState, c.running[frame]) << c.what << ", update " << frame;
    }
  }
}

TEST_F(TrackTriggerTest, TheRollRampTurnsTheUpVectorAboutTheTrackNormalAndStops) {
  SetClockElapsed(false);
  Cam().up[0] = 1.0f;
  Cam().up[1] = 0.0f;
  Cam().up[2] = 0.0f;
  // A quarter turn over two frames, the shortest ramp with both a step at progress 0 and a
  // separate last step. It takes the up vector from (1, 0) to (0, 1).
  const u32 trigger = Trigger(trigger_kind::kRollRamp, 1.5707963267948966f, 2.0f / 60.0f);
  Cross(trigger);
  ASSERT_EQ(T(trigger).runState, 1);
  EXPECT_EQ(f32{T(trigger).startValues[0]}, 1.0f);
  TrackTrigger::Update(trigger);  // progress 0
  EXPECT_FLOAT_EQ(f32{Cam().up[0]}, 1.0f);
  EXPECT_NEAR(f32{Cam().up[1]}, 0.0f, 1e-6f);
  TrackTrigger::Update(trigger);  // the last step: the whole angle
  // The sine and cosine of a rounded quarter turn are not exact, hence the tolerance.
  EXPECT_NEAR(f32{Cam().up[0]}, 0.0f, 1e-6f);
  EXPECT_NEAR(f32{Cam().up[1]}, 1.0f, 1e-6f);
  EXPECT_EQ(f32{Cam().up[3]}, 0.0f);
  EXPECT_EQ(T(trigger).runState, 0);
  EXPECT_EQ(TakeCue(), kNoHandle) << "the clock had not elapsed";
}

TEST_F(TrackTriggerTest, TheRollRampsCueComesFromTheSeededGenerator) {
  for (const u32 seed : {5489u, 1u, 2u, 77u, 20261220u}) {
    const u32 trigger = Trigger(trigger_kind::kRollRamp, 1.0f, 1.0f);
    Cross(trigger);
    SetClockElapsed(true);
    // Seeding comes after the crossing, so that only the one update below draws from the seed.
    RandomSeed(seed);
    std::mt19937 reference(seed);
    TrackTrigger::Update(trigger);
    // The first draw decides whether there is a cue, and only an even one leads to a second draw,
    // which picks it modulo 3. With seed 5489 the draws are 3499211612, which is even, and
    // 581869302, which divides by 3, so the first cue is expected.
    const u32 first = reference();
    const u32 expected = (first & 1) == 0 ? kRollRampCues[reference() % 3] : kNoHandle;
    EXPECT_EQ(TakeCue(), expected) << "seed " << seed;
    // Comparing the next number of both generators shows that they have used equally many: two
    // after an even first draw, one after an odd one.
    EXPECT_EQ(RandomNext(), reference()) << "seed " << seed << ": no other number was drawn";
  }
}

TEST_F(TrackTriggerTest, RampsOfNoStepsWriteTheTargetAtOnceExceptTheDistance) {
  struct Case {
    const char* what;
    u32 kind;
    f32 duration;
  };
  const Case cases[] = {
      {"offset, duration 0", trigger_kind::kOffsetRamp, 0.0f},
      {"offset, below one frame", trigger_kind::kOffsetRamp, 0.01f},
      {"offset, negative", trigger_kind::kOffsetRamp, -3.0f},
      {"offset, NaN", trigger_kind::kOffsetRamp, kNaN},
      {"distance, duration 0", trigger_kind::kDistanceRamp, 0.0f},
  };
  for (const Case& c : cases) {
    // Both values are put back for each case, since an offset case before it leaves the eye offset
    // at 50.
    Cam().distance = 10.0f;
    Cam().eyeOffsetX = 2.0f;
    const u32 trigger = Trigger(c.kind, 50.0f, c.duration);
    Cross(trigger);
    EXPECT_EQ(u32{T(trigger).totalSteps}, 0u) << c.what;
    TrackTrigger::Update(trigger);
    // With no steps the offset ramp's first update is already its last, so it writes the target
    // and stops. The distance ramp writes only while steps remain, so it writes nothing and keeps
    // running.
    if (c.kind == trigger_kind::kOffsetRamp) {
      EXPECT_EQ(f32{Cam().eyeOffsetX}, 50.0f) << c.what;
      EXPECT_EQ(T(trigger).runState, 0) << c.what;
    } else {
      EXPECT_EQ(f32{Cam().distance}, 10.0f) << c.what << ": writes nothing";
      EXPECT_EQ(T(trigger).runState, 1) << c.what;
    }
  }
}

TEST_F(TrackTriggerTest, TheRampLengthIsTheFrameRateTimesTheDuration) {
  struct Case {
    f32 duration;
    u32 steps;
  };
  // The product is truncated and limited to the largest signed 32-bit value: 0.5 times 60 gives
  // 30, while 1e12 times 60 is far out of range and gives 0x7FFFFFFF.
  const Case cases[] = {
      {0.5f, 30}, {1.0f / 60.0f, 1}, {0.0f, 0}, {-1.0f, 0}, {kNaN, 0}, {1e12f, 0x7FFFFFFFu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrackTriggerRampSteps(c.duration), c.steps) << "duration " << c.duration;
  }
}

TEST_F(TrackTriggerTest, InTwoPlayerRacesOnlyTheRollRampFiresAndRefreshesItsSnapshot) {
  S().twoPlayer = 1;
  struct Case {
    u32 kind;
    bool fires;
  };
  const Case cases[] = {
      {trigger_kind::kDistanceRamp, false}, {trigger_kind::kRollRamp, true}, {trigger_kind::kOffsetRamp, false},
      {trigger_kind::kRivalEntry, false},   {trigger_kind::kInert, false},
  };
  for (const Case& c : cases) {
    const u32 trigger = Trigger(c.kind, 1.0f, 1.0f);
    // The new trigger's snapshot is zero, so a single update at 105 already counts as a crossing.
    MovePlayer(kTriggerX + 5.0f);
    TrackTrigger::Update(trigger);
    EXPECT_EQ(T(trigger).fired, c.fires ? 1 : 0) << "kind " << c.kind;
    // In a two-player race the distance, offset and rival kinds leave the snapshot at its
    // constructed zero; the roll ramp and kind 10 still store the racer's 105.
    const bool refreshes = c.kind == trigger_kind::kRollRamp || c.kind == trigger_kind::kInert;
    EXPECT_EQ(f32{T(trigger).lastRacerX[0]}, refreshes ? kTriggerX + 5.0f : 0.0f) << "kind " << c.kind;
  }
}

TEST_F(TrackTriggerTest, KindTenAndOtherCodesOnlyKeepTheSnapshot) {
  for (const u32 kind : {trigger_kind::kInert, 12u, 13u, 3u}) {
    const u32 trigger = Trigger(kind, 1.0f, 1.0f);
    // The crossing ends exactly on the mark, so the stored position shows that the update ran to
    // its snapshot although nothing fired.
    Cross(trigger);
    EXPECT_EQ(T(trigger).fired, 0) << "kind " << kind;
    EXPECT_EQ(f32{T(trigger).lastRacerX[0]}, kTriggerX) << "kind " << kind;
  }
}

TEST_F(TrackTriggerTest, WithoutACameraTheRampsMoveNothing) {
  // Only the scene's pointer is cleared. The camera record itself remains, so the checks at the
  // end can read it and see that it was not written.
  S().camera = 0;
  // A duration of 0 makes both ramps end in the update after the firing, which shows that a ramp
  // finishes its run even with no camera to move.
  const u32 offset = Trigger(trigger_kind::kOffsetRamp, 50.0f, 0.0f);
  const u32 roll = Trigger(trigger_kind::kRollRamp, 1.0f, 0.0f);
  Cross(offset);
  Cross(roll);
  TrackTrigger::Update(offset);
  TrackTrigger::Update(roll);
  EXPECT_EQ(T(offset).fired, 1);
  EXPECT_EQ(T(offset).runState, 0);
  EXPECT_EQ(T(roll).runState, 0);
  EXPECT_EQ(f32{Cam().eyeOffsetX}, 2.0f);
  EXPECT_EQ(f32{Cam().up[0]}, 1.0f);
}

TEST_F(TrackTriggerTest, TheSceneUpdateRunsTriggersNearTheCameraThroughTheirClass) {
  const u32 trigger = Trigger(trigger_kind::kOffsetRamp, 50.0f, 1.0f);
  S().objectChain.head = trigger;
  S().objectChain.tail = trigger;
  // The scene's update finds objects through its sections, so the one section's span has to begin
  // and end at this trigger.
  S().sectionCount = 1;
  S().objectSpans[0].first = trigger;
  S().objectSpans[0].last = trigger;
  RecordingClass racers(image_);
  // The racer gets a recording class table, so that calls the scene makes through the racer's
  // class have a table to go through.
  Racer::At(player_).base.classTable = racers.table();
  Racer::At(player_).inPlay = 1;
  // The scene is updated once only; with a snapshot of zero, 101 is a crossing in that same
  // update.
  MovePlayer(kTriggerX + 1.0f);
  Scene::Update(scene_);
  EXPECT_EQ(T(trigger).fired, 1) << "the cleared enabled byte does not hold the trigger back";
  EXPECT_EQ(f32{T(trigger).lastRacerX[0]}, kTriggerX + 1.0f);
}

}  // namespace
