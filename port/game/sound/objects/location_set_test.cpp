#include "port/game/sound/objects/location_set.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "port/game/sound/framework/framework_slots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;
namespace slot = framework_slot;

// What one sound was handed by the set, in call order.
struct Handed {
  // Fields that do not belong to the recorded slot stay zero, so a test must look at the slot
  // before reading a value.
  u32 sound;
  u32 slot;
  std::array<f32, 3> position;  // SetPosition: the world position
  std::array<f32, 3> velocity;
  u32 attenuation;
  f32 pitch;
};

class LocationSetTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // LocationSet::Construct loads these two words for the default pose and pitch, so they are
    // planted before the set is built below.
    image_.FloatAt(kFrameworkZero, 0.0f);
    image_.FloatAt(kFrameworkUnit, 1.0f);
    sounds_ = std::make_unique<RecordingClass>(image_);
    // The call's arguments are read while the set's scratch still holds them.
    sounds_->OnCall(slot::kSetPosition, [this](tol::PPCContext&) {
      const auto& call = sounds_->calls().back();
      Handed h{call.object, slot::kSetPosition, {}, {}, 0, 0.0f};
      for (u32 i = 0; i < 3; ++i) {
        // The first two arguments after the object are guest addresses of three floats: the
        // position scratch, then the set's velocity.
        h.position[i] = Load<f32>(call.r[0] + i * 4);
        h.velocity[i] = Load<f32>(call.r[1] + i * 4);
      }
      handed_.push_back(h);
    });
    sounds_->OnCall(slot::kSetAttenuation, [this](tol::PPCContext&) {
      const auto& call = sounds_->calls().back();
      // The attenuation is a 16-bit value, so the rest of the register is masked off.
      handed_.push_back({call.object, slot::kSetAttenuation, {}, {}, call.r[0] & 0xFFFF, 0.0f});
    });
    sounds_->OnCall(slot::kSetPitch, [this](tol::PPCContext&) {
      const auto& call = sounds_->calls().back();
      handed_.push_back({call.object, slot::kSetPitch, {}, {}, 0, static_cast<f32>(call.f[0])});
    });
    owner_ = image_.Reserve(16, 4);
    set_ = LocationSet::Construct(image_.Reserve(sizeof(LocationSet), 4), owner_);
  }
  void TearDown() override {
    // Released while the base fixture's environment is still up, because the recorder was built on
    // the guest image.
    sounds_.reset();
    GuestTest::TearDown();
  }
  LocationSet& S() { return *Translate<LocationSet>(set_); }
  // A virtual call needs just the class table in the object's first word, so the rest of the sound
  // is left without construction.
  u32 Sound() {
    const u32 sound = image_.Reserve(sizeof(CommonObject), 4);
    Store<u32>(sound, sounds_->table());
    return sound;
  }
  // A failed ASSERT inside a helper leaves the helper, not the test that called it.
  void AddLocation(u32 identifier, f32 x, f32 y, f32 z) {
    ASSERT_EQ(LocationSet::AddEmitterGroup(set_, identifier, image_.Floats({x, y, z})), 0u);
  }
  void Attach(u32 sound, u32 identifier) { ASSERT_EQ(LocationSet::AddSoundToLocation(set_, sound, identifier), 0u); }
  void SetPose(std::array<f32, 3> position, std::array<f32, 3> velocity) {
    LocationSet::SetPosition(set_, image_.Floats({position[0], position[1], position[2]}),
                             image_.Floats({velocity[0], velocity[1], velocity[2]}));
  }
  void Orient(std::array<f32, 3> up, std::array<f32, 3> front) {
    LocationSet::SetOrientation(set_, image_.Floats({up[0], up[1], up[2]}),
                                image_.Floats({front[0], front[1], front[2]}));
  }
  // Goes through the class table, so the table entry and the registration of the update function
  // are tested along with its body.
  u32 Update() { return GuestVirtualCall<u32>(set_, slot::kUpdate); }
  // Picks by place in the list, counted from 0 in the order added. That tells two locations with
  // the same identifier apart, which a lookup by identifier could not.
  LocationRecord& Location(s32 i) {
    return *Translate<LocationRecord>(PooledList::SeekAt(set_ + offsetof(LocationSet, locations), i));
  }
  // Clears what construction or earlier setters raised, so a flag seen afterwards comes from the
  // call under test.
  void Lower() {
    S().poseChanged = 0;
    S().attenuationChanged = 0;
    S().pitchChanged = 0;
  }

  ImageBuilder image_;
  std::unique_ptr<RecordingClass> sounds_;
  std::vector<Handed> handed_;
  u32 owner_ = 0;
  u32 set_ = 0;
};

