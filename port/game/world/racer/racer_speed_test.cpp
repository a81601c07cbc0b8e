// The speed step: each pose's target, the motion switch, the backdrop's
// rate, the catch-up bonus, the dash's timer and the hold button.

#include <gtest/gtest.h>

#include <cmath>

#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/blend/animation_playback.h"
#include "port/game/world/racer/racer_rails_test_support.h"

namespace {

using Slot = SoundSlotState;

constexpr f32 kBaseSpeed = 10.0f;
constexpr f32 kAcceleration = 0.3f;
constexpr f32 kDeceleration = 0.2f;
constexpr f32 kCatchUpGain = 6.0f;
constexpr f32 kCatchUpDistance = 30.0f;
constexpr f32 kSlipstreamBonus = 2.0f;
constexpr f32 kDashBonus = 5.0f;
constexpr f32 kPose3Acceleration = 0.7f;
constexpr f32 kBackdropFactor = 2.0f;

// The offsets repeat those racer_speed.cpp reads the tuning record by, so the two must change
// together. The minimum speed at 0x18 and the rail speeds at 0x1C and 0x20 are not written here; a
// fixture has to supply them.
void SetTuning(u32 tuning) {
  Store<f32>(tuning + 0x00, kBaseSpeed);
  Store<f32>(tuning + 0x10, kAcceleration);
  Store<f32>(tuning + 0x14, kDeceleration);
  Store<f32>(tuning + 0x2C, kCatchUpGain);
  Store<f32>(tuning + 0x30, kCatchUpDistance);
  Store<f32>(tuning + 0x38, kSlipstreamBonus);
  Store<f32>(tuning + 0x3C, kDashBonus);
}

class RacerSpeedTest : public racer_test::RailFixture {
 protected:
  // The base set-up has to run first, because SetTuning writes through the tuning_ address that
  // comes from the base fixture.
  void SetUp() override {
    RailFixture::SetUp();
    SetTuning(tuning_);
    TheRacerRailConstants().backdropRateFactor = kBackdropFactor;
  }
  // A racer of the player at x, off any rail, in the pose at the speed.
  u32 Driver(u32 player, u32 pose, f32 speed, f32 x = 10.0f) {
    const u32 racer = Rider(player, x, 0.5f, 1.0f, 0.0f);
    Racer& r = Racer::At(racer);
    r.pose = pose;
    r.speed = speed;
    // The dash takes its acceleration from the racer itself and not from the tuning record, so
    // SetTuning cannot supply it.
    r.pose3Acceleration = kPose3Acceleration;
    return racer;
  }
  // The racer riding a long straight rail along x at y = 0.
  void PutOnRail(u32 racer) {
    const u32 rail = Line(1, {0, 0, 1000, 0, 0, 0});
    Racer& r = Racer::At(racer);
    r.base.y = 0.0f;  // a whole-numbered y keeps the rail without the outline test
    // A nonzero word00 is what keeps the rail pose: StepPose switches to the normal pose in the
    // first frame that finds it zero.
    r.railContact.word00 = rail;
    r.railContact.byte24 = 1;
    r.railContact.direction = 0;
    r.railContact.startIndex = 0;
    r.railContact.endIndex = 1;
  }
  // UpdateSpeed loads the first float at the address passed here and multiplies the frame step by
  // it. The product scales the free move and the dash timer, while accelerations are applied once
  // per call whatever its size.
  void Frames(u32 racer, u32 n) {
    for (u32 i = 0; i < n; ++i) {
      Racer::UpdateSpeed(racer, scene_ + offsetof(Scene, altModeParams));
    }
  }
  // An auxiliary model of the scene whose player has one layer at `rate`.
  be<f32>& BackdropRate(f32 rate) {
    const u32 group = AllocateMemory(sizeof(InstanceGroup));
    InstanceGroup::Construct(group);
    const u32 layer = image_.Reserve(sizeof(AnimationPlayback));
    Translate<AnimationPlayback>(layer)->speed = rate;
    InstanceGroup::At(group).activeLayers = layer;
    const u32 model = image_.Reserve(sizeof(ModelObject));
    ModelObject::At(model).component = group;
    // The new model replaces the head of the scene's list, so a later call leaves the scene
    // driving the newest layer and not an earlier one.
    S().auxModelList.models = model;
    // The reference points at the layer's own storage, so a test can read through it the rate that
    // a later frame wrote.
    return Translate<AnimationPlayback>(layer)->speed;
  }
};

// Speeds are not clamped at the target, so they hover around it instead of landing on it. From 0
// in steps of 0.3 the normal pose reaches about 9.9, overshoots to 10.2 and then drops by 0.2.
// That is why the checks allow a band of one step.
TEST_F(RacerSpeedTest, EachPoseSettlesWithinOneStepOfItsTarget) {
  struct Case {
    const char* name;
    u32 player;
    u32 pose;
    f32 from;
    f32 catchUp;
    bool onRail;
    f32 target;
    f32 step;  // the largest change of one frame
  };
  const Case cases[] = {
      {"normal, accelerating", 1, 2, 0.0f, 0.0f, false, kBaseSpeed, kAcceleration},
      {"normal, slowing down", 1, 2, 20.0f, 0.0f, false, kBaseSpeed, kDeceleration},
      {"normal with a catch-up bonus", 0, 2, 0.0f, 1.5f, false, kBaseSpeed + 1.5f, kAcceleration},
      {"blocked computer racer", 0, 1, 10.0f, 0.0f, false, racer_test::kMinimumSpeed, kDeceleration},
      {"dash", 1, 3, 2.0f, 0.0f, false, kBaseSpeed + kDashBonus, kPose3Acceleration},
      {"capped rail, human", 1, 0, 10.0f, 0.0f, true, racer_test::kHumanRailSpeed, kDeceleration},
      {"capped rail, computer", 0, 0, 10.0f, 0.0f, true, racer_test::kComputerRailSpeed, kDeceleration},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 racer = Driver(c.player, c.pose, c.from);
    // The bonus is added straight to the normal target, here 10 + 1.5 = 11.5. UpdateSpeed
    // overwrites it only for a computer racer off the rail with a racer further along in scene
    // slot 0.
    Racer::At(racer).catchUpBonus = c.catchUp;
    // Only the dash counts this down. It must outlast all 121 frames, or the racer would fall back
    // to the normal pose and settle at 10 instead of 15.
    Racer::At(racer).pose3Timer = 1000.0f;
    if (c.onRail) {
      PutOnRail(racer);
    }
    // The longest way to go among the normal and dash cases is from 20 down to 10 at 0.2 a frame,
    // about 50 frames, so 120 leave plenty of room.
    Frames(racer, 120);
    EXPECT_EQ(u32{Racer::At(racer).pose}, c.pose);
    EXPECT_LE(std::abs(f32{Racer::At(racer).speed} - c.target), c.step + 1e-5f);
    // Another frame keeps it there.
    Frames(racer, 1);
    EXPECT_LE(std::abs(f32{Racer::At(racer).speed} - c.target), c.step + 1e-5f);
  }
}

// The rail pose only ever subtracts from the speed, and only above the cap, so a speed of 1 stays
// as it is while FollowRail moves the racer.
TEST_F(RacerSpeedTest, ARailNeverSpeedsARacerUpAndLetsItGoWhenTheRailDoes) {
  const u32 racer = Driver(1, 0, 1.0f);
  PutOnRail(racer);
  Frames(racer, 10);
  EXPECT_FLOAT_EQ(Racer::At(racer).speed, 1.0f);
  EXPECT_GT(f32{Racer::At(racer).base.x}, 10.0f) << "it rides the rail";
  // An empty contact has word00 at zero, which the rail pose checks at the end of its step, so a
  // single frame is enough to change the pose.
  Racer::At(racer).railContact = RailContact{};
  Frames(racer, 1);
  EXPECT_EQ(u32{Racer::At(racer).pose}, 2u);
}

// The test is a strict less-than and comes before everything else in UpdateSpeed. At 50 the frame
// runs on as usual; at 50.5 it sets the run state and returns before the move and the speed step.
TEST_F(RacerSpeedTest, TheMotionSwitchCatchesComputerRacersStrictlyPastIt) {
  struct Case {
    const char* name;
    u32 player;
    f32 x;
    bool caught;
  };
  const Case cases[] = {
      {"computer exactly at it", 0, 50.0f, false},
      {"computer past it", 0, 50.5f, true},
      {"human past it", 1, 60.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 racer = Driver(c.player, 2, 5.0f, c.x);
    Racer::At(racer).motionSwitchX = 50.0f;
    Frames(racer, 1);
    EXPECT_EQ(u32{Racer::At(racer).runState}, c.caught ? 2u : 0u);
    if (c.caught) {
      EXPECT_FLOAT_EQ(Racer::At(racer).base.x, c.x) << "caught without moving";
      EXPECT_FLOAT_EQ(Racer::At(racer).speed, 5.0f);
    } else {
      EXPECT_GT(f32{Racer::At(racer).base.x}, c.x);
    }
  }
  // The none value switches the test off.
  const u32 racer = Driver(0, 2, 5.0f, 80.0f);
  Racer::At(racer).motionSwitchX = TheRacerConstants().motionSwitchNone;
  Frames(racer, 1);
  EXPECT_EQ(u32{Racer::At(racer).runState}, 0u);
}

// For player one the rate is speed over base speed times the factor, here 5 / 10 * 2 = 1. It uses
// the speed from before this frame's step, because StepPose runs last. An expected 7 means the
// rate was left untouched.
TEST_F(RacerSpeedTest, PlayerOneDrivesTheBackdropRateOnceStarted) {
  struct Case {
    const char* name;
    u32 player;
    f32 x;
    u8 twoPlayer;
    f32 rate;
  };
  const Case cases[] = {
      {"player one on the track", 1, 10.0f, 0, (5.0f / kBaseSpeed) * kBackdropFactor},
      {"player one at the start", 1, 0.0f, 0, 7.0f},
      {"player two", 2, 10.0f, 0, 7.0f},
      {"a computer racer", 0, 10.0f, 0, 7.0f},
      {"two-player race, any racer", 0, -5.0f, 1, kBackdropFactor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh layer at 7, so a case that should write nothing cannot pass or fail
    // on the rate left by the one before.
    be<f32>& rate = BackdropRate(7.0f);
    S().twoPlayer = c.twoPlayer;
    const u32 racer = Driver(c.player, 2, 5.0f, c.x);
    Frames(racer, 1);
    EXPECT_FLOAT_EQ(rate, c.rate);
  }
}

TEST_F(RacerSpeedTest, TheCatchUpBonusGrowsBehindPlayerOneAndStaysWhileAhead) {
  const u32 leader = Driver(1, 2, 0.0f, 40.0f);
  // The catch-up distance is measured to whichever racer is in slot 0; its player number is not
  // looked at.
  S().slots[0] = leader;
  const u32 racer = Driver(0, 2, 0.0f, 10.0f);
  Frames(racer, 1);
  // The free step moves the racer at the minimum speed first.
  const f32 x = Racer::At(racer).base.x;
  EXPECT_FLOAT_EQ(x, 10.0f + racer_test::kMinimumSpeed);
  // The bonus is worked out after the move, so the distance starts from the new x. A full 30
  // behind would give 6, and the gap here is slightly smaller.
  const f32 bonus = kCatchUpGain * ((40.0f - x) / kCatchUpDistance);
  EXPECT_FLOAT_EQ(Racer::At(racer).catchUpBonus, bonus);

  // The distance is now negative, and UpdateSpeed writes the bonus only for a positive one, so the
  // old value remains.
  Racer::At(racer).base.x = 60.0f;
  Frames(racer, 1);
  EXPECT_FLOAT_EQ(Racer::At(racer).catchUpBonus, bonus) << "ahead of player one the bonus is kept";

  // Human racers get none.
  const u32 human = Driver(2, 2, 0.0f, 10.0f);
  Frames(human, 1);
  EXPECT_FLOAT_EQ(Racer::At(human).catchUpBonus, 0.0f);
}

// The timer drops before it is compared, and only a value below zero ends the dash. With a step of
// 1, zero becomes -1 and ends at once, while 1.5 passes through 0.5 and ends at -0.5 in the second
// frame.
TEST_F(RacerSpeedTest, TheDashLastsUntilItsTimerRunsOut) {
  struct Case {
    const char* name;
    f32 timer;
    u32 frames;
  };
  const Case cases[] = {{"timer already below zero", -1.0f, 1}, {"timer at zero", 0.0f, 1}, {"timer 1.5", 1.5f, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 racer = Driver(1, 3, 0.0f);
    Racer::At(racer).pose3Timer = c.timer;
    for (u32 i = 1; i < c.frames; ++i) {
      Frames(racer, 1);
      EXPECT_EQ(u32{Racer::At(racer).pose}, 3u) << "frame " << i;
    }
    Frames(racer, 1);
    EXPECT_EQ(u32{Racer::At(racer).pose}, 2u);
    // The speed step comes before the timer check, so the frame that ends the dash still
    // accelerates: two frames give 1.4.
    EXPECT_FLOAT_EQ(Racer::At(racer).speed, kPose3Acceleration * static_cast<f32>(c.frames));
  }
}

// The caught pose holds back only the free move. The rail is tried first whatever the pose, and
// the speed is zeroed afterwards.
TEST_F(RacerSpeedTest, ACaughtRacerStopsButStillFollowsItsRail) {
  const u32 free = Driver(1, 4, 5.0f);
  Frames(free, 1);
  EXPECT_FLOAT_EQ(Racer::At(free).base.x, 10.0f);
  EXPECT_FLOAT_EQ(Racer::At(free).speed, 0.0f);

  const u32 riding = Driver(1, 4, 5.0f);
  PutOnRail(riding);
  Frames(riding, 1);
  // The rail carries the racer at the human rail speed, not at its own speed of 5.
  EXPECT_FLOAT_EQ(Racer::At(riding).base.x, 10.0f + racer_test::kHumanRailSpeed);
}

TEST_F(RacerSpeedTest, TheSlipstreamSoundFadesWhenItsHoldRunsOut) {
  const u32 racer = Driver(1, 2, 10.0f);
  Racer& r = Racer::At(racer);
  // Slot 3 is the slipstream sound's. It is set to full by hand so that the start of the fade
  // shows as a change of state.
  r.soundSlots[3].state = static_cast<s32>(Slot::Full);
  r.soundHoldCounter = 2;
  Frames(racer, 1);
  EXPECT_EQ(s32{r.soundHoldCounter}, 1);
  EXPECT_EQ(static_cast<Slot>(s32{r.soundSlots[3].state}), Slot::Full);
  Frames(racer, 1);
  EXPECT_EQ(s32{r.soundHoldCounter}, 0);
  EXPECT_EQ(static_cast<Slot>(s32{r.soundSlots[3].state}), Slot::FadingOut);
  Frames(racer, 1);
  EXPECT_EQ(s32{r.soundHoldCounter}, 0) << "the count stops at zero";
}

// The check for a missing tuning record returns before the move and the speed step, so both values
// stay exactly as they were.
TEST_F(RacerSpeedTest, NoRacerMovesWithoutItsTuning) {
  const u32 racer = Driver(1, 2, 5.0f);
  Racer::At(racer).tuning = 0;
  Frames(racer, 1);
  EXPECT_FLOAT_EQ(Racer::At(racer).base.x, 10.0f);
  EXPECT_FLOAT_EQ(Racer::At(racer).speed, 5.0f);
}

class RacerHoldTest : public racer_test::RacerInputFixture {
 protected:
  void SetUp() override {
    RacerInputFixture::SetUp();
    SharedElapsedVector()[0] = 1.0f;
    Scene::At(scene_).altModeParams[0] = 1.0f;
    tuning_ = image_.Reserve(128);
    SetTuning(tuning_);
    // This is the blocked pose's target, which SetTuning leaves out.
    Store<f32>(tuning_ + 0x18, racer_test::kMinimumSpeed);
  }
  u32 Blocked(u32 player, u32 pad) {
    const u32 racer = Build(0);
    Racer& r = Racer::At(racer);
    r.playerNumber = player;
    r.padIndex = pad;
    r.tuning = tuning_;
    r.pose = 1;
    r.speed = 8.0f;
    r.base.x = 10.0f;
    r.base.y = 0.5f;
    return racer;
  }
  u32 tuning_ = 0;
};

// The speed step comes before the button check, so the speed falls from 8 to 7.8 even in the frame
// that leaves the pose. Computer racers skip the button check and stay blocked.
TEST_F(RacerHoldTest, ABlockedHumanLeavesThePoseWhenTheHoldButtonIsLetGo) {
  struct Case {
    const char* name;
    u32 player;
    u32 pad;
    bool held;
    u32 pose;
  };
  const Case cases[] = {
      {"held", 1, 1, true, 1},
      {"let go", 1, 1, false, 2},
      {"no controller in the pad slot", 1, 9, true, 2},
      {"computer racer", 0, 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag is always set on pad 1's controller. In the pad 9 case the racer looks in another
    // slot, finds no controller and counts as having let go.
    controllers_[1]->buttonFlags[0][31] = c.held ? 0x01 : 0x00;
    const u32 racer = Blocked(c.player, c.pad);
    Racer::UpdateSpeed(racer, scene_ + offsetof(Scene, altModeParams));
    EXPECT_EQ(u32{Racer::At(racer).pose}, c.pose);
    EXPECT_FLOAT_EQ(Racer::At(racer).speed, 8.0f - kDeceleration) << "towards the minimum speed";
  }
}

}  // namespace
