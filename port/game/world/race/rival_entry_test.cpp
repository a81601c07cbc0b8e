// The rival entry trigger: the rival taken from the pool into the first free
// slot, its tuning, motion switch and colour, its cue with the latch, and
// the first-entry marks in the option block.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>

#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/options/options_record.h"
#include "port/game/core/random/random.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/race/track_trigger.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::RecordedCall;
using orv::testing::RecordingClass;

// The x each trigger stands at. SetUp puts the player one unit short of it, at 199, and Fire moves
// the player onto it.
constexpr f32 kTriggerX = 200.0f;
constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
// The recorder names a call by its byte offset in the class table. The index times 4, the size of
// a guest word, gives that offset.
constexpr u32 kResetSlot = racer_class_slot::kReset * 4;
constexpr u32 kPlaceSlot = racer_class_slot::kPlace * 4;

// A scene whose pool is full and whose player holds slot 0, so slot 1 is the first free one unless
// a test fills it. The racers share one recording class, which lets a test check which virtual
// calls the trigger made, on which racer and in what order.
class RivalEntryTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    TickRate() = 60;
    // The value a rival gets when its trigger names a negative switch offset.
    TheRacerConstants().motionSwitchNone = -1.0f;
    racers_ = std::make_unique<RecordingClass>(image_);
    // Place stores what it was given, so the tests see it on the racer.
    racers_->OnCall(kPlaceSlot, [this](tol::PPCContext&) {
      // The call in progress is already the last one recorded. Its first argument is the address
      // of two floats in a guest stack frame that FireRivalEntry gives up after the call, so they
      // are read here and not after Fire.
      const RecordedCall& call = racers_->calls().back();
      Racer& r = Racer::At(call.object);
      r.base.x = Load<f32>(call.r[0]);
      r.base.y = Load<f32>(call.r[0] + 4);
      r.padIndex = call.r[1];
      r.laneIndex = call.r[2];
      r.tuning = call.r[3];
      r.colour = call.r[4];
    });
    scene_ = image_.Reserve(sizeof(Scene));
    // Ten rows of four kinds make the forty racers of the pool.
    for (u32 row = 0; row < kSceneSlotCount; ++row) {
      for (u32 kind = 0; kind < kSceneRacerKinds; ++kind) {
        const u32 racer = image_.Reserve(sizeof(Racer));
        Racer::At(racer).base.classTable = racers_->table();
        // Neither a player's number (1 to 4) nor a rival's 0, so a test can see that the trigger
        // wrote the field.
        Racer::At(racer).playerNumber = 9;
        S().variants[row][kind] = racer;
      }
    }
    // Row 0 of kind 0 is a player's racer, which the search for a rival passes over.
    player_ = S().variants[0][0];
    Racer::At(player_).playerNumber = 1;
    Racer::At(player_).base.x = kTriggerX - 1.0f;
    S().slots[0] = player_;
    camera_ = image_.Reserve(sizeof(SceneCamera));
    S().camera = camera_;

    language_ = std::make_unique<RecordingClass>(image_);
    language_->Answer(system_slot::kGetLanguageId, state_sound::kEnglish);
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    Translate<SystemServicesBase>(system)->classTable = language_->table();
    SystemServicesInstance() = system;
    GetStateHandles().stateHandle = kNoHandle;
    // By default no cue is played and no random number drawn; the cue test turns the clock on
    // itself.
    SetClockElapsed(false);
    RivalCueLatch() = 0;
  }
  void TearDown() override {
    // The services object lies in this fixture's image, so the global must not keep its address
    // after the test.
    SystemServicesInstance() = 0;
    GuestTest::TearDown();
  }

  Scene& S() { return Scene::At(scene_); }
  TrackTrigger& T(u32 trigger) { return TrackTrigger::At(trigger); }
  // The defaults give no motion switch, a start 5 units past the trigger and a y of 3. Kind and
  // row stay floats, as in the trigger's record, and are truncated only on firing.
  u32 Trigger(f32 kind, f32 row, f32 motion = -1.0f, f32 ahead = 5.0f, f32 lane_y = 3.0f) {
    const u32 trigger = AllocateMemory(sizeof(TrackTrigger));
    TrackTrigger::Construct(trigger, scene_, trigger_kind::kRivalEntry, 0);
    TrackTrigger& t = T(trigger);
    t.triggerX = kTriggerX;
    t.params[0] = kind;
    t.params[1] = row;
    t.params[2] = motion;
    t.params[3] = ahead;
    t.params[4] = lane_y;
    return trigger;
  }
  // The player crosses the trigger in one update.
  void Fire(u32 trigger) {
    // Both positions are written each time, so a later trigger also sees a step from 199 to 200
    // although the player already stands at 200.
    T(trigger).lastRacerX[0] = kTriggerX - 1.0f;
    Racer::At(player_).base.x = kTriggerX;
    TrackTrigger::Update(trigger);
  }
  static void SetClockElapsed(bool elapsed) {
    // The image's half constant is also the clock's early threshold: with
    // 0.5, six of ten ticks leave a remaining fraction below it.
    Store<f32>(state_sound::kEarlyThreshold, 0.5f);
    GameClock& clock = GetGameClock();
    // At 10 of 10 ticks FireRivalEntry goes on to the cue; at 6 of 10 it skips both the draw and
    // the cue.
    clock.duration = 10;
    clock.elapsed = elapsed ? 10 : 6;
  }
  // Reading the cue also clears it, so a case that plays nothing cannot pass on the cue of the
  // case before.
  static u32 TakeCue() {
    const u32 cue = GetStateHandles().stateHandle;
    GetStateHandles().stateHandle = kNoHandle;
    return cue;
  }
  // A seed whose first draw has the parity asked for.
  static u32 SeedWithFirstDraw(bool even) {
    // The loop has no upper limit and ends at the first seed that fits. It relies on RandomNext
    // giving the same numbers as std::mt19937 for the same seed.
    for (u32 seed = 1;; ++seed) {
      std::mt19937 reference(seed);
      if (((reference() & 1) == 0) == even) {
        return seed;
      }
    }
  }
  OptionBlock& Block() { return *Translate<OptionBlock>(kOptionBlockAddress); }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<RecordingClass> racers_;
  std::unique_ptr<RecordingClass> language_;
  u32 scene_ = 0;
  u32 camera_ = 0;
  u32 player_ = 0;
};

