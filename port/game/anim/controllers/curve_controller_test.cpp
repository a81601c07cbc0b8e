/*
 * Checks the curve controllers by building small ones in memory and comparing what they give with
 * reference values worked out from the same placed tracks. Most tests follow one path: a spec
 * lists the tracks of each channel, Build lays out the key and value streams, and a call evaluates
 * a channel into an output block or moves two cursors held in memory. The parameterised suite
 * repeats this for each encoding and for both ways of reaching a method. Tolerances are a few
 * units in the last place where a cubic is computed, and exact where a value is copied or falls on
 * a stored point. Two plain tests at the end compare the multi-value decoder and the four-lane
 * cubic with their one-value forms bit for bit.
 */
#include "port/game/anim/controllers/curve_controller.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "port/game/anim/controllers/curve_sampling.h"
#include "port/game/anim/controllers/curve_test_support.h"
#include "port/generated/default/port_addresses.h"

namespace {

using namespace anim_test;
using orv::testing::ChannelTracks;
using orv::testing::MakeTrack;
using orv::testing::SwitchTrack;

// A smooth curve with values in [4, 8] at the points and small slopes, so
// that no term of the cubic cancels another.
CurveTrack SmoothTrack(u32 components, std::vector<u32> endTimes, u32 period, u32 salt) {
  // The callback gets component j and element e. Element 0 is the start point, then each key adds
  // c1, c2 and its end point, so K keys make 3K + 1 elements and the points are those with e
  // divisible by 3.
  return MakeTrack(components, std::move(endTimes), period, [salt](u32 j, u32 e) {
    // Hashing salt, component and element gives repeatable values that differ between tracks, so
    // reading a neighbouring track or component is likely to miss the expected value.
    u32 h = (salt * 2654435761u) ^ (j * 40503u) ^ (e * 97u);
    f32 unit = static_cast<f32>(h % 1000) / 1000.0f;
    bool point = e % 3 == 0;
    // With unit 0.25 a point becomes 4 + 4 * 0.25 = 5, while a c1 or c2 becomes 0.25 - 0.5 =
    // -0.25.
    return point ? 4.0f + 4.0f * unit : unit - 0.5f;
  });
}

// The curve whose segment `target` evaluates to s itself: start 0, c1 1,
// c2 0, end 1 (every other end point 0).
CurveTrack ParameterTrack(u32 components, std::vector<u32> endTimes, u32 period, u32 target) {
  return MakeTrack(components, std::move(endTimes), period, [target](u32, u32 e) {
    if (e == 0) {
      return 0.0f;
    }
    // Element 6 gives key 1 and (6 - 1) % 3 = 2, which is the end point of segment 1. The start of
    // a segment is the end point of the one before, so keeping the earlier end points at 0 also
    // makes the target segment start at 0.
    u32 key = (e - 1) / 3;
    switch ((e - 1) % 3) {
      case 0:
        return 1.0f;
      case 1:
        return 0.0f;
      default:
        return key == target ? 1.0f : 0.0f;
    }
  });
}

// Tests with end times above 255 ask this first, because such times do not fit a one-byte key.
bool HasByteKeys(CurveEncoding e) { return LayoutOf(e).keyWidth == 1; }

// Each case runs once per encoding and call path, so a direct call and a call through a class
// table slot must meet the same expectations.
class CurveControllerTest : public ControllerFixture,
                            public ::testing::WithParamInterface<std::tuple<CurveEncoding, CallPath>> {
 protected:
  CurveEncoding encoding() const { return std::get<0>(GetParam()); }
  ControllerCalls calls() const { return {std::get<0>(GetParam()), std::get<1>(GetParam())}; }
  // Specs start from here so that the controller's encoding agrees with the one calls() uses; a
  // mismatch would read the streams at the wrong widths.
  ControllerSpec Spec() const {
    ControllerSpec spec;
    spec.encoding = encoding();
    return spec;
  }

  // Compares as many components as the reference has. For a vector that is three, so the fourth
  // word is left to the tests that look at it on purpose.
  void ExpectVectorNear(u32 out, const std::vector<f32>& expected, const char* what) {
    for (u32 j = 0; j < expected.size(); ++j) {
      f32 got = FloatAt(out + 4 * j);
      EXPECT_LE(UlpDistance(got, expected[j]), 2u)
          << what << " component " << j << ": " << got << " against " << expected[j];
    }
  }
  // Checks the components one by one and then the length, since four components can each be within
  // tolerance while their common scale has drifted.
  void ExpectRotationNear(u32 out, const std::vector<f32>& expected, const char* what) {
    double length = 0;
    for (u32 j = 0; j < 4; ++j) {
      f32 got = FloatAt(out + 4 * j);
      length += static_cast<double>(got) * got;
      EXPECT_TRUE(NearUnitComponent(got, expected[j], 4))
          << what << " component " << j << ": " << got << " against " << expected[j];
    }
    // The sum of squares is kept in double so that the check adds almost no rounding of its own;
    // 4e-7 is a little over three float steps at 1.
    EXPECT_NEAR(std::sqrt(length), 1.0, 4e-7) << what << " has unit length";
  }
  // Defaults are copied, not computed, so the comparison is exact and takes in the fourth lane.
  void ExpectDefault(u32 out, u32 channel, u32 array, const char* what) {
    for (u32 lane = 0; lane < 4; ++lane) {
      EXPECT_EQ(FloatAt(out + 4 * lane), DefaultValue(channel, array, lane)) << what << " lane " << lane;
    }
  }
};

// Record sizes and cursor advances of each encoding, as its layout gives them.
struct AdvanceRow {
  CurveEncoding encoding;
  u32 keys;
  // In the rows below this equals (K + 2) * key width for K keys: two 16-bit keys take 4 * 2 = 8
  // bytes, three byte keys take 5.
  u32 keyListBytes;
  // The rows follow 8 + 3 * (3K + 1) * value width. Two keys of 16-bit values give 8 + 3 * 7 * 2 =
  // 50, and of one-byte values 8 + 21 = 29.
  u32 vectorRecord;   // before rounding
  // The record size rounded up to a multiple of 4, so 50 becomes 52 and 38 becomes 40.
  u32 vectorAdvance;  // to the next record
  // A rotation has four components, so its size is 8 plus a multiple of 4 and needs no rounding:
  // two keys of one-byte values give 8 + 4 * 7 = 36.
  u32 rotationAdvance;
};

// Gives each of three channels one track of a different kind, then checks the placed records and
// the cursor walk against the same table. Both must agree, or the evaluators would read a record
// from the wrong address.
TEST_P(CurveControllerTest, RecordSizesAndCursorAdvances) {
  const AdvanceRow rows[] = {
      // 16-bit values: a vector with K = 2 ends at 50 and the next starts at 52.
      {CurveEncoding::k16x16, 2, 8, 50, 52, 64},
      {CurveEncoding::k16x16, 1, 6, 32, 32, 40},
      {CurveEncoding::k8x16, 2, 4, 50, 52, 64},
      {CurveEncoding::k8x16, 1, 3, 32, 32, 40},
      // Floats: K = 2 takes 92; nothing is ever padded.
      {CurveEncoding::k16xFloat, 2, 8, 92, 92, 120},
      {CurveEncoding::k16xFloat, 1, 6, 56, 56, 72},
      // Bytes: 29 bytes round to 32, 20 stay 20; rotations are never padded.
      {CurveEncoding::k16x8, 2, 8, 29, 32, 36},
      {CurveEncoding::k16x8, 1, 6, 20, 20, 24},
      {CurveEncoding::k8x8, 2, 4, 29, 32, 36},
      {CurveEncoding::k8x8, 1, 3, 20, 20, 24},
      {CurveEncoding::k8x8, 3, 5, 38, 40, 48},
  };
  for (const AdvanceRow& row : rows) {
    if (row.encoding != encoding()) {
      continue;
    }
    std::vector<u32> times;
    for (u32 k = 0; k < row.keys; ++k) {
      times.push_back(10 * (k + 1));
    }
    ControllerSpec spec = Spec();
    spec.channels.resize(3);
    spec.channels[0].firstVector = SmoothTrack(3, times, 0, 1);
    spec.channels[1].rotation = SmoothTrack(4, times, 0, 2);
    spec.channels[2].secondVector = SmoothTrack(3, times, 0, 3);
    BuiltController built = Build(spec);
    SCOPED_TRACE(::testing::Message() << row.keys << " keys");
    EXPECT_EQ(built.Channel(0, 0)->recordSize, row.vectorRecord);
    // This measures the layout the builder produced; the loop below measures how far the
    // controller's own walk moves over it.
    EXPECT_EQ(built.Channel(1, 1)->valueRecord - built.Channel(0, 0)->valueRecord, row.vectorAdvance);

    u32 cursors = image_.Reserve(8, 4);
    const u32 targets[] = {1, 2};
    // The vector and the rotation have the same end times, so their key lists are equally long and
    // passing both channels doubles the advance.
    const u32 keyAdvance[] = {row.keyListBytes, 2 * row.keyListBytes};
    const u32 valueAdvance[] = {row.vectorAdvance, row.vectorAdvance + row.rotationAdvance};
    for (int i = 0; i < 2; ++i) {
      // Both cursors go back to the stream starts in each round, because a skip counts its
      // channels from channel 0 and not from where the cursors were left.
      Store<u32>(cursors, built.keyStream);
      Store<u32>(cursors + 4, built.valueData);
      // The mask words begin 24 bytes into the controller, and the walk is given their address
      // rather than finding them itself.
      EXPECT_EQ(calls().SkipChannels(built.address, built.address + 24, cursors, cursors + 4, targets[i]), 1);
      EXPECT_EQ(Load<u32>(cursors) - built.keyStream, keyAdvance[i]) << "key cursor before channel " << targets[i];
      EXPECT_EQ(Load<u32>(cursors + 4) - built.valueData, valueAdvance[i])
          << "value cursor before channel " << targets[i];
    }
  }
}

// The count is 2, so channel 2 is the first index refused. Untouched cursors matter as much as the
// answer, since the caller owns those words.
TEST_P(CurveControllerTest, SkipChannelsAnswersZeroAndMovesNothingPastTheCount) {
  ControllerSpec spec = Spec();
  spec.channels.resize(2);
  spec.channels[0].firstVector = SmoothTrack(3, {10}, 0, 1);
  BuiltController built = Build(spec);
  u32 cursors = image_.Reserve(8, 4);
  Store<u32>(cursors, built.keyStream);
  Store<u32>(cursors + 4, built.valueData);
  EXPECT_EQ(calls().SkipChannels(built.address, built.address + 24, cursors, cursors + 4, 2), 0);
  EXPECT_EQ(Load<u32>(cursors), built.keyStream);
  EXPECT_EQ(Load<u32>(cursors + 4), built.valueData);
  // The answer tells whether the channel is in range, not whether anything moved: channel 0
  // answers 1 with both cursors still at the starts.
  EXPECT_EQ(calls().SkipChannels(built.address, built.address + 24, cursors, cursors + 4, 0), 1)
      << "channel 0 has nothing before it";
  EXPECT_EQ(Load<u32>(cursors), built.keyStream);
}

TEST_P(CurveControllerTest, ValueCursorRoundsUpFromWhereTheRecordStarts) {
  ControllerSpec spec = Spec();
  spec.channels.resize(2);
  spec.channels[0].rotation = SmoothTrack(4, {10}, 0, 1);
  BuiltController built = Build(spec);
  const u32 record = built.Channel(0, 1)->recordSize;
  // The expected address below holds just for a size divisible by 4. A record of 50 starting one
  // byte in would end at 51 and round to 52, not to 54.
  ASSERT_EQ(record % 4, 0u);
  u32 cursors = image_.Reserve(8, 4);
  // From a cursor one byte past a boundary the next record starts at the
  // boundary after the record's end, not the record's size further on.
  Store<u32>(cursors, built.keyStream);
  Store<u32>(cursors + 4, built.valueData + 1);
  EXPECT_EQ(calls().SkipChannels(built.address, built.address + 24, cursors, cursors + 4, 1), 1);
  // With one key of 16-bit values the record takes 40 bytes: it starts at 1, ends at 41 and the
  // cursor lands on 44, which is the size plus 4.
  EXPECT_EQ(Load<u32>(cursors + 4), built.valueData + record + 4);
}

TEST_P(CurveControllerTest, RotationPassesOverTheFirstVectorAndASwitchOnlyChannel) {
  ControllerSpec spec = Spec();
  spec.channels.resize(2);
  // This key list lies in front of channel 1's lists although no transform method returns it. A
  // walk that looked at the transform bits alone would take these switch times for channel 1's
  // keys.
  spec.channels[0].switchTrack = SwitchTrack{0, {5, 9, 14}};
  spec.channels[1].firstVector = SmoothTrack(3, {10, 20}, 0, 1);
  // The three tracks of the channel have two, three and one keys, so a method that stopped at the
  // wrong list would choose another segment or length.
  spec.channels[1].rotation = SmoothTrack(4, {6, 12, 30}, 0, 2);
  spec.channels[1].secondVector = SmoothTrack(3, {25}, 0, 3);
  BuiltController built = Build(spec);
  u32 defaults = Defaults(2);
  u32 out = Output(16);
  u32 pose = Output(48);
  // The times stay below the last key of each track, so nothing is extrapolated. Time 12 is also
  // an end time of the rotation, and 7.5 lies in its second segment while the first vector is
  // still in its first.
  for (f32 time : {0.0f, 7.5f, 12.0f, 19.25f}) {
    SCOPED_TRACE(::testing::Message() << "time " << time);
    calls().EvaluateRotation(built.address, time, out, defaults, 1);
    ExpectRotationNear(out, ReferenceRotation(*built.Channel(1, 1), time), "rotation");
    calls().EvaluateVector(built.address, time, out, defaults, 1);
    ExpectVectorNear(out, ReferenceSample(*built.Channel(1, 0), time), "first vector");
    calls().EvaluatePose(built.address, time, pose, defaults, 1);
    ExpectVectorNear(pose, ReferenceSample(*built.Channel(1, 0), time), "pose first vector");
    ExpectRotationNear(pose + 16, ReferenceRotation(*built.Channel(1, 1), time), "pose rotation");
    ExpectVectorNear(pose + 32, ReferenceSample(*built.Channel(1, 2), time), "pose second vector");
  }
}

TEST_P(CurveControllerTest, ChannelEightReadsTheSecondMaskWordAndTheIndexKeepsItsLowByte) {
  ControllerSpec spec = Spec();
  spec.channels.resize(9);
  spec.channels[2].rotation = SmoothTrack(4, {10}, 0, 1);
  spec.channels[7].rotation = SmoothTrack(4, {10, 20}, 0, 2);
  spec.channels[7].secondVector = SmoothTrack(3, {15}, 0, 3);
  spec.channels[8].firstVector = SmoothTrack(3, {30}, 0, 4);
  BuiltController built = Build(spec);
  // Each channel has a nibble at bit 4 * (channel % 8): 1 for the first vector, 2 for the
  // rotation, 4 for the second vector. Channel 2's rotation gives 2 << 8 = 0x200, and channel 7
  // has 2 + 4 = 6 in the top nibble.
  ASSERT_EQ(Load<u32>(built.address + 24), 0x60000200u);
  ASSERT_EQ(Load<u32>(built.address + 28), 0x1u) << "channel 8's nibble is the low nibble of the second word";
  u32 defaults = Defaults(9);
  u32 pose = Output(48);
  calls().EvaluatePose(built.address, 11.5f, pose, defaults, 8);
  ExpectVectorNear(pose, ReferenceSample(*built.Channel(8, 0), 11.5f), "channel 8 first vector");
  ExpectDefault(pose + 16, 8, 1, "channel 8 rotation");
  ExpectDefault(pose + 32, 8, 2, "channel 8 second vector");

  u32 seven = Output(48);
  u32 aliased = Output(48);
  calls().EvaluatePose(built.address, 11.5f, seven, defaults, 7);
  // 263 is 256 + 7, so its low 8 bits are 7.
  calls().EvaluatePose(built.address, 11.5f, aliased, defaults, 263);
  // The whole 48 bytes are compared, including the fourth word that a keyed vector leaves alone,
  // so the two outputs must start with the same fill.
  std::vector<u8> a(48), b(48);
  tol::memory::Read(a.data(), seven, 48);
  tol::memory::Read(b.data(), aliased, 48);
  EXPECT_EQ(a, b) << "index 263 behaves as 7";
  ExpectDefault(aliased, 7, 0, "channel 7 first vector");
}

// Each call resumes the walk over earlier channels where this thread's last
// call stopped: any order of channels, calls on another controller between,
// and a controller rebuilt at the same address must read what a walk from
// the streams' starts reads.
TEST_P(CurveControllerTest, ChannelsInAnyOrderAndARebuiltControllerReadTheirOwnTracks) {
  ControllerSpec spec = Spec();
  spec.channels.resize(12);
  for (u32 c = 0; c < 12; ++c) {
    // Key counts cycle through 1, 2 and 3, and the conditions below leave out tracks at different
    // strides, so neighbouring channels take up different amounts of both streams and a cursor off
    // by one channel lands in the wrong place.
    const u32 keys = 1 + c % 3;
    std::vector<u32> ends;
    for (u32 k = 0; k < keys; ++k) {
      ends.push_back(10 * (k + 1));
    }
    if (c % 4 != 1) {
      spec.channels[c].firstVector = SmoothTrack(3, ends, 0, 3 * c);
    }
    if (c % 3 != 2) {
      spec.channels[c].rotation = SmoothTrack(4, ends, 0, 3 * c + 1);
    }
    if (c % 5 == 0) {
      spec.channels[c].secondVector = SmoothTrack(3, ends, 0, 3 * c + 2);
    }
    // Switch tracks, which the pose does not read, still lie between
    // channels in the key stream.
    if (c % 4 == 3) {
      spec.channels[c].switchTrack = SwitchTrack{0, ends};
    }
  }
  BuiltController built = Build(spec);
  // The same spec at a second address has the same expected results, so a place remembered for one
  // controller and used for the other would show as a wrong pose.
  BuiltController other = Build(spec);
  u32 defaults = Defaults(12);
  u32 pose = Output(48);
  auto evaluate = [&](u32 controller, u32 channel, bool fromStart) {
    if (fromStart) {
      // Moving the generation on makes the remembered place stale, so this call walks from the
      // stream starts and can serve as the expected result for the resumed ones.
      AdvanceAnimControllerGeneration();
    }
    // Keyed vectors leave the fourth word as it was.
    tol::memory::Fill(pose, 0xCD, 48);
    // Both sides come from the same arithmetic, so bytes can be compared even where 17.25 lies
    // past a track's last key and the cubic is extrapolated.
    calls().EvaluatePose(controller, 17.25f, pose, defaults, channel);
    return Bytes(pose, 48);
  };
  std::vector<std::vector<u8>> expected;
  for (u32 c = 0; c < 12; ++c) {
    expected.push_back(evaluate(built.address, c, true));
  }
  // The order holds forward runs, jumps ahead, steps back and the same channel twice in a row. A
  // step back such as 11 to 10 cannot resume, because the remembered place is already past the
  // wanted tracks.
  const std::vector<u32> order = {0, 1, 2, 3, 11, 10, 4, 4, 9, 5, 0, 8, 7, 6, 6, 11};
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(evaluate(built.address, order[i], false), expected[order[i]]) << "call " << i;
    // After every third call the other controller is asked for a different channel: at i = 2 the
    // order gives 2, so it evaluates channel (2 + 5) % 12 = 7.
    if (i % 3 == 2) {
      EXPECT_EQ(evaluate(other.address, (order[i] + 5) % 12, false), expected[(order[i] + 5) % 12]);
    }
  }

