#include "port/game/world/ui/float_array_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using Lanes = std::array<f32, 4>;
struct Elem {
  Lanes first, rotation, third;
};

class FloatArrayKernelsTest : public orv::testing::GuestTest {
 protected:
  static constexpr f32 kFull = 1.0f;
  void SetUp() override {
    GuestTest::SetUp();
    image_.FloatAt(kFullBlendWeightConstant, kFull);
  }
  u32 Elements(const std::vector<Elem>& elems) {
    const u32 a = image_.Reserve(static_cast<u32>(elems.size()) * 48 + 48, 16);
    for (size_t i = 0; i < elems.size(); ++i) Put(a, static_cast<u32>(i), elems[i]);
    return a;
  }
  static void Put(u32 array, u32 i, const Elem& e) {
    auto& t = *Translate<TransformElement>(array + i * 48);
    for (u32 k = 0; k < 4; ++k) {
      t.first[k] = e.first[k];
      t.rotation[k] = e.rotation[k];
      t.third[k] = e.third[k];
    }
  }
  static Elem Get(u32 array, u32 i) {
    const auto& t = *Translate<TransformElement>(array + i * 48);
    Elem e;
    for (u32 k = 0; k < 4; ++k) {
      e.first[k] = t.first[k];
      e.rotation[k] = t.rotation[k];
      e.third[k] = t.third[k];
    }
    return e;
  }
  u32 Records(std::initializer_list<std::array<f32, 5>> records) {
    const u32 a = image_.Reserve(static_cast<u32>(records.size()) * 20 + 20, 4);
    u32 i = 0;
    for (const auto& r : records) {
      for (u32 k = 0; k < 5; ++k) Store<f32>(a + i * 20 + k * 4, r[k]);
      ++i;
    }
    return a;
  }
  static f32 R(u32 array, u32 i, u32 k) { return Load<f32>(array + i * 20 + k * 4); }
  u32 Flags(std::initializer_list<u16> flags) {
    const u32 a = image_.Reserve(static_cast<u32>(flags.size()) * 2 + 2, 2);
    u32 i = 0;
    for (u16 f : flags) Store<u16>(a + 2 * i++, f);
    return a;
  }
  orv::testing::ImageBuilder image_;
};

constexpr Lanes kIdentity{0, 0, 0, 1};
// A unit rotation about z by 90 degrees.
const Lanes kQuarterTurnZ{0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};

void ExpectNear(const Lanes& a, const Lanes& b, const char* what) {
  for (u32 k = 0; k < 4; ++k) EXPECT_NEAR(a[k], b[k], 1e-6f) << what << " lane " << k;
}

TEST_F(FloatArrayKernelsTest, CountsOfZeroOrLessTouchNothing) {
  const u32 a = Elements({{{1, 2, 3, 4}, kQuarterTurnZ, {5, 6, 7, 8}}});
  const u32 out = Elements({{{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}}});
  const u32 r = Records({{1, 2, 3, 4, 5}});
  const u32 ro = Records({{9, 9, 9, 9, 9}});
  for (s32 n : {0, -1}) {
    FloatArrayKernelVec(out, a, a, n);
    FloatArrayKernelScaled(out, a, a, n, 0.5f);
    FloatArrayKernelVecLerp(out, a, n, 0.5f);
    FloatArrayKernelB(ro, r, r, n);
    FloatArrayKernelA(ro, r, r, n, 0.5f);
    FloatArrayKernelLerp(ro, r, r, n, 0.5f);
  }
  EXPECT_EQ(Get(out, 0).first[0], 9.0f);
  EXPECT_EQ(Get(out, 0).rotation[3], 9.0f);
  EXPECT_EQ(R(ro, 0, 0), 9.0f);
}

TEST_F(FloatArrayKernelsTest, DifferenceOfAnElementWithItselfIsZeroAndIdentity) {
  const u32 a = Elements({{{1, 2, 3, 4}, kQuarterTurnZ, {5, 6, 7, 8}}});
  const u32 out = Elements({{}});
  FloatArrayKernelVec(out, a, a, 1);
  const Elem d = Get(out, 0);
  EXPECT_EQ(d.first, (Lanes{0, 0, 0, 0}));
  EXPECT_EQ(d.third, (Lanes{0, 0, 0, 0}));
  ExpectNear(d.rotation, kIdentity, "rotation");

  // Flagged: a null b or a zero flag copies a; a flag selects the difference.
  const u32 two = Elements({{{1, 2, 3, 4}, kQuarterTurnZ, {5, 6, 7, 8}}, {{1, 1, 1, 1}, kIdentity, {2, 2, 2, 2}}});
  const u32 out2 = Elements({{}, {}});
  FloatArrayKernelVecFlagged(out2, two, 0, 2, Flags({1, 1}));
  EXPECT_EQ(Get(out2, 0).first, (Lanes{1, 2, 3, 4})) << "null b copies";
  FloatArrayKernelVecFlagged(out2, two, two, 2, Flags({0, 1}));
  EXPECT_EQ(Get(out2, 0).first, (Lanes{1, 2, 3, 4})) << "flag 0 copies";
  EXPECT_EQ(Get(out2, 1).first, (Lanes{0, 0, 0, 0})) << "flag 1 takes the difference";
}