TEST_F(RivalEntryTest, TheRivalIsResetPlacedAndShownInTheFirstFreeSlot) {
  // Slots 0 and 1 are now taken, which makes 2 the first free slot. The racer put in is of kind 0,
  // so kind 2 still has its whole column of the pool idle.
  S().slots[1] = S().variants[1][0];
  const u32 trigger = Trigger(2.0f, 3.0f, 40.0f);
  Fire(trigger);
  const u32 rival = S().variants[0][2];
  EXPECT_EQ(u32{S().slots[2]}, rival) << "slot 2 was the first free one";
  EXPECT_EQ(T(trigger).fired, 1);
  // The whole list is compared, so a further virtual call or the reverse order fails too. The
  // order matters because the trigger writes the racer's fields after the reset.
  ASSERT_EQ(racers_->Slots(), (std::vector<u32>{kResetSlot, kPlaceSlot})) << "reset, then placed";
  EXPECT_EQ(racers_->calls()[0].object, rival);
  const Racer& r = Racer::At(rival);
  EXPECT_EQ(u32{r.playerNumber}, 0u) << "computer-driven";
  EXPECT_EQ(r.base.drawn, 1) << "active";
  EXPECT_EQ(r.inPlay, 1);
  EXPECT_EQ(r.racing, 0) << "only kind 0 takes part in the leader search";
  // 200 + 40 = 240. The start below is measured from the trigger as well: 200 + 5 = 205.
  EXPECT_EQ(f32{r.motionSwitchX}, kTriggerX + 40.0f);
  EXPECT_EQ(f32{r.base.x}, kTriggerX + 5.0f);
  EXPECT_EQ(f32{r.base.y}, 3.0f);
  EXPECT_EQ(u32{r.padIndex}, 2u) << "the slot as the pad";
  EXPECT_EQ(u32{r.laneIndex}, 2u) << "and as the lane";
  EXPECT_EQ(u32{r.tuning}, RacerTuningRecord(2, 3));
  EXPECT_EQ(u32{r.colour}, kRivalColour);
}