  // Two controllers whose streams and headers are alike in size: the
  // second moves a key from channel 0 to channel 1, so only the place of
  // channel 1's tracks differs.
  auto pair = [&](u32 keys0, u32 keys1) {
    ControllerSpec two = Spec();
    two.channels.resize(2);
    two.channels[0].firstVector = SmoothTrack(3, keys0 == 1 ? std::vector<u32>{10} : std::vector<u32>{5, 10}, 0, 1);
    two.channels[1].firstVector = SmoothTrack(3, keys1 == 1 ? std::vector<u32>{10} : std::vector<u32>{5, 10}, 0, 2);
    return two;
  };
  BuiltController first = Build(pair(2, 1));
  calls().EvaluatePose(first.address, 7.5f, pose, defaults, 1);
  // Building at the same address puts new streams under a remembered place. With 16-bit values
  // channel 1's record began 52 bytes in and now begins at 32, so an old cursor would start
  // reading 20 bytes too late.
  BuiltController rebuilt = orv::testing::BuildController(pair(1, 2), first.address);
  // The case needs the value stream at the same address; otherwise the address alone would give
  // the change away and the test would prove less.
  ASSERT_EQ(rebuilt.valueData, first.valueData);
  calls().EvaluatePose(rebuilt.address, 7.5f, pose, defaults, 1);
  ExpectVectorNear(pose, ReferenceSample(*rebuilt.Channel(1, 0), 7.5f), "the rebuilt controller's channel 1");
}

