/*
 * Builds racers of the four kinds in guest memory and checks their life from construction to
 * teardown, along with player roles, items, placement, sounds and vibration. The base fixture
 * stores the frame rate and reserves a scene before a racer is built. The sound fixture adds
 * scripted playables that record the calls made on them, and the vibration fixture wires four
 * controllers to the game state and steps their motors. Many calls go through the class table, so
 * the table entries are tested together with the methods behind them.
 */
#include "port/game/world/racer/racer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_test_support.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/state/transition_state.h"
#include "port/game/world/race/scene.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

// Frames per second. The vibration tests turn seconds into frames with it, so one second is 60
// frames.
constexpr u32 kFrameRate = 60;

class RacerTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The rate has to be in place before Build, since the envelope lengths checked later are
    // expected to be counted in frames at this rate.
    Store<u32>(TransitionState::kRateSetting, kFrameRate);
    scene_ = image_.Reserve(sizeof(Scene));
  }

  // The block is sized by kind, because kinds 1 to 3 have fields beyond the common Racer part. The
  // fixture does not free what it builds; a test that compares heap statistics has to release its
  // racers itself.
  u32 Build(u32 kind) {
    const u32 block = AllocateMemory(kRacerKindSizes[kind]);
    switch (kind) {
      case 1:
        return RacerKind1::Construct(block, scene_);
      case 2:
        return RacerKind2::Construct(block, scene_);
      case 3:
        return RacerKind3::Construct(block, scene_);
      default:
        return Racer::Construct(block, scene_);
    }
  }

  orv::testing::ImageBuilder image_;
  u32 scene_ = 0;
};

// The game mode reads racers through the slot-object accessors.
TEST_F(RacerTest, SlotObjectAccessorsReadTheRacersFields) {
  // The accessors take the racer's own address, so both views must agree on the field offsets.
  // Each wider field gets a distinct value, which makes a read from the wrong place show up;
  // CountB, for example, has to find the 7 in itemCounts[3].
  const u32 racer = Build(0);
  Racer& r = Racer::At(racer);
  r.base.x = 12.5f;
  r.racing = 1;
  r.playerNumber = 2;
  r.itemCounts[3] = 7;
  r.railSounds[1] = 0x123;
  r.prevOnRail = 1;
  r.soundSlots[9].instance = 0x456;
  EXPECT_EQ(f32{SceneSlotObject::X(racer)}, 12.5f);
  EXPECT_EQ(SceneSlotObject::Racing(racer), 1);
  EXPECT_EQ(u32{SceneSlotObject::PlayerNumber(racer)}, 2u);
  EXPECT_EQ(s32{SceneSlotObject::CountB(racer)}, 7);
  EXPECT_EQ(u32{SceneSlotObject::RailSound(racer, 1)}, 0x123u);
  EXPECT_EQ(SceneSlotObject::PrevOnRail(racer), 1);
  EXPECT_EQ(u32{SceneSlotObject::SoundSlotInstance(racer, 9)}, 0x456u);
}

TEST_F(RacerTest, ConstructionStoresTheDefaults) {
  const u32 racer = Build(0);
  const Racer& r = Racer::At(racer);
  EXPECT_EQ(u32{r.base.scene}, scene_);
  EXPECT_EQ(r.base.extentFlag, 0) << "the scene's eligibility byte is cleared";
  EXPECT_EQ(GuestVirtualCall<u32>(racer, racer_class_slot::kClassCode * 4), kRacerClassCode);
  EXPECT_EQ(u32{r.kindIndex}, 0u);
  EXPECT_EQ(u32{r.tuning}, RacerTuningRecord(0, 0));
  EXPECT_EQ(f32{r.pose3Duration}, 1.0f);
  EXPECT_EQ(s32{r.contactTimerReload}, 30);
  // The newest index starts on the last of the 250 trail entries, 249, so an advance that wraps
  // would land on entry 0.
  EXPECT_EQ(u32{r.trailNewest}, 249u);
  EXPECT_EQ(s32{r.trailLength}, 250);
  EXPECT_EQ(u32{r.caughtFrames}, 15u);
  EXPECT_EQ(s32{r.soundHoldCounter}, 0);
  EXPECT_EQ(u32{r.period}, 1u);
  EXPECT_EQ(r.railContact.direction, 1) << "a cleared rail record runs forward";
  EXPECT_EQ(u32{r.railContact.word00}, 0u);
  EXPECT_EQ(f32{r.gain}, 1.0f);
  EXPECT_EQ(f32{r.distanceLevel}, 1.0f);
  for (const be<u32>& count : r.itemCounts) {
    EXPECT_EQ(u32{count}, 0u);
  }
  EXPECT_EQ(u32{r.modelHolder}, 0u);
  EXPECT_EQ(u32{r.effectModel}, 0u);
}

