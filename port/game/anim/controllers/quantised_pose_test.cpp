// The 16-bit class's whole-pose evaluation: values stored as u16 codes
// with an offset and a scale per track, loaded through the fix-up.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "port/game/anim/controllers/keyframe_test_support.h"

namespace {

using namespace keyframe_test;

// A track of explicit codes with an offset and a scale: entry e of the
// abstract order holds code `code(j, e)`.
template <typename F>
CurveTrack CodedTrack(u32 components, std::vector<u32> endTimes, u32 period, f32 offset, f32 scale, F code) {
  CurveTrack t = MakeTrack(components, std::move(endTimes), period, [](u32, u32) { return 0.0f; });
  t.offset = offset;
  t.scale = scale;
  for (u32 e = 0; e < t.values.size() / components; ++e) {
    for (u32 j = 0; j < components; ++j) {
      t.codes.push_back(code(j, e));
    }
  }
  return t;
}

class QuantisedPoseTest : public KeyframeFixture {
 protected:
  void SetUp() override {
    KeyframeFixture::SetUp();
    CurveStep16Scalar().get() = 1.0f / 65535.0f;
  }
  static ControllerSpec Spec(u32 channels, u32 aux = 0, u32 scalars = 0) {
    ControllerSpec spec;
    spec.encoding = CurveEncoding::k16x16;
    spec.channels.resize(channels);
    spec.aux.resize(aux);
    spec.scalars.resize(scalars);
    return spec;
  }
  // Steps of 1: a code reads as offset + scale * code, exactly for small codes.
  static void WholeSteps() {
    SetSteps(1.0f, 1.0f);
    CurveStep16Scalar().get() = 1.0f;
  }
  void EvaluateAllOf(const BuiltController& built, u32 poses, u32 aux, u32 scalars, u32 states, u32 defaults, f32 time,
                     u32 mask, u32 flags) {
    EvaluateAll(built.address, poses, aux, scalars, states, defaults, time, mask, flags);
  }
};

// A translation of 2 keys takes 50 bytes padded to 52, a rotation of 1 key
// 40, a float of 3 keys 28 and one of 2 keys 22 padded to 24: each next
// track is read where the one before ends.
TEST_F(QuantisedPoseTest, RecordSizesAndTheirPadding) {
  WholeSteps();
  auto code = [](u32 salt) { return [salt](u32 j, u32 e) { return (salt * 7 + j * 3 + e) % 9; }; };
  ControllerSpec spec = Spec(2, 0, 3);
  spec.channels[0].firstVector = CodedTrack(3, {10, 20}, 0, 0, 1, code(1));
  spec.channels[0].rotation = CodedTrack(4, {20}, 0, 0, 1, code(2));
  spec.channels[1].firstVector = CodedTrack(3, {20}, 0, 0, 1, code(3));
  spec.scalars[0] = CodedTrack(1, {5, 10, 20}, 20, 0, 1, code(4));
  spec.scalars[1] = CodedTrack(1, {10, 20}, 20, 0, 1, code(5));
  spec.scalars[2] = CodedTrack(1, {20}, 20, 0, 1, code(6));
  BuiltController built = Loaded(spec);
  const u32 sizes[] = {built.Channel(0, 1)->valueRecord - built.Channel(0, 0)->valueRecord,
                       built.Channel(1, 0)->valueRecord - built.Channel(0, 1)->valueRecord,
                       built.Scalar(1)->valueRecord - built.Scalar(0)->valueRecord,
                       built.Scalar(2)->valueRecord - built.Scalar(1)->valueRecord};
  EXPECT_EQ(sizes[0], 52u);
  EXPECT_EQ(sizes[1], 40u);
  EXPECT_EQ(sizes[2], 28u);
  EXPECT_EQ(sizes[3], 24u);
  u32 defaults = Defaults(2, 0, 3);
  u32 poses = Output(96);
  u32 scalars = Output(12);
  // At time 0 every track reads its first stored point, v of key 0.
  EvaluateAllOf(built, poses, 0, scalars, 0, defaults, 0.0f, SkipMask({0}), 0);
  for (u32 j = 0; j < 3; ++j) {
    EXPECT_EQ(FloatAt(poses + 48 + 4 * j), static_cast<f32>(code(3)(j, 0))) << "channel 1 after the rotation";
  }
  for (u32 f = 0; f < 3; ++f) {
    EXPECT_EQ(FloatAt(scalars + 4 * f), static_cast<f32>(code(4 + f)(0, 0))) << "scalar " << f;
  }
}

// Code 0 reads as the offset, code 65535 as offset + scale (65535 k), with
// k lane j of the step vector for component j of a channel's tracks and the
// one scalar step for the auxiliary and scalar tracks.
TEST_F(QuantisedPoseTest, CodesZeroAndTheLargestDecodeByTheirOwnStep) {
  const f32 lanes[4] = {1.0f / 65535, 2.0f / 65535, 4.0f / 65535, 8.0f / 65535};
  for (u32 j = 0; j < 4; ++j) {
    CurveStep16().get()[j] = lanes[j];
  }
  const f32 k1 = 0.5f / 65535;
  CurveStep16Scalar().get() = k1;
  const f32 o = 2.0f;
  const f32 c = 3.0f;
  auto extremes = [](u32 j, u32 e) { return e == 0 ? (j % 2 == 0 ? 0u : 65535u) : 0u; };
  ControllerSpec spec = Spec(1, 1, 1);
  spec.channels[0].rotation = CodedTrack(4, {10}, 0, o, c, extremes);
  spec.channels[0].secondVector = CodedTrack(3, {10}, 0, o, c, extremes);
  spec.aux[0].firstPair = CodedTrack(2, {10}, 0, o, c, extremes);
  spec.scalars[0] = CodedTrack(1, {10}, 0, o, c, [](u32, u32 e) { return e == 0 ? 65535u : 0u; });
  BuiltController built = Loaded(spec);
  u32 defaults = Defaults(1, 1, 1);
  u32 poses = Output(48);
  u32 aux = Output(20);
  u32 scalars = Output(4);
  EvaluateAllOf(built, poses, aux, scalars, 0, defaults, 0.0f, SkipMask({0}), 0);
  auto decoded = [&](u32 code, f32 k) { return o + c * (k * static_cast<f32>(code)); };
  for (u32 j = 0; j < 3; ++j) {
    EXPECT_EQ(FloatAt(poses + 32 + 4 * j), decoded(extremes(j, 0), lanes[j])) << "scale component " << j;
  }
  EXPECT_EQ(FloatAt(poses + 32), o) << "code 0 is the offset";
  f32 q[4];
  for (u32 j = 0; j < 4; ++j) {
    q[j] = decoded(extremes(j, 0), lanes[j]);
  }
  NormaliseKeyframeRotation(q, 0.5f, 1.5f);
  for (u32 j = 0; j < 4; ++j) {
    EXPECT_EQ(FloatAt(poses + 16 + 4 * j), q[j]) << "rotation component " << j << ", lane " << j;
  }
  EXPECT_EQ(FloatAt(aux), o);
  EXPECT_EQ(FloatAt(aux + 4), decoded(65535, k1)) << "the auxiliary step";
  EXPECT_EQ(FloatAt(scalars), decoded(65535, k1)) << "the scalar step";
}

// Whatever a and b hold, the cubic starts at v and ends at v'.
TEST_F(QuantisedPoseTest, CurvesStartAtTheirPointAndEndAtTheNext) {
  const u32 seed = TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto random = [&](u32, u32) { return static_cast<u32>(rng() % 65536); };
  ControllerSpec spec = Spec(1, 1, 1);
  spec.channels[0].firstVector = CodedTrack(3, {16}, 0, -1.0f, 2.0f, random);
  spec.aux[0].middleValue = CodedTrack(1, {16}, 0, -1.0f, 2.0f, random);
  spec.scalars[0] = CodedTrack(1, {16}, 16, -1.0f, 2.0f, random);
  BuiltController built = Loaded(spec);
  u32 defaults = Defaults(1, 1, 1);
  u32 poses = Output(48);
  u32 aux = Output(20);
  u32 scalars = Output(4);
  auto point = [&](const PlacedTrack& t, u32 entry, u32 j) { return t.decoded[entry * t.components + j]; };
  EvaluateAllOf(built, poses, aux, scalars, 0, defaults, 0.0f, SkipMask({0}), 0);
  for (u32 j = 0; j < 3; ++j) {
    EXPECT_NEAR(FloatAt(poses + 4 * j), point(*built.Channel(0, 0), 0, j), 1e-6f) << "p(0) = v, component " << j;
  }
  EXPECT_NEAR(FloatAt(aux + 8), point(*built.Aux(0, 1), 0, 0), 1e-6f);
  EXPECT_NEAR(FloatAt(scalars), point(*built.Scalar(0), 0, 0), 1e-6f);
  // u = 1: the single key of an unlooped track at its end time.
  EvaluateAllOf(built, poses, aux, scalars, 0, defaults, 16.0f, SkipMask({0}), 0);
  for (u32 j = 0; j < 3; ++j) {
    EXPECT_NEAR(FloatAt(poses + 4 * j), point(*built.Channel(0, 0), 3, j), 4e-6f) << "p(1) = v', component " << j;
  }
  EXPECT_NEAR(FloatAt(aux + 8), point(*built.Aux(0, 1), 3, 0), 4e-6f);
}

TEST_F(QuantisedPoseTest, FlagBitsAndTheImageLaneMask) {
  WholeSteps();
  ControllerSpec spec = Spec(3, 1, 2);
  auto small = [](u32 j, u32 e) { return 1 + j + e; };
  spec.channels[0].rotation = CodedTrack(4, {20}, 0, 0, 1, small);
  spec.channels[2].firstVector = CodedTrack(3, {20}, 0, 0.1f, 1, small);
  spec.channels[2].secondVector = CodedTrack(3, {20}, 0, 0.25f, 1, small);
  spec.aux[0].middleValue = CodedTrack(1, {20}, 0, 0, 1, small);
  spec.scalars[1] = CodedTrack(1, {20}, 0, 0, 1, small);
  BuiltController built = Loaded(spec);
  u32 defaults = Defaults(3, 1, 2);
  const AnimDefaults& d = *Translate<AnimDefaults>(defaults);
  u32 poses = Output(144);
  u32 aux = Output(20);
  u32 scalars = Output(8);
  u32 states = Output(3);
  auto isDefault = [&](u32 slot, u32 array, u32 size) { return Bytes(slot, size) == Bytes(array, size); };
  for (u32 flags = 0; flags < 4; ++flags) {
    SCOPED_TRACE(::testing::Message() << "flags " << flags);
    tol::memory::Fill(poses, 0xCD, 144);
    tol::memory::Fill(aux, 0xCD, 20);
    tol::memory::Fill(scalars, 0xCD, 8);
    tol::memory::Fill(states, 0xA0, 3);
    EvaluateAllOf(built, poses, aux, scalars, states, defaults, 0.0f, SkipMask({0}), flags);
    const bool keep = (flags & 1) != 0;
    const bool partDefaults = !(keep && (flags & 2) == 0);
    EXPECT_EQ(isDefault(poses, d.firstVectorDefaults, 16), partDefaults);
    EXPECT_EQ(isDefault(poses + 32, d.secondVectorDefaults, 16), partDefaults);
    EXPECT_EQ(isDefault(poses + 48, d.firstVectorDefaults + 16, 16), flags == 0) << "idle channel";
    EXPECT_EQ(Load<u8>(states + 1), flags == 0 ? 0xA1 : 0xA0) << "a missing switch";
    EXPECT_EQ(isDefault(aux, d.auxDefaults, 8), !keep) << "planar items follow bit 0 alone";
    EXPECT_EQ(isDefault(aux + 12, d.auxDefaults + 12, 8), !keep) << "the planar scale as well";
    EXPECT_EQ(isDefault(scalars, d.scalarDefaults, 4), !keep);
    // Animated vectors: x, y and z, and a fourth lane of zero bits.
    EXPECT_EQ(FloatAt(poses + 96), 0.1f + 1.0f);
    EXPECT_EQ(Load<u32>(poses + 96 + 12), 0u);
    EXPECT_EQ(Load<u32>(poses + 96 + 44), 0u);
  }
  // The lanes are ANDed with the image's mask.
  CurveLaneMask().get()[0] = 0xFFFF0000u;
  CurveLaneMask().get()[2] = 0;
  EvaluateAllOf(built, poses, aux, scalars, states, defaults, 0.0f, SkipMask({0}), 0);
  EXPECT_EQ(Load<u32>(poses + 96), std::bit_cast<u32>(0.1f + 1.0f) & 0xFFFF0000u);
  EXPECT_EQ(FloatAt(poses + 96 + 4), 0.1f + 2.0f);
  EXPECT_EQ(Load<u32>(poses + 96 + 8), 0u);
}

// An unlooped scalar track reads from time 0; a channel's does not.
TEST_F(QuantisedPoseTest, UnloopedScalarsReadFromTimeZeroAndTheChannelFractionTakesTheImageUnit) {
  WholeSteps();
  CurveTrack channel = KeyAndFractionTrack(3, {10, 20, 30}, 0);
  CurveTrack scalar = KeyAndFractionTrack(1, {10, 20, 30}, 0);
  CurveTrack aux = KeyAndFractionTrack(1, {10, 20, 30}, 0);
  for (CurveTrack* t : {&channel, &scalar, &aux}) {
    for (f32 v : t->values) {
      t->codes.push_back(static_cast<u32>(v));
    }
    t->offset = 0;
    t->scale = 1;
  }
  ControllerSpec spec = Spec(1, 1, 1);
  spec.channels[0].firstVector = channel;
  spec.aux[0].middleValue = aux;
  spec.scalars[0] = scalar;
  BuiltController built = Loaded(spec);
  u32 defaults = Defaults(1, 1, 1);
  u32 poses = Output(48);
  u32 auxOut = Output(20);
  u32 scalars = Output(4);
  EvaluateAllOf(built, poses, auxOut, scalars, 0, defaults, 25.5f, SkipMask({0}), 0);
  EXPECT_NEAR(FloatAt(poses), KeyAndFractionValue(2, 0.55f), 2e-6f);
  EXPECT_NEAR(FloatAt(auxOut + 8), KeyAndFractionValue(2, 0.55f), 2e-6f);
  EXPECT_NEAR(FloatAt(scalars), KeyAndFractionValue(0, 0.05f), 2e-6f);
  // The image's unit in the channels' refined reciprocal: with K = 1.5 the
  // fraction grows by half, the auxiliary one does not.
  CurveUnitConstant().get() = 1.5f;
  EvaluateAllOf(built, poses, auxOut, scalars, 0, defaults, 25.5f, SkipMask({0}), 0);
  EXPECT_NEAR(FloatAt(poses), KeyAndFractionValue(2, 0.55f * 1.5f), 2e-5f);
  EXPECT_NEAR(FloatAt(auxOut + 8), KeyAndFractionValue(2, 0.55f), 2e-6f);
}

// Random tracks against the class's own getters and a double-precision
// reference of the same codes.
TEST_F(QuantisedPoseTest, WholePoseAgreesWithTheGettersAndTheReference) {
  const u32 seed = TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const u32 channels = 10;
  ControllerSpec spec = Spec(channels);
  auto times = [&] {
    std::vector<u32> e;
    u32 t = 0;
    for (u32 k = 0, keys = rng() % 6; k < keys; ++k) {
      t = std::min(2999u, t + 1 + static_cast<u32>(rng() % 400));
      e.push_back(t);
    }
    e.push_back(3000);
    return e;
  };
  // Points high in the range, coefficients near its middle: curves like
  // the smooth ones of the other tests.
  auto codes = [&](u32, u32 e) { return static_cast<u32>(e % 3 == 0 ? 40000 + rng() % 20000 : 30000 + rng() % 5000); };
  for (u32 c = 0; c < channels; ++c) {
    u32 nibble = 1 + rng() % 15;
    if (nibble & 1) spec.channels[c].firstVector = CodedTrack(3, times(), 0, -4.0f, 8.0f, codes);
    if (nibble & 2) spec.channels[c].rotation = CodedTrack(4, times(), 3000, -1.0f, 2.0f, codes);
    if (nibble & 4) spec.channels[c].secondVector = CodedTrack(3, times(), 0, -4.0f, 8.0f, codes);
    if (nibble & 8) spec.channels[c].switchTrack = orv::testing::SwitchTrack{0, times()};
  }
  BuiltController built = Loaded(spec);
  u32 defaults = Defaults(channels);
  u32 poses = Output(48 * channels);
  u32 one = Output(48);
  const f32 kTolerance = 4 * std::ldexp(1.0f, -21);  // 4 ulps of 4
  for (int i = 0; i < 20; ++i) {
    const f32 time = static_cast<f32>(rng() % 3000) + static_cast<f32>(rng() % 16) / 16.0f;
    SCOPED_TRACE(::testing::Message() << "time " << time);
    EvaluateAllOf(built, poses, 0, 0, 0, defaults, time, 0, 0);
    for (u32 c = 0; c < channels; ++c) {
      GuestVirtualCall<void>(built.address, anim_slot::kEvaluatePose, time, one, defaults, c);
      for (u32 b : {0u, 2u}) {
        const PlacedTrack* t = built.Channel(c, b);
        if (t == nullptr) {
          continue;
        }
        std::vector<f32> expected = Reference::Sample(*t, time);
        for (u32 j = 0; j < 3; ++j) {
          const f32 whole = FloatAt(poses + 48 * c + 16 * b + 4 * j);
          // The whole pose decodes o + c (k q) and sums the cubic in its own
          // order, the getters fuse both. A decoded value cancels much of the
          // offset of -4, so they agree to a few ulps of the offset, not of
          // the result.
          EXPECT_NEAR(whole, FloatAt(one + 16 * b + 4 * j), kTolerance) << "channel " << c << " part " << b;
          EXPECT_NEAR(whole, expected[j], kTolerance) << "channel " << c << " part " << b << " reference";
        }
      }
      if (const PlacedTrack* t = built.Channel(c, 1)) {
        std::vector<f32> expected = Reference::Rotation(*t, time);
        for (u32 j = 0; j < 4; ++j) {
          EXPECT_TRUE(NearUnitComponent(FloatAt(poses + 48 * c + 16 + 4 * j), expected[j], 4))
              << "channel " << c << " rotation " << j;
        }
      }
    }
  }
}

}  // namespace
