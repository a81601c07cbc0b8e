// The whole-controller evaluation of the four classes that have one.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <array>
#include <bit>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "port/game/anim/controllers/curve_sampling.h"
#include "port/game/anim/controllers/curve_test_support.h"

namespace {

using namespace anim_test;
using orv::testing::AuxTracks;
using orv::testing::ChannelTracks;
using orv::testing::MakeTrack;
using orv::testing::SwitchTrack;

// Builds a keyed track with repeatable values: the same salt, component and entry give the same
// number. Different salts spread the values, so a method that reads another track's record shows
// up as a wrong result.
CurveTrack SmoothTrack(u32 components, std::vector<u32> endTimes, u32 period, u32 salt) {
  return MakeTrack(components, std::move(endTimes), period, [salt](u32 j, u32 e) {
    u32 h = (salt * 2654435761u) ^ (j * 40503u) ^ (e * 97u);
    f32 unit = static_cast<f32>(h % 1000) / 1000.0f;
    // Entries 0, 3, 6 and so on are the key values and lie from 4 to just under 8, while the two
    // coefficients between them stay within half a unit of zero. Inside a segment the cubic
    // therefore stays positive and well away from zero, which a comparison in units in the last
    // place needs.
    return e % 3 == 0 ? 4.0f + 4.0f * unit : unit - 0.5f;
  });
}

// The parameter list leaves out k16x16, so adding an encoding here runs the whole suite on it.
const CurveEncoding kWholeEncodings[] = {CurveEncoding::k8x16, CurveEncoding::k16xFloat, CurveEncoding::k16x8,
                                         CurveEncoding::k8x8};

class EvaluateAllTest : public ControllerFixture,
                        public ::testing::WithParamInterface<std::tuple<CurveEncoding, CallPath>> {
 protected:
  CurveEncoding encoding() const { return std::get<0>(GetParam()); }
  ControllerCalls calls() const { return {std::get<0>(GetParam()), std::get<1>(GetParam())}; }
  // Sizes the track lists but keys nothing: a track stays absent until the test assigns one, and
  // the tests rely on that to tell defaults from samples.
  ControllerSpec Spec(u32 channels, u32 aux = 0, u32 scalars = 0) const {
    ControllerSpec spec;
    spec.encoding = encoding();
    spec.channels.resize(channels);
    spec.aux.resize(aux);
    spec.scalars.resize(scalars);
    return spec;
  }
  // Values at `out` against the single-channel samplers' reference; the
  // refined reciprocal may move the parameter by an ulp.
  void ExpectNear(u32 out, const std::vector<f32>& expected, const char* what) {
    // Covers just the components the reference has. For a three-component vector the fourth lane
    // of its 16-byte slot is not looked at.
    for (u32 j = 0; j < expected.size(); ++j) {
      EXPECT_LE(UlpDistance(FloatAt(out + 4 * j), expected[j]), 2u)
          << what << " component " << j << ": " << FloatAt(out + 4 * j) << " against " << expected[j];
    }
  }
  // Width in bytes of one stored value, from the encoding's layout; the record size test picks its
  // expected stride by it.
  u32 RecordWidth() const { return LayoutOf(encoding()).valueWidth; }
};

TEST_P(EvaluateAllTest, KeepUnkeyedChangesOnlyTheKeyedRotation) {
  ControllerSpec spec = Spec(4, 1, 2);
  // At time 12.5 the end times 10 and 20 select the second segment: 2.5 into a length of 10, so
  // the parameter is 0.25.
  spec.channels[2].rotation = SmoothTrack(4, {10, 20}, 0, 1);
  BuiltController built = Build(spec);
  u32 defaults = Defaults(4, 1, 2);
  // A pose takes 48 bytes per channel: first vector at 0, rotation at 16, second vector at 32. The
  // outputs get fills other than the usual 0xCD, and the switch bytes get 0xF0, whose bit 0 is
  // clear, so setting the default state would be noticed.
  u32 poses = Output(4 * 48, 0x3C);
  u32 aux = Output(20, 0x3C);
  u32 scalars = Output(8, 0x3C);
  u32 states = Output(4, 0xF0);
  std::vector<u8> before = Bytes(poses, 4 * 48);
  // The last argument of 1 asks for unkeyed outputs to be kept. The mask record with no bit set
  // matters too: without a record no scalar is touched, and the scalar check below would prove
  // nothing.
  calls().EvaluateAll(built.address, poses, aux, scalars, states, defaults, 12.5f, SkipMask({0}), 1);
  std::vector<u8> after = Bytes(poses, 4 * 48);
  for (u32 i = 0; i < 4 * 48; ++i) {
    // Bytes 112 to 127, the rotation of channel 2, are the one range allowed to change.
    if (i >= 2 * 48 + 16 && i < 2 * 48 + 32) {
      continue;
    }
    ASSERT_EQ(after[i], before[i]) << "pose byte " << i << " changed";
  }
  ExpectNear(poses + 2 * 48 + 16, ReferenceRotation(*built.Channel(2, 1), 12.5f), "rotation of channel 2");
  EXPECT_EQ(Bytes(states, 4), std::vector<u8>(4, 0xF0)) << "switch bytes left alone";
  EXPECT_EQ(Bytes(aux, 20), std::vector<u8>(20, 0x3C));
  EXPECT_EQ(Bytes(scalars, 8), std::vector<u8>(8, 0x3C));
}

TEST_P(EvaluateAllTest, WithoutKeepAbsentTracksTakeTheirDefaults) {
  ControllerSpec spec = Spec(3, 1, 2);
  spec.channels[1].firstVector = SmoothTrack(3, {10}, 0, 1);
  // Time 15 falls in the second key of {10, 20}. Even keys set bit 0 and odd keys clear it, so
  // this channel ends with the bit clear.
  spec.channels[1].switchTrack = SwitchTrack{0, {10, 20}};
  BuiltController built = Build(spec);
  u32 defaults = Defaults(3, 1, 2);
  u32 poses = Output(3 * 48);
  u32 aux = Output(20);
  u32 scalars = Output(8);
  // 0xA4 has bit 0 clear and other bits set, so one fill shows both that the default sets the bit
  // (0xA5) and that the remaining bits survive.
  u32 states = Output(3, 0xA4);
  calls().EvaluateAll(built.address, poses, aux, scalars, states, defaults, 15.0f, SkipMask({0}), 0);
  for (u32 c = 0; c < 3; ++c) {
    for (u32 k = 0; k < 3; ++k) {
      // The one keyed vector is left out; the other eight slots must hold their defaults in all
      // four lanes, exactly.
      if (c == 1 && k == 0) {
        continue;
      }
      for (u32 lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(FloatAt(poses + 48 * c + 16 * k + 4 * lane), DefaultValue(c, k, lane)) << "channel " << c;
      }
    }
  }
  EXPECT_EQ(Load<u8>(states + 0), 0xA5) << "no switch track: bit 0 set, the rest kept";
  EXPECT_EQ(Load<u8>(states + 1), 0xA4) << "key 1 at time 15: bit 0 clear";
  EXPECT_EQ(Load<u8>(states + 2), 0xA5);
  for (u32 i = 0; i < 5; ++i) {
    EXPECT_EQ(FloatAt(aux + 4 * i), AuxDefaultValue(0, i));
  }
  EXPECT_EQ(FloatAt(scalars), ScalarDefaultValue(0));
  EXPECT_EQ(FloatAt(scalars + 4), ScalarDefaultValue(1));
}

TEST_P(EvaluateAllTest, SwitchStateFlipsAtEachEndTime) {
  ControllerSpec spec = Spec(2);
  spec.channels[0].switchTrack = SwitchTrack{0, {10, 20}};
  spec.channels[1].switchTrack = SwitchTrack{30, {10, 20, 30}};
  BuiltController built = Build(spec);
  u32 defaults = Defaults(2);
  u32 poses = Output(2 * 48);
  u32 states = Output(2, 0);
  struct Row {
    f32 time;
    u8 once;    // end times {10, 20}, no loop
    u8 looped;  // {10, 20, 30} looped by 30
  };
  // An end time already belongs to the next key, so the state flips at 10 itself. Past its last
  // end time the unlooped track stays on key 1, hence 0 from 20 onward. The looped one is on key 2
  // at 20 and wraps after that: 30 becomes 0, while 40 and 100 both become 10, which is key 1.
  const Row rows[] = {{0, 1, 1},  {9.5f, 1, 1},  {10, 0, 0}, {15, 0, 0}, {20, 0, 1},
                      {25, 0, 1}, {29.9f, 0, 1}, {30, 0, 1}, {40, 0, 0}, {100, 0, 0}};
  for (const Row& row : rows) {
    // The same state bytes serve all rows, so each call has to both set and clear bit 0 over what
    // the row before left.
    calls().EvaluateAll(built.address, poses, 0, 0, states, defaults, row.time, 0, 0);
    EXPECT_EQ(Load<u8>(states) & 1, row.once) << "time " << row.time;
    EXPECT_EQ(Load<u8>(states + 1) & 1, row.looped) << "looped, time " << row.time;
  }
}

TEST_P(EvaluateAllTest, NullSwitchStatesStillPassTheSwitchKeyList) {
  ControllerSpec spec = Spec(3);
  // These three keys sit in the key stream ahead of channel 2's. If a null state output made the
  // evaluation skip the track without moving its key cursor, channel 2 would read 3, 8 and 12 as
  // its own end times.
  spec.channels[1].switchTrack = SwitchTrack{0, {3, 8, 12}};
  spec.channels[2].firstVector = SmoothTrack(3, {40}, 0, 1);
  spec.channels[2].rotation = SmoothTrack(4, {25, 50}, 0, 2);
  BuiltController built = Build(spec);
  u32 defaults = Defaults(3);
  u32 poses = Output(3 * 48);
  // The fifth argument, the switch states, is null here. Channel 2 then samples at 17.25 / 40 for
  // its first vector and 17.25 / 25 for its rotation.
  calls().EvaluateAll(built.address, poses, 0, 0, 0, defaults, 17.25f, 0, 0);
  ExpectNear(poses + 96, ReferenceSample(*built.Channel(2, 0), 17.25f), "channel 2 first vector");
  ExpectNear(poses + 112, ReferenceRotation(*built.Channel(2, 1), 17.25f), "channel 2 rotation");
}

TEST_P(EvaluateAllTest, AuxiliaryNibbleWithBitsOneAndTwo) {
  ControllerSpec spec = Spec(1, 1);
  spec.aux[0].middleValue = SmoothTrack(1, {10, 20}, 0, 1);
  spec.aux[0].secondPair = SmoothTrack(2, {30}, 0, 2);
  BuiltController built = Build(spec);
  // The mask words start 24 bytes into the controller, with four bits per channel from the low
  // end. Channel 0 has no tracks and fills bits 0 to 3 with zero; the auxiliary nibble 0b0110
  // lands in bits 4 to 7, giving 0x60.
  ASSERT_EQ(Load<u32>(built.address + 24), 0x60u) << "nibble 0b0110 after channel 0's";
  EXPECT_EQ(built.Aux(0, 1)->keyList, built.keyStream) << "the middle value's key list comes first";
  EXPECT_EQ(built.Aux(0, 1)->valueRecord, built.valueData) << "and its value record";
  u32 defaults = Defaults(1, 1);
  u32 poses = Output(48);
  // An auxiliary value is five floats: the first pair at 0, the middle value at 8 and the second
  // pair at 12. With the first pair unkeyed, its two floats must come from the defaults while the
  // rest are sampled.
  u32 aux = Output(20);
  calls().EvaluateAll(built.address, poses, aux, 0, 0, defaults, 14.5f, 0, 0);
  EXPECT_EQ(FloatAt(aux), AuxDefaultValue(0, 0));
  EXPECT_EQ(FloatAt(aux + 4), AuxDefaultValue(0, 1));
  // The auxiliary loop divides, as the single-channel methods do.
  ExpectNear(aux + 8, ReferenceSample(*built.Aux(0, 1), 14.5f), "middle value");
  ExpectNear(aux + 12, ReferenceSample(*built.Aux(0, 2), 14.5f), "second pair");
}

TEST_P(EvaluateAllTest, OneComponentRecordsRoundToFourBytes) {
  // No channels at all, so the auxiliary nibbles start at bit 0 of the mask and the evaluation can
  // be given a null pose output.
  ControllerSpec spec = Spec(0, 2, 2);
  spec.aux[0].middleValue = SmoothTrack(1, {10, 20}, 0, 1);
  spec.aux[1].middleValue = SmoothTrack(1, {15}, 0, 2);
  spec.scalars[0] = SmoothTrack(1, {10, 20}, 0, 3);
  spec.scalars[1] = SmoothTrack(1, {7}, 0, 4);
  BuiltController built = Build(spec);
  // K = 2: 22 bytes round to 24 for 16-bit values, 15 to 16 for bytes; floats take 12 + 12K.
  const u32 expected = RecordWidth() == 2 ? 24 : RecordWidth() == 1 ? 16 : 36;
  // The distance between two consecutive records measures the first one, which has two keys in
  // both lists. Two keys need 3 * 2 + 1 = 7 values, and eight more bytes go with them: 8 + 7 * 2 =
  // 22, 8 + 7 = 15 and 8 + 7 * 4 = 36 before rounding up to a multiple of four.
  EXPECT_EQ(built.Aux(1, 1)->valueRecord - built.Aux(0, 1)->valueRecord, expected);
  EXPECT_EQ(built.Scalar(1)->valueRecord - built.Scalar(0)->valueRecord, expected);
  u32 defaults = Defaults(0, 2, 2);
  u32 aux = Output(40);
  u32 scalars = Output(8);
  calls().EvaluateAll(built.address, 0, aux, scalars, 0, defaults, 5.5f, SkipMask({0}), 0);
  ExpectNear(aux + 8, ReferenceSample(*built.Aux(0, 1), 5.5f), "first middle value");
  ExpectNear(aux + 28, ReferenceSample(*built.Aux(1, 1), 5.5f), "second middle value, from its own record");
  ExpectNear(scalars, ReferenceSample(*built.Scalar(0), 5.5f), "scalar 0");
  ExpectNear(scalars + 4, ReferenceSample(*built.Scalar(1), 5.5f), "scalar 1, from its own record");
}

TEST_P(EvaluateAllTest, LockedKeyedScalarConsumesItsRecords) {
  ControllerSpec spec = Spec(1, 0, 3);
  // Three keys make the locked track's records longer than those of scalar 2, so reading scalar 2
  // from the start of the streams could not give the right value by chance.
  spec.scalars[0] = SmoothTrack(1, {10, 20, 30}, 0, 1);
  spec.scalars[2] = SmoothTrack(1, {12}, 0, 2);
  BuiltController built = Build(spec);
  u32 defaults = Defaults(1, 0, 3);
  u32 poses = Output(48);
  u32 scalars = Output(12, 0x77);
  // Scalar 0 locked (keyed), scalar 1 locked (absent), scalar 2 open.
  calls().EvaluateAll(built.address, poses, 0, scalars, 0, defaults, 6.0f, SkipMask({0b011}), 0);
  // Locking suppresses the write, not the walk: the output keeps its 0x77 fill, yet the key and
  // value cursors still have to pass scalar 0 for scalar 2 to sample correctly.
  EXPECT_EQ(Load<u32>(scalars), 0x77777777u) << "a locked track keeps its output";
  EXPECT_EQ(Load<u32>(scalars + 4), 0x77777777u) << "a locked absent track gets no default";
  ExpectNear(scalars + 8, ReferenceSample(*built.Scalar(2), 6.0f), "open scalar 2");

  // Without a mask record or without an output, no scalar is touched.
  Store<u32>(scalars + 8, 0x77777777u);
  // The null mask record is the eighth argument. Scalar 2's output was refilled just before, so
  // all twelve bytes can be compared with the fill at once.
  calls().EvaluateAll(built.address, poses, 0, scalars, 0, defaults, 6.0f, 0, 0);
  EXPECT_EQ(Bytes(scalars, 12), std::vector<u8>(12, 0x77));
}

// One controller shape: how many channels, auxiliary channels and scalars it has, which scalars
// are keyed, and the mask words that should result.
struct BitRow {
  u32 channels;
  u32 aux;
  u32 scalars;
  std::vector<u32> keyed;
  std::vector<u32> maskWords;
};

// Scalars take one bit each, directly after the four-bit groups and without alignment. In the
// first row five nibbles use 20 bits, so scalar 0 is bit 20 and scalar 11 is bit 31, together
// 0x80100000; scalar 12 opens the next word.
TEST_P(EvaluateAllTest, ScalarBitsFollowTheLastNibble) {
  const BitRow rows[] = {
      // Three channels and two auxiliary channels leave three nibbles: scalar
      // bits 0 to 11 in the first word, bit 12 the low bit of the second.
      {3, 2, 13, {0, 11, 12}, {0x80100000u, 0x1u}},
      // Five and six: tracks 0 to 19 are bits 12 to 31 of the second word,
      // 20 to 23 bits 0 to 3 of the third.
      {5, 6, 24, {0, 19, 20, 23}, {0, 0x80001000u, 0x9u}},
  };
  for (const BitRow& row : rows) {
    ControllerSpec spec = Spec(row.channels, row.aux, row.scalars);
    for (u32 j : row.keyed) {
      // Each keyed scalar gets its own end time and salt, so one read from a neighbour's record
      // would not match. Time 8.5 lies in the first segment for all of them, as the shortest ends
      // at 10.
      spec.scalars[j] = SmoothTrack(1, {10 + j}, 0, j);
    }
    BuiltController built = Build(spec);
    ASSERT_EQ(static_cast<u32>(Translate<AnimController>(built.address)->MaskWordCount()), row.maskWords.size());
    for (size_t w = 0; w < row.maskWords.size(); ++w) {
      EXPECT_EQ(Load<u32>(built.address + 24 + 4 * static_cast<u32>(w)), row.maskWords[w]) << "mask word " << w;
    }
    u32 defaults = Defaults(row.channels, row.aux, row.scalars);
    u32 poses = Output(48 * row.channels);
    u32 aux = Output(20 * row.aux);
    u32 scalars = Output(4 * row.scalars);
    calls().EvaluateAll(built.address, poses, aux, scalars, 0, defaults, 8.5f, SkipMask({0}), 0);
    for (u32 j = 0; j < row.scalars; ++j) {
      if (const PlacedTrack* track = built.Scalar(j)) {
        ExpectNear(scalars + 4 * j, ReferenceSample(*track, 8.5f), "keyed scalar");
      } else {
        // A scalar whose mask bit is misread would show here as a sample, or in the branch above
        // as a default.
        EXPECT_EQ(FloatAt(scalars + 4 * j), ScalarDefaultValue(j)) << "scalar " << j << " of " << row.scalars;
      }
    }
  }
}

// Runs the same controller twice, first without poses and then without auxiliary output. What
// follows a section with no output is checked each time, since it can be right only if that
// section's keys and values were passed.
TEST_P(EvaluateAllTest, NullPosesOrAuxStillMoveTheCursors) {
  ControllerSpec spec = Spec(2, 1, 1);
  spec.channels[0].firstVector = SmoothTrack(3, {10}, 0, 1);
  spec.channels[1].rotation = SmoothTrack(4, {10, 20}, 0, 2);
  spec.channels[1].secondVector = SmoothTrack(3, {30}, 0, 3);
  spec.aux[0].firstPair = SmoothTrack(2, {5, 15}, 0, 4);
  // Time 7.75 is past this track's single end time. Its value is not compared; it is there to add
  // another record the cursors must cross before the scalar.
  spec.aux[0].middleValue = SmoothTrack(1, {5}, 0, 5);
  spec.scalars[0] = SmoothTrack(1, {40}, 0, 6);
  BuiltController built = Build(spec);
  u32 defaults = Defaults(2, 1, 1);
  u32 mask = SkipMask({0});
  u32 aux = Output(20);
  u32 scalars = Output(4);
  calls().EvaluateAll(built.address, 0, aux, scalars, 0, defaults, 7.75f, mask, 0);
  ExpectNear(aux, ReferenceSample(*built.Aux(0, 0), 7.75f), "first pair");
  ExpectNear(scalars, ReferenceSample(*built.Scalar(0), 7.75f), "scalar without poses");
  u32 poses = Output(96);
  // Clears the result of the first call, so the second has to write the scalar again for the check
  // to pass.
  Store<u32>(scalars, 0);
  calls().EvaluateAll(built.address, poses, 0, scalars, 0, defaults, 7.75f, mask, 0);
  ExpectNear(poses + 48 + 32, ReferenceSample(*built.Channel(1, 2), 7.75f), "channel 1 second vector");
  ExpectNear(scalars, ReferenceSample(*built.Scalar(0), 7.75f), "scalar without aux");
}

TEST_P(EvaluateAllTest, PosesMatchTheSingleChannelMethods) {
  const u32 seed = anim_test::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // One-byte keys cannot hold an end time above 255, so those encodings stay at 250; the wider
  // keys allow longer tracks.
  const u32 maxTime = LayoutOf(encoding()).keyWidth == 1 ? 250 : 3000;
  // More channels than one block of the evaluation takes, the last block
  // part full.
  const u32 channels = 20;
  ControllerSpec spec = Spec(channels, 2, 3);
  // Every track ends at maxTime, so that no time below it extrapolates.
  auto times = [&] {
    std::vector<u32> e;
    u32 keys = rng() % 8;
    u32 t = 0;
    for (u32 k = 0; k < keys; ++k) {
      // Each step adds at least 1, so end times rise strictly and no segment has zero length.
      // Seven steps of at most 31 reach 217 when the limit is 250, and seven of at most 375 reach
      // 2625 when it is 3000, so the final end time stays apart from them.
      t = std::min(maxTime - 1, t + 1 + static_cast<u32>(rng() % (maxTime / 8)));
      e.push_back(t);
    }
    e.push_back(maxTime);
    return e;
  };
  for (u32 c = 0; c < channels; ++c) {
    u32 nibble = rng() % 16;
    if (nibble & 1) spec.channels[c].firstVector = SmoothTrack(3, times(), 0, rng());
    // Half the rotations loop with a period of maxTime. Sampled times stay below it, so looping
    // must not change the result.
    if (nibble & 2) spec.channels[c].rotation = SmoothTrack(4, times(), rng() % 2 ? 0 : maxTime, rng());
    if (nibble & 4) spec.channels[c].secondVector = SmoothTrack(3, times(), 0, rng());
    if (nibble & 8) spec.channels[c].switchTrack = SwitchTrack{0, times()};
  }
  spec.aux[1].secondPair = SmoothTrack(2, times(), 0, rng());
  spec.scalars[1] = SmoothTrack(1, times(), 0, rng());
  BuiltController built = Build(spec);
  u32 defaults = Defaults(channels, 2, 3);
  u32 poses = Output(48 * channels);
  u32 one = Output(48);
  u32 states = Output(channels);
  u32 aux = Output(40);
  u32 scalars = Output(12);
  for (int i = 0; i < 30; ++i) {
    // Sixteenths are exact in single precision at this size, so the time carries no rounding of
    // its own into the comparison.
    f32 time = static_cast<f32>(rng() % maxTime) + static_cast<f32>(rng() % 16) / 16.0f;
    SCOPED_TRACE(::testing::Message() << "time " << time);
    calls().EvaluateAll(built.address, poses, aux, scalars, states, defaults, time, SkipMask({0}), 0);
    for (u32 c = 0; c < channels; ++c) {
      calls().EvaluatePose(built.address, time, one, defaults, c);
      u32 pose = poses + 48 * c;
      // Float indices within the 12-float pose: 0 starts the first vector and 8 the second.
      // Indices 4 to 7 are the rotation, which is compared separately.
      for (u32 k : {0u, 8u}) {
        for (u32 j = 0; j < 3; ++j) {
          f32 whole = FloatAt(pose + 4 * (k + j));
          f32 single = FloatAt(one + 4 * (k + j));
          EXPECT_LE(UlpDistance(whole, single), 2u) << "channel " << c << " float " << k + j;
        }
      }
      double length = 0;
      for (u32 j = 0; j < 4; ++j) {
        f32 whole = FloatAt(pose + 16 + 4 * j);
        length += static_cast<double>(whole) * whole;
        EXPECT_TRUE(NearUnitComponent(whole, FloatAt(one + 16 + 4 * j), 2)) << "channel " << c << " rotation " << j;
      }
      // The length is checked for keyed rotations only. An absent one takes its default, whose
      // components are above 1000 and form no unit quaternion.
      if (built.Channel(c, 1) != nullptr) {
        EXPECT_NEAR(std::sqrt(length), 1.0, 2.5e-7) << "channel " << c << " rotation has unit length";
      }
      // Bit 0 of the switch state: set on even keys and for a channel
      // without a switch track; the other bits keep the output's fill.
      u8 expected = 0xCD;
      if (spec.channels[c].switchTrack) {
        const std::vector<u32>& ends = spec.channels[c].switchTrack->endTimes;
        const u32 t = static_cast<u32>(time);
        size_t key = 0;
        // Stops on the last key, so a time beyond the end would keep that key's state rather than
        // run off the list.
        while (key + 1 < ends.size() && t >= ends[key]) {
          ++key;
        }
        expected = key % 2 == 0 ? 0xCD : 0xCC;
      }
      EXPECT_EQ(Load<u8>(states + c), expected) << "channel " << c << " switch state";
    }
  }
}

// Consecutive tracks that share a key count, a last end time and a time
// reuse the key search's guess from the track before: each must still give
// the bits it gives evaluated alone, whether its segments are the other's,
// others of the same length or other ones.
TEST_P(EvaluateAllTest, TracksKeyedAlikeGiveTheBitsTheyGiveAlone) {
  struct Keys {
    u32 period;
    std::vector<u32> ends;
  };
  const Keys lists[] = {
      {0, {40, 80, 120, 160, 200}},      // even
      {0, {10, 20, 30, 190, 200}},       // same count and last, other segments
      {0, {40, 80, 120, 160, 200}},      // the first again
      {0, {70, 110, 150, 190, 200}},     // segments of the first's length, elsewhere
      {150, {40, 80, 120, 160, 200}},    // the first, looped
      {0, {0, 0, 100, 100, 200}},        // repeated end times
      {0, {20, 40, 60, 100, 150, 200}},  // one key more
      {0, {50, 100, 200}},               // too short to guess
  };
  const u32 n = static_cast<u32>(std::size(lists));
  const u32 channels = 2 * n;
  ControllerSpec layout = Spec(channels);
  // Track k of channel c (first vector, rotation, second vector, switch)
  // and where it sits in a controller of its own.
  auto listOf = [&](u32 c, u32 k) -> const Keys& { return lists[(c + 3 * k + c / n) % n]; };
  // With k below 4, the salts 7 + 4c + k are all different, so two tracks that share a key list
  // still have different values.
  auto salt = [](u32 c, u32 k) { return 7 + 4 * c + k; };
  for (u32 c = 0; c < channels; ++c) {
    ChannelTracks& t = layout.channels[c];
    t.firstVector = SmoothTrack(3, listOf(c, 0).ends, listOf(c, 0).period, salt(c, 0));
    t.rotation = SmoothTrack(4, listOf(c, 1).ends, listOf(c, 1).period, salt(c, 1));
    t.secondVector = SmoothTrack(3, listOf(c, 2).ends, listOf(c, 2).period, salt(c, 2));
    // Channels 1, 4, 7, 10 and 13 go without a switch track, so a second vector is followed
    // sometimes by a switch key list and sometimes directly by the next channel's tracks.
    if (c % 3 != 1) {
      t.switchTrack = SwitchTrack{listOf(c, 3).period, listOf(c, 3).ends};
    }
  }
  BuiltController built = Build(layout);
  std::vector<BuiltController> alone;
  for (u32 c = 0; c < channels; ++c) {
    for (u32 k = 0; k < 4; ++k) {
      // A controller with a single track has no earlier track to take a guess from, which makes it
      // the reference. They are stored in order, so track k of channel c is at 4c + k; where the
      // switch track is absent, that controller has no tracks at all.
      ControllerSpec one = Spec(1);
      const ChannelTracks& t = layout.channels[c];
      ChannelTracks& o = one.channels[0];
      switch (k) {
        case 0:
          o.firstVector = t.firstVector;
          break;
        case 1:
          o.rotation = t.rotation;
          break;
        case 2:
          o.secondVector = t.secondVector;
          break;
        default:
          o.switchTrack = t.switchTrack;
          break;
      }
      alone.push_back(Build(one));
    }
  }
  u32 defaults = Defaults(channels);
  u32 poses = Output(48 * channels);
  u32 states = Output(channels);
  u32 pose = Output(48);
  u32 state = Output(1);
  // Mixes times inside segments, times exactly on end times (40, 100, 200) and one past the last.
  // For the list looped by 150, 155.5 wraps to 5.5 and 200 to 50, so it lands in a different
  // segment from its unlooped twin.
  for (f32 time : {0.0f, 0.5f, 9.75f, 39.5f, 40.0f, 75.25f, 100.0f, 119.875f, 155.5f, 199.5f, 200.0f, 230.25f}) {
    SCOPED_TRACE(::testing::Message() << "time " << time);
    calls().EvaluateAll(built.address, poses, 0, 0, states, defaults, time, 0, 0);
    for (u32 c = 0; c < channels; ++c) {
      for (u32 k = 0; k < 3; ++k) {
        const u32 part = k == 0 ? 0 : k == 1 ? 16 : 32;
        // Vectors are compared over their three components and rotations over four. Comparing
        // bytes demands identical bits, with no tolerance.
        const u32 bytes = k == 1 ? 16 : 12;
        calls().EvaluateAll(alone[4 * c + k].address, pose, 0, 0, state, defaults, time, 0, 0);
        EXPECT_EQ(Bytes(poses + 48 * c + part, bytes), Bytes(pose + part, bytes)) << "channel " << c << " track " << k;
      }
      calls().EvaluateAll(alone[4 * c + 3].address, pose, 0, 0, state, defaults, time, 0, 0);
      // Both state outputs start with the same fill, so whole bytes can be compared although the
      // evaluation sets or clears just bit 0.
      EXPECT_EQ(Load<u8>(states + c), Load<u8>(state)) << "channel " << c << " switch state";
    }
  }
}

TEST_P(EvaluateAllTest, RotationOfLengthTwoNormalisesToUnitInBothStages) {
  // Replaces the fixture's quantisation steps for this test alone; SetUp writes the usual ones
  // again before the next.
  SetSteps(1.0f, 1.0f);
  ControllerSpec spec = Spec(1);
  // Only the fourth component of the first key is 2. At time 0 the parameter is 0 and the cubic
  // reduces to that key, so the sampled rotation is (0, 0, 0, 2) and must come out as exactly (0,
  // 0, 0, 1).
  spec.channels[0].rotation = MakeTrack(4, {10}, 0, [](u32 j, u32 e) { return e == 0 && j == 3 ? 2.0f : 0.0f; });
  BuiltController built = Build(spec);
  u32 defaults = Defaults(1);
  u32 poses = Output(48);
  calls().EvaluateAll(built.address, poses, 0, 0, 0, defaults, 0.0f, 0, 0);
  for (u32 j = 0; j < 4; ++j) {
    EXPECT_EQ(FloatAt(poses + 16 + 4 * j), j == 3 ? 1.0f : 0.0f) << "component " << j;
  }
}

TEST_P(EvaluateAllTest, ZeroLengthSegmentsAndZeroRotationsGiveNonFiniteValues) {
  ControllerSpec spec = Spec(1, 0, 1);
  // Time 12 is past both end times, so the last segment is used: it runs from 10 to 10, and 2 is
  // divided by a length of 0.
  spec.channels[0].firstVector = SmoothTrack(3, {10, 10}, 0, 1);
  spec.channels[0].rotation = MakeTrack(4, {10}, 0, [](u32, u32) { return 0.0f; });
  spec.scalars[0] = SmoothTrack(1, {4, 4}, 0, 2);
  BuiltController built = Build(spec);
  u32 defaults = Defaults(1, 0, 1);
  u32 poses = Output(48);
  u32 scalars = Output(4);
  calls().EvaluateAll(built.address, poses, 0, scalars, 0, defaults, 12.0f, SkipMask({0}), 0);
  // Accepts infinity or NaN, because an infinite parameter can give either once the terms of the
  // cubic are added.
  EXPECT_FALSE(std::isfinite(FloatAt(poses))) << "the refined reciprocal of 0";
  for (u32 j = 0; j < 4; ++j) {
    EXPECT_TRUE(std::isnan(FloatAt(poses + 16 + 4 * j))) << "rotation component " << j;
  }
  EXPECT_FALSE(std::isfinite(FloatAt(scalars))) << "8 / 0";
}

// A page whose successor is inaccessible for as long as it lives, so that a
// read one word too far faults.
class GuardedPage {
 public:
  // Reserves two pages aligned to a page, as mprotect takes only page-aligned addresses, and
  // closes the second. Data placed to finish at end() is then readable up to its last byte and no
  // further.
  explicit GuardedPage(orv::testing::ImageBuilder& image) : page_(image.Reserve(2 * kPage, kPage)) {
    EXPECT_EQ(mprotect(Translate<u8>(page_ + kPage), kPage, PROT_NONE), 0);
  }
  // Reopens the page, so that later use of this memory does not fault.
  ~GuardedPage() { mprotect(Translate<u8>(page_ + kPage), kPage, PROT_READ | PROT_WRITE); }
  u32 end() const { return page_ + kPage; }

