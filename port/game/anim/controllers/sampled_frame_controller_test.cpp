// The sampled-frame class: frames of raw floats interpolated by time.
#include "port/game/anim/controllers/sampled_frame_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "port/game/anim/controllers/keyframe_test_support.h"

namespace {

using namespace keyframe_test;
using orv::testing::SampledFrames;

// Frame f holds 1000 f + i at float i.
std::vector<std::vector<f32>> CountingFrames(u32 frames, u32 floats) {
  // A value names its own place: frame 2, float 5 is 2005. A read from the wrong frame or the
  // wrong offset therefore shows up in the number itself, and values this small are exact in f32.
  std::vector<std::vector<f32>> out(frames, std::vector<f32>(floats));
  for (u32 f = 0; f < frames; ++f) {
    for (u32 i = 0; i < floats; ++i) {
      out[f][i] = static_cast<f32>(1000 * f + i);
    }
  }
  return out;
}

class SampledFrameTest : public KeyframeFixture {
 protected:
  // The empty last member leaves the frame size to the builder, which then derives it from the
  // nibbles, so each frame has to hold as many floats as the nibbles call for.
  BuiltController LoadFrames(std::vector<u32> channels, std::vector<u32> planar, std::vector<std::vector<f32>> frames) {
    ControllerSpec spec;
    spec.sampled = SampledFrames{std::move(channels), std::move(planar), std::move(frames), {}};
    return Loaded(spec);
  }
  // The length is summed in double so that the expected components carry little rounding of their
  // own. The raw values must not all be 0, since they are divided by their length.
  void ExpectNormalised(u32 at, const f32 raw[4], const char* what) {
    double n = 0;
    for (u32 j = 0; j < 4; ++j) {
      n += static_cast<double>(raw[j]) * raw[j];
    }
    for (u32 j = 0; j < 4; ++j) {
      EXPECT_TRUE(NearUnitComponent(FloatAt(at + 4 * j), static_cast<f32>(raw[j] / std::sqrt(n)), 2))
          << what << " component " << j;
    }
  }
};

// Two channels (nibbles 0111 and 0010) and a planar item (0101): one
// presence word, frames of 72 bytes from offset 28, read in walk order.
TEST_F(SampledFrameTest, FramesHoldThePresentSubTracksInWalkOrder) {
  // Nibble 7 takes 3 + 4 + 3 floats, nibble 2 takes 4 and planar nibble 5 takes 2 + 2: 18 floats,
  // 72 bytes. Three nibbles fit in one presence word, so the frames start at 24 + 4 = 28.
  BuiltController built = LoadFrames({0x7, 0x2}, {0x5}, CountingFrames(3, 18));
  EXPECT_EQ(Load<u32>(built.address), SampledFrameClassTable());
  EXPECT_EQ(Load<u32>(built.address + 20), 72u) << "the frame size stays as stored";
  EXPECT_EQ(built.keyStream - built.address, 28u);
  u32 defaults = Defaults(2, 1);
  u32 poses = Output(96);
  u32 planar = Output(20);
  // x = time * 0.5 = 1: frame 1 exactly.
  EvaluateAll(built.address, poses, planar, 0, 0, defaults, 2.0f, 0, 0);
  auto frame1 = [](u32 i) { return static_cast<f32>(1000 + i); };
  // Channel 0 owns floats 0 to 9: translation 0 to 2, rotation 3 to 6, scale 7 to 9. A pose is 48
  // bytes with its three parts 16 bytes apart, so scale is at +32 and channel 1 begins at +48.
  for (u32 j = 0; j < 3; ++j) {
    EXPECT_EQ(FloatAt(poses + 4 * j), frame1(j)) << "translation";
    EXPECT_EQ(FloatAt(poses + 32 + 4 * j), frame1(7 + j)) << "scale";
  }
  const f32 rotation0[4] = {frame1(3), frame1(4), frame1(5), frame1(6)};
  ExpectNormalised(poses + 16, rotation0, "channel 0 rotation");
  const f32 rotation1[4] = {frame1(10), frame1(11), frame1(12), frame1(13)};
  ExpectNormalised(poses + 48 + 16, rotation1, "channel 1 rotation");
  EXPECT_EQ(FloatAt(poses + 48), DefaultValue(1, 0, 0)) << "channel 1 translation is absent";
  EXPECT_EQ(FloatAt(poses + 48 + 32 + 12), DefaultValue(1, 2, 3)) << "its scale, all 16 bytes";
  // The planar item owns floats 14 to 17. Its absent rotation takes no room in the frame but keeps
  // its place at +8 in the output, so float 16 lands at +12.
  EXPECT_EQ(FloatAt(planar), frame1(14));
  EXPECT_EQ(FloatAt(planar + 4), frame1(15));
  EXPECT_EQ(FloatAt(planar + 8), AuxDefaultValue(0, 2)) << "planar rotation is absent";
  EXPECT_EQ(FloatAt(planar + 12), frame1(16));
  EXPECT_EQ(FloatAt(planar + 16), frame1(17));
  // The fourth float of a sampled vector is written 0.
  EXPECT_EQ(Load<u32>(poses + 12), 0u);
  EXPECT_EQ(Load<u32>(poses + 44), 0u);
}

// Eight channels and a planar item: two presence words, the planar nibble
// the lowest of the second, frames from offset 32; bit 3 takes no room and
// a nibble of 0 gives the three defaults.
TEST_F(SampledFrameTest, SecondPresenceWordBitThreeAndEmptyNibbles) {
  // Nine nibbles need (8 + 1 + 7) / 8 = 2 words, hence 24 + 8 = 32. Only the 0x9 (3 floats) and
  // the planar 0x2 (1 float) take room: 4 floats, 16 bytes.
  BuiltController built = LoadFrames({0x8, 0, 0, 0, 0, 0, 0, 0x9}, {0x2}, CountingFrames(2, 4));
  EXPECT_EQ(built.keyStream - built.address, 32u);
  EXPECT_EQ(Load<u32>(built.address + 20), 16u);
  u32 defaults = Defaults(8, 1);
  u32 poses = Output(8 * 48);
  u32 planar = Output(20);
  EvaluateAll(built.address, poses, planar, 0, 0, defaults, 0.0f, 0, 0);
  for (u32 k = 0; k < 3; ++k) {
    EXPECT_EQ(FloatAt(poses + 16 * k + 8), DefaultValue(0, k, 2)) << "channel 0, bit 3 only";
  }
  // Channels 0 to 6 store nothing, so channel 7's translation starts at float 0 of the frame.
  EXPECT_EQ(FloatAt(poses + 7 * 48), 0.0f);
  EXPECT_EQ(FloatAt(poses + 7 * 48 + 8), 2.0f);
  EXPECT_EQ(FloatAt(planar + 8), 3.0f) << "the planar rotation follows channel 7's translation";
}

TEST_F(SampledFrameTest, InterpolatesBetweenNeighbouringFramesAndHoldsTheLast) {
  BuiltController built = LoadFrames({0x1}, {}, CountingFrames(4, 3));
  u32 defaults = Defaults(1);
  u32 poses = Output(48);
  // Reads the translation's second float, which is 1000 f + 1 in frame f.
  auto x = [&](f32 time) {
    EvaluateAll(built.address, poses, 0, 0, 0, defaults, time, 0, 0);
    return FloatAt(poses + 4);
  };
  EXPECT_EQ(x(0.0f), 1.0f);
  // 3.0 * 0.5 = 1.5, so the result is the mean of 1001 and 2001. In the next check 4.5 gives 2.25,
  // and 2001 + 0.25 * 1000 = 2251.
  EXPECT_EQ(x(3.0f), 1501.0f) << "halfway between frames 1 and 2: their mean";
  EXPECT_EQ(x(4.5f), 2251.0f);
  EXPECT_EQ(x(6.0f), 3001.0f) << "the last frame";
  EXPECT_EQ(x(7.0f), 3001.0f) << "past the last frame it holds";
  EXPECT_EQ(x(1.0e9f), 3001.0f);
  EXPECT_EQ(x(std::numeric_limits<f32>::infinity()), 3001.0f);
  EXPECT_EQ(x(-3.0f), 1.0f) << "a time below 0 is 0";
  EXPECT_EQ(x(std::nanf("")), 1.0f);
  // The rate is the image's half factor.
  image_.FloatAt(kQuaternionAngleFactor, 0.25f);
  // With the new rate 4.0 * 0.25 = 1 selects frame 1; the earlier rate of 0.5 would give frame 2
  // and 2001.
  EXPECT_EQ(x(4.0f), 1001.0f);
}

TEST_F(SampledFrameTest, HalfwayQuaternionsNormaliseToTheirBisector) {
  BuiltController built = LoadFrames({0x2}, {}, {{1, 0, 0, 0}, {0, 1, 0, 0}});
  u32 defaults = Defaults(1);
  u32 poses = Output(48);
  // Time 1.0 gives x = 0.5 and the raw mix (0.5, 0.5, 0, 0) of length 0.7071; dividing by that
  // length gives 0.7071 for both components.
  EvaluateAll(built.address, poses, 0, 0, 0, defaults, 1.0f, 0, 0);
  EXPECT_NEAR(FloatAt(poses + 16), 0.70710678f, 1e-7f);
  EXPECT_NEAR(FloatAt(poses + 20), 0.70710678f, 1e-7f);
  EXPECT_EQ(FloatAt(poses + 24), 0.0f);
  EXPECT_EQ(FloatAt(poses + 28), 0.0f);
}

// The class has no getters of its own: the base class's evaluate its whole
// pose and copy one channel.
TEST_F(SampledFrameTest, GenericGettersServeTheClass) {
  BuiltController built = LoadFrames({0x3, 0x4}, {}, CountingFrames(3, 10));
  u32 defaults = Defaults(2);
  u32 poses = Output(96);
  u32 out = Output(48);
  // 2.5 * 0.5 = 1.25 falls between two frames, so the getters have to match an interpolated pose
  // and not just a stored one.
  EvaluateAll(built.address, poses, 0, 0, 0, defaults, 2.5f, 0, 0);
  for (u32 c = 0; c < 2; ++c) {
    GetChannelTransform(built.address, out, defaults, c, 2.5f);
    EXPECT_EQ(Bytes(out, 48), Bytes(poses + 48 * c, 48)) << "channel " << c;
    GetChannelRotation(built.address, out, defaults, c, 2.5f);
    EXPECT_EQ(Bytes(out, 16), Bytes(poses + 48 * c + 16, 16));
    GetChannelTranslation(built.address, out, defaults, c, 2.5f);
    EXPECT_EQ(Bytes(out, 16), Bytes(poses + 48 * c, 16));
  }
  // The fill pattern makes any write visible, even one of zeros.
  u32 untouched = Output(48, 0x5A);
  GetChannelTransform(built.address, untouched, defaults, 2, 2.5f);
  EXPECT_EQ(Bytes(untouched, 48), std::vector<u8>(48, 0x5A)) << "channel 2 is past the count";
}

}  // namespace