TEST_P(CurveControllerTest, KeyedVectorKeepsTheFourthWordAndDefaultsOverwriteIt) {
  ControllerSpec spec = Spec();
  spec.channels.resize(2);
  spec.channels[0].firstVector = SmoothTrack(3, {10}, 0, 1);
  spec.channels[0].secondVector = SmoothTrack(3, {10}, 0, 2);
  BuiltController built = Build(spec);
  u32 defaults = Defaults(2);
  // A recognisable pattern in the fourth word shows whether a call wrote there.
  const u32 marker = 0xDEADBEEF;
  u32 out = Output(16);
  Store<u32>(out + 12, marker);
  calls().EvaluateVector(built.address, 3.0f, out, defaults, 0);
  EXPECT_EQ(Load<u32>(out + 12), marker) << "a keyed vector writes three floats";
  calls().EvaluateVector(built.address, 3.0f, out, defaults, 1);
  ExpectDefault(out, 1, 0, "a default is copied whole");

  u32 pose = Output(48);
  Store<u32>(pose + 12, marker);
  Store<u32>(pose + 44, marker);
  calls().EvaluatePose(built.address, 3.0f, pose, defaults, 0);
  // Offsets 12 and 44 are the fourth words of the two vectors in a pose; the rotation between them
  // fills bytes 16 to 31 completely.
  EXPECT_EQ(Load<u32>(pose + 12), marker);
  EXPECT_EQ(Load<u32>(pose + 44), marker);
  ExpectDefault(pose + 16, 0, 1, "absent rotation");
}