TEST_F(RivalEntryTest, TuningAndTheLeaderSearchFollowTheKindAndRow) {
  struct Case {
    f32 kind;
    f32 row;
    u32 variant_row;  // the pool row the rival comes from
    u8 racing;
  };
  const Case cases[] = {
      {0.0f, 1.0f, 2, 1},  // kind 0 leaves the players' rows 0 and 1 alone
      {0.9f, 3.7f, 2, 1},  // truncated toward zero
      {1.0f, 0.0f, 0, 0},
      {3.0f, 2.0f, 0, 0},
  };
  for (const Case& c : cases) {
    for (u32 i = 1; i < kSceneSlotCount; ++i) {
      // The rival of the case before goes back to being unassigned. Otherwise the second kind 0
      // case would get pool row 3 instead of 2.
      S().slots[i] = 0;
    }
    racers_->Clear();
    // The cast truncates as the trigger does: 0.9 gives kind 0 and 3.7 gives row 3.
    const u32 kind = static_cast<u32>(c.kind);
    const u32 row = static_cast<u32>(c.row);
    const u32 trigger = Trigger(c.kind, c.row);
    Fire(trigger);
    const u32 rival = S().variants[c.variant_row][kind];
    ASSERT_EQ(u32{S().slots[1]}, rival) << "kind " << c.kind;
    EXPECT_EQ(u32{Racer::At(rival).tuning}, RacerTuningRecord(kind, row)) << "kind " << c.kind << " row " << c.row;
    EXPECT_EQ(Racer::At(rival).racing, c.racing) << "kind " << c.kind;
    // The offset of -1 is not added to the trigger's x, which would give 199.
    EXPECT_EQ(f32{Racer::At(rival).motionSwitchX}, -1.0f) << "a switch position below zero is none";
  }
}

TEST_F(RivalEntryTest, AKindOrRowOutsideTheTablesSpendsTheTriggerWithALogLine) {
  // Pairs of kind and row. The row -1.5 truncates to -1 and is refused, whereas -0.5 would
  // truncate to 0 and pass.
  const f32 cases[][2] = {{4.0f, 0.0f}, {-1.0f, 0.0f}, {kNaN, 0.0f}, {1.0f, 4.0f}, {1.0f, -1.5f}, {1.0f, kNaN}};
  for (const auto& c : cases) {
    // A new capture for each case, so an earlier case's line cannot satisfy the check.
    orv::testing::ScopedLogCapture capture;
    const u32 trigger = Trigger(c[0], c[1]);
    Fire(trigger);
    EXPECT_EQ(T(trigger).fired, 1) << c[0] << ", " << c[1];
    EXPECT_EQ(u32{S().slots[1]}, 0u) << c[0] << ", " << c[1];
    EXPECT_TRUE(racers_->calls().empty()) << c[0] << ", " << c[1] << ": no racer was touched";
    EXPECT_TRUE(capture.Contains("rival entry")) << c[0] << ", " << c[1];
  }
}

TEST_F(RivalEntryTest, AFullSceneOrAnExhaustedKindSpendsTheTriggerWithoutEffect) {
  for (u32 i = 1; i < kSceneSlotCount; ++i) {
    // The slots are filled with kind 3 racers, so kind 1 has all its racers idle and only the lack
    // of a slot can stop the trigger.
    S().slots[i] = S().variants[i][3];
  }
  const u32 full = Trigger(1.0f, 0.0f);
  Fire(full);
  EXPECT_EQ(T(full).fired, 1);
  EXPECT_TRUE(racers_->calls().empty()) << "all ten slots taken";

  // Kind 0's rivals are its pool rows 2 to 9: all eight racing, one slot
  // still free.
  for (u32 row = 2; row < kSceneSlotCount; ++row) {
    // Rows 2 to 9 go into slots 1 to 8. Row 1 is in no slot, yet it is a player's racer and must
    // not be taken as a rival.
    S().slots[row - 1] = S().variants[row][0];
  }
  // Slot 9 still held a racer from the first half of the test.
  S().slots[9] = 0;
  const u32 exhausted = Trigger(0.0f, 0.0f);
  Fire(exhausted);
  EXPECT_EQ(T(exhausted).fired, 1);
  EXPECT_EQ(u32{S().slots[9]}, 0u) << "every kind-0 rival is already racing";
  EXPECT_TRUE(racers_->calls().empty()) << "no byte of a racer is written";
}