TEST_F(RacerTest, EachKindConstructsWithItsClassRecordsAndNoSoundsFromAnEmptyRegistry) {
  for (u32 kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    const u32 racer = Build(kind);
    const Racer& r = Racer::At(racer);
    EXPECT_EQ(u32{r.kindIndex}, kind);
    EXPECT_EQ(u32{r.base.classTable}, Racer::ClassTable(kind));
    EXPECT_EQ(u32{r.base.kind}, kRacerClassCode);
  }
  // Each kind also keeps a pointer to its first tuning record. Its sound fields are 0 here because
  // no playable has been registered under the ids it looks up.
  const RacerKind1& k1 = RacerKind1::At(Build(1));
  EXPECT_EQ(u32{k1.records}, RacerTuningRecord(1, 0));
  EXPECT_EQ(f32{k1.racer.bodyRadius}, f32{TheRacerConstants().kind1BodyRadius});
  EXPECT_EQ(u32{k1.firstSound}, 0u);
  EXPECT_EQ(u32{k1.bumpSound}, 0u);
  const RacerKind2& k2 = RacerKind2::At(Build(2));
  EXPECT_EQ(u32{k2.records}, RacerTuningRecord(2, 0));
  EXPECT_EQ(u32{k2.firstSound}, 0u);
  EXPECT_EQ(u32{k2.crashSound}, 0u);
  EXPECT_EQ(u32{k2.rammerState}, 0u);
  const RacerKind3& k3 = RacerKind3::At(Build(3));
  EXPECT_EQ(u32{k3.records}, RacerTuningRecord(3, 0));
  EXPECT_EQ(u32{k3.kindSound}, 0u);
  EXPECT_NE(Racer::ClassTable(1), Racer::ClassTable(2));
  // Kinds run from 0 to 3; one past the last has no class table and yields 0.
  EXPECT_EQ(Racer::ClassTable(4), 0u);
}

TEST_F(RacerTest, TeardownReleasesTheSlotsAndReturnsTheAllocatorToItsStart) {
  // The snapshot is taken before the first Build and compared after the last release. Both blocks
  // and bytes must match, so a leak in one kind is noticed even though the loop covers four.
  HeapStatistics before{};
  AllocatorA().heap.GetStatistics(&before);
  for (u32 kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    const u32 racer = Build(kind);
    // Destroy tears the racer down but leaves its block allocated, which is why the fields can
    // still be read until FreeMemory below.
    Racer::Destroy(racer);
    const Racer& r = Racer::At(racer);
    EXPECT_EQ(u32{r.base.classTable}, SceneObjectClassTable()) << "the base class is back";
    for (const SoundSlot& slot : r.soundSlots) {
      // A released slot holds this marker instead of an id, and its state is Off.
      EXPECT_EQ(u32{slot.instance}, 0xDEADBEEFu);
      EXPECT_EQ(s32{slot.state}, static_cast<s32>(SoundSlotState::Off));
    }
    FreeMemory(racer);
    const u32 again = Build(kind);
    // Passing 1 makes the destructor free the block as well and return its address. No FreeMemory
    // follows, so if the flag were ignored the used blocks at the end would be too many.
    EXPECT_EQ(GuestVirtualCall<u32>(again, racer_class_slot::kDestroy * 4, 1u), again);
  }
  HeapStatistics after{};
  AllocatorA().heap.GetStatistics(&after);
  EXPECT_EQ(u32{after.usedBlocks}, u32{before.usedBlocks});
  EXPECT_EQ(u32{after.usedBytes}, u32{before.usedBytes});
}

TEST_F(RacerTest, PlayerRolesByNumber) {
  struct Case {
    s32 number;
    u32 one, two, human;
  };
  // The number is stored unsigned but judged as signed: -1 is stored as 0xFFFFFFFF and must not
  // count as human, nor may the smallest s32. Players 3 and 4 are human without being player one
  // or two.
  const Case cases[] = {{0, 0, 0, 0}, {1, 1, 0, 1}, {2, 0, 1, 1},  {3, 0, 0, 1},
                        {4, 0, 0, 1}, {5, 0, 0, 0}, {-1, 0, 0, 0}, {-2147483647 - 1, 0, 0, 0}};
  const u32 racer = Build(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Racer::At(racer).playerNumber = static_cast<u32>(c.number);
    EXPECT_EQ(Racer::IsPlayerOne(racer), c.one);
    EXPECT_EQ(GuestVirtualCall<u32>(racer, racer_class_slot::kIsPlayerOne * 4), c.one);
    EXPECT_EQ(Racer::IsPlayerTwo(racer), c.two);
    EXPECT_EQ(GuestVirtualCall<u32>(racer, racer_class_slot::kIsPlayerTwo * 4), c.two);
    EXPECT_EQ(Racer::IsHuman(racer), c.human);
  }
}