 private:
  static constexpr u32 kPage = 4096;
  u32 page_;
};

TEST_P(EvaluateAllTest, ReadsNoMaskOrSkipWordPastTheLast) {
  GuardedPage guard(image_);
  // Eight channels without tracks: one mask word, the controller's last.
  ControllerSpec spec = Spec(8);
  // Puts the controller's last byte at the end of the open page. The fixture's Build reserves an
  // address of its own, so the builder is called directly, and the assertion on blockEnd confirms
  // the placement.
  u32 at = guard.end() - orv::testing::ControllerBytes(spec);
  BuiltController built = orv::testing::BuildController(spec, at);
  ASSERT_EQ(built.blockEnd, guard.end());
  u32 defaults = Defaults(8);
  u32 poses = Output(8 * 48);
  u32 states = Output(8);
  calls().EvaluateAll(built.address, poses, 0, 0, states, defaults, 3.0f, 0, 0);
  // Channel 7's second vector comes from the last nibble of the word: 1000 + 700 + 20 = 1720.
  // Eight nibbles fill the word exactly, so fetching another after the last one would fault.
  EXPECT_EQ(FloatAt(poses + 7 * 48 + 32), DefaultValue(7, 2, 0));

  // Thirty-two keyed scalar tracks and a skip array of one word ending the page.
  GuardedPage skipGuard(image_);
  // Thirty-two scalars use up one skip word exactly. Only that word lies against the closed page;
  // the record pointing to it is in ordinary memory.
  ControllerSpec scalarSpec = Spec(0, 0, 32);
  for (auto& s : scalarSpec.scalars) {
    s = SmoothTrack(1, {10}, 0, 1);
  }
  BuiltController scalarBuilt = Build(scalarSpec);
  u32 record = image_.Reserve(sizeof(ScalarMaskRecord), 4);
  Translate<ScalarMaskRecord>(record)->scalarSkipBits = skipGuard.end() - 4;
  // The top bit locks scalar 31, so the last bit before the closed page has a visible effect and
  // scalar 30 beside it must still be sampled.
  Store<u32>(skipGuard.end() - 4, 0x80000000u);
  u32 scalars = Output(4 * 32, 0x11);
  u32 scalarDefaults = Defaults(0, 0, 32);
  calls().EvaluateAll(scalarBuilt.address, 0, 0, scalars, 0, scalarDefaults, 2.0f, record, 0);
  EXPECT_EQ(Load<u32>(scalars + 4 * 31), 0x11111111u) << "scalar 31 is locked";
  ExpectNear(scalars + 4 * 30, ReferenceSample(*scalarBuilt.Scalar(30), 2.0f), "scalar 30");
}

// The whole-controller evaluation's second normalisation stage goes four
// rotations at a time: each lane must give the bits of the one-rotation
// form, in every lane, whatever the rotation's length.
TEST(NormaliseRotations4, EachLaneGivesTheBitsOfOneRotationAlone) {
  struct Row {
    const char* name;
    std::array<f32, 4> q;
  };
  const f32 inf = std::numeric_limits<f32>::infinity();
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const f32 tiny = std::numeric_limits<f32>::denorm_min();
  const Row rows[] = {
      {"unit", {0.0f, 0.0f, 0.0f, 1.0f}},
      {"length two", {1.0f, -1.0f, 1.0f, -1.0f}},
      {"nearly unit after the first stage", {0.49999997f, 0.5f, -0.50000006f, 0.5f}},
      {"uneven", {0.1f, -0.7f, 0.3f, 0.2f}},
      {"huge: the squares overflow", {3e19f, 1e19f, 0.0f, 0.0f}},
      {"subnormal", {tiny, 0.0f, 3 * tiny, 0.0f}},
      {"zero: non-finite", {0.0f, 0.0f, 0.0f, 0.0f}},
      {"negative zero", {-0.0f, 0.0f, -0.0f, 0.0f}},
      {"an infinite component", {inf, 0.5f, 0.0f, 0.0f}},
      {"a NaN component", {0.5f, nan, 0.5f, 0.0f}},
  };
  const u32 seed = anim_test::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<f32> component(-2.0f, 2.0f);
  constexpr size_t kRows = std::size(rows);
  // Every row in every lane, beside other rows and beside random ones.
  for (size_t start = 0; start < kRows + 4; ++start) {
    std::array<std::array<f32, 4>, 4> lanes;
    std::array<const char*, 4> names;
    for (size_t lane = 0; lane < 4; ++lane) {
      // The four lanes slide over the table: start 7 takes rows 7, 8 and 9 with a random rotation
      // in the fourth lane, and from start 10 on all four are random.
      const size_t pick = start + lane;
      if (pick < kRows) {
        lanes[lane] = rows[pick].q;
        names[lane] = rows[pick].name;
      } else {
        for (f32& c : lanes[lane]) {
          c = component(rng);
        }
        names[lane] = "random";
      }
    }
    // Both forms work in place, so the inputs are copied before either runs.
    std::array<std::array<f32, 4>, 4> alone = lanes;
    for (auto& q : alone) {
      NormaliseRotation(q.data());
    }
    NormaliseRotations4(lanes[0].data(), lanes[1].data(), lanes[2].data(), lanes[3].data());
    for (size_t lane = 0; lane < 4; ++lane) {
      for (size_t j = 0; j < 4; ++j) {
        // Compares bits because float equality would fail on matching NaNs and would accept 0 for
        // -0.
        EXPECT_EQ(std::bit_cast<u32>(lanes[lane][j]), std::bit_cast<u32>(alone[lane][j]))
            << names[lane] << " in lane " << lane << ", component " << j;
      }
    }
  }
}

// Four encodings by two call paths run each test eight times, with the names built from the
// encoding and the path.
INSTANTIATE_TEST_SUITE_P(Encodings, EvaluateAllTest,
                         ::testing::Combine(::testing::ValuesIn(kWholeEncodings),
                                            ::testing::Values(CallPath::kDirect, CallPath::kSlot)),
                         [](const auto& info) { return ParamName(std::get<0>(info.param), std::get<1>(info.param)); });

}  // namespace