TEST_F(FloatArrayKernelsTest, AdditiveApplyComposesTheRotationOnTheLeftAndScalesTheVectors) {
  const u32 t = Elements({{{1, 1, 1, 1}, kQuarterTurnZ, {2, 2, 2, 2}}});
  const u32 d = Elements({{{2, 4, 6, 8}, kQuarterTurnZ, {1, 1, 1, 1}}});
  const u32 out = Elements({{}});
  FloatArrayKernelScaled(out, t, d, 1, 0.5f);
  Elem r = Get(out, 0);
  EXPECT_EQ(r.first, (Lanes{2, 3, 4, 5}));
  EXPECT_EQ(r.third, (Lanes{2.5f, 2.5f, 2.5f, 2.5f}));
  // Half of a further quarter turn: an eighth of a turn on top of t, so 3/8 turn about z.
  const f32 angle = 3.0f * 3.14159265f / 8.0f;
  ExpectNear(r.rotation, {0, 0, std::sin(angle), std::cos(angle)}, "3/8 turn");

  FloatArrayKernelScaled(out, t, d, 1, 0.0f);
  r = Get(out, 0);
  EXPECT_EQ(r.first, (Lanes{1, 1, 1, 1})) << "weight 0 keeps t";
  ExpectNear(r.rotation, kQuarterTurnZ, "weight 0 keeps t's rotation, normalised");
  // A non-normalised rotation comes back normalised at weight 0.
  Put(t, 0, {{0, 0, 0, 0}, {0, 0, 0, 2}, {0, 0, 0, 0}});
  Put(d, 0, {{0, 0, 0, 0}, kIdentity, {0, 0, 0, 0}});
  FloatArrayKernelScaled(out, t, d, 1, 0.0f);
  ExpectNear(Get(out, 0).rotation, kIdentity, "renormalised");
}

TEST_F(FloatArrayKernelsTest, OverrideBlendTakesTheShorterArcAndCopiesAtFullWeight) {
  const Lanes negated{-kQuarterTurnZ[0], -kQuarterTurnZ[1], -kQuarterTurnZ[2], -kQuarterTurnZ[3]};
  const u32 out = Elements({{{0, 0, 0, 0}, kIdentity, {0, 0, 0, 0}}, {{0, 0, 0, 0}, kIdentity, {0, 0, 0, 0}}});
  const u32 b = Elements({{{4, 4, 4, 4}, kQuarterTurnZ, {8, 8, 8, 8}}, {{4, 4, 4, 4}, negated, {8, 8, 8, 8}}});
  FloatArrayKernelVecLerp(out, b, 2, 0.5f);
  EXPECT_EQ(Get(out, 0).first, (Lanes{2, 2, 2, 2}));
  EXPECT_EQ(Get(out, 0).third, (Lanes{4, 4, 4, 4}));
  const f32 eighth = 3.14159265f / 8.0f;
  ExpectNear(Get(out, 0).rotation, {0, 0, std::sin(eighth), std::cos(eighth)}, "half a quarter turn");
  ExpectNear(Get(out, 1).rotation, Get(out, 0).rotation, "q and -q blend alike");

  // Flagged: flag 0 at the full weight copies b exactly, even an unnormalised rotation.
  const u32 t = Elements({{{1, 1, 1, 1}, kIdentity, {1, 1, 1, 1}}});
  const u32 d = Elements({{{3, 3, 3, 3}, {0, 0, 0, 5}, {3, 3, 3, 3}}});
  const u32 o = Elements({{}});
  FloatArrayKernelScaledFlagged(o, t, d, 1, kFull, Flags({0}));
  EXPECT_EQ(Get(o, 0).rotation, (Lanes{0, 0, 0, 5}));
  EXPECT_EQ(Get(o, 0).first, (Lanes{3, 3, 3, 3}));
  FloatArrayKernelScaledFlagged(o, t, d, 1, 0.0f, Flags({0}));
  EXPECT_EQ(Get(o, 0).first, (Lanes{1, 1, 1, 1})) << "weight 0 keeps t";
  ExpectNear(Get(o, 0).rotation, kIdentity, "weight 0: t's rotation normalised");
  FloatArrayKernelScaledFlagged(o, t, d, 1, kFull, Flags({1}));
  EXPECT_EQ(Get(o, 0).first, (Lanes{4, 4, 4, 4})) << "a flag applies d additively";
}

TEST_F(FloatArrayKernelsTest, FiveFloatKernelsGroupingDoesNotChangeResults) {
  // Five records: the first four in one step, the fifth alone; each value on its own.
  const u32 a = Records({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}, {3, 3, 3, 3, 3}});
  const u32 b = Records({{1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}, {3, 3, 3, 3, 3}, {4, 4, 4, 4, 4}, {5, 5, 5, 5, 5}});
  const u32 out = Records({{}, {}, {}, {}, {}});
  FloatArrayKernelB(out, a, b, 5);
  EXPECT_EQ(R(out, 0, 4), 4.0f);
  EXPECT_EQ(R(out, 4, 0), -2.0f);
  FloatArrayKernelA(out, a, b, 5, 0.5f);
  EXPECT_EQ(R(out, 1, 0), 7.0f);
  EXPECT_EQ(R(out, 4, 4), 5.5f);
  FloatArrayKernelLerp(out, a, b, 5, 0.25f);  // a * w + b * (1 - w)
  EXPECT_EQ(R(out, 0, 0), 1.0f);
  EXPECT_EQ(R(out, 4, 2), 0.75f + 3.75f);
  FloatArrayKernelBFlagged(out, a, b, 2, Flags({0, 1}));
  EXPECT_EQ(R(out, 0, 1), 1.0f) << "flag 0: the difference";
  EXPECT_EQ(R(out, 1, 1), 7.0f) << "flag 1: a copy";
  // In place, as the drivers call it.
  FloatArrayKernelA(a, a, b, 1, 2.0f);
  EXPECT_EQ(R(a, 0, 0), 3.0f);
}

}  // namespace