TEST_F(RacerTest, WhoInteractsWithWhom) {
  struct Case {
    u32 number;
    u8 racing;
    u32 other_number;
    u32 expected;
  };
  // The racing byte matters only when the racer itself is not human: player 1 reacts with it set
  // or clear, while number 0 reacts to a human when resting and not when racing. Number 7 lies
  // outside 1 to 4 and is treated like 0.
  const Case cases[] = {
      {1, 0, 0, 1}, {1, 1, 0, 1},  // a human reacts to everyone
      {0, 1, 1, 0}, {0, 1, 0, 0},  // a racing computer racer to no one
      {0, 0, 1, 1}, {0, 0, 0, 0},  // a resting one only to humans
      {7, 0, 4, 1},
  };
  const u32 racer = Build(0);
  const u32 other = Build(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.number << " " << int{c.racing} << " " << c.other_number);
    Racer::At(racer).playerNumber = c.number;
    Racer::At(racer).racing = c.racing;
    Racer::At(other).playerNumber = c.other_number;
    EXPECT_EQ(Racer::CanInteractWith(racer, other), c.expected);
  }
  // Player 1 would react to anyone, so the two refusals below come from the missing or identical
  // partner and not from the role.
  Racer::At(racer).playerNumber = 1;
  EXPECT_EQ(Racer::CanInteractWith(racer, 0), 0u) << "no other racer";
  EXPECT_EQ(Racer::CanInteractWith(racer, racer), 0u) << "not with itself";
}

TEST_F(RacerTest, VibrationEffectsFollowTheirShapes) {
  struct Case {
    u32 effect;
    u32 attack;
    s32 repeats;
    u32 release;
    f32 seconds;
  };
  const RacerConstants& c = TheRacerConstants();
  // Repeats are the number of passes through the envelope, and a release of 0 ends the effect
  // without a fade. Effect 4 is the one with a release: 2 frames of attack, 60 of hold and 60 of
  // release.
  const Case cases[] = {
      {0, 2, 2000, 0, c.vibrationD1}, {1, 2, 1, 0, c.vibrationD2},    {2, 0, 10000, 0, c.vibrationD3},
      {3, 2, 1, 0, c.vibrationD4},    {4, 2, 1, kFrameRate, 1.0f},    {5, 0, 1, 0, c.vibrationD4},
      {6, 0, 1, 0, c.vibrationD4},    {7, 0, 2000, 0, c.vibrationD1}, {8, 2, 1, 0, c.vibrationD5},
  };
  const Racer& r = Racer::At(Build(0));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.effect);
    const VibrationEffect& e = r.vibrationEffects[k.effect];
    // The product is formed in f64, rounded to f32 and then truncated, and the order of these
    // steps can change the count. For 0.7f seconds the f64 product is just below 42 and would
    // truncate to 41, while rounding to f32 first gives 42.
    const u32 hold = static_cast<u32>(static_cast<f32>(kFrameRate * static_cast<f64>(k.seconds)));
    // Both motors are given the same shape, held in two separate envelopes.
    for (const VibrationEnvelope* s : {&e.first, &e.second}) {
      EXPECT_EQ(u32{s->attackFrames}, k.attack);
      EXPECT_EQ(u32{s->holdFrames}, hold);
      EXPECT_EQ(u32{s->releaseFrames}, k.release);
      EXPECT_EQ(s32{s->repeatCount}, k.repeats);
    }
  }
}

// The elapsed time per frame used by the sound tests. A fade over t seconds changes the level by
// 0.5 / t each frame, so 2 seconds gives 0.25.
constexpr f32 kStep = 0.5f;

class RacerSoundTest : public RacerTest {
 protected:
  void SetUp() override {
    RacerTest::SetUp();
    // The playables are built on the fixture's image, so they are created after the base SetUp and
    // dropped before the base TearDown.
    holder_ = std::make_unique<playable_test::PlayableObjects>(image_);
    holder_->Install();
    SharedElapsedVector()[0] = kStep;
  }
  void TearDown() override {
    holder_.reset();
    RacerTest::TearDown();
  }
  std::unique_ptr<playable_test::PlayableObjects> holder_;
};

