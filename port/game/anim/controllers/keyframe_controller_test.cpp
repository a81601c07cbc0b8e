// The four keyframe classes: channel location, key location, the channel
// getters and the whole-pose evaluation, loaded through the resource
// fix-up as a disk holds them.
#include "port/game/anim/controllers/keyframe_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "port/game/anim/controllers/keyframe_test_support.h"

namespace {

using namespace keyframe_test;

// Each TEST_P on this fixture runs once per entry of kKeyframeClasses, so a test must either hold
// for all four classes or branch on sequential(), the one class with its own whole-pose rules.
class KeyframeTest : public KeyframeFixture, public ::testing::WithParamInterface<KeyframeClass> {
 protected:
  KeyframeClass kind() const { return GetParam(); }
  bool sequential() const { return kind() == KeyframeClass::kSequentialCubic; }
  ControllerSpec Spec(u32 channels, u32 planar = 0, u32 floats = 0) const {
    return KeyframeSpec(kind(), channels, planar, floats);
  }
  // The reference of the whole-pose slot: its fraction is a product with
  // a refined reciprocal in the sequential class.
  std::vector<f32> WholeReference(const PlacedTrack& t, f32 time, bool isFloat = false) const {
    return Reference::Sample(t, time, isFloat && sequential(), sequential());
  }