TEST_P(CurveControllerTest, NibbleZeroGivesTheThreeDefaults) {
  ControllerSpec spec = Spec();
  // Channel 1 sits between two keyed channels, so taking a neighbour's track for an absent one
  // would not give channel 1's defaults.
  spec.channels.resize(3);
  spec.channels[0].rotation = SmoothTrack(4, {10}, 0, 1);
  spec.channels[2].firstVector = SmoothTrack(3, {10}, 0, 2);
  BuiltController built = Build(spec);
  u32 defaults = Defaults(3);
  u32 pose = Output(48);
  calls().EvaluatePose(built.address, 4.0f, pose, defaults, 1);
  ExpectDefault(pose, 1, 0, "first vector");
  ExpectDefault(pose + 16, 1, 1, "rotation");
  ExpectDefault(pose + 32, 1, 2, "second vector");
  u32 out = Output(16);
  calls().EvaluateRotation(built.address, 4.0f, out, defaults, 1);
  ExpectDefault(out, 1, 1, "rotation alone");
}

TEST_P(CurveControllerTest, ChannelsAtOrPastTheCountWriteNothing) {
  ControllerSpec spec = Spec();
  spec.channels.resize(2);
  spec.channels[1].firstVector = SmoothTrack(3, {10}, 0, 1);
  BuiltController built = Build(spec);
  u32 defaults = Defaults(2);
  u32 out = Output(48, 0xAB);
  // The count is 2, so 2 is the first index out of range and 255 the largest the low byte can
  // hold. 0x102 keeps just its low byte, 2, and is refused as well.
  for (u32 channel : {2u, 3u, 255u, 0x102u}) {
    calls().EvaluateVector(built.address, 1.0f, out, defaults, channel);
    calls().EvaluateRotation(built.address, 1.0f, out, defaults, channel);
    calls().EvaluatePose(built.address, 1.0f, out, defaults, channel);
    // The bytes are checked after the three calls for each channel, so a failure names the channel
    // that wrote.
    for (u32 i = 0; i < 48; ++i) {
      ASSERT_EQ(Load<u8>(out + i), 0xAB) << "channel " << channel << " wrote byte " << i;
    }
  }
}