TEST_F(RacerSoundTest, FadeRequestsMoveTheSlotStates) {
  using S = SoundSlotState;
  struct Case {
    const char* name;
    bool fade_in;
    S from;
    f32 seconds;
    u8 muted;
    S to;
    f32 rate;  // NaN: unchanged
  };
  // No fade in the table produces a negative rate, so finding -7 afterwards proves that the
  // request left the slot alone.
  const f32 kept = -7.0f;
  // Muting blocks a fade in but not a fade out. A slot that is already full ignores a fade in, and
  // one that is off ignores a fade out. A duration of zero or less gives a rate of 1, a whole
  // level in one frame, which also avoids dividing by zero.
  const Case cases[] = {
      {"in from off", true, S::Off, 2.0f, 0, S::StartRequested, 0.5f * kStep},
      {"in while fading out", true, S::FadingOut, 1.0f, 0, S::StartRequested, kStep},
      {"in while full", true, S::Full, 1.0f, 0, S::Full, kept},
      {"in while muted", true, S::Off, 1.0f, 1, S::Off, kept},
      {"out while full", false, S::Full, 4.0f, 0, S::FadingOut, 0.25f * kStep},
      {"out while fading in", false, S::FadingIn, 1.0f, 0, S::FadingOut, kStep},
      {"out over no time", false, S::Full, 0.0f, 0, S::FadingOut, 1.0f},
      {"out over less than none", false, S::Full, -1.0f, 0, S::FadingOut, 1.0f},
      {"out while muted", false, S::Full, 1.0f, 1, S::FadingOut, kStep},
      {"out while off", false, S::Off, 1.0f, 0, S::Off, kept},
  };
  const u32 racer = Build(0);
  Racer& r = Racer::At(racer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundSlot& slot = r.soundSlots[5];
    slot.state = static_cast<s32>(c.from);
    slot.rate = kept;
    r.muted = c.muted;
    if (c.fade_in) {
      Racer::FadeInSound(racer, 5, c.seconds);
    } else {
      Racer::FadeOutSound(racer, 5, c.seconds);
    }
    EXPECT_EQ(s32{slot.state}, static_cast<s32>(c.to));
    EXPECT_FLOAT_EQ(f32{slot.rate}, c.rate);
  }
  Racer::FadeInSound(racer, kRacerSoundSlots, 1.0f);  // past the slots: nothing
}

TEST_F(RacerSoundTest, FadeOutAllStopsResolvedSlotsAtOnceOrFadesThem) {
  const u32 racer = Build(0);
  Racer& r = Racer::At(racer);
  const u32 sound = holder_->Add(0x1000, playable_test::kSingleType);
  for (u32 i = 0; i < kRacerSoundSlots; ++i) {
    // Slot 2 gets the id registered above; the others get an id the registry does not know, so
    // they cannot be resolved to a playable.
    r.soundSlots[i].instance = i == 2 ? 0x1000u : 0x9999u;
    r.soundSlots[i].state = static_cast<s32>(SoundSlotState::Full);
    r.soundSlots[i].level = 1.0f;
  }
  // The second argument becomes the muted byte. With no fade time a resolved slot is silenced at
  // once, while an unresolved one keeps its state and causes no call.
  Racer::FadeOutAllSounds(racer, 1, 0.0f);
  EXPECT_EQ(s32{r.soundSlots[2].state}, static_cast<s32>(SoundSlotState::Off));
  EXPECT_EQ(f32{r.soundSlots[2].level}, 0.0f);
  EXPECT_EQ(s32{r.soundSlots[3].state}, static_cast<s32>(SoundSlotState::Full)) << "unresolved: unchanged";
  EXPECT_EQ(r.muted, 1);
  ASSERT_EQ(holder_->calls().size(), 1u);
  EXPECT_EQ(holder_->calls()[0], (playable_test::Call{sound, 64, 0}));

  // With a duration the slots go through the ordinary fade, which does not need a resolved sound:
  // slot 3 starts fading at 0.5 * 0.5 = 0.25 per frame. Slot 2 is already off and stays so.
  Racer::FadeOutAllSounds(racer, 0, 2.0f);
  EXPECT_EQ(s32{r.soundSlots[3].state}, static_cast<s32>(SoundSlotState::FadingOut));
  EXPECT_FLOAT_EQ(f32{r.soundSlots[3].rate}, 0.5f * kStep);
  EXPECT_EQ(s32{r.soundSlots[2].state}, static_cast<s32>(SoundSlotState::Off));
  EXPECT_EQ(r.muted, 0);
}

TEST_F(RacerSoundTest, TeardownStopsSlotLoopAndKindSounds) {
  const u32 racer = Build(3);
  Racer& r = Racer::At(racer);
  const u32 slot_sound = holder_->Add(0x2000, playable_test::kSingleType);
  const u32 rail_sound = holder_->Add(0x2001, playable_test::kSingleType);
  const u32 kind_sound = holder_->Add(0x2002, playable_test::kGroupType);
  r.soundSlots[0].instance = 0x2000;
  r.railSounds[1] = 0x2001;
  RacerKind3::At(racer).kindSound = 0x2002;
  // The racer's memory is released here, so the checks below use the recorded calls and the
  // addresses saved beforehand, not the racer.
  Racer::DeletingDestructor(racer, 1);
  // The vector comparison fixes the order as well as the count: slot sounds first, then rail
  // sounds, then the kind's own sound.
  const std::vector<playable_test::Call> expected = {{slot_sound, 64, 0}, {rail_sound, 64, 0}, {kind_sound, 64, 0}};
  EXPECT_EQ(holder_->calls(), expected);
}