  // The length of `expected` sets how many floats are read at `out`: a translation's reference has
  // three, so the fourth float goes unchecked here and needs a test of its own.
  void ExpectFloats(u32 out, const std::vector<f32>& expected, u32 ulps, const std::string& what) {
    for (u32 j = 0; j < expected.size(); ++j) {
      EXPECT_LE(UlpDistance(FloatAt(out + 4 * j), expected[j]), ulps)
          << what << " component " << j << ": " << FloatAt(out + 4 * j) << " against " << expected[j];
    }
  }
  void ExpectRotation(u32 out, const std::vector<f32>& expected, const std::string& what) {
    for (u32 j = 0; j < 4; ++j) {
      EXPECT_TRUE(NearUnitComponent(FloatAt(out + 4 * j), expected[j], 2)) << what << " component " << j;
    }
  }
  void ExpectBytes(u32 a, u32 b, u32 size, const std::string& what) {
    EXPECT_EQ(Bytes(a, size), Bytes(b, size)) << what;
  }
  // Every output of a whole-pose evaluation with flags 0 against the
  // reference and the defaults.
  void ExpectWholePose(const BuiltController& built, u32 poses, u32 planar, u32 floats, u32 defaults, f32 time) {
    const AnimDefaults& d = *Translate<AnimDefaults>(defaults);
    // The order of this array is the order of the three 16-byte parts in a 48-byte pose, so one
    // index b picks both the default and the slot. Channel 2's rotation, for example, lies at 48 *
    // 2 + 16 = byte 112.
    const u32 arrays[3] = {d.firstVectorDefaults, d.rotationDefaults, d.secondVectorDefaults};
    for (u32 c = 0; c < built.channelTracks.size(); ++c) {
      for (u32 b = 0; b < 3; ++b) {
        const u32 slot = poses + 48 * c + 16 * b;
        const std::string what = fmt::format("channel {} part {}", c, b);
        if (const PlacedTrack* t = built.Channel(c, b)) {
          if (b == 1) {
            // Rotations take the plain reference in every class, where translations and scales go
            // through WholeReference, which follows the sequential class's refined reciprocal.
            ExpectRotation(slot, Reference::Rotation(*t, time), what);
          } else {
            ExpectFloats(slot, WholeReference(*t, time), 2, what);
          }
        } else {
          // All 16 bytes are compared, as a default brings its fourth float along, unlike an
          // animated part.
          ExpectBytes(slot, arrays[b] + 16 * c, 16, what + " is its default");
        }
      }
    }
    // Byte offset and float count of each part of a 20-byte planar item: offset x and y at 0, one
    // rotation float at 8, scale x and y at 12.
    const u32 parts[3][2] = {{0, 2}, {8, 1}, {12, 2}};
    for (u32 p = 0; p < built.auxTracks.size(); ++p) {
      for (u32 b = 0; b < 3; ++b) {
        const u32 slot = planar + 20 * p + parts[b][0];
        const std::string what = fmt::format("planar item {} part {}", p, b);
        if (const PlacedTrack* t = built.Aux(p, b)) {
          ExpectFloats(slot, WholeReference(*t, time), 2, what);
        } else {
          ExpectBytes(slot, d.auxDefaults + 20 * p + parts[b][0], 4 * parts[b][1], what + " is its default");
        }
      }
    }
    // An address of 0 for the floats means the evaluation had no float output, so there is nothing
    // to compare.
    for (u32 f = 0; f < built.scalarTracks.size() && floats != 0; ++f) {
      const std::string what = fmt::format("float {}", f);
      if (const PlacedTrack* t = built.Scalar(f)) {
        // The `true` lets the sequential class's reference read an unlooped float from time 0.
        // Without it that class would be held to the rule of the channels' own sub-tracks.
        ExpectFloats(floats + 4 * f, WholeReference(*t, time, true), 2, what);
      } else {
        ExpectBytes(floats + 4 * f, d.scalarDefaults + 4 * f, 4, what + " is its default");
      }
    }
  }
};

// The presence flags as one stream: channel nibbles, planar nibbles, float
// bits, over as many words as 4 (N + M) + S bits take; the key stream
// follows them, so a wrong size would misread every sub-track.
TEST_P(KeyframeTest, PresenceAreaSizesAndTheBitsOfEachGroup) {
  struct Row {
    const char* name;
    u32 channels, planar, floats;
    std::vector<u32> animatedChannels;  // translation and rotation
    std::vector<u32> animatedPlanar;    // offset
    std::vector<u32> animatedFloats;
  };
  // Bits taken by 4 (N + M) + S: 8 channels fill 32 and one word, 9 take 36 and two. With 7
  // channels the floats start at bit 28, so float 3 is bit 31 of the first word and float 4 is bit
  // 0 of the second.
  const Row rows[] = {
      {"8 channels, one word", 8, 0, 0, {0, 7}, {}, {}},
      {"9 channels, two words", 9, 0, 0, {8}, {}, {}},
      {"10 channels, channel 9 in bits 4 to 7 of word 2", 10, 0, 0, {1, 9}, {}, {}},
      {"7 channels and 8 floats: floats 3 and 4 straddle the words", 7, 0, 8, {6}, {}, {3, 4, 7}},
      {"1 channel, 1 planar item, 2 floats in one word", 1, 1, 2, {0}, {0}, {1}},
      {"3 channels and 2 floats counted by the caller", 3, 0, 2, {2}, {}, {0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ControllerSpec spec = Spec(row.channels, row.planar, row.floats);
    spec.word16 = 99;  // the keyframe classes take S from the caller
    // A new salt for each sub-track gives neighbours different curves, so a sub-track that reads
    // the record next to its own shows up as a wrong value.
    u32 salt = 1;
    for (u32 c : row.animatedChannels) {
      spec.channels[c].firstVector = SmoothTrack(3, {10, 30}, 0, salt++);
      spec.channels[c].rotation = SmoothTrack(4, {25}, 25, salt++);
    }
    for (u32 p : row.animatedPlanar) {
      spec.aux[p].firstPair = SmoothTrack(2, {5, 15, 40}, 0, salt++);
    }
    for (u32 f : row.animatedFloats) {
      spec.scalars[f] = SmoothTrack(1, {12, 24}, 24, salt++);
    }
    BuiltController built = Loaded(spec);
    u32 defaults = Defaults(row.channels, row.planar, row.floats);
    u32 poses = Output(48 * row.channels);
    // Room for at least one item, so that a row without planar items or floats still passes a
    // buffer of non-zero size.
    u32 planar = Output(20 * std::max<u32>(row.planar, 1));
    u32 floats = Output(4 * std::max<u32>(row.floats, 1));
    // These times fall in different keys. With end times 5, 15 and 40 they give key 0, key 1 at u
    // (7.25 - 5) / 10 = 0.225, and key 2 at u (19.5 - 15) / 25 = 0.18.
    for (f32 time : {0.0f, 7.25f, 19.5f}) {
      // The mask must be there even though it skips nothing: with a null mask the float channels
      // are not written at all.
      EvaluateAll(built.address, poses, planar, floats, 0, defaults, time, SkipMask({0}), 0);
      ExpectWholePose(built, poses, planar, floats, defaults, time);
    }
  }
}

// Key and fraction, read from the value of a track that says them.
TEST_P(KeyframeTest, KeyLocationOfTheWorkedTimes) {
  struct Row {
    const char* name;
    std::vector<u32> ends;
    u32 loop;
    f32 time;
    u32 key;
    f32 u;
  };
  // u is (t + frac - start) / (end - start), with t the whole part of the time after looping. 55.5
  // with loop 30 gives t 25, key 2 from 20 to 30, u 5.5 / 10 = 0.55. Without a loop the last key
  // runs on: 250.75 in the key from 100 to 150 gives 150.75 / 50 = 3.015. All end times and loops
  // fit the 8-bit keys of the compact class.
  const Row rows[] = {
      {"loop 100 at 250.75: t 50, frac 0.75", {100}, 100, 250.75f, 0, 0.5075f},
      {"no loop past the last end time: u beyond 1", {100, 150}, 0, 250.75f, 1, 3.015f},
      {"t 0 in the first key", {10, 20, 30}, 0, 0.25f, 0, 0.025f},
      {"t equal to an end time starts the next key", {10, 20, 30}, 0, 20.5f, 2, 0.05f},
      {"one key followed past its end", {10}, 0, 15.5f, 0, 1.55f},
      {"loop 30 at 25.5", {10, 20, 30}, 30, 55.5f, 2, 0.55f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ControllerSpec spec = Spec(2);
    // The track sits on channel 1 with channel 0 left empty, so the getter must first find the
    // channel by the class's own means, and the whole pose holds it 48 bytes in.
    spec.channels[1].firstVector = KeyAndFractionTrack(3, row.ends, row.loop);
    BuiltController built = Loaded(spec);
    u32 defaults = Defaults(2);
    u32 out = Output(16);
    u32 poses = Output(96);
    const f32 expected = KeyAndFractionValue(row.key, row.u);
    // The getter and the whole pose are both asked, since the sequential class computes the
    // fraction differently in the two. That is why the comparison has a tolerance.
    GetChannelTranslation(built.address, out, defaults, 1, row.time);
    EvaluateAll(built.address, poses, 0, 0, 0, defaults, row.time, 0, 0);
    for (u32 j = 0; j < 3; ++j) {
      EXPECT_NEAR(FloatAt(out + 4 * j), expected, 2e-5f) << "getter component " << j;
      EXPECT_NEAR(FloatAt(poses + 48 + 4 * j), expected, 2e-5f) << "whole pose component " << j;
    }
  }
}

// Float channels of loop length 0 read from time 0 in the sequential class
// alone; the channels' own sub-tracks with the same keys do not.
TEST_P(KeyframeTest, UnloopedFloatChannelOfTheSequentialClassReadsFromTimeZero) {
  // Only the whole part of the time is dropped. At 25.5 the translation reads key 2 at (25.5 - 20)
  // / 10 = 0.55, while the sequential class's float keeps the 0.5 and reads key 0 at 0.5 / 10 =
  // 0.05.
  ControllerSpec spec = Spec(1, 0, 1);
  spec.channels[0].firstVector = KeyAndFractionTrack(3, {10, 20, 30}, 0);
  spec.scalars[0] = KeyAndFractionTrack(1, {10, 20, 30}, 0);
  BuiltController built = Loaded(spec);
  u32 defaults = Defaults(1, 0, 1);
  u32 poses = Output(48);
  u32 floats = Output(4);
  EvaluateAll(built.address, poses, 0, floats, 0, defaults, 25.5f, SkipMask({0}), 0);
  EXPECT_NEAR(FloatAt(poses), KeyAndFractionValue(2, 0.55f), 2e-5f) << "the translation is read in key 2 at u 0.55";
  EXPECT_NEAR(FloatAt(floats), sequential() ? KeyAndFractionValue(0, 0.05f) : KeyAndFractionValue(2, 0.55f), 2e-5f);
}

// A key search's first guess is clamped: t n overflows 32 bits here.
TEST_P(KeyframeTest, HugeTimesFindTheLastKey) {
  ControllerSpec spec = Spec(1);
  // With 6 keys and a time of 2.0e9 the product is 1.2e10, above the 32-bit limit of about 4.29e9,
  // while the time itself still fits a signed 32-bit integer.
  spec.channels[0].firstVector = KeyAndFractionTrack(3, {10, 20, 30, 40, 50, 60}, 0);
  BuiltController built = Loaded(spec);
  u32 defaults = Defaults(1);
  u32 out = Output(16);
  GetChannelTranslation(built.address, out, defaults, 0, 2.0e9f);
  // The comparison is a ratio because u is near 2.0e8 here, where neighbouring floats are 16 apart
  // and an absolute tolerance like 2e-5 would mean nothing.
  EXPECT_NEAR(FloatAt(out) / KeyAndFractionValue(5, (2.0e9f - 50.0f) / 10.0f), 1.0f, 1e-6f)
      << "key 5, far past its end";
}

// A plain fixture without the class parameter: these tests use slot 5 and the image constants,
// which belong to the sequential class alone, so they run once.
class SequentialCubicTest : public KeyframeFixture {};

TEST_F(SequentialCubicTest, SeekChannelWalksTheLowerChannelsOverBothPresenceWords) {
  struct Row {
    const char* name;
    bool channel8Scale;
    u32 keyAdvance, valueAdvance;
  };
  // A key run takes (2 + keys) * 2 bytes: 8 for 2 keys and 10 for 3 make 18. A record takes 12 *
  // components * keys + 4 * components: 84 for the translation and 160 for the rotation make 244.
  // The scale of one key adds 6 and 48, hence 24 and 292.
  const Row rows[] = {
      {"channel 0 with 2 and 3 keys, channels 1 to 8 empty", false, 18, 244},
      {"and a scale of 1 key on channel 8, in the second word", true, 24, 292},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ControllerSpec spec = KeyframeSpec(KeyframeClass::kSequentialCubic, 10);
    spec.channels[0].firstVector = SmoothTrack(3, {4, 8}, 0, 1);
    spec.channels[0].rotation = SmoothTrack(4, {3, 6, 9}, 0, 2);
    if (row.channel8Scale) {
      spec.channels[8].secondVector = SmoothTrack(3, {5}, 0, 3);
    }
    // Channel 9 is the one sought. Its own track gives a second check on the walk: the key cursor
    // must end exactly at that track's key list.
    spec.channels[9].firstVector = SmoothTrack(3, {5}, 0, 4);
    BuiltController built = Loaded(spec);
    const u32 cursors = image_.Reserve(8, 4);
    // Both cursors are put back to the start of their streams before each call, because
    // SeekChannel moves them in place and a second call would otherwise go on from where the first
    // stopped.
    auto seek = [&](u32 flags, u32 channel) {
      Store<u32>(cursors, built.keyStream);
      Store<u32>(cursors + 4, built.valueData);
      return GuestVirtualCall<s32>(built.address, anim_slot::kSkipChannels, flags, cursors, cursors + 4, channel);
    };
    EXPECT_EQ(seek(built.address + 24, 9), 1);
    EXPECT_EQ(Load<u32>(cursors), built.keyStream + row.keyAdvance);
    EXPECT_EQ(Load<u32>(cursors + 4), built.valueData + row.valueAdvance);
    EXPECT_EQ(Load<u32>(cursors), built.Channel(9, 0)->keyList);
    // 0x100 masks to channel 0, which has no lower channels to pass, so the answer is 1 with the
    // key cursor still at the start. It must not be refused as an index above N.
    EXPECT_EQ(seek(built.address + 24, 0x100), 1) << "the low 8 bits of the index";
    EXPECT_EQ(Load<u32>(cursors), built.keyStream);

    // 10 is the first index not below N. Both values are under 256, so the 8-bit mask leaves them
    // as they are and the refusal comes from the count alone.
    for (u32 channel : {10u, 200u}) {
      EXPECT_EQ(seek(built.address + 24, channel), 0) << "channel " << channel;
      EXPECT_EQ(Load<u32>(cursors), built.keyStream);
      EXPECT_EQ(Load<u32>(cursors + 4), built.valueData);
    }
    // Presence words outside the controller's block are not read.
    const u32 foreign = image_.Reserve(8, 4);
    // One bit in each nibble marks a sub-track on each of channels 0 to 7. If the walk read this
    // word the key cursor would move, so an unmoved cursor shows that it was refused.
    Store<u32>(foreign, 0x11111111u);
    EXPECT_EQ(seek(foreign, 9), 0);
    EXPECT_EQ(Load<u32>(cursors), built.keyStream);
  }
}

// The whole pose of the sequential class takes its unit, half and three
// halves from the image; its getters do not.
TEST_F(SequentialCubicTest, WholePoseReadsTheImageConstants) {
  ControllerSpec spec = KeyframeSpec(KeyframeClass::kSequentialCubic, 1);
  spec.channels[0].firstVector = KeyAndFractionTrack(3, {10, 20, 30}, 0);
  // Elements 0 and 3 are the opening and the closing v of the single key, and 1 and 2 its a and b.
  // The curve is therefore (0, 0, 0, 1) at any time, which leaves the normalisation as the only
  // thing that can change w.
  spec.channels[0].rotation = MakeTrack(4, {30}, 0, [](u32 j, u32 e) { return j == 3 && e % 3 == 0 ? 1.0f : 0.0f; });
  BuiltController built = Loaded(spec);
  u32 defaults = Defaults(1);
  u32 poses = Output(48);
  u32 out = Output(48);
  // The unit and the three halves get values unlike their names, so that a result using them
  // differs from one with built-in constants. For the unit quaternion d and e are 1, which makes w
  // 1 * (2 - 0.5) = 1.5.
  CurveUnitConstant().get() = 1.5f;
  CurveHalfConstant().get() = 0.5f;
  CurveThreeHalvesConstant().get() = 2.0f;
  EvaluateAll(built.address, poses, 0, 0, 0, defaults, 25.5f, 0, 0);
  EXPECT_NEAR(FloatAt(poses), KeyAndFractionValue(2, 0.55f * 1.5f), 2e-5f) << "the fraction's refinement";
  EXPECT_EQ(FloatAt(poses + 28), 1.5f) << "e (2 - 0.5 d e^2) of a unit quaternion";
  // The same controller and time through the getter give u 0.55 and w 1, so the changed constants
  // have no effect there.
  GetChannelTransform(built.address, out, defaults, 0, 25.5f);
  EXPECT_NEAR(FloatAt(out), KeyAndFractionValue(2, 0.55f), 2e-5f);
  EXPECT_EQ(FloatAt(out + 28), 1.0f);
}

// The same tracks in all four classes: getters and the whole pose against
// the double-precision reference (and so against each other).
TEST_P(KeyframeTest, GettersAndWholePoseFollowTheReference) {
  const u32 seed = TestSeed();
  // The seed goes into the failure message, since the tracks and times below depend on it.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // Kept below 256 so that the same end times fit the compact class's 8-bit keys.
  constexpr u32 kMaxTime = 250;
  const u32 channels = 12;
  ControllerSpec spec = Spec(channels, 3, 5);
  // Makes 1 to 7 rising end times. At most six steps of 1 to 30 reach 180, so the closing 250
  // always lies above them and no segment has zero length.
  auto times = [&] {
    std::vector<u32> e;
    u32 keys = rng() % 7;
    u32 t = 0;
    for (u32 k = 0; k < keys; ++k) {
      t = std::min(kMaxTime - 1, t + 1 + static_cast<u32>(rng() % 30));
      e.push_back(t);
    }
    e.push_back(kMaxTime);
    return e;
  };
  for (u32 c = 0; c < channels; ++c) {
    // One bit per sub-track in walk order, so the channels get random mixes of parts. In the
    // sequential class each absent or extra part shifts where the later channels' data begins.
    u32 nibble = rng() % 16;
    if (nibble & 1) spec.channels[c].firstVector = SmoothTrack(3, times(), 0, rng());
    if (nibble & 2) spec.channels[c].rotation = SmoothTrack(4, times(), rng() % 2 ? 0 : kMaxTime, rng());
    if (nibble & 4) spec.channels[c].secondVector = SmoothTrack(3, times(), 0, rng());
    if (nibble & 8) spec.channels[c].switchTrack = SwitchTrack{0, times()};
  }
  // A fixed case whatever the seed drew: the scale must be found with no translation or rotation
  // before it.
  spec.channels[3].firstVector.reset();
  spec.channels[3].rotation.reset();
  spec.channels[3].secondVector = SmoothTrack(3, times(), 0, 77);  // the scale alone
  // Planar item 1 and floats 0, 2 and 3 are left without tracks, so defaults are checked between
  // animated neighbours.
  spec.aux[0].middleValue = SmoothTrack(1, times(), 0, rng());
  spec.aux[2].firstPair = SmoothTrack(2, times(), 0, rng());
  spec.aux[2].secondPair = SmoothTrack(2, times(), kMaxTime, rng());
  // The loop length is not 0, so the sequential class reads these floats at the full time as well.
  // The times drawn stay below 250 and never wrap.
  spec.scalars[1] = SmoothTrack(1, times(), kMaxTime, rng());
  spec.scalars[4] = SmoothTrack(1, times(), kMaxTime, rng());
  BuiltController built = Loaded(spec);
  u32 defaults = Defaults(channels, 3, 5);
  u32 poses = Output(48 * channels);
  u32 planar = Output(60);
  u32 floats = Output(20);
  u32 one = Output(48);
  for (int i = 0; i < 25; ++i) {
    // Whole part 0 to 249 plus sixteenths: exact in an f32 and below the last end time, so u stays
    // under 1.
    f32 time = static_cast<f32>(rng() % kMaxTime) + static_cast<f32>(rng() % 16) / 16.0f;
    SCOPED_TRACE(::testing::Message() << "time " << time);
    // No switch output is passed, yet any switch tracks drawn above still have key runs in the
    // stream that must be stepped over.
    EvaluateAll(built.address, poses, planar, floats, 0, defaults, time, SkipMask({0}), 0);
    ExpectWholePose(built, poses, planar, floats, defaults, time);
    for (u32 c = 0; c < channels; ++c) {
      const std::string what = fmt::format("channel {} getter", c);
      GetChannelTransform(built.address, one, defaults, c, time);
      u32 single = Output(16);
      GetChannelTranslation(built.address, single, defaults, c, time);
      // Only 12 bytes, because an animated translation leaves the fourth float alone and the two
      // buffers can hold different earlier contents there.
      ExpectBytes(single, one, 12, what + ": translation as in the transform");
      GetChannelRotation(built.address, single, defaults, c, time);
      ExpectBytes(single, one + 16, 16, what + ": rotation as in the transform");
      if (const PlacedTrack* t = built.Channel(c, 0)) {
        // The getters form the fraction as a quotient in every class, so they are held to the
        // plain reference and not to WholeReference.
        ExpectFloats(one, Reference::Sample(*t, time), 2, what + " translation");
      }
      if (const PlacedTrack* t = built.Channel(c, 1)) {
        ExpectRotation(one + 16, Reference::Rotation(*t, time), what + " rotation");
      }
      if (const PlacedTrack* t = built.Channel(c, 2)) {
        ExpectFloats(one + 32, Reference::Sample(*t, time), 2, what + " scale");
      }
    }
  }
}

// The base class's getters evaluate the whole pose and copy one channel:
// the same values as the overrides, but for the fourth float of an
// animated translation or scale, which the overrides leave alone.
TEST_P(KeyframeTest, GenericGettersEqualTheOverridesButTheFourthLanes) {
  ControllerSpec spec = Spec(3);
  spec.channels[0].firstVector = SmoothTrack(3, {10, 40}, 0, 1);
  spec.channels[0].secondVector = SmoothTrack(3, {40}, 40, 2);
  spec.channels[1].rotation = SmoothTrack(4, {15, 40}, 0, 3);
  spec.channels[2].rotation = SmoothTrack(4, {40}, 0, 4);
  BuiltController built = Loaded(spec);
  u32 defaults = Defaults(3);
  u32 mine = Output(48);
  u32 generic = Output(48);
  // The sequential class's whole pose forms its fraction with a refined
  // reciprocal, its getters with a quotient: a few ulps apart at most.
  const u32 ulps = sequential() ? 4 : 0;
  for (f32 time : {0.0f, 12.5f, 39.75f}) {
    for (u32 c = 0; c < 3; ++c) {
      SCOPED_TRACE(::testing::Message() << "time " << time << " channel " << c);
      GetChannelTransform(built.address, mine, defaults, c, time);
      // The base class's function is named by its own address, since a call through the
      // controller's class table would reach the override.
      GenericGetter(orv::addr::kAnimControllerGetChannelTransform, built.address, generic, defaults, c, time);
      // Floats 3 and 11 are missing from the list: they are the fourth floats of the translation
      // and the scale.
      for (u32 f : {0u, 1u, 2u, 4u, 5u, 6u, 7u, 8u, 9u, 10u}) {  // all but the two fourth lanes
        EXPECT_LE(UlpDistance(FloatAt(mine + 4 * f), FloatAt(generic + 4 * f)), ulps) << "float " << f;
      }
      GetChannelRotation(built.address, mine, defaults, c, time);
      GenericGetter(orv::addr::kAnimControllerGetChannelRotation, built.address, generic, defaults, c, time);
      for (u32 j = 0; j < 4; ++j) {
        EXPECT_LE(UlpDistance(FloatAt(mine + 4 * j), FloatAt(generic + 4 * j)), ulps) << "rotation " << j;
      }
      GetChannelTranslation(built.address, mine, defaults, c, time);
      GenericGetter(orv::addr::kAnimControllerGetChannelTranslation, built.address, generic, defaults, c, time);
      for (u32 j = 0; j < 3; ++j) {
        EXPECT_LE(UlpDistance(FloatAt(mine + 4 * j), FloatAt(generic + 4 * j)), ulps) << "translation " << j;
      }
    }
  }
}

TEST_P(KeyframeTest, ChannelsNotBelowTheCountWriteNothing) {
  ControllerSpec spec = Spec(3);
  spec.channels[2].firstVector = SmoothTrack(3, {10}, 0, 1);
  BuiltController built = Loaded(spec);
  // Defaults for four channels although the controller has three, so a getter that failed to test
  // the count would have data for channel 3 to copy and would disturb the 0x5A fill.
  u32 defaults = Defaults(4);
  u32 out = Output(48, 0x5A);
  // 3 is the first index not below N, and 255 the largest that the low 8 bits can hold.
  for (u32 channel : {3u, 255u}) {
    GetChannelTranslation(built.address, out, defaults, channel, 1.0f);
    GetChannelRotation(built.address, out, defaults, channel, 1.0f);
    GetChannelTransform(built.address, out, defaults, channel, 1.0f);
    for (u32 a : {orv::addr::kAnimControllerGetChannelTranslation, orv::addr::kAnimControllerGetChannelTransform}) {
      GenericGetter(a, built.address, out, defaults, channel, 1.0f);
    }
    EXPECT_EQ(Bytes(out, 48), std::vector<u8>(48, 0x5A)) << "channel " << channel;
  }
  // Channel 0x102 is channel 2.
  GetChannelTranslation(built.address, out, defaults, 0x102, 0.0f);
  EXPECT_EQ(FloatAt(out), Reference::Sample(*built.Channel(2, 0), 0.0f)[0]);

  // A generic getter refuses more than 256 channels: more than its stack
  // buffer should hold.
  ControllerSpec wide = Spec(257);
  BuiltController many = Loaded(wide);
  u32 wideDefaults = Defaults(257);
  // Filled again because the translation read from channel 0x102 has just written into this
  // buffer.
  tol::memory::Fill(out, 0x5A, 48);
  GenericGetter(orv::addr::kAnimControllerGetChannelTransform, many.address, out, wideDefaults, 0, 0.0f);
  EXPECT_EQ(Bytes(out, 48), std::vector<u8>(48, 0x5A));
  GetChannelTransform(many.address, out, wideDefaults, 0, 0.0f);
  EXPECT_EQ(FloatAt(out), DefaultValue(0, 0, 0)) << "the class's own getter serves it";
}

// Absent and present parts: what each flag bit keeps, per class.
TEST_P(KeyframeTest, FlagBitsZeroAndOneKeepOrDefaultTheAbsentParts) {
  // Channel 0 has only its rotation, channel 1 nothing; the planar item
  // only its rotation; float 0 nothing, float 1 a curve.
  ControllerSpec spec = Spec(2, 1, 2);
  spec.channels[0].rotation = SmoothTrack(4, {20}, 0, 1);
  spec.aux[0].middleValue = SmoothTrack(1, {20}, 0, 2);
  spec.scalars[1] = SmoothTrack(1, {20}, 0, 3);
  BuiltController built = Loaded(spec);
  u32 defaults = Defaults(2, 1, 2);
  const AnimDefaults& d = *Translate<AnimDefaults>(defaults);
  u32 poses = Output(96);
  u32 planar = Output(20);
  u32 floats = Output(8);
  u32 states = Output(2);
  for (u32 flags = 0; flags < 4; ++flags) {
    SCOPED_TRACE(::testing::Message() << "flags " << flags);
    // The fill marks a kept output: bytes that still read 0xCD were not written, and they differ
    // from the defaults.
    tol::memory::Fill(poses, 0xCD, 96);
    tol::memory::Fill(planar, 0xCD, 20);
    tol::memory::Fill(floats, 0xCD, 8);
    // Bit 0 is clear and some upper bits are set, so 0xA1 afterwards shows that the switch was set
    // and the other bits were preserved.
    Store<u8>(states, 0xA0);
    Store<u8>(states + 1, 0xA0);
    EvaluateAll(built.address, poses, planar, floats, states, defaults, 5.0f, SkipMask({0}), flags);
    const bool keep = (flags & 1) != 0;
    // Absent parts of an animated channel. The sequential class keeps them only for flags 1, so
    // flags 0, 2 and 3 give defaults; the other classes ignore bit 1 and give defaults for 0 and
    // 2.
    const bool partDefaults = sequential() ? !(keep && (flags & 2) == 0) : !keep;
    // Parts of a channel with nothing animated. The sequential class gives defaults for flags 0
    // alone, the others for 0 and 2. With flags 3 the sequential class thus fills in an animated
    // channel's parts but keeps an idle channel.
    const bool idleDefaults = sequential() ? flags == 0 : !keep;
    auto isDefault = [&](u32 slot, u32 array, u32 size) { return Bytes(slot, size) == Bytes(array, size); };
    EXPECT_EQ(isDefault(poses, d.firstVectorDefaults, 16), partDefaults) << "animated channel's translation";
    EXPECT_EQ(isDefault(poses + 32, d.secondVectorDefaults, 16), partDefaults) << "animated channel's scale";
    for (u32 b = 0; b < 3; ++b) {
      const u32 arrays[3] = {d.firstVectorDefaults, d.rotationDefaults, d.secondVectorDefaults};
      EXPECT_EQ(isDefault(poses + 48 + 16 * b, arrays[b] + 16, 16), idleDefaults) << "idle channel part " << b;
    }
    // Channel 0 has an animated rotation, yet its missing switch follows the rule for idle
    // channels, just like channel 1's.
    EXPECT_EQ(Load<u8>(states), idleDefaults ? 0xA1 : 0xA0) << "missing switches";
    EXPECT_EQ(Load<u8>(states + 1), idleDefaults ? 0xA1 : 0xA0);
    // The planar item's rotation is animated, but its absent parts still go by the idle rule in
    // the sequential class.
    EXPECT_EQ(isDefault(planar, d.auxDefaults, 8), idleDefaults) << "planar offset";
    EXPECT_EQ(isDefault(planar + 12, d.auxDefaults + 12, 8), idleDefaults) << "planar scale";
    // Floats look at bit 0 alone in all four classes, so flags 2 still writes the default.
    EXPECT_EQ(isDefault(floats, d.scalarDefaults, 4), !keep) << "unanimated float";
    EXPECT_NE(Load<u32>(poses + 16), 0xCDCDCDCDu) << "the animated rotation is written";
    EXPECT_NE(Load<u32>(floats + 4), 0xCDCDCDCDu) << "the animated float is written";
  }
}

TEST_P(KeyframeTest, FloatMaskSkipsAPresentChannelWhoseSuccessorReadsItsOwnData) {
  // 35 floats need a second mask word: float 33 is bit 1 of word 1. In word 0 the value 0x0A sets
  // bits 1 and 3.
  ControllerSpec spec = Spec(1, 0, 35);
  spec.channels[0].firstVector = SmoothTrack(3, {9}, 0, 1);
  for (u32 f : {1u, 2u, 33u, 34u}) {
    spec.scalars[f] = SmoothTrack(1, {6, 9}, 9, 10 + f);
  }
  BuiltController built = Loaded(spec);
  u32 defaults = Defaults(1, 0, 35);
  u32 poses = Output(48);
  u32 floats = Output(4 * 35, 0x11);
  // Float 1 (present) and float 3 (absent) locked in word 0; float 33 in word 1.
  EvaluateAll(built.address, poses, 0, floats, 0, defaults, 4.5f, SkipMask({0x0Au, 0x2u}), 0);
  // Float 3 has no track and would normally get its default, so its untouched bytes show that the
  // skip bit also holds back defaults.
  for (u32 f : {1u, 3u, 33u}) {
    EXPECT_EQ(Load<u32>(floats + 4 * f), 0x11111111u) << "locked float " << f;
  }
  // Floats 2 and 34 each come right after a locked float that has data. They read correctly only
  // if that float's key run and value record are stepped over although nothing is written for it.
  for (u32 f : {2u, 34u}) {
    ExpectFloats(floats + 4 * f, WholeReference(*built.Scalar(f), 4.5f, true), 2,
                 fmt::format("float {} after a locked one", f));
  }
  EXPECT_EQ(FloatAt(floats), ScalarDefaultValue(0));

  // Without an output or a mask no float is touched, and nothing else changes.
  u32 withFloats = Output(48);
  // Keeps the pose from the run that wrote floats, to compare with the poses of the runs below
  // that write none.
  tol::memory::Copy(withFloats, poses, 48);
  u32 untouched = Output(4 * 35, 0x22);
  EvaluateAll(built.address, poses, 0, untouched, 0, defaults, 4.5f, 0, 0);
  EvaluateAll(built.address, poses, 0, 0, 0, defaults, 4.5f, SkipMask({0}), 0);
  EXPECT_EQ(Bytes(untouched, 4 * 35), std::vector<u8>(4 * 35, 0x22));
  EXPECT_EQ(Bytes(poses, 48), Bytes(withFloats, 48));
}

TEST_P(KeyframeTest, SwitchBitFlipsAtEachEndTimeOfItsLoop) {
  ControllerSpec spec = Spec(2);
  // Even keys set the bit: t 0 to 9 is key 0 and set, 10 to 19 key 1 and clear, 20 to 29 key 2 and
  // set. Time 35.5 wraps to t 5 and is set again.
  spec.channels[0].switchTrack = SwitchTrack{30, {10, 20, 30}};
  // This track follows the switch in the key stream but has the first record in the value block,
  // since a switch has keys and no values. Its result is right only if the switch moves the key
  // cursor alone.
  spec.channels[1].firstVector = SmoothTrack(3, {12, 30}, 30, 1);
  BuiltController built = Loaded(spec);
  u32 defaults = Defaults(2);
  u32 poses = Output(96);
  u32 states = Output(2);
  for (u32 t = 0; t < 60; ++t) {
    const f32 time = static_cast<f32>(t) + 0.5f;
    // Reset on each pass with bit 0 clear, so a bit left from the previous time cannot pass for a
    // new one.
    Store<u8>(states, 0xF0);
    EvaluateAll(built.address, poses, 0, 0, states, defaults, time, 0, 0);
    const bool set = (t % 30) < 10 || (t % 30) >= 20;
    EXPECT_EQ(Load<u8>(states), set ? 0xF1 : 0xF0) << "time " << time;
    ExpectFloats(poses + 48, WholeReference(*built.Channel(1, 0), time), 2, "the next channel");
  }
  // Without a switch output the key run is still stepped over.
  EvaluateAll(built.address, poses, 0, 0, 0, defaults, 12.0f, 0, 0);
  ExpectFloats(poses + 48, WholeReference(*built.Channel(1, 0), 12.0f), 2, "the next channel, no switches");
}

// Bytes 12 to 15: an animated translation or scale leaves them, a default
// copies them.
TEST_P(KeyframeTest, FourthFloatIsKeptWhenAnimatedAndCopiedFromADefault) {
  ControllerSpec spec = Spec(2);
  spec.channels[0].firstVector = SmoothTrack(3, {10}, 0, 1);
  spec.channels[0].secondVector = SmoothTrack(3, {10}, 0, 2);
  BuiltController built = Loaded(spec);
  u32 defaults = Defaults(2);
  u32 poses = Output(96, 0x77);
  EvaluateAll(built.address, poses, 0, 0, 0, defaults, 3.0f, 0, 0);
  // Byte 12 is the translation's fourth float and byte 44 (32 + 12) the scale's; both keep the
  // 0x77 fill.
  EXPECT_EQ(Load<u32>(poses + 12), 0x77777777u);
  EXPECT_EQ(Load<u32>(poses + 44), 0x77777777u);
  EXPECT_EQ(FloatAt(poses + 48 + 12), DefaultValue(1, 0, 3));
  u32 out = Output(48, 0x77);
  GetChannelTranslation(built.address, out, defaults, 0, 3.0f);
  EXPECT_EQ(Load<u32>(out + 12), 0x77777777u);
  GetChannelTransform(built.address, out, defaults, 0, 3.0f);
  EXPECT_EQ(Load<u32>(out + 44), 0x77777777u);
  GetChannelTranslation(built.address, out, defaults, 1, 3.0f);
  EXPECT_EQ(FloatAt(out + 12), DefaultValue(1, 0, 3));
}

// A time below 0, or not a number, is evaluated as 0.
TEST_P(KeyframeTest, NegativeAndNanTimesAreTimeZero) {
  ControllerSpec spec = Spec(1, 0, 1);
  spec.channels[0].firstVector = SmoothTrack(3, {10, 20}, 20, 1);
  spec.channels[0].rotation = SmoothTrack(4, {10, 20}, 0, 2);
  spec.scalars[0] = SmoothTrack(1, {10, 20}, 20, 3);
  BuiltController built = Loaded(spec);
  u32 defaults = Defaults(1, 0, 1);
  u32 at0 = Output(48);
  u32 atBad = Output(48);
  u32 f0 = Output(4);
  u32 fBad = Output(4);
  EvaluateAll(built.address, at0, 0, f0, 0, defaults, 0.0f, SkipMask({0}), 0);
  // A NaN compares false with everything, so a plain test for a time below 0 would let it through.
  // It needs its own place beside the negative values.
  for (f32 bad : {-0.5f, -1.0e9f, std::nanf(""), -std::numeric_limits<f32>::infinity()}) {
    EvaluateAll(built.address, atBad, 0, fBad, 0, defaults, bad, SkipMask({0}), 0);
    EXPECT_EQ(Bytes(atBad, 48), Bytes(at0, 48)) << "time " << bad;
    EXPECT_EQ(Bytes(fBad, 4), Bytes(f0, 4)) << "time " << bad;
    GetChannelTransform(built.address, atBad, defaults, 0, bad);
    EXPECT_EQ(Bytes(atBad, 44), Bytes(at0, 44)) << "getter, time " << bad;
  }
}

// The curve forms on values whose results are exact.
TEST_P(KeyframeTest, CurveFormsOfTheWorkedValues) {
  ControllerSpec spec = Spec(3);
  // v (1, 2, 3), a = b = 0, next (3, 2, 1): (1.25, 2, 2.75) at u 0.5.
  spec.channels[0].firstVector = MakeTrack(3, {10}, 0, [](u32 j, u32 e) {
    return e == 0 ? static_cast<f32>(1 + j) : e == 3 ? static_cast<f32>(3 - j) : 0.0f;
  });
  // 1 + 2u: v 1, a 2, b 0, next 3.
  spec.channels[1].secondVector = MakeTrack(3, {10}, 0, [](u32, u32 e) {
    return e == 0 ? 1.0f : e == 1 ? 2.0f : e == 2 ? 0.0f : 3.0f;
  });
  // A rotation whose curve reads (0, 0, 0, 2).
  spec.channels[2].rotation =
      MakeTrack(4, {10}, 0, [](u32 j, u32 e) { return j == 3 && (e == 0 || e == 3) ? 2.0f : 0.0f; });
  BuiltController built = Loaded(spec);
  u32 defaults = Defaults(3);
  u32 out = Output(48);
  GetChannelTransform(built.address, out, defaults, 0, 5.0f);
  // The end-matched cubic has the closing v fix its last coefficient: for x it is 3 - 1 - 0 - 0 =
  // 2, and at u 5 / 10 the result is 1 + 2 * 0.125 = 1.25. The values are exact in binary, which
  // allows an equality test.
  EXPECT_EQ(FloatAt(out), 1.25f);
  EXPECT_EQ(FloatAt(out + 4), 2.0f);
  EXPECT_EQ(FloatAt(out + 8), 2.75f);
  // Only the scale: the defaults for the others, the scale read at the
  // channel's first cursors.
  GetChannelTransform(built.address, out, defaults, 1, 2.5f);
  EXPECT_EQ(FloatAt(out), DefaultValue(1, 0, 0));
  EXPECT_EQ(FloatAt(out + 16), DefaultValue(1, 1, 0));
  // Time 2.5 of 10 is u 0.25. The closing 3 equals 1 + 2 + 0, so the cubic term vanishes and 1 + 2
  // * 0.25 = 1.5 remains.
  EXPECT_EQ(FloatAt(out + 32), 1.5f);
  GetChannelRotation(built.address, out, defaults, 2, 7.0f);
  // The curve's squared length is 4, so w 2 is scaled by 1 / 2 to exactly 1.
  const f32 unit[4] = {0, 0, 0, 1};
  for (u32 j = 0; j < 4; ++j) {
    EXPECT_EQ(FloatAt(out + 4 * j), unit[j]) << "component " << j;
  }
}

// Equal end times give a zero-length segment, a zero quaternion no
// normalisation: both stay non-finite, as the data says.
TEST_P(KeyframeTest, EqualEndTimesAndZeroRotationsKeepTheirNonFiniteResults) {
  ControllerSpec spec = Spec(1);
  // At time 10 the search lands in key 1, which runs from 10 to 10, so the fraction divides by a
  // length of 0.
  spec.channels[0].firstVector = SmoothTrack(3, {10, 10}, 0, 1);
  spec.channels[0].rotation = MakeTrack(4, {10}, 0, [](u32, u32) { return 0.0f; });
  BuiltController built = Loaded(spec);
  // The load check refuses only end times that decrease. The class table in word 0 shows that this
  // controller was accepted and that the results below come from its data.
  EXPECT_EQ(Load<u32>(built.address), KeyframeClassTable(kind())) << "equal end times load";
  u32 defaults = Defaults(1);
  u32 poses = Output(48);
  EvaluateAll(built.address, poses, 0, 0, 0, defaults, 10.0f, 0, 0);
  EXPECT_FALSE(std::isfinite(FloatAt(poses)));
  for (u32 j = 0; j < 4; ++j) {
    EXPECT_FALSE(std::isfinite(FloatAt(poses + 16 + 4 * j))) << "rotation component " << j;
  }
}

// A null output has its sub-tracks passed over: later ones read their own.
TEST_P(KeyframeTest, NullOutputsPassTheirSubTracks) {
  // The float's data lies after the other three tracks. With 16-bit keys its key run comes after 8
  // + 6 + 8 = 22 bytes, and in the cubic classes its record after 84 + 64 + 56 = 204, so passing
  // over any null output wrongly spoils it.
  ControllerSpec spec = Spec(2, 2, 1);
  spec.channels[0].firstVector = SmoothTrack(3, {10, 20}, 0, 1);
  spec.channels[1].rotation = SmoothTrack(4, {20}, 0, 2);
  spec.aux[1].secondPair = SmoothTrack(2, {5, 20}, 0, 3);
  spec.scalars[0] = SmoothTrack(1, {20}, 0, 4);
  BuiltController built = Loaded(spec);
  u32 defaults = Defaults(2, 2, 1);
  u32 floats = Output(4);
  EvaluateAll(built.address, 0, 0, floats, 0, defaults, 6.0f, SkipMask({0}), 0);
  ExpectFloats(floats, WholeReference(*built.Scalar(0), 6.0f, true), 2, "float after null outputs");
}

// Without this line the TEST_P bodies above would not run. ClassParamName supplies the suffix that
// tells the four runs of a test apart.
INSTANTIATE_TEST_SUITE_P(Classes, KeyframeTest, ::testing::ValuesIn(kKeyframeClasses), ClassParamName);

// Calls the two key searches directly, without a controller, so it sets up its own guest memory
// instead of using the fixture.
TEST(KeyLocation, LocateKeyStoresTheStartOfTheKey) {
  orv::testing::GuestEnvironment env;
  orv::testing::ImageBuilder image;
  const u32 wide = image.Reserve(16, 4);
  const u32 narrow = image.Reserve(8, 4);
  const u32 start = image.Reserve(4, 4);
  const u32 ends[] = {10, 20, 30};
  // Both runs hold the same data: loop length 0, key count 3, then the end times. With 16-bit keys
  // the end times start at byte 4, with 8-bit keys at byte 2, and that address is passed
  // separately.
  Store<u16>(wide, 0);
  Store<u16>(wide + 2, 3);
  Store<u8>(narrow, 0);
  Store<u8>(narrow + 1, 3);
  for (u32 i = 0; i < 3; ++i) {
    Store<u16>(wide + 4 + 2 * i, static_cast<u16>(ends[i]));
    Store<u8>(narrow + 2 + i, static_cast<u8>(ends[i]));
  }
  // A key starts at the end time of the key before it, or at 0 for key 0. t 9 is therefore still
  // key 0, t 10 is key 1 starting at 10, and t 100 stays in the last key, which starts at 20.
  const struct {
    s32 t;
    s32 key;
    u32 start;
  } rows[] = {{0, 0, 0}, {9, 0, 0}, {10, 1, 10}, {20, 2, 20}, {29, 2, 20}, {100, 2, 20}};
  for (const auto& row : rows) {
    // Filled before each call so that key 0's start of 0 has to be written and cannot be left over
    // from an earlier row.
    Store<u32>(start, 0xFFFFFFFFu);
    EXPECT_EQ(LocateKeyU16(row.t, wide, wide + 4, start), row.key) << "t " << row.t;
    EXPECT_EQ(Load<u32>(start), row.start);
    Store<u32>(start, 0xFFFFFFFFu);
    EXPECT_EQ(LocateKeyU8(row.t, narrow, narrow + 2, start), row.key) << "8-bit, t " << row.t;
    EXPECT_EQ(Load<u32>(start), row.start);
  }
}

}  // namespace