TEST_F(RivalEntryTest, TheCueFollowsTheKindTheDrawAndTheLatch) {
  struct Case {
    const char* what;
    f32 kind;
    bool even;
    u8 latch;
    u32 cue;
    u8 latch_after;
  };
  // The latch changes only in the third case. Kind 0 neither reads nor sets it, and an odd draw
  // leaves it clear for a later even one.
  const Case cases[] = {
      {"kind 0, even", 0.0f, true, 0, kRivalCueKind0Even, 0},
      {"kind 0, odd", 0.0f, false, 0, kRivalCueKind0Odd, 0},
      {"kind 2, even, latch clear: the one-time cue", 2.0f, true, 0, kRivalCueFirst, 1},
      {"kind 2, even, latch set", 2.0f, true, 1, kRivalCueCommon, 1},
      {"kind 1, odd", 1.0f, false, 0, kRivalCueCommon, 0},
  };
  for (const Case& c : cases) {
    for (u32 i = 1; i < kSceneSlotCount; ++i) {
      S().slots[i] = 0;
    }
    RivalCueLatch() = c.latch;
    SetClockElapsed(true);
    // Seeded just before firing, so the cue's draw is the first number of the sequence.
    RandomSeed(SeedWithFirstDraw(c.even));
    const u32 trigger = Trigger(c.kind, 0.0f);
    Fire(trigger);
    EXPECT_EQ(TakeCue(), c.cue) << c.what;
    EXPECT_EQ(RivalCueLatch(), c.latch_after) << c.what;
  }
  // Before the clock has elapsed nothing is drawn or played.
  for (u32 i = 1; i < kSceneSlotCount; ++i) {
    S().slots[i] = 0;
  }
  SetClockElapsed(false);
  RandomSeed(5489);
  Fire(Trigger(1.0f, 0.0f));
  EXPECT_EQ(TakeCue(), kNoHandle);
  std::mt19937 reference(5489);
  // A draw during the firing would have moved the generator on, and this would be the second
  // number.
  EXPECT_EQ(RandomNext(), reference()) << "no number was drawn";
}

TEST_F(RivalEntryTest, TheFirstEntryOfAKindIsMarkedOnlyInTheCamerasFollowMode) {
  // An even guard, so the first use of the option block shows as 7.
  Block().guard = 6;
  SceneCamera::At(camera_).mode = 0;
  const u32 first = Trigger(1.0f, 0.0f);
  Fire(first);
  const u32 rival = S().slots[1];
  EXPECT_EQ(u32{Block().guard}, 7u) << "the even first word is incremented";
  EXPECT_EQ(Options::IsMarkBitClear(kOptionsAddress, 1), 0u) << "kind 1 seen";
  EXPECT_EQ(Racer::At(rival).spawnMark, 1) << "the racer announces itself";

  // The first rival still holds slot 1, so this one comes from the next pool row and enters slot
  // 2. Only the tuning row differs in the trigger.
  const u32 second = Trigger(1.0f, 1.0f);
  Fire(second);
  const u32 again = S().slots[2];
  ASSERT_NE(again, 0u);
  EXPECT_EQ(u32{Block().guard}, 7u) << "an odd first word stays";
  EXPECT_EQ(Racer::At(again).spawnMark, 0) << "the kind was seen already";

  struct Case {
    const char* what;
    u32 mode;
    bool camera;
  };
  const Case cases[] = {{"camera in a transition", 2, true}, {"no camera", 0, false}};
  for (const Case& c : cases) {
    // Even again: touching the block would turn it into 5.
    Block().guard = 4;
    // Kind 1's mark from above is dropped, so the whole word can be compared with 0.
    Block().options.markBits = 0;
    SceneCamera::At(camera_).mode = c.mode;
    // Without a camera the mode is still 0, the follow mode, so only the missing camera can keep
    // the block untouched.
    S().camera = c.camera ? camera_ : 0u;
    for (u32 i = 1; i < kSceneSlotCount; ++i) {
      S().slots[i] = 0;
    }
    const u32 trigger = Trigger(3.0f, 0.0f);
    Fire(trigger);
    const u32 entered = S().slots[1];
    // The rival enters all the same; only the marking depends on the camera.
    ASSERT_NE(entered, 0u) << c.what;
    EXPECT_EQ(u32{Block().guard}, 4u) << c.what;
    EXPECT_EQ(u32{Block().options.markBits}, 0u) << c.what;
    EXPECT_EQ(Racer::At(entered).spawnMark, 0) << c.what;
  }
}

}  // namespace