TEST_F(LocationSetTest, ConstructionGivesTheDefaultPoseWithEveryFlagRaised) {
  const LocationSet& s = S();
  EXPECT_EQ(s.common.base.classTable, LocationSetClassTable());
  EXPECT_EQ(s.common.base.typeNameId, LocationSetTypeId());
  EXPECT_EQ(s.common.base.identifier, 0u);
  EXPECT_EQ(s.common.params.owner, owner_);
  EXPECT_EQ(s.locations.count, 0);
  // Rows follow the order of the pointers below: position and velocity at zero, up along y, front
  // along z.
  const f32 expected[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const be<f32>* vectors[4] = {s.position, s.velocity, s.up, s.front};
  for (u32 v = 0; v < 4; ++v) {
    for (u32 i = 0; i < 3; ++i) {
      EXPECT_EQ(f32{vectors[v][i]}, expected[v][i]) << "vector " << v << " axis " << i;
    }
  }
  EXPECT_EQ(s.poseChanged, 1);
  EXPECT_EQ(s.attenuationChanged, 1);
  EXPECT_EQ(s.attenuation, 0);
  EXPECT_EQ(s.pitchChanged, 1);
  EXPECT_EQ(f32{s.pitch}, 1.0f);
}

TEST_F(LocationSetTest, EachRaisedFlagHandsItsValueToEverySoundInOrder) {
  struct Row {
    const char* what;
    u8 pose, attenuation, pitch;
    std::vector<u32> slots;  // per sound, in call order
  } rows[] = {
      {"nothing raised", 0, 0, 0, {}},
      {"attenuation only", 0, 1, 0, {slot::kSetAttenuation}},
      {"pitch only", 0, 0, 1, {slot::kSetPitch}},
      {"pose only", 1, 0, 0, {slot::kSetPosition}},
      {"attenuation and pitch", 0, 1, 1, {slot::kSetAttenuation, slot::kSetPitch}},
      {"pose and pitch", 1, 0, 1, {slot::kSetPitch, slot::kSetPosition}},
      {"all three", 1, 1, 1, {slot::kSetAttenuation, slot::kSetPitch, slot::kSetPosition}},
  };
  AddLocation(7, 1, 2, 3);
  const u32 a = Sound();
  const u32 b = Sound();
  Attach(a, 7);
  Attach(b, 7);
  LocationSet::SetAttenuation(set_, 2500);
  LocationSet::SetPitch(set_, 0.75f);
  SetPose({10, 0, 0}, {4, 5, 6});
  for (const Row& row : rows) {
    handed_.clear();
    // The setters above have raised all three flags; writing them directly gives the row its own
    // combination while the stored values stay the same.
    S().poseChanged = row.pose;
    S().attenuationChanged = row.attenuation;
    S().pitchChanged = row.pitch;
    EXPECT_EQ(Update(), 0u) << row.what;
    std::vector<u32> slots_a, slots_b;
    for (const Handed& h : handed_) {
      (h.sound == a ? slots_a : slots_b).push_back(h.slot);
      if (h.slot == slot::kSetAttenuation) {
        EXPECT_EQ(h.attenuation, 2500u) << row.what;
      }
      if (h.slot == slot::kSetPitch) {
        EXPECT_EQ(h.pitch, 0.75f) << row.what;
      }
      if (h.slot == slot::kSetPosition) {
        // The orientation is still the default, so location (1, 2, 3) is simply added to the set's
        // position (10, 0, 0).
        EXPECT_EQ(h.position, (std::array<f32, 3>{11, 2, 3})) << row.what;
        EXPECT_EQ(h.velocity, (std::array<f32, 3>{4, 5, 6})) << row.what;
      }
    }
    // Compares order as well as content: attenuation comes before pitch, and pitch before
    // position.
    EXPECT_EQ(slots_a, row.slots) << row.what;
    EXPECT_EQ(slots_b, row.slots) << row.what;
    // The first sound is served completely before the second.
    if (!handed_.empty()) {
      EXPECT_EQ(handed_.front().sound, a) << row.what;
      EXPECT_EQ(handed_.back().sound, b) << row.what;
    }
    // The flags are unsigned, so a sum of 0 means that all three were lowered.
    EXPECT_EQ(S().poseChanged + S().attenuationChanged + S().pitchChanged, 0) << row.what;
  }
  // Lowered flags: a second update calls nothing.
  handed_.clear();
  sounds_->Clear();
  Update();
  EXPECT_TRUE(sounds_->calls().empty());
}

TEST_F(LocationSetTest, TurnedFramesPlaceLocationsAsADoublePrecisionReferenceDoes) {
  // A fixed seed repeats the same sequence on each run, so a failing pose can be found again.
  std::mt19937 random(150);
  std::uniform_real_distribution<f32> coordinate(-50.0f, 50.0f);
  const u32 sound = Sound();
  for (u32 g = 0; g < 4; ++g) {
    AddLocation(g, coordinate(random), coordinate(random), coordinate(random));
    // One sound serves all four locations. Updates walk the locations in the order added, so entry
    // g of handed_ belongs to location g.
    Attach(sound, g);
  }
  // Uses up those flags, leaving one position call per location for each pose below. Without it
  // the first pose would record 12 entries, three for each of the four locations, and the size
  // check would fail.
  Update();  // the construction's attenuation and pitch
  for (int pose = 0; pose < 20; ++pose) {
    // A turned orthonormal frame: up and front from a random rotation.
    const f64 yaw = coordinate(random) / 10.0, pitch = coordinate(random) / 25.0;
    // Yaw reaches 5 radians and pitch 2 either way, so some frames are tipped past vertical. With
    // both at 0, front is (0, 0, 1) and up is (0, 1, 0), the default pose.
    const std::array<f32, 3> front = {static_cast<f32>(std::cos(pitch) * std::sin(yaw)),
                                      static_cast<f32>(std::sin(pitch)),
                                      static_cast<f32>(std::cos(pitch) * std::cos(yaw))};
    const std::array<f32, 3> up = {static_cast<f32>(-std::sin(pitch) * std::sin(yaw)),
                                   static_cast<f32>(std::cos(pitch)),
                                   static_cast<f32>(-std::sin(pitch) * std::cos(yaw))};
    const std::array<f32, 3> where = {coordinate(random), coordinate(random), coordinate(random)};
    Orient(up, front);
    SetPose(where, {0, 0, 0});
    handed_.clear();
    Update();
    ASSERT_EQ(handed_.size(), 4u);
    for (s32 g = 0; g < 4; ++g) {
      const LocationRecord& l = Location(g);
      const f64 x = f32{l.position[0]}, y = f32{l.position[1]}, z = f32{l.position[2]};
      // Up × front once more, with one factor widened first so that the products are formed in
      // double precision.
      const f64 right[3] = {f64{up[1]} * front[2] - f64{up[2]} * front[1],
                            f64{up[2]} * front[0] - f64{up[0]} * front[2],
                            f64{up[0]} * front[1] - f64{up[1]} * front[0]};
      for (u32 i = 0; i < 3; ++i) {
        const f64 reference = x * right[i] + y * up[i] + z * front[i] + where[i];
        // A component can reach about 137: 50·√3 from the turned offset plus 50 from the set.
        // Floats between 128 and 256 lie about 0.000015 apart, so the tolerance leaves room for a
        // few roundings.
        EXPECT_NEAR(handed_[g].position[i], reference, 1e-4) << "pose " << pose << " location " << g << " axis " << i;
      }
    }
  }
}

TEST_F(LocationSetTest, TheFirstOfTwoLocationsWithOneIdentifierTakesEverything) {
  AddLocation(5, 1, 1, 1);
  AddLocation(5, 2, 2, 2);
  AddLocation(6, 3, 3, 3);
  const u32 sound = Sound();
  Lower();
  EXPECT_EQ(LocationSet::AddSoundToLocation(set_, sound, 5), 0u);
  EXPECT_EQ(S().poseChanged, 1) << "adding a sound raises the pose flag";
  Lower();
  EXPECT_EQ(LocationSet::SetLocationPosition(set_, 5, image_.Floats({9, 8, 7})), 0u);
  EXPECT_EQ(S().poseChanged, 0) << "moving a location raises nothing";
  // The sound and the new position both went to the location added first; the second with
  // identifier 5 keeps its empty list and its 2.
  EXPECT_EQ(Location(0).sounds.count, 1);
  EXPECT_EQ(Location(1).sounds.count, 0);
  EXPECT_EQ(f32{Location(0).position[0]}, 9.0f);
  EXPECT_EQ(f32{Location(1).position[0]}, 2.0f);
  // An identifier no location has changes nothing.
  EXPECT_EQ(LocationSet::AddSoundToLocation(set_, sound, 99), 1u);
  EXPECT_EQ(LocationSet::SetLocationPosition(set_, 99, image_.Floats({0, 0, 0})), 1u);
  EXPECT_EQ(Location(2).sounds.count, 0);
  EXPECT_EQ(f32{Location(2).position[0]}, 3.0f);
}

TEST_F(LocationSetTest, PlayOperationsReachEverySoundOfEveryLocationInOrder) {
  // Without locations nothing is called.
  for (u32 op : {slot::kStart, slot::kStop, slot::kPause, slot::kResume}) {
    EXPECT_EQ(GuestVirtualCall<u32>(set_, op), 0u);
  }
  EXPECT_TRUE(sounds_->calls().empty());
  AddLocation(1, 0, 0, 0);
  AddLocation(2, 0, 0, 0);
  AddLocation(3, 0, 0, 0);  // no sounds
  const u32 a = Sound(), b = Sound(), c = Sound();
  Attach(a, 1);
  Attach(b, 1);
  Attach(c, 2);
  // Appended after c in the second location, hence the expected order a, b, c, a. The third
  // location adds no call.
  Attach(a, 2);  // a sound of two locations
  for (u32 op : {slot::kStart, slot::kStop, slot::kPause, slot::kResume}) {
    sounds_->Clear();
    // A non-zero answer from the sounds shows that the set's own 0 is not passed on from them.
    sounds_->Answer(op, 1);  // the sounds' answers are ignored
    EXPECT_EQ(GuestVirtualCall<u32>(set_, op), 0u) << op;
    std::vector<u32> objects;
    for (const auto& call : sounds_->calls()) {
      EXPECT_EQ(call.slot, op);
      objects.push_back(call.object);
    }
    EXPECT_EQ(objects, (std::vector<u32>{a, b, c, a})) << "slot " << op;
  }
}

TEST_F(LocationSetTest, ALocationWithoutSentinelOrWithALongerChainEndsAtItsCount) {
  AddLocation(1, 0, 0, 0);
  AddLocation(2, 0, 0, 0);
  const u32 a = Sound(), b = Sound();
  Attach(a, 2);
  Attach(b, 2);
  // The first location's sentinel could not be had: it holds no sounds.
  Location(0).sounds.sentinel = 0;
  // The answer tells that the location was found, not that the list grew: without a sentinel the
  // count stays 0.
  EXPECT_EQ(LocationSet::AddSoundToLocation(set_, a, 1), 0u);
  EXPECT_EQ(Location(0).sounds.count, 0);
  // The second's count says one though its chain holds two.
  Location(1).sounds.count = 1;
  sounds_->Clear();
  handed_.clear();
  EXPECT_EQ(Update(), 0u);
  for (const Handed& h : handed_) {
    EXPECT_EQ(h.sound, a);
  }
  // The three flags raised by construction give one call each for a. Had the walk followed the
  // chain on to b, there would be six.
  EXPECT_EQ(handed_.size(), 3u);
  sounds_->Clear();
  // The play operations use the same counted walk, so b is left out here too.
  LocationSet::StopAll(set_);
  ASSERT_EQ(sounds_->calls().size(), 1u);
  EXPECT_EQ(sounds_->calls()[0].object, a);
}

TEST_F(LocationSetTest, SettersStoreAndRaiseTheirFlags) {
  Lower();
  const u32 up = image_.Floats({1, 0, 0});
  const u32 front = image_.Floats({0, 1, 0});
  // Called directly because the set's class table has no slot for orientation; the other setters
  // below go through theirs.
  EXPECT_EQ(LocationSet::SetOrientation(set_, up, front), 0u);
  EXPECT_EQ(S().poseChanged, 1);
  EXPECT_EQ(f32{S().up[0]}, 1.0f);
  EXPECT_EQ(f32{S().front[1]}, 1.0f);
  Lower();
  EXPECT_EQ(GuestVirtualCall<u32>(set_, slot::kSetPosition, image_.Floats({1, 2, 3}), image_.Floats({4, 5, 6})), 0u);
  EXPECT_EQ(S().poseChanged, 1);
  EXPECT_EQ(f32{S().position[2]}, 3.0f);
  EXPECT_EQ(f32{S().velocity[0]}, 4.0f);
  // Setting a position must leave the other two flags down, or the next update would resend values
  // that did not change.
  EXPECT_EQ(S().attenuationChanged + S().pitchChanged, 0);
  EXPECT_EQ(GuestVirtualCall<u32>(set_, slot::kSetAttenuation, 700u), 0u);
  EXPECT_EQ(S().attenuation, 700);
  EXPECT_EQ(S().attenuationChanged, 1);
  EXPECT_EQ(GuestVirtualCall<u32>(set_, slot::kSetPitch, 1.5f), 0u);
  EXPECT_EQ(f32{S().pitch}, 1.5f);
  EXPECT_EQ(S().pitchChanged, 1);
}

}  // namespace