TEST_P(CurveControllerTest, PeriodWrapsAndPeriodZeroExtrapolates) {
  ControllerSpec spec = Spec();
  spec.channels.resize(2);
  spec.channels[0].firstVector = SmoothTrack(3, {30}, 30, 1);
  // Past its end the cubic grows; terms of one sign keep it well conditioned.
  const f32 rising[4] = {1.0f, 0.25f, 0.125f, 2.0f};
  // Component j scales the four elements by 1 + 0.5 * j, so component 2 has start 2, c1 0.5, c2
  // 0.25 and end 4.
  spec.channels[1].firstVector = MakeTrack(3, {30}, 0, [&](u32 j, u32 e) { return rising[e] * (1.0f + 0.5f * j); });
  BuiltController built = Build(spec);
  u32 defaults = Defaults(2);
  u32 out = Output(16);
  const PlacedTrack& looped = *built.Channel(0, 0);
  // Time 0 and time 30 (wrapped to 0) give the start point exactly.
  for (f32 time : {0.0f, 30.0f}) {
    calls().EvaluateVector(built.address, time, out, defaults, 0);
    // At s = 0 the cubic gives its start point without rounding, so this can be an exact
    // comparison with the first three decoded values.
    for (u32 j = 0; j < 3; ++j) {
      EXPECT_EQ(FloatAt(out + 4 * j), looped.decoded[j]) << "time " << time;
    }
  }
  calls().EvaluateVector(built.address, 15.0f, out, defaults, 0);
  ExpectVectorNear(out, ReferenceSample(looped, 15.0f), "looped at s = 0.5");
  // The parameter is 45 / 30 = 1.5. It is not held to 1, so with period 0 a time past the last key
  // continues the last segment's cubic.
  ASSERT_EQ(SegmentAt(*built.Channel(1, 0), 45.0f).s, 1.5f);
  calls().EvaluateVector(built.address, 45.0f, out, defaults, 1);
  ExpectVectorNear(out, ReferenceSample(*built.Channel(1, 0), 45.0f), "extrapolated at s = 1.5");
}

TEST_P(CurveControllerTest, TimeAtAnEndTimeStartsTheNextSegment) {
  ControllerSpec spec = Spec();
  spec.channels.resize(1);
  spec.channels[0].firstVector = SmoothTrack(3, {10, 20, 35}, 0, 7);
  BuiltController built = Build(spec);
  u32 defaults = Defaults(1);
  u32 out = Output(16);
  const PlacedTrack& track = *built.Channel(0, 0);
  // The last end time, 35, is left out because no segment follows it.
  const u32 ends[] = {10, 20};
  for (u32 k = 0; k < 2; ++k) {
    calls().EvaluateVector(built.address, static_cast<f32>(ends[k]), out, defaults, 0);
    for (u32 j = 0; j < 3; ++j) {
      // Segment k + 1 at s = 0: the end point of block k.
      EXPECT_EQ(FloatAt(out + 4 * j), track.decoded[(3 * (k + 1)) * 3 + j]) << "end time " << ends[k];
    }
  }
}