TEST_F(RacerSoundTest, SoundHoldCountsDownThenFadesSlotThree) {
  const u32 racer = Build(0);
  Racer& r = Racer::At(racer);
  r.soundSlots[3].state = static_cast<s32>(SoundSlotState::Full);
  r.soundHoldCounter = 2;
  Racer::UpdateSoundHold(racer);
  EXPECT_EQ(s32{r.soundHoldCounter}, 1);
  EXPECT_EQ(s32{r.soundSlots[3].state}, static_cast<s32>(SoundSlotState::Full));
  // The fade is requested in the same call that brings the counter from 1 to 0, not in the one
  // after it.
  Racer::UpdateSoundHold(racer);
  EXPECT_EQ(s32{r.soundHoldCounter}, 0);
  EXPECT_EQ(s32{r.soundSlots[3].state}, static_cast<s32>(SoundSlotState::FadingOut));
  Racer::UpdateSoundHold(racer);
  EXPECT_EQ(s32{r.soundHoldCounter}, 0) << "never below 0";
}

TEST_F(RacerSoundTest, KindsAcquireTheirSoundsWhenRegistered) {
  // The id must be registered before Build, because the racer looks its sounds up during
  // construction.
  holder_->Add(kRacerKind2Sounds[0], playable_test::kSingleType);
  const RacerKind2& k = RacerKind2::At(Build(2));
  EXPECT_NE(u32{k.firstSound}, 0u);
  EXPECT_EQ(u32{k.crashSound}, 0u) << "not registered";
}

TEST_F(RacerSoundTest, AlternateModeStartsThePitchRamp) {
  const u32 racer = Build(1);
  Racer& r = Racer::At(racer);
  const RacerConstants& c = TheRacerConstants();
  // The argument selects the direction: 1 starts at a pitch of 1 and ramps down, 0 starts at the
  // low pitch and ramps up. The rate is the same product in both cases; the direction is kept in
  // the state.
  GuestVirtualCall<void>(racer, racer_class_slot::kAltModeChanged * 4, 1u);
  EXPECT_EQ(u32{r.pitchRampState}, static_cast<u32>(PitchRampState::RampingDown));
  EXPECT_EQ(f32{r.pitchScale}, 1.0f);
  EXPECT_EQ(f32{r.pitchRampRate}, kStep * f32{c.pitchRampFactor});
  // No frame has passed since the ramp down began, yet the pitch is set straight to the low value:
  // a new ramp does not continue from the current pitch.
  GuestVirtualCall<void>(racer, racer_class_slot::kAltModeChanged * 4, 0u);
  EXPECT_EQ(u32{r.pitchRampState}, static_cast<u32>(PitchRampState::RampingUp));
  EXPECT_EQ(f32{r.pitchScale}, f32{c.lowPitch});
  EXPECT_EQ(f32{r.pitchRampRate}, kStep * f32{c.pitchRampFactor});
}

TEST_F(RacerTest, ItemCapacityFreeUseAndAlternateMode) {
  const u32 racer = Build(0);
  Racer& r = Racer::At(racer);
  // The capacity limits the sum over the categories, not each one. One item each in categories 2,
  // 3 and 14 fills it, so another in category 2 is refused.
  r.itemCapacity = 3.0f;
  EXPECT_EQ(Racer::TryAddItem(racer, 2), 1u);
  EXPECT_EQ(Racer::TryAddItem(racer, 3), 1u);
  EXPECT_EQ(Racer::TryAddItem(racer, 14), 1u);
  EXPECT_EQ(Racer::TryAddItem(racer, 2), 0u) << "full";
  EXPECT_EQ(Racer::TryAddItem(racer, 15), 0u) << "no such category";
  EXPECT_EQ(Racer::CountItems(racer), 3u);

  EXPECT_EQ(Racer::TryUseItem(racer, 3), 1u);
  EXPECT_EQ(u32{r.itemCounts[3]}, 0u);
  EXPECT_EQ(Racer::TryUseItem(racer, 3), 0u) << "none left";
  EXPECT_EQ(Racer::TryUseItem(racer, 15), 0u);
  EXPECT_EQ(Racer::TryUseItem(racer, -2), 0u);
  // -1 asks for whichever item is held. Categories 2 and 14 have one each at this point, and the
  // lower gives way; other negative values, such as -2, are refused.
  EXPECT_EQ(Racer::TryUseItem(racer, -1), 1u) << "any category";
  EXPECT_EQ(u32{r.itemCounts[2]}, 0u) << "the lowest held category gives";
  EXPECT_EQ(u32{r.itemCounts[14]}, 1u);

  // With free use on, category 4 can be used although its count is 0, and the count must stay at 0
  // rather than wrap below it.
  r.freeItemUse = 1;
  EXPECT_EQ(Racer::TryUseItem(racer, 4), 1u);
  EXPECT_EQ(u32{r.itemCounts[4]}, 0u) << "free use takes nothing";
  EXPECT_EQ(s32{r.soundSlots[6].state}, static_cast<s32>(SoundSlotState::StartRequested));

  // The scene's alternate mode overrides the rest: free use is still on and category 14 holds an
  // item, yet the use fails and the item is kept.
  Scene::At(scene_).altMode = 1;
  EXPECT_EQ(Racer::TryUseItem(racer, 14), 0u);
  EXPECT_EQ(u32{r.itemCounts[14]}, 1u);
  Racer::ClearItems(racer);
  EXPECT_EQ(Racer::CountItems(racer), 0u);
}

