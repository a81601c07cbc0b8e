/*
 * Runs the racer's sound code against registered playable objects that record each call, then
 * compares the slot fields and the calls, in order, with expected tables. The fixture builds one
 * racer in an empty scene with a fixed frame length, and tests set state, level and rate on it
 * directly or go through the fade requests before calling UpdateSounds. The call record is shared
 * by the objects and grows until cleared, so table tests that check it empty it for each case. A
 * second fixture adds rail sounds and the scene owner's effect floats for halting and notifying.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/sound/service/sound_control_services.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

using playable_test::Call;
using S = SoundSlotState;

// The conversion's image values for these tests: the floor is a power of
// two, so a single-precision level can sit exactly on it.
constexpr f64 kFloor = 1.0 / 65536.0;
// The attenuation is the base-10 logarithm of the gain times this: half gain gives -0.30103 *
// -2000 = 602.06, cut to 602.
constexpr f32 kScale = -2000.0f;
constexpr f32 kCap = 9700.0f;
constexpr f32 kLowPitch = 0.5f;

// The operations as plain numbers, kept apart from the constants the racer code takes from the
// framework, so a change in that mapping makes the call lists differ.
constexpr u32 kSetAttenuation = 28;
constexpr u32 kSetPitch = 32;
constexpr u32 kStart = 60;
constexpr u32 kStop = 64;
constexpr u32 kHalt = 68;
constexpr u32 kNotify = 72;
constexpr u32 kIsPlaying = 120;

// One constructed racer whose slots are blank until a test registers instances in them. The image
// values, the frame length and the racer's pitch state are set to numbers that make the expected
// results easy to work out.
class RacerSoundUpdateTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    objects_ = std::make_unique<playable_test::PlayableObjects>(image_);
    objects_->Install();
    image_.DoubleAt(kAttenuationFloorDouble, kFloor);
    image_.FloatAt(kAttenuationFactorFloat, kScale);
    image_.FloatAt(kAttenuationLimitFloat, kCap);
    // A quarter second per frame: a fade over one second moves the level by exactly 0.25, so
    // levels can be compared with plain equality.
    SharedElapsedVector()[0] = 0.25f;
    SoundEffectVolume() = 1.0f;
    TheRacerConstants().lowPitch = kLowPitch;
    TheRacerConstants().pitchRampFactor = 1.0f;
    RacerEnginePitch& engine = TheRacerEnginePitch();
    // With these factors and the wheel centred the engine layers get a pitch of 1.
    engine.factorA = 0.5f;
    engine.factorB = 0.4f;
    engine.offset = 0.8f;
    scene_ = image_.Reserve(sizeof(Scene));
    racer_ = Racer::Construct(AllocateMemory(sizeof(Racer)), scene_);
    Racer& r = Racer::At(racer_);
    // High holds the scale, so the ramp stays idle unless a test starts one.
    r.pitchRampState = static_cast<u32>(PitchRampState::High);
    r.pitchScale = 1.0f;
    r.steer = 0.0f;
    r.muted = 0;
    // Runs after the constructor, so whatever it left in the slots has no part in the tests.
    for (SoundSlot& slot : r.soundSlots) {
      slot = SoundSlot{};
    }
  }
  void TearDown() override {
    // The objects were installed after the base set-up, so they are taken down before it.
    objects_.reset();
    GuestTest::TearDown();
  }

  Racer& racer() { return Racer::At(racer_); }

  // A registered instance for slot i, identifier 0x5000 + i.
  u32 Register(u32 slot) {
    // Two different values are in play: the slot stores the identifier, while the returned object
    // is what recorded calls are matched against.
    const u32 object = objects_->Add(0x5000 + slot, playable_test::kSingleType);
    racer().soundSlots[slot].instance = 0x5000 + slot;
    return object;
  }

  // The operations called on one object, in order.
  std::vector<u32> SlotsCalledOn(u32 object) const {
    std::vector<u32> slots;
    for (const Call& c : objects_->calls()) {
      if (c.object == object) {
        slots.push_back(c.slot);
      }
    }
    return slots;
  }

  u32 LastArgument(u32 object, u32 slot) const {
    // This value means that the operation was not called at all; the engine pitch test relies on
    // it for the slots that must keep their pitch. With several calls the latest argument wins.
    u32 argument = 0xFFFFFFFF;
    for (const Call& c : objects_->calls()) {
      if (c.object == object && c.slot == slot) {
        argument = c.argument;
      }
    }
    return argument;
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<playable_test::PlayableObjects> objects_;
  u32 scene_ = 0;
  u32 racer_ = 0;
};

std::string StateName(S s) {
  // Indexed by the enum's numeric value, so the order must follow SoundSlotState. It makes a
  // failed comparison print names instead of numbers.
  static const char* const kNames[] = {"Off", "StartRequested", "Full", "FadingIn", "FadingOut"};
  return kNames[static_cast<s32>(s)];
}

// Each row is one state transition: the slot's fields before, one update, the fields after and the
// exact calls made. The rows cover loops, one-shots and engine layers because the same state acts
// differently by slot index.
TEST_F(RacerSoundUpdateTest, EachSlotStateStepsOnce) {
  // The rate FadeInSound works out for a fade over zero seconds.
  const f32 kInfinite = std::numeric_limits<f32>::infinity();
  struct Case {
    const char* name;
    u32 slot;
    S from;
    f32 level, rate;
    // The raw answer of the playing query. It is read as a byte, so 0x100 counts as not playing
    // and the loop is started.
    u32 playing;
    S to;
    f32 to_level, to_rate;
    // Order is part of the expectation: state step first, then pitch for slots 0 to 2, then
    // attenuation.
    std::vector<u32> calls;
  };
  // clang-format off
  const Case cases[] = {
      {"looping start of a silent instance starts it", 3, S::StartRequested, 0.75f, 0.25f, 0,
       S::FadingIn, 0.25f, 0.25f, {kIsPlaying, kStart, kSetAttenuation}},
      {"looping start while playing does not restart", 3, S::StartRequested, 0.75f, 0.25f, 1,
       S::FadingIn, 0.25f, 0.25f, {kIsPlaying, kSetAttenuation}},
      {"the playing answer is a byte", 3, S::StartRequested, 0.0f, 0.25f, 0x100,
       S::FadingIn, 0.25f, 0.25f, {kIsPlaying, kStart, kSetAttenuation}},
      {"looping start over no time is full at once", 3, S::StartRequested, 0.0f, kInfinite, 0,
       S::Full, 1.0f, 0.0f, {kIsPlaying, kStart, kSetAttenuation}},
      {"an engine layer's start sets its pitch too", 0, S::StartRequested, 0.0f, 0.5f, 0,
       S::FadingIn, 0.5f, 0.5f, {kIsPlaying, kStart, kSetPitch, kSetAttenuation}},
      {"a one-shot restarts even while playing", 5, S::StartRequested, 0.25f, 0.375f, 1,
       S::Off, 1.0f, 0.0f, {kStart, kSetAttenuation}},
      {"fading in", 3, S::FadingIn, 0.5f, 0.25f, 0,
       S::FadingIn, 0.75f, 0.25f, {kSetAttenuation}},
      {"fading in reaches full", 3, S::FadingIn, 0.875f, 0.25f, 0,
       S::Full, 1.0f, 0.0f, {kSetAttenuation}},
      {"fading in lands exactly on full", 1, S::FadingIn, 0.75f, 0.25f, 0,
       S::Full, 1.0f, 0.0f, {kSetPitch, kSetAttenuation}},
      {"fading out", 8, S::FadingOut, 0.5f, 0.125f, 0,
       S::FadingOut, 0.375f, 0.125f, {kSetAttenuation}},
      {"fading out reaches silence and stops", 8, S::FadingOut, 0.25f, 0.25f, 0,
       S::Off, 0.0f, 0.0f, {kStop, kSetAttenuation}},
      {"a fade-out over no time stops in one step", 2, S::FadingOut, 0.625f, 1.0f, 0,
       S::Off, 0.0f, 0.0f, {kStop, kSetPitch, kSetAttenuation}},
      {"full holds", 3, S::Full, 1.0f, 0.0f, 0,
       S::Full, 1.0f, 0.0f, {kSetAttenuation}},
      {"off holds its level", 9, S::Off, 0.375f, 0.5f, 0,
       S::Off, 0.375f, 0.5f, {kSetAttenuation}},
      {"an engine layer that is off still follows the steering", 2, S::Off, 0.0f, 0.0f, 0,
       S::Off, 0.0f, 0.0f, {kSetPitch, kSetAttenuation}},
  };
  // clang-format on
  u32 objects[kRacerSoundSlots];
  // Each slot gets its object once; the cases below only switch the identifiers.
  for (u32 i = 0; i < kRacerSoundSlots; ++i) {
    objects[i] = Register(i);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    objects_->calls().clear();
    for (u32 i = 0; i < kRacerSoundSlots; ++i) {
      // Only the slot under test resolves. The others hold 0 and are skipped, so their leftover
      // state from earlier cases does not matter.
      racer().soundSlots[i].instance = i == c.slot ? 0x5000 + i : 0u;
    }
    const u32 object = objects[c.slot];
    objects_->SetPlaying(object, c.playing);
    SoundSlot& slot = racer().soundSlots[c.slot];
    // Set directly instead of through FadeInSound, which lets a case start from any state, even an
    // Off slot with a rate left in it.
    slot.state = static_cast<s32>(c.from);
    slot.level = c.level;
    slot.rate = c.rate;
    Racer::UpdateSounds(racer_);
    EXPECT_EQ(StateName(static_cast<S>(s32{slot.state})), StateName(c.to));
    EXPECT_EQ(f32{slot.level}, c.to_level);
    EXPECT_EQ(f32{slot.rate}, c.to_rate);
    EXPECT_EQ(SlotsCalledOn(object), c.calls);
    // No gain factor appears here, so this holds only while the racer's distance level times the
    // volume is 1.
    EXPECT_EQ(LastArgument(object, kSetAttenuation), GainToAttenuationU16(c.to_level))
        << "the level after the step is the one heard";
  }
}

TEST_F(RacerSoundUpdateTest, SlotsWhoseInstanceDoesNotResolveStayFrozen) {
  // Registered, but of a type the lookup does not accept, so the identifier exists and still
  // resolves to nothing.
  objects_->Add(0x6000, playable_test::kOtherType);
  struct Case {
    const char* name;
    u32 instance;
  };
  const Case cases[] = {
      {"never acquired", 0},      {"released", 0xDEADBEEF},     {"the none identifier", ~0u},
      {"not registered", 0x4242}, {"of another class", 0x6000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    objects_->calls().clear();
    for (u32 i = 0; i < kRacerSoundSlots; ++i) {
      SoundSlot& slot = racer().soundSlots[i];
      slot.instance = c.instance;
      // Both states would change the slot in a single step: the fade-out would lower the level and
      // the request would become a fade or a shot. Unchanged fields therefore prove that the step
      // was skipped.
      slot.state = static_cast<s32>(i % 2 == 0 ? S::FadingOut : S::StartRequested);
      slot.level = 0.5f;
      slot.rate = 0.25f;
    }
    // Differs from what the update would store, so it survives only if no slot gets as far as the
    // gain.
    racer().gain = 7.0f;
    Racer::UpdateSounds(racer_);
    for (u32 i = 0; i < kRacerSoundSlots; ++i) {
      const SoundSlot& slot = racer().soundSlots[i];
      EXPECT_EQ(s32{slot.state}, static_cast<s32>(i % 2 == 0 ? S::FadingOut : S::StartRequested)) << "slot " << i;
      EXPECT_EQ(f32{slot.level}, 0.5f) << "slot " << i;
      EXPECT_EQ(f32{slot.rate}, 0.25f) << "slot " << i;
    }
    EXPECT_TRUE(objects_->calls().empty());
    EXPECT_EQ(f32{racer().gain}, 7.0f) << "no slot was heard, so the gain is not recomputed";
  }
  // Once the instance exists, the pending fade-out goes on.
  racer().soundSlots[4].instance = 0x5004;
  const u32 object = objects_->Add(0x5004, playable_test::kGroupType);
  Racer::UpdateSounds(racer_);
  EXPECT_EQ(f32{racer().soundSlots[4].level}, 0.25f);
  EXPECT_EQ(SlotsCalledOn(object), (std::vector<u32>{kSetAttenuation}));
}

// Each row feeds level, distance and volume through one update and checks the 16-bit attenuation
// handed to the instance. The expected number is also worked out by a separate calculation, so
// table and code are held to the same arithmetic.
TEST_F(RacerSoundUpdateTest, AttenuationFollowsTheLogarithmOfLevelTimesGain) {
  const f32 floor = static_cast<f32>(kFloor);
  struct Case {
    const char* name;
    f32 level, distance, volume;
    u32 expected;
  };
  const Case cases[] = {
      {"unit gain is full level", 1.0f, 1.0f, 1.0f, 0},
      {"half the level", 0.5f, 1.0f, 1.0f, 602},
      {"distance and volume multiply", 1.0f, 0.5f, 0.5f, 1204},
      {"the level scales the gain", 0.5f, 0.5f, 1.0f, 1204},
      {"exactly at the floor is converted", floor, 1.0f, 1.0f, 9632},
      {"just below the floor is silent", std::nextafter(floor, 0.0f), 1.0f, 1.0f, 10000},
      {"under the cap", 2.0e-5f, 1.0f, 1.0f, 9397},
      {"past the cap is silent", 1.4e-5f, 1.0f, 1.0f, 10000},
      {"no level is silent", 0.0f, 1.0f, 1.0f, 10000},
      {"a gain that is not a number truncates to 0", 1.0f, std::nanf(""), 1.0f, 0},
      {"louder than unity keeps the low 16 bits", 1.0f, 2.0f, 1.0f, 0xFDA6},
  };
  // Slot 6 gets no pitch call, and in the Off state its level stays exactly as the case sets it.
  const u32 object = Register(6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundSlot& slot = racer().soundSlots[6];
    slot.state = static_cast<s32>(S::Off);
    slot.level = c.level;
    racer().distanceLevel = c.distance;
    SoundEffectVolume() = c.volume;
    Racer::UpdateSounds(racer_);
    const f32 gain = c.distance * c.volume;
    // Compared as bits because a gain that is not a number is unequal even to itself.
    EXPECT_EQ(std::bit_cast<u32>(f32{racer().gain}), std::bit_cast<u32>(gain));
    // The oracle: the same steps, the logarithm and the product rounded to
    // single precision; a NaN passes both tests and truncates to 0.
    const f32 g = c.level * gain;
    // Silence is the starting answer and is kept when the gain is below the floor. The test is
    // negated so that a gain equal to the floor is still converted: log10 of 2^-16 times -2000 is
    // about 9632.96, cut to 9632.
    u32 oracle = 10000;
    if (!(static_cast<f64>(g) < kFloor)) {
      const f32 a = static_cast<f32>(std::log10(static_cast<f64>(g))) * kScale;
      // Going through a signed integer lets a gain above one wrap: a gain of 2 gives -602, whose
      // low 16 bits are 0xFDA6.
      oracle = a > kCap ? 10000u : std::isnan(a) ? 0u : static_cast<u32>(static_cast<s32>(std::trunc(a))) & 0xFFFF;
    }
    EXPECT_EQ(oracle, c.expected);
    EXPECT_EQ(LastArgument(object, kSetAttenuation), c.expected);
  }
}

// Checks the pitch formula for the three engine layers, and that the other slots get no pitch call
// at all.
TEST_F(RacerSoundUpdateTest, EngineLayersPitchWithTheSteeringAndTheRamp) {
  struct Case {
    const char* name;
    f32 steer, scale;
    f32 factor_a, factor_b, offset;
    f32 expected;
  };
  // 2^-12, small enough that the square of 1 + 2^-12 needs one bit more than single precision
  // holds; the fused case is built on that bit.
  constexpr f32 kTiny = 1.0f / 4096.0f;
  const Case cases[] = {
      {"straight ahead", 0.0f, 1.0f, 0.5f, 0.4f, 0.8f, 1.0f},
      {"full left", -1.0f, 1.0f, 0.5f, 0.4f, 0.8f, 0.8f},
      {"full right", 1.0f, 1.0f, 0.5f, 0.4f, 0.8f, 1.2f},
      {"the ramp scales it", 1.0f, 0.5f, 0.5f, 0.4f, 0.8f, 0.6f},
      // The product 1 + 2^-11 + 2^-24 is kept whole by the fused step; a
      // rounded product would leave 2^-11.
      {"the last multiply and add are fused", kTiny, 1.0f, 1.0f, 1.0f + kTiny, -1.0f,
       1.0f / 2048.0f + 1.0f / 16777216.0f},
  };
  u32 objects[kRacerSoundSlots];
  for (u32 i = 0; i < kRacerSoundSlots; ++i) {
    objects[i] = Register(i);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed because LastArgument would otherwise find the pitch of the case before.
    objects_->calls().clear();
    RacerEnginePitch& engine = TheRacerEnginePitch();
    engine.factorA = c.factor_a;
    engine.factorB = c.factor_b;
    engine.offset = c.offset;
    racer().steer = c.steer;
    racer().pitchScale = c.scale;
    Racer::UpdateSounds(racer_);
    for (u32 i = 0; i < kRacerSoundSlots; ++i) {
      const u32 pitch = LastArgument(objects[i], kSetPitch);
      if (i < 3) {
        // Compared with a small tolerance, since 0.4 and 0.8 have no exact single-precision value
        // and the result can differ from the literal in its last bits.
        EXPECT_FLOAT_EQ(std::bit_cast<f32>(pitch), c.expected) << "engine layer " << i;
      } else {
        EXPECT_EQ(pitch, 0xFFFFFFFFu) << "slot " << i << " keeps its pitch";
      }
    }
  }
  // The record still holds the last case, the fused one, whose numbers are all exact, so here the
  // result must match to the bit.
  EXPECT_EQ(std::bit_cast<f32>(LastArgument(objects[0], kSetPitch)), 1.0f / 2048.0f + 1.0f / 16777216.0f);
}

// Each row takes one ramp step and expects three pitch calls carrying the new scale. Reaching the
// limit exactly and passing it must both end on the limit, with the state changed to Low or High.
TEST_F(RacerSoundUpdateTest, PitchRampStepsAndTheLoopSoundsFollow) {
  using P = PitchRampState;
  struct Case {
    const char* name;
    P from;
    f32 scale, rate;
    P to;
    f32 to_scale;
  };
  const Case cases[] = {
      {"ramping down", P::RampingDown, 1.0f, 0.125f, P::RampingDown, 0.875f},
      {"down onto the low pitch", P::RampingDown, 0.625f, 0.125f, P::Low, kLowPitch},
      {"down past the low pitch", P::RampingDown, 0.5625f, 0.125f, P::Low, kLowPitch},
      {"ramping up", P::RampingUp, 0.5f, 0.125f, P::RampingUp, 0.625f},
      {"up onto unity", P::RampingUp, 0.875f, 0.125f, P::High, 1.0f},
      {"up past unity", P::RampingUp, 0.9375f, 0.125f, P::High, 1.0f},
      {"low holds", P::Low, 0.75f, 0.125f, P::Low, 0.75f},
      {"high holds", P::High, 0.75f, 0.125f, P::High, 0.75f},
  };
  Racer& r = racer();
  // Single and group objects are mixed, since both types have to resolve for the racer.
  const u32 loop = objects_->Add(0x7001, playable_test::kSingleType);
  const u32 start = objects_->Add(0x7002, playable_test::kSingleType);
  const u32 end = objects_->Add(0x7003, playable_test::kGroupType);
  const u32 fourth = objects_->Add(0x7004, playable_test::kSingleType);
  r.railSounds[0] = 0x7001;
  r.railSounds[1] = 0x7002;
  r.railSounds[2] = 0x7003;
  r.fourthSound = 0x7004;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    objects_->calls().clear();
    r.pitchRampState = static_cast<u32>(c.from);
    r.pitchScale = c.scale;
    // Set for the resting states as well, where it must have no effect: 0.75 stays 0.75 in Low and
    // in High.
    r.pitchRampRate = c.rate;
    Racer::UpdateSounds(racer_);
    EXPECT_EQ(u32{r.pitchRampState}, static_cast<u32>(c.to));
    EXPECT_EQ(f32{r.pitchScale}, c.to_scale);
    // The rate is left standing when a ramp ends; the state alone stops the movement.
    EXPECT_EQ(f32{r.pitchRampRate}, c.rate);
    const u32 bits = std::bit_cast<u32>(c.to_scale);
    // Order follows the update, index 1 before 0 and then 2. The sound slots hold no instance in
    // this test, so these are the only calls there can be.
    const std::vector<Call> expected = {{start, kSetPitch, bits}, {loop, kSetPitch, bits}, {end, kSetPitch, bits}};
    EXPECT_EQ(objects_->calls(), expected) << "start, loop and end; the fourth loop sound is not touched";
  }
  EXPECT_TRUE(SlotsCalledOn(fourth).empty());
}

// Runs both ramps over several frames, from the mode change to the resting state at each end.
TEST_F(RacerSoundUpdateTest, AlternateModeRampsThePitchDownAndBackUp) {
  // One frame is 0.25 s and the ramp factor 1: a quarter per frame.
  Racer& r = racer();
  // Called through the racer's class table, so the entry for the mode change is covered along with
  // the ramp it sets off. The index is multiplied by 4, the size of a table entry.
  GuestVirtualCall<void>(racer_, racer_class_slot::kAltModeChanged * 4, 1u);
  u32 frames = 0;
  // The limit of ten frames turns a ramp that does not end into a failed count instead of an
  // endless loop.
  while (u32{r.pitchRampState} == static_cast<u32>(PitchRampState::RampingDown) && frames < 10) {
    Racer::UpdateSounds(racer_);
    ++frames;
  }
  // The scale goes 1, 0.75, 0.5, and landing on 0.5 already ends the ramp.
  EXPECT_EQ(frames, 2u) << "from 1 to the low pitch 0.5";
  EXPECT_EQ(f32{r.pitchScale}, kLowPitch);
  GuestVirtualCall<void>(racer_, racer_class_slot::kAltModeChanged * 4, 0u);
  frames = 0;
  while (u32{r.pitchRampState} == static_cast<u32>(PitchRampState::RampingUp) && frames < 10) {
    Racer::UpdateSounds(racer_);
    ++frames;
  }
  EXPECT_EQ(frames, 2u);
  EXPECT_EQ(u32{r.pitchRampState}, static_cast<u32>(PitchRampState::High));
  EXPECT_EQ(f32{r.pitchScale}, 1.0f);
}

// Follows one loop through a whole life: request, fade in, hold, fade out and stop.
TEST_F(RacerSoundUpdateTest, FadeInAndOutOverFramesStartAndStopTheInstanceOnce) {
  const u32 object = Register(1);
  Racer::FadeInSound(racer_, 1, 1.0f);  // a quarter per frame
  std::vector<f32> levels;
  for (int frame = 0; frame < 5; ++frame) {
    Racer::UpdateSounds(racer_);
    levels.push_back(racer().soundSlots[1].level);
  }
  // The first frame both starts the loop and takes a step, so it is at 0.25 already; the fifth
  // frame shows Full holding.
  EXPECT_EQ(levels, (std::vector<f32>{0.25f, 0.5f, 0.75f, 1.0f, 1.0f}));
  EXPECT_EQ(s32{racer().soundSlots[1].state}, static_cast<s32>(S::Full));
  // Half a second at 0.25 s per frame is 0.5 per step, so silence comes on the second frame.
  Racer::FadeOutSound(racer_, 1, 0.5f);
  levels.clear();
  for (int frame = 0; frame < 3; ++frame) {
    Racer::UpdateSounds(racer_);
    levels.push_back(racer().soundSlots[1].level);
  }
  EXPECT_EQ(levels, (std::vector<f32>{0.5f, 0.0f, 0.0f}));
  std::vector<u32> lifecycle;
  for (const u32 slot : SlotsCalledOn(object)) {
    // Pitch and attenuation are sent on each frame, so only starts and stops are kept for the
    // comparison.
    if (slot == kStart || slot == kStop) {
      lifecycle.push_back(slot);
    }
  }
  EXPECT_EQ(lifecycle, (std::vector<u32>{kStart, kStop}));
}

// Muting has to block new starts without freezing fades already under way.
TEST_F(RacerSoundUpdateTest, AMutedRacerIgnoresStartsButStillFadesOutAndStops) {
  const u32 looping = Register(0);
  const u32 one_shot = Register(7);
  racer().soundSlots[0].state = static_cast<s32>(S::Full);
  racer().soundSlots[0].level = 1.0f;
  // Puts slot 0 into a fade-out at 0.5 per frame and sets the mute. The one-shot in slot 7 is Off
  // and is passed over.
  Racer::FadeOutAllSounds(racer_, 1, 0.5f);
  Racer::FadeInSound(racer_, 7, 0.0f);
  // Without the mute this request would be accepted, because a slot that is fading out may be
  // turned back into a start.
  Racer::FadeInSound(racer_, 0, 0.0f);
  for (int frame = 0; frame < 3; ++frame) {
    Racer::UpdateSounds(racer_);
  }
  EXPECT_EQ(racer().muted, 1);
  EXPECT_EQ(s32{racer().soundSlots[0].state}, static_cast<s32>(S::Off));
  const std::vector<u32> calls = SlotsCalledOn(looping);
  // Silence is reached on the second of the three frames, and the third must not stop it again.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), kStop), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), kStart), 0);
  const std::vector<u32> shot = SlotsCalledOn(one_shot);
  EXPECT_EQ(std::count(shot.begin(), shot.end(), kStart), 0) << "the muted start request was ignored";
}

// Adds what HaltRailSounds reaches beyond the slots: the rail sounds and the effect floats kept by
// the scene's owner and its holder. Only slots 0 and 7 have instances; the others hold identifiers
// that must be passed over.
class RacerRailHaltTest : public RacerSoundUpdateTest {
 protected:
  void SetUp() override {
    RacerSoundUpdateTest::SetUp();
    owner_ = image_.Reserve(scene_owner::kPulseFloats + 32);
    holder_ = image_.Reserve(scene_owner::kHolderPulseFloats + 32);
    Scene::At(scene_).owner = owner_;
    // No holder to begin with; the test that needs one stores holder_ here itself.
    Store<u32>(owner_ + scene_owner::kHolder, 0);
    // More floats are filled than the halt clears, four in the owner and three in the holder, so a
    // loop that runs too far shows up in the next one.
    for (u32 i = 0; i < 5; ++i) {
      Store<f32>(owner_ + scene_owner::kPulseFloats + 4 * i, 2.0f + static_cast<f32>(i));
      Store<f32>(holder_ + scene_owner::kHolderPulseFloats + 4 * i, 9.0f);
    }
    Racer& r = racer();
    loop_ = objects_->Add(0x7001, playable_test::kSingleType);
    start_ = objects_->Add(0x7002, playable_test::kSingleType);
    end_ = objects_->Add(0x7003, playable_test::kSingleType);
    fourth_ = objects_->Add(0x7004, playable_test::kSingleType);
    r.railSounds[0] = 0x7001;
    r.railSounds[1] = 0x7002;
    r.railSounds[2] = 0x7003;
    r.fourthSound = 0x7004;
    // Neither this nor the flag below has the value the halt leaves, so both writes can be seen.
    r.railSoundState = 3;
    r.prevOnRail = 1;
    for (u32 i = 0; i < kRacerSoundSlots; ++i) {
      r.soundSlots[i].instance = 0xDEADBEEF;
    }
    slot0_ = Register(0);
    slot7_ = Register(7);
    racer().soundSlots[5].instance = ~0u;
  }
  u32 owner_ = 0, holder_ = 0;
  u32 loop_ = 0, start_ = 0, end_ = 0, fourth_ = 0, slot0_ = 0, slot7_ = 0;
};

TEST_F(RacerRailHaltTest, HaltStopsTheRailSoundsClearsTheEffectsAndTellsEverySlot) {
  Store<u32>(owner_ + scene_owner::kHolder, holder_);
  Racer::HaltRailSounds(racer_);
  EXPECT_EQ(u32{racer().railSoundState}, 1u);
  EXPECT_EQ(racer().prevOnRail, 0);
  // The rail sounds are stopped in stored order, unlike the pitch update, which begins with the
  // start sound. Slots come after them in index order and get the halt operation, not a stop.
  const std::vector<Call> expected = {
      {loop_, kStop, 0}, {start_, kStop, 0}, {end_, kStop, 0}, {slot0_, kHalt, 0}, {slot7_, kHalt, 0}};
  EXPECT_EQ(objects_->calls(), expected) << "the fourth loop sound plays on";
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(Load<f32>(owner_ + scene_owner::kPulseFloats + 4 * i), 0.0f) << "owner float " << i;
  }
  // The fifth float was filled with 2 + 4 and must keep that value.
  EXPECT_EQ(Load<f32>(owner_ + scene_owner::kPulseFloats + 16), 6.0f) << "only four";
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(Load<f32>(holder_ + scene_owner::kHolderPulseFloats + 4 * i), 0.0f) << "holder float " << i;
  }
  EXPECT_EQ(Load<f32>(holder_ + scene_owner::kHolderPulseFloats + 12), 9.0f) << "only three";
}

TEST_F(RacerRailHaltTest, WithoutTheEffectChildTheOwnersValuesStay) {
  Racer::HaltRailSounds(racer_);
  // The owner is there but its holder is 0, and that alone keeps the owner's floats from being
  // cleared.
  EXPECT_EQ(Load<f32>(owner_ + scene_owner::kPulseFloats), 2.0f);
  EXPECT_EQ(SlotsCalledOn(slot7_), (std::vector<u32>{kHalt}));
  objects_->calls().clear();
  Scene::At(scene_).owner = 0;
  Racer::HaltRailSounds(racer_);  // no owner at all
  // Three rail stops and two slot halts: the sounds are handled the same with or without an owner.
  EXPECT_EQ(objects_->calls().size(), 5u);
}

TEST_F(RacerRailHaltTest, NotifyReachesOnlyTheSlotsThatResolve) {
  Racer::NotifySoundSlots(racer_);
  const std::vector<Call> expected = {{slot0_, kNotify, 0}, {slot7_, kNotify, 0}};
  EXPECT_EQ(objects_->calls(), expected);
  objects_->calls().clear();
  // Takes the registry away while the slots keep their identifiers, so neither the notification
  // nor the halt can resolve an instance.
  Store<u32>(ObjectRegistry::kInstanceWord, 0);
  Racer::NotifySoundSlots(racer_);
  Racer::HaltRailSounds(racer_);
  EXPECT_TRUE(objects_->calls().empty()) << "no registry, nothing to tell";
}

// Set-up must write each slot, found or not, and leave the racer unmuted.
TEST_F(RacerSoundUpdateTest, SlotSetUpAcquiresTheNamedInstances) {
  // The slots' sound names; slots 0, 4 and 9 are registered.
  const u32 kNames[kRacerSoundSlots] = {0x93CD07EE, 0x1DFD660B, 0x5362B1F2, 0x253D87F7, 0x7771DFA4,
                                        0x69C493A6, 0xAD63B73A, 0xA367D3FA, 0x8BA9686C, 0xB1949420};
  objects_->Add(kNames[0], playable_test::kSingleType);
  objects_->Add(kNames[4], playable_test::kGroupType);
  objects_->Add(kNames[9], playable_test::kSingleType);
  // Found under slot 2's name but of the wrong type, so that slot has to end with 0 like the
  // unregistered ones.
  objects_->Add(kNames[2], playable_test::kOtherType);
  Racer& r = racer();
  r.muted = 1;
  // Each field begins with a value that set-up does not produce, which shows which fields are
  // written and that the rate is not.
  for (SoundSlot& slot : r.soundSlots) {
    slot.state = static_cast<s32>(S::Full);
    slot.level = 1.0f;
    slot.rate = 0.125f;
    slot.instance = 0x1234;
  }
  Racer::InitSoundSlots(racer_);
  std::vector<u32> acquired;
  for (u32 i = 0; i < kRacerSoundSlots; ++i) {
    SCOPED_TRACE(i);
    const SoundSlot& slot = r.soundSlots[i];
    if (i == 0 || i == 4 || i == 9) {
      // Only checked to be nonzero, because the slot holds the acquired identifier, which need not
      // equal the name.
      EXPECT_NE(u32{slot.instance}, 0u);
      acquired.push_back(slot.instance);
    } else {
      EXPECT_EQ(u32{slot.instance}, 0u) << "not a registered playable object";
    }
    EXPECT_EQ(s32{slot.state}, static_cast<s32>(S::Off));
    EXPECT_EQ(f32{slot.level}, 0.0f);
    EXPECT_EQ(f32{slot.rate}, 0.125f) << "the rates are not touched";
  }
  ASSERT_EQ(acquired.size(), 3u);
  // Separate slots must not end up sharing one instance.
  EXPECT_NE(acquired[0], acquired[1]);
  EXPECT_NE(acquired[1], acquired[2]);
  EXPECT_EQ(r.muted, 0);
}

// Builds one racer of each kind and runs its step through the class table, to show that the sound
// update is part of each of them.
TEST_F(RacerSoundUpdateTest, EveryKindsStepRunsTheSoundUpdate) {
  const u32 object = objects_->Add(0x5005, playable_test::kSingleType);
  for (u32 kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    // The size goes by kind, so the block fits the type constructed in it.
    const u32 block = AllocateMemory(kRacerKindSizes[kind]);
    const u32 racer = kind == 1   ? RacerKind1::Construct(block, scene_)
                      : kind == 2 ? RacerKind2::Construct(block, scene_)
                      : kind == 3 ? RacerKind3::Construct(block, scene_)
                                  : Racer::Construct(block, scene_);
    Racer& r = Racer::At(racer);
    r.pitchRampState = static_cast<u32>(PitchRampState::High);
    // Blank slots leave slot 5 as the only one that can make a call.
    for (SoundSlot& slot : r.soundSlots) {
      slot = SoundSlot{};
    }
    r.soundSlots[5].instance = 0x5005;
    // A one-shot makes a compact proof: a single update starts it, sets its attenuation and turns
    // the state back to Off.
    r.soundSlots[5].state = static_cast<s32>(S::StartRequested);
    objects_->calls().clear();
    GuestVirtualCall<void>(racer, racer_class_slot::kKindStep * 4);
    EXPECT_EQ(s32{r.soundSlots[5].state}, static_cast<s32>(S::Off)) << "the one-shot was played";
    EXPECT_EQ(SlotsCalledOn(object), (std::vector<u32>{kStart, kSetAttenuation}));
  }
}

}  // namespace