TEST_P(CurveControllerTest, ComponentsLieWithinTwoUlpOfTheDoubleCubic) {
  const u32 seed = anim_test::TestSeed();
  // The trace prints the seed, so a failing random case can be run again.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // One-byte keys need end times of at most 255.
  const u32 maxTime = HasByteKeys(encoding()) ? 250 : 4000;
  for (int round = 0; round < 6; ++round) {
    ControllerSpec spec = Spec();
    spec.channels.resize(4);
    std::vector<u32> ends[4];
    for (auto& e : ends) {
      u32 keys = 1 + rng() % 12;
      u32 t = 0;
      for (u32 k = 0; k < keys; ++k) {
        // Each step adds between 1 and maxTime / 12, so the times rise strictly and no segment has
        // length zero. Twelve steps reach at most 12 * 20 = 240 with byte keys and 12 * 333 = 3996
        // otherwise, within the bound.
        t = std::min(maxTime, t + 1 + static_cast<u32>(rng() % (maxTime / 12)));
        e.push_back(t);
      }
    }
    spec.channels[0].firstVector = SmoothTrack(3, ends[0], 0, rng());
    spec.channels[1].firstVector = SmoothTrack(3, ends[1], ends[1].back(), rng());
    spec.channels[1].secondVector = SmoothTrack(3, ends[2], 0, rng());
    spec.channels[3].firstVector = SmoothTrack(3, ends[3], 0, rng());
    spec.channels[3].secondVector = SmoothTrack(3, ends[1], 0, rng());
    BuiltController built = Build(spec);
    u32 defaults = Defaults(4);
    u32 out = Output(16);
    u32 pose = Output(48);
    // Times inside each track's keys: past the last key the cubic is
    // extrapolated, and its terms cancel.
    auto timeIn = [&](const PlacedTrack& track) {
      u32 last = track.endTimes.back();
      // The largest time is last - 1 + 63/64, still below the last key. Steps of 1/64 at this size
      // are exact in a float, so the query time itself carries no rounding error.
      return static_cast<f32>(rng() % last) + static_cast<f32>(rng() % 64) / 64.0f;
    };
    for (int i = 0; i < 40; ++i) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " query " << i);
      // Channel 2 has no tracks, so reaching channel 3 also tests passing an empty channel.
      for (u32 c : {0u, 1u, 3u}) {
        const PlacedTrack& track = *built.Channel(c, 0);
        f32 time = timeIn(track);
        calls().EvaluateVector(built.address, time, out, defaults, c);
        ExpectVectorNear(out, ReferenceSample(track, time), "first vector");
      }
      for (u32 c : {1u, 3u}) {
        const PlacedTrack& track = *built.Channel(c, 2);
        f32 time = timeIn(track);
        // The second vector has no single-channel method of its own, so it is read through the
        // pose.
        calls().EvaluatePose(built.address, time, pose, defaults, c);
        ExpectVectorNear(pose + 32, ReferenceSample(track, time), "second vector");
      }
    }
  }
}

// The segment parameter of the worked examples, read out through a curve
// whose value is the parameter itself.
struct ParameterRow {
  const char* name;
  f32 time;
  u32 period;
  std::vector<u32> endTimes;
  // The segment that must be chosen. Its curve returns s, while the other segments have a
  // different start or end point.
  u32 segment;
  f32 s;
  // Set for end times above 255, which one-byte keys cannot hold.
  bool needsWideKeys;
};

TEST_P(CurveControllerTest, SegmentParameterOfTheWorkedExamplesIsExact) {
  SetSteps(1.0f, 1.0f);  // codes 0 and 1 decode to 0 and 1 exactly
  // Time 19.25 with period 12 wraps to 7.25, which lies in the segment from 4 to 12, so s = 3.25 /
  // 8 = 0.40625. Wrapping keeps the sign of the time: -4.5 with period 2 becomes -0.5, not 1.5,
  // and a time before 0 extrapolates the first segment backwards.
  const ParameterRow rows[] = {
      {"19.25 with period 12 over {4, 12}", 19.25f, 12, {4, 12}, 1, 0.40625f, false},
      {"1000.5 with period 600 over {100, 500, 600}", 1000.5f, 600, {100, 500, 600}, 1, 300.5f / 400.0f, true},
      {"-4.5 with period 0", -4.5f, 0, {10}, 0, -4.5f / 10.0f, false},
      {"-4.5 with period 30", -4.5f, 30, {10}, 0, -4.5f / 10.0f, false},
      {"-4.5 with period 2", -4.5f, 2, {10}, 0, -0.5f / 10.0f, false},
      {"12.25 with period 10", 12.25f, 10, {5}, 0, 2.25f / 5.0f, false},
      {"65.5 with period 30", 65.5f, 30, {10}, 0, 5.5f / 10.0f, false},
      {"65.5 with period 0", 65.5f, 0, {10}, 0, 65.5f / 10.0f, false},
      {"0 over {5}", 0.0f, 0, {5}, 0, 0.0f, false},
  };
  ASSERT_EQ(300.5f / 400.0f, 0.75125f);
  for (const ParameterRow& row : rows) {
    if (row.needsWideKeys && HasByteKeys(encoding())) {
      continue;
    }
    ControllerSpec spec = Spec();
    spec.channels.resize(1);
    spec.channels[0].firstVector = ParameterTrack(3, row.endTimes, row.period, row.segment);
    BuiltController built = Build(spec);
    u32 defaults = Defaults(1);
    u32 out = Output(16);
    calls().EvaluateVector(built.address, row.time, out, defaults, 0);
    for (u32 j = 0; j < 3; ++j) {
      // The curve adds no rounding of its own here, so the comparison is exact and pins down how
      // the wrap, the subtraction and the division round.
      EXPECT_EQ(FloatAt(out + 4 * j), row.s) << row.name << ", component " << j;
    }
  }
}