TEST_F(RacerTest, StartGrants) {
  struct Case {
    const char* name;
    u8 two_player;
    u32 player;
    u32 bonus;
    u32 expected2, expected3, expected4;
  };
  // Charges 1, 2 and 3 go to categories 2, 3 and 4. In a one-player game a human gets charge plus
  // bonus, so a bonus of 1 gives 2, 3 and 4, and a computer racer gets nothing. In a two-player
  // game the amount is 3 of each, whatever the charges or the bonus.
  const Case cases[] = {
      {"one player, human", 0, 1, 0, 1, 2, 3},
      {"one player, bonus", 0, 4, 1, 2, 3, 4},
      {"one player, computer", 0, 0, 5, 0, 0, 0},
      {"two players, computer too", 1, 0, 5, 3, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene& s = Scene::At(scene_);
    s.twoPlayer = c.two_player;
    s.startCharges[0] = 1;
    s.startCharges[1] = 2;
    s.startCharges[2] = 3;
    BonusStartItems() = c.bonus;
    const u32 racer = Build(0);
    Racer& r = Racer::At(racer);
    // Large enough that the limit does not cut any of the grants in the table.
    r.itemCapacity = 100.0f;
    r.playerNumber = c.player;
    Racer::GrantStartItems(racer);
    EXPECT_EQ(u32{r.itemCounts[2]}, c.expected2);
    EXPECT_EQ(u32{r.itemCounts[3]}, c.expected3);
    EXPECT_EQ(u32{r.itemCounts[4]}, c.expected4);
  }
  // The bonus is global and outlives the fixture's racers, so it is put back to 0 for the tests
  // that follow.
  BonusStartItems() = 0;
}

TEST_F(RacerTest, StartGrantsStopAtTheCapacity) {
  // Read as signed this charge would be -16 and grant nothing. It counts as a huge unsigned number
  // instead, and the grants end once the four places are taken.
  Scene::At(scene_).startCharges[1] = 0xFFFFFFF0u;
  const u32 racer = Build(0);
  Racer& r = Racer::At(racer);
  r.itemCapacity = 4.0f;
  r.playerNumber = 1;
  Racer::GrantStartItems(racer);
  EXPECT_EQ(u32{r.itemCounts[3]}, 4u);
  EXPECT_EQ(Racer::CountItems(racer), 4u);
}

TEST_F(RacerTest, PlacementStoresTheStartAndTheKindColour) {
  struct Case {
    u32 kind;
    u32 colour;
  };
  // Kind 0 keeps the colour passed to the placement; the other three replace it with a fixed one
  // of their own.
  const Case cases[] = {{0, 0xFF112233}, {1, 0xFF00FF00}, {2, 0xFFFFFF00}, {3, 0xFFC800C8}};
  const u32 start = image_.Reserve(8);
  Store<f32>(start, 5.0f);
  Store<f32>(start + 4, -2.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const u32 racer = Build(c.kind);
    Racer& r = Racer::At(racer);
    r.itemCapacity = 100.0f;
    // These two are set to non-default values so that the checks below can tell a reset by the
    // placement from a value that was zero all along.
    r.prevOnRail = 1;
    r.speed = 9.0f;
    // Record 1 differs from record 0, which the constructor stored, so the check shows that the
    // placement replaced the pointer.
    const u32 tuning = RacerTuningRecord(c.kind, 1);
    // The arguments after the racer are the address of the x and y pair, the pad, the lane, the
    // tuning record and the colour.
    GuestVirtualCall<void>(racer, racer_class_slot::kPlace * 4, start, 3u, 2u, tuning, 0xFF112233u);
    EXPECT_EQ(f32{r.base.x}, 5.0f);
    EXPECT_EQ(f32{r.base.y}, -2.0f);
    EXPECT_EQ(u32{r.colour}, c.colour);
    EXPECT_EQ(u32{r.defaultColour}, c.colour);
    EXPECT_EQ(u32{r.tuning}, tuning);
    EXPECT_EQ(u32{r.padIndex}, 3u);
    EXPECT_EQ(u32{r.laneIndex}, 2u);
    EXPECT_EQ(u32{r.pose}, 2u);
    EXPECT_EQ(f32{r.speed}, 0.0f);
    EXPECT_EQ(r.prevOnRail, 0);
    // The lane's height comes from the start offsets by lane index, not from the y of the start
    // point, which is -2 here.
    EXPECT_EQ(f32{r.laneY}, f32{SceneStartOffsets().y[2]});
  }
}

TEST_F(RacerTest, KindThreeExtraGrants) {
  struct Case {
    s32 extra;
    u32 each;
  };
  // The grants run from round 0 to the extra value inclusive, with one item for category 3 and one
  // for category 4 per round: 2 gives three each, -1 none. For 0x7FFFFFFE the capacity of 10 ends
  // it at five each, which also shows that the two categories are filled in turn.
  const Case cases[] = {{-1, 0}, {0, 1}, {2, 3}, {0x7FFFFFFE, 5}, {-2147483647 - 1, 0}};
  const u32 start = image_.Reserve(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    const u32 racer = Build(3);
    Racer::At(racer).itemCapacity = 10.0f;
    // The extra value lies in the kind's first tuning record and has to be written before Place,
    // which reads it.
    Store<s32>(RacerKind3::At(racer).records + 0x80, c.extra);
    RacerKind3::Place(racer, start, 0, 0, RacerTuningRecord(3, 0), 0);
    EXPECT_EQ(u32{Racer::At(racer).itemCounts[3]}, c.each);
    EXPECT_EQ(u32{Racer::At(racer).itemCounts[4]}, c.each);
  }
}

// Four controllers; the game state names controller 2 for player 1 and 3
// for player 2.
class RacerVibrationTest : public input_test::InputTest {
 protected:
  // Neither pad equals its player's number or index, so a racer that used the number directly
  // would reach the wrong controller.
  static constexpr s32 kPlayerOnePad = 2;
  static constexpr s32 kPlayerTwoPad = 3;
  void SetUp() override {
    InputTest::SetUp();
    Store<u32>(TransitionState::kRateSetting, kFrameRate);
    // These levels are unequal and below 1. If they scaled an effect, its two motors would differ
    // or its peak would stay under 1, which the effect-one test rules out.
    Store<f32>(TransitionState::kModeOneFirstLevel, 0.75f);
    Store<f32>(TransitionState::kModeOneSecondLevel, 0.5f);
    manager_ = &NewManager();
    for (u32 i = 0; i < 4; ++i) {
      controllers_[i] = &NewController();
      manager_->controllers[i] = controllers_[i]->address();
    }
    manager_->controllerCount = 4;
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    // Two chains are wired here. The services lead to the input manager and its controllers, and
    // the app leads through the word at offset 20 to the game state, which names the pads.
    Translate<SystemServicesBase>(system)->inputManager = manager_->address();
    SystemServicesInstance() = system;
    const u32 app = image_.Reserve(64);
    const u32 state = image_.Reserve(GameStateObject::kSize);
    Store<u32>(app + 20, state);
    Translate<GameStateObject>(state)->pairZeroId = kPlayerOnePad;
    Translate<GameStateObject>(state)->pairOneId = kPlayerTwoPad;
    GameAppInstance() = app;
    scene_ = image_.Reserve(sizeof(Scene));
  }
  void TearDown() override {
    // Both globals point into memory reserved for this test and would dangle once the base fixture
    // is torn down.
    SystemServicesInstance() = 0;
    GameAppInstance() = 0;
    InputTest::TearDown();
  }
  // Passing 0 builds a computer racer, which several tests below rely on.
  u32 Human(u32 number) {
    const u32 racer = Racer::Construct(AllocateMemory(sizeof(Racer)), scene_);
    Racer::At(racer).playerNumber = number;
    return racer;
  }
  // One vibration step: the levels sent to both motors of the controller.
  std::pair<f32, f32> Step(const InputController* c) {
    // Dropping the earlier outputs makes the result describe this step alone. The four slots are
    // updated because the caller's controller may be any of them.
    outputs().clear();
    for (s32 slot = 0; slot < 4; ++slot) {
      manager_->UpdateVibration(slot);
    }
    // -1 marks a motor that was sent nothing in this step, which differs from a level of 0.
    f32 left = -1.0f;
    f32 right = -1.0f;
    for (const Output& o : outputs()) {
      if (o.controller == c->address()) {
        (o.code == kOutputLeftMotor ? left : right) = o.level;
      }
    }
    return {left, right};
  }
  InputManager* manager_ = nullptr;
  InputController* controllers_[4] = {};
  u32 scene_ = 0;
};

TEST_F(RacerVibrationTest, EffectsBindOnTheControllerOfEachPlayer) {
  // Players 3 and 4 both play on controller 0.
  const s32 pads[] = {kPlayerOnePad, kPlayerTwoPad, 0, 0};
  for (u32 number = 1; number <= 4; ++number) {
    SCOPED_TRACE(number);
    const u32 racer = Human(number);
    const InputController& c = *controllers_[pads[number - 1]];
    for (u32 j = 0; j < kRacerVibrationEffects; ++j) {
      Racer::PlayVibration(racer, j);
      const VibrationEffect& e = Racer::At(racer).vibrationEffects[j];
      // The effect's index is also the controller's entry index, and the entry keeps the address
      // of the envelope inside the racer instead of a copy.
      EXPECT_EQ(u32{c.vibration[j].motors[0].envelope}, tol::memory::HostToGuest(&e.first));
      EXPECT_EQ(u32{c.vibration[j].motors[1].envelope}, tol::memory::HostToGuest(&e.second));
    }
    // Destroying the racer unbinds its entries. Without it, player 4 would find player 3's
    // bindings on the shared controller, and the last loop would not find the controllers empty.
    Racer::Destroy(racer);
  }
  const u32 computer = Human(0);
  Racer::PlayVibration(computer, 1);
  Racer::PlayVibration(Human(1), kRacerVibrationEffects);  // no such effect
  for (const InputController* c : controllers_) {
    for (u32 j = 0; j < kRacerVibrationEffects; ++j) {
      EXPECT_FALSE(c->vibration[j].motors[0].bound());
    }
  }
}

TEST_F(RacerVibrationTest, EffectOneRunsItsHoldOnBothMotors) {
  const u32 racer = Human(1);
  const InputController* c = controllers_[kPlayerOnePad];
  Racer::PlayVibration(racer, 1);
  const u32 hold = u32{Racer::At(racer).vibrationEffects[1].first.holdFrames};
  f32 peak = 0.0f;
  std::pair<f32, f32> last{};
  // The effect makes one pass of 2 attack frames plus the hold, with no release, so 10 extra
  // frames are enough to see it end.
  for (u32 frame = 0; frame < hold + 10; ++frame) {
    last = Step(c);
    EXPECT_EQ(last.first, last.second) << "both levels are the unit value, frame " << frame;
    peak = std::max(peak, last.first);
  }
  EXPECT_EQ(peak, 1.0f);
  EXPECT_EQ(last.first, 0.0f) << "over after its one pass";
}

TEST_F(RacerVibrationTest, StoppingAnEffectFadesItsReleaseAndTeardownUnbinds) {
  const u32 racer = Human(2);
  const InputController* c = controllers_[kPlayerTwoPad];
  Racer::PlayVibration(racer, 4);
  // These five steps and the next one go past the 2 attack frames, so the effect is stopped while
  // it is holding.
  for (int i = 0; i < 5; ++i) {
    Step(c);
  }
  const f32 before = Step(c).first;
  ASSERT_GT(before, 0.0f);
  Racer::StopVibration(racer, 4);
  const f32 after = Step(c).first;
  EXPECT_GT(after, 0.0f) << "the release fades out";
  EXPECT_LE(after, before);
  // This covers the 60 release frames. Left alone, the effect would take 2 + 60 + 60 = 122 frames,
  // and fewer than 70 have passed by the end, so silence shows that the stop cut the hold short.
  for (u32 frame = 0; frame < kFrameRate + 2; ++frame) {
    Step(c);
  }
  EXPECT_EQ(Step(c).first, 0.0f);

  // Effects 0 and 2 repeat thousands of times and are still bound when the racer goes. Since the
  // entries refer to envelopes in the racer's own block, teardown has to clear both motors before
  // that memory is freed.
  Racer::PlayVibration(racer, 0);
  Racer::PlayVibration(racer, 2);
  Racer::DeletingDestructor(racer, 1);
  for (const InputController* any : controllers_) {
    for (u32 j = 0; j < kRacerVibrationEffects; ++j) {
      EXPECT_FALSE(any->vibration[j].motors[0].bound()) << "entry " << j;
      EXPECT_FALSE(any->vibration[j].motors[1].bound()) << "entry " << j;
    }
  }
  Racer::StopVibration(Human(0), 4);  // a computer racer has no controller
}

}  // namespace
