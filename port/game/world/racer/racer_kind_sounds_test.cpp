// The kinds' sound steps: the common update, then the gain and the pitch
// to each kind sound that resolves.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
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

// The expected slot numbers are literal here, so the Served comparison does not move along with
// the framework slot map that the sound step reads.
constexpr u32 kSetAttenuation = 28;
constexpr u32 kSetPitch = 32;
// The conversion's values: a floor of 2^-16, a scale of -2000, a cap of 9700.
constexpr f64 kFloor = 1.0 / 65536.0;

class RacerKindSoundsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    objects_ = std::make_unique<playable_test::PlayableObjects>(image_);
    objects_->Install();
    // The step's attenuation comes from these three image values, so they are planted before any
    // racer runs. Half gain, for example, gives log10(0.5) * -2000 = 602.06, which the tests
    // expect cut to 602.
    image_.DoubleAt(kAttenuationFloorDouble, kFloor);
    image_.FloatAt(kAttenuationFactorFloat, -2000.0f);
    image_.FloatAt(kAttenuationLimitFloat, 9700.0f);
    SharedElapsedVector()[0] = 0.25f;
    // Full effect volume keeps this factor out of the gain, so a distance level of 1 is expected
    // as attenuation 0.
    SoundEffectVolume() = 1.0f;
    scene_ = image_.Reserve(sizeof(Scene));
  }
  void TearDown() override {
    // The playables were built over the image after the base set-up, so they are released before
    // the base takes it down.
    objects_.reset();
    GuestTest::TearDown();
  }

  // A racer of the kind with silent slots, its pitch ramp at rest.
  u32 Kind(u32 kind) {
    // The size table is indexed by the kind number itself, 1 to 3. A number other than 1 or 2 is
    // constructed as the third kind, so callers pass no other value.
    const u32 block = AllocateMemory(kRacerKindSizes[kind]);
    const u32 racer = kind == 1   ? RacerKind1::Construct(block, scene_)
                      : kind == 2 ? RacerKind2::Construct(block, scene_)
                                  : RacerKind3::Construct(block, scene_);
    Racer& r = Racer::At(racer);
    // Only the common slots are emptied. The kind's own identifiers keep what the constructor gave
    // them until the test overwrites them.
    for (SoundSlot& slot : r.soundSlots) {
      slot = SoundSlot{};
    }
    // With the ramp at High the common update leaves the pitch alone, so the 0.75 set below is
    // what the sounds must receive.
    r.pitchRampState = static_cast<u32>(PitchRampState::High);
    r.pitchScale = 0.75f;
    r.muted = 0;
    return racer;
  }

  // Recorded order is kept, so comparing the result with Served also proves that attenuation comes
  // before pitch and that no further call was made.
  std::vector<Call> CallsOn(u32 object) const {
    std::vector<Call> calls;
    for (const Call& c : objects_->calls()) {
      if (c.object == object) {
        calls.push_back(c);
      }
    }
    return calls;
  }
  // A call's argument is recorded as a raw word, so the pitch is compared by its bits: 0.75 is
  // expected as 0x3F400000.
  static std::vector<Call> Served(u32 object, u32 attenuation, f32 pitch) {
    return {{object, kSetAttenuation, attenuation}, {object, kSetPitch, std::bit_cast<u32>(pitch)}};
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<playable_test::PlayableObjects> objects_;
  u32 scene_ = 0;
};

TEST_F(RacerKindSoundsTest, EachKindServesItsOwnSoundsInOrderAfterTheCommonUpdate) {
  // The number given to Add is the identifier a racer stores; the returned value is the object the
  // recorded calls name. The two must not be swapped. One sound is a single and one a group, which
  // shows that both types are served through the same two slots.
  const u32 a = objects_->Add(0x7001, playable_test::kSingleType);
  const u32 b = objects_->Add(0x7002, playable_test::kGroupType);
  const u32 slot_sound = objects_->Add(0x7003, playable_test::kSingleType);
  struct Case {
    u32 kind;
    std::vector<u32> served;
  };
  for (const Case& c : {Case{1, {a, b}}, Case{2, {a, b}}, Case{3, {a}}}) {
    SCOPED_TRACE(c.kind);
    const u32 racer = Kind(c.kind);
    switch (c.kind) {
      case 1:
        RacerKind1::At(racer).firstSound = 0x7001;
        RacerKind1::At(racer).bumpSound = 0x7002;
        break;
      case 2:
        RacerKind2::At(racer).firstSound = 0x7001;
        RacerKind2::At(racer).crashSound = 0x7002;
        break;
      default:
        RacerKind3::At(racer).kindSound = 0x7001;
        break;
    }
    // One common slot gets a sound, so that the common update leaves a call that can be seen to
    // come first.
    Racer::At(racer).soundSlots[5].instance = 0x7003;
    Racer::At(racer).distanceLevel = 1.0f;
    objects_->calls().clear();
    // The call goes through the racer's class table, whose entries are four bytes wide, so the
    // test also covers which step each kind's table leads to.
    GuestVirtualCall<void>(racer, racer_class_slot::kKindStep * 4);
    ASSERT_FALSE(objects_->calls().empty());
    EXPECT_EQ(objects_->calls().front().object, slot_sound) << "the common update comes first";
    for (const u32 sound : c.served) {
      EXPECT_EQ(CallsOn(sound), Served(sound, 0, 0.75f)) << "unit gain, the racer's pitch";
    }
    // The second sound stays registered for the third kind, so an unexpected call on it would be
    // recorded and caught.
    if (c.kind == 3) {
      EXPECT_TRUE(CallsOn(b).empty());
    }
  }
}

TEST_F(RacerKindSoundsTest, TheGainConvertsFromTheFloorOnAndAMissingSoundIsPassedOver) {
  const u32 bump = objects_->Add(0x7002, playable_test::kSingleType);
  struct Case {
    const char* name;
    f32 gain;
    u32 attenuation;
  };
  // The floor is a power of two and therefore exact as f32, so the third case really tests
  // equality: log10(2^-16) * -2000 = 9632.96, expected as 9632 and still under the cap of 9700.
  // Half the floor gives the separate silent value 10000.
  const Case cases[] = {
      {"unit gain", 1.0f, 0},
      {"half", 0.5f, 602},
      {"equal to the floor is converted", static_cast<f32>(kFloor), 9632},
      {"below the floor is silent", static_cast<f32>(kFloor / 2), 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first sound was missing at construction.
    const u32 racer = Kind(1);
    RacerKind1::At(racer).firstSound = 0;
    RacerKind1::At(racer).bumpSound = 0x7002;
    // The common update recomputes the gain only for the slots it serves:
    // none here.
    Racer::At(racer).gain = c.gain;
    objects_->calls().clear();
    RacerKind1::UpdateSoundLevels(racer);
    // The whole record is compared, not just the bump sound's share, so any call for the missing
    // first sound would fail the test.
    EXPECT_EQ(objects_->calls(), Served(bump, c.attenuation, 0.75f));
  }
}

}  // namespace