TEST_P(CurveControllerTest, DequantisationOfTheWorkedValues) {
  const bool quantised = LayoutOf(encoding()).quantised();
  ControllerSpec spec = Spec();
  spec.channels.resize(3);
  // Offset 2 with scale 0: every value is 2, and s = 0.5 gives 3.
  CurveTrack flat = MakeTrack(3, {10}, 0, [](u32, u32) { return 2.0f; });
  // With scale 0 the codes cannot affect the result, so arbitrary ones are used and each must
  // decode to the offset.
  if (quantised) {
    flat.codes = {7, 200, 33, 1, 0, 90, 12, 12, 12, 250, 3, 4};
    flat.offset = 2.0f;
    flat.scale = 0.0f;
  }
  spec.channels[0].firstVector = flat;
  // Code 0 decodes to the offset; the largest code to offset + scale * (code * step).
  CurveTrack ends = MakeTrack(3, {10}, 0, [](u32, u32) { return 0.0f; });
  const u32 top = LayoutOf(encoding()).valueWidth == 2 ? 0xFFFF : 0xFF;
  // The first three codes are the start point, the only ones that matter at time 0: component 0
  // gets the smallest code and component 1 the largest. The nines just fill the remaining
  // elements.
  ends.codes = {0, top, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  ends.offset = 1.75f;
  ends.scale = 3.0f;
  spec.channels[1].firstVector = ends;
  BuiltController built = Build(spec);
  u32 defaults = Defaults(3);
  u32 out = Output(16);
  calls().EvaluateVector(built.address, 5.0f, out, defaults, 0);
  for (u32 j = 0; j < 3; ++j) {
    // Equal stored values do not make a constant curve, because c1 and c2 are coefficients and not
    // points: four twos give 3 halfway, not 2.
    EXPECT_EQ(FloatAt(out + 4 * j), 3.0f) << "component " << j;
  }
  if (!quantised) {
    return;
  }
  calls().EvaluateVector(built.address, 0.0f, out, defaults, 1);
  EXPECT_EQ(FloatAt(out), 1.75f) << "code 0 is the offset";
  f32 step = top == 0xFFFF ? CurveStep16().get()[1] : CurveStep8().get();
  // The code times the step is rounded first, then the scale and the offset are applied with a
  // single rounding. Separate multiply and add steps could differ in the last bit.
  EXPECT_EQ(FloatAt(out + 4), std::fmaf(static_cast<f32>(top) * step, 3.0f, 1.75f));
}

TEST_P(CurveControllerTest, RotationOfLengthTwoNormalisesToUnit) {
  SetSteps(1.0f, 1.0f);
  ControllerSpec spec = Spec();
  spec.channels.resize(1);
  // A first vector in front of the rotation makes both calls pass a record before they reach it.
  spec.channels[0].firstVector = SmoothTrack(3, {10}, 0, 1);
  // The start point is (0, 0, 0, 2), so at time 0 the length is 2 and dividing by it gives exactly
  // (0, 0, 0, 1).
  spec.channels[0].rotation = MakeTrack(4, {10}, 0, [](u32 j, u32 e) { return e == 0 && j == 3 ? 2.0f : 0.0f; });
  BuiltController built = Build(spec);
  u32 defaults = Defaults(1);
  u32 out = Output(16);
  u32 pose = Output(48);
  calls().EvaluateRotation(built.address, 0.0f, out, defaults, 0);
  calls().EvaluatePose(built.address, 0.0f, pose, defaults, 0);
  for (u32 j = 0; j < 4; ++j) {
    f32 expected = j == 3 ? 1.0f : 0.0f;
    EXPECT_EQ(FloatAt(out + 4 * j), expected) << "component " << j;
    EXPECT_EQ(FloatAt(pose + 16 + 4 * j), expected) << "pose component " << j;
  }
}

// Degenerate tracks are not replaced by defaults or held to a range; their infinities and NaNs
// reach the output, and this test keeps that behaviour.
TEST_P(CurveControllerTest, ZeroLengthSegmentsAndZeroRotationsGiveNonFiniteValues) {
  ControllerSpec spec = Spec();
  spec.channels.resize(1);
  spec.channels[0].firstVector = SmoothTrack(3, {10, 10}, 0, 1);
  spec.channels[0].rotation = MakeTrack(4, {10}, 0, [](u32, u32) { return 0.0f; });
  BuiltController built = Build(spec);
  u32 defaults = Defaults(1);
  u32 pose = Output(48);
  calls().EvaluatePose(built.address, 12.0f, pose, defaults, 0);
  // Time 12 lies past both end times at 10, so the second segment is chosen and s = (12 - 10) / 0.
  // Infinite terms may add up to an infinity or cancel to a NaN, and the check accepts either.
  EXPECT_FALSE(std::isfinite(FloatAt(pose))) << "s = 2 / 0";
  for (u32 j = 0; j < 4; ++j) {
    // A rotation of length zero has no direction, and normalising it turns each component into a
    // NaN.
    EXPECT_TRUE(std::isnan(FloatAt(pose + 16 + 4 * j))) << "rotation component " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, CurveControllerTest,
                         ::testing::Combine(::testing::ValuesIn(kCurveEncodings),
                                            ::testing::Values(CallPath::kDirect, CallPath::kSlot)),
                         [](const auto& info) { return ParamName(std::get<0>(info.param), std::get<1>(info.param)); });

}  // namespace

namespace {

// A segment's stored values decoded in one run give, value by value, the
// bits of the single-value read: for every quantised kind and component
// count, over byte patterns that reach the top bit, the largest codes and
// both byte orders, from a record at an odd address.
struct CodePattern {
  const char* name;
  // Gives the byte at index i of the stored values, so one pattern serves for both code widths.
  u8 (*byte)(u32 i);
};
constexpr CodePattern kCodePatterns[] = {
    {"all zero", [](u32) -> u8 { return 0x00; }},
    {"all ones", [](u32) -> u8 { return 0xFF; }},
    {"ascending", [](u32 i) -> u8 { return static_cast<u8>(i + 1); }},
    {"top bits alternate", [](u32 i) -> u8 { return i % 2 == 0 ? 0x80 : 0x7F; }},
    {"high byte only", [](u32 i) -> u8 { return i % 2 == 0 ? 0xFF : 0x00; }},
    {"scattered", [](u32 i) -> u8 { return static_cast<u8>((i * 2654435761u) >> 13); }},
};

// Decodes four elements of N components in one run and compares each lane with a single read of
// the same bytes. Any change to the run's loads, widening or order of arithmetic must keep these
// bits.
template <class Enc, u32 N>
void ExpectRunMatchesReads() {
  ValueDecoder<Enc> decoder;
  // The steps differ from lane to lane, so scaling a component with another's step changes its
  // bits.
  const f32 steps[4] = {1.0f / 255.0f, 1.0f / 65535.0f, 3.0f / 65535.0f, 0.1f};
  for (u32 j = 0; j < 4; ++j) {
    decoder.step[j] = steps[j];
  }
  // The start, c1, c2 and end of one segment: three components of two-byte codes take 4 * 3 * 2 =
  // 24 bytes.
  constexpr u32 kBytes = 4 * N * Enc::kValueWidth;
  const f32 scale = 0.75f;
  const f32 offset = -0.3f;
  for (const CodePattern& pattern : kCodePatterns) {
    // One byte in, so no load is aligned; a guard byte either side.
    std::vector<u8> record(kBytes + 2, 0xA5);
    for (u32 i = 0; i < kBytes; ++i) {
      record[1 + i] = pattern.byte(i);
    }
    F32x4 run[4];
    decoder.template DecodeRun<N>(record.data() + 1, scale, offset, run);
    // Value 7 of a three-component segment is component 1 of element 2. For three components the
    // fourth lane of each group is not compared.
    for (u32 i = 0; i < 4 * N; ++i) {
      const f32 read = decoder.Read(record.data() + 1 + i * Enc::kValueWidth, i % N, scale, offset);
      // Point i / N's component i % N, in its point's group of lanes.
      EXPECT_EQ(std::bit_cast<u32>(run[i / N][i % N]), std::bit_cast<u32>(read))
          << pattern.name << ": value " << i << " of a " << N << "-component segment, " << Enc::kValueWidth
          << "-byte codes";
    }
  }
}

TEST(CurveValueRunTest, RunOfASegmentGivesTheBitsOfEachRead) {
  // Two encodings cover the one-byte and two-byte codes, each with the component counts of a
  // vector and of a rotation.
  ExpectRunMatchesReads<Encoding16x8, 3>();
  ExpectRunMatchesReads<Encoding16x8, 4>();
  ExpectRunMatchesReads<Encoding16x16, 3>();
  ExpectRunMatchesReads<Encoding16x16, 4>();
}

// The cubic over four lanes gives each lane the bits of the one-component
// cubic: seeded random segments and parameters, then values where a wrong
// order of the steps shows (cancellation, huge and tiny magnitudes,
// subnormals, infinities, a NaN) at the parameters the walk reaches (0, 1,
// past 1, negative).
TEST(CurveCubicLanesTest, EachLaneGivesTheBitsOfTheOneComponentCubic) {
  const u32 seed = anim_test::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<f32> unit(-2.0f, 2.0f);
  const f32 inf = std::numeric_limits<f32>::infinity();
  // 1e30 beside -1e30 cancels, 3e-39 is subnormal, and the two zeros are told apart because
  // results are compared as bits.
  const f32 edges[] = {0.0f,  -0.0f, 1.0f,     -1.0f, 1e30f, -1e30f, 3e-39f,
                       1e-7f, 0.1f,  1.0f / 3, 65535, inf,   -inf,   std::numeric_limits<f32>::quiet_NaN()};
  // The square of 1e-20 is subnormal and its cube underflows to 0, while 1.75 and -0.25 stand for
  // times beyond either end of a segment.
  const f32 params[] = {0.0f, 1.0f, 0.5f, 0.75125f, 1.75f, -0.25f, 1.0f / 3, 1e-20f};
  auto pick = [&](bool edge) { return edge ? edges[rng() % std::size(edges)] : unit(rng); };
  for (u32 i = 0; i < 2000; ++i) {
    // The first 1000 cases use ordinary values and the rest draw from the edge list.
    const bool edge = i >= 1000;
    F32x4 p, a, b, q;
    for (u32 j = 0; j < 4; ++j) {
      p[j] = pick(edge);
      a[j] = pick(edge);
      b[j] = pick(edge);
      // In about half of the edge cases the end point stays ordinary, so a special value in the
      // other three elements also meets a plain one.
      q[j] = pick(edge && rng() % 2 == 0);
    }
    const f32 s = i % 2 == 0 ? params[rng() % std::size(params)] : unit(rng);
    // The powers are computed once and handed to both forms, so a difference can come only from
    // the cubic's own steps.
    const f32 s2 = s * s;
    const f32 s3 = s2 * s;
    const F32x4 lanes = CubicSegmentLanes(p, a, b, q, s, s2, s3);
    for (u32 j = 0; j < 4; ++j) {
      const f32 one = CubicSegment(p[j], a[j], b[j], q[j], s, s2, s3);
      // Of a sum of two NaNs the processor keeps the first operand's, and
      // the compiler may order a sum's operands either way in either form:
      // a NaN then only has to be a NaN.
      if (std::isnan(one) && std::isnan(lanes[j])) continue;
      // Comparing bits rather than values also catches a zero of the wrong sign, which an ordinary
      // float comparison would let pass.
      EXPECT_EQ(std::bit_cast<u32>(lanes[j]), std::bit_cast<u32>(one))
          << "lane " << j << " of case " << i << ": P " << p[j] << ", c1 " << a[j] << ", c2 " << b[j] << ", Q " << q[j]
          << ", s " << s;
    }
  }
}

}  // namespace
