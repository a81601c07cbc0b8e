/*
 * Tests the array kernels that subtract, add and blend 48-byte transform elements and records of
 * five floats held in guest memory. Small hand-worked cases pin down what weights, flags and
 * counts mean; then random arrays are run through the kernels and compared bit for bit with plain
 * scalar versions in ref. Those versions follow the kernels' rounding order, so changing the
 * arithmetic on one side calls for the same change on the other. Expected results of the random
 * runs come from host copies of the input, which a kernel does not write to.
 */
#include "port/game/world/ui/float_array_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <bit>
#include <cmath>
#include <random>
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
    // Stores the full weight in guest memory before any kernel runs; the expected values use the
    // same number, both for 1 - w and for the weight at which an override blend copies.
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
  // Filled with nines, a value that none of these calls would compute for the lanes checked below,
  // so a stray write shows.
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
  // For a unit rotation, a times its own conjugate is the identity: here w is 0.5 + 0.5 = 1 and
  // the vector part cancels.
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
  // A quaternion holds the sine and cosine of half its angle: 3/8 of a turn is 135 degrees, so the
  // lanes are those of 67.5 degrees. At weight 0.5 the normalised blend lands midway in angle, as
  // both ends have length 1.
  ExpectNear(r.rotation, {0, 0, std::sin(angle), std::cos(angle)}, "3/8 turn");

  FloatArrayKernelScaled(out, t, d, 1, 0.0f);
  r = Get(out, 0);
  EXPECT_EQ(r.first, (Lanes{1, 1, 1, 1})) << "weight 0 keeps t";
  ExpectNear(r.rotation, kQuarterTurnZ, "weight 0 keeps t's rotation, normalised");
  // A non-normalised rotation comes back normalised at weight 0.
  Put(t, 0, {{0, 0, 0, 0}, {0, 0, 0, 2}, {0, 0, 0, 0}});
  Put(d, 0, {{0, 0, 0, 0}, kIdentity, {0, 0, 0, 0}});
  // The rotation (0, 0, 0, 2) has length 2 and must come back as (0, 0, 0, 1), so weight 0 is no
  // plain copy of the element.
  FloatArrayKernelScaled(out, t, d, 1, 0.0f);
  ExpectNear(Get(out, 0).rotation, kIdentity, "renormalised");
}

TEST_F(FloatArrayKernelsTest, OverrideBlendTakesTheShorterArcAndCopiesAtFullWeight) {
  const Lanes negated{-kQuarterTurnZ[0], -kQuarterTurnZ[1], -kQuarterTurnZ[2], -kQuarterTurnZ[3]};
  // FloatArrayKernelVecLerp blends out toward b and writes back into out, so out has to hold the
  // starting values.
  const u32 out = Elements({{{0, 0, 0, 0}, kIdentity, {0, 0, 0, 0}}, {{0, 0, 0, 0}, kIdentity, {0, 0, 0, 0}}});
  const u32 b = Elements({{{4, 4, 4, 4}, kQuarterTurnZ, {8, 8, 8, 8}}, {{4, 4, 4, 4}, negated, {8, 8, 8, 8}}});
  FloatArrayKernelVecLerp(out, b, 2, 0.5f);
  EXPECT_EQ(Get(out, 0).first, (Lanes{2, 2, 2, 2}));
  EXPECT_EQ(Get(out, 0).third, (Lanes{4, 4, 4, 4}));
  const f32 eighth = 3.14159265f / 8.0f;
  ExpectNear(Get(out, 0).rotation, {0, 0, std::sin(eighth), std::cos(eighth)}, "half a quarter turn");
  // The dot product of the identity with negated is about -0.71, so that target's sign is flipped
  // before blending; without the flip the blend would go the long way round.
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
  // Additively 1 + 1 * 3 = 4, where an override at full weight gave 3: the flag picks between two
  // different kinds of blend.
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
  // The weight belongs to a here, unlike in FloatArrayKernelVecLerp, where it pulls toward b: 3 *
  // 0.25 + 5 * 0.75 = 4.5.
  EXPECT_EQ(R(out, 4, 2), 0.75f + 3.75f);
  // Flags work the other way round from FloatArrayKernelVecFlagged: a nonzero flag copies a and
  // zero takes the difference.
  FloatArrayKernelBFlagged(out, a, b, 2, Flags({0, 1}));
  EXPECT_EQ(R(out, 0, 1), 1.0f) << "flag 0: the difference";
  EXPECT_EQ(R(out, 1, 1), 7.0f) << "flag 1: a copy";
  // In place, as the drivers call it.
  FloatArrayKernelA(a, a, b, 1, 2.0f);
  EXPECT_EQ(R(a, 0, 0), 3.0f);
}


// ---------------------------------------------------------------------------
// Straightforward single-precision references, step by step as the kernels
// are described: products and sums rounded one by one, fused only where
// the description fuses (the five-float Lerp and A).

namespace ref {

// The helpers in ref match the kernels to the last bit if each product and sum is rounded on its
// own, so the compiler must not contract them into fused operations.
Lanes Sub(const Lanes& a, const Lanes& b) {
  Lanes r;
  for (int k = 0; k < 4; ++k) r[k] = a[k] - b[k];
  return r;
}
Lanes Neg(const Lanes& a) { return {-a[0], -a[1], -a[2], -a[3]}; }
// Sums from lane 0 upward; another order could round differently and, close to zero, flip the sign
// that Nlerp decides on.
f32 Dot(const Lanes& a, const Lanes& b) {
  f32 d = a[0] * b[0];
  for (int k = 1; k < 4; ++k) d = d + a[k] * b[k];
  return d;
}
// p (x) q = (pw*qv + qw*pv + pv x qv, pw*qw - pv.qv)
Lanes Product(const Lanes& p, const Lanes& q) {
  const f32 cx = p[1] * q[2] - p[2] * q[1];
  const f32 cy = p[2] * q[0] - p[0] * q[2];
  const f32 cz = p[0] * q[1] - p[1] * q[0];
  const f32 pv_qv = p[0] * q[0] + p[1] * q[1] + p[2] * q[2];
  return {p[3] * q[0] + q[3] * p[0] + cx, p[3] * q[1] + q[3] * p[1] + cy, p[3] * q[2] + q[3] * p[2] + cz,
          p[3] * q[3] - pv_qv};
}
// q * y * (1.5 - 0.5 * L * y^2), L = q.q, y = 1 / sqrt(L).
Lanes Normalise(const Lanes& q) {
  // One Newton-Raphson step refines y toward 1 / sqrt(L). With q = (0, 0, 0, 2), L = 4, y = 0.5
  // and the bracket is 1.5 - 0.5 * 4 * 0.25 = 1, so m = 0.5. The step matters even when y is
  // already close, since its rounding shows in the last bits. An all-zero q gives NaN.
  const f32 l = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  const f32 y = 1.0f / std::sqrt(l);
  const f32 m = y * (1.5f - 0.5f * l * (y * y));
  return {q[0] * m, q[1] * m, q[2] * m, q[3] * m};
}
// from + (to - from) * w along the shorter arc, normalised.
Lanes Nlerp(const Lanes& from, Lanes to, f32 w) {
  // A dot product of exactly 0 keeps the target as it is. Written as a negated >=, the test also
  // flips the target when the dot product is NaN.
  if (!(Dot(from, to) >= 0.0f)) to = Neg(to);
  Lanes q;
  for (int k = 0; k < 4; ++k) q[k] = from[k] + (to[k] - from[k]) * w;
  return Normalise(q);
}
Lanes AddScaled(const Lanes& t, const Lanes& d, f32 w) {
  Lanes r;
  for (int k = 0; k < 4; ++k) r[k] = t[k] + w * d[k];
  return r;
}
// Override form: d is an end point, not an offset. At w = 1 rounding can leave t + (d - t) a
// little off d, so the exact copy at full weight is checked apart from this formula.
Lanes Toward(const Lanes& t, const Lanes& d, f32 w) {
  Lanes r;
  for (int k = 0; k < 4; ++k) r[k] = t[k] + (d[k] - t[k]) * w;
  return r;
}
Elem Difference(const Elem& a, const Elem& b) {
  Lanes r = Product(a.rotation, {-b.rotation[0], -b.rotation[1], -b.rotation[2], b.rotation[3]});
  // The conjugate's minus signs cancel in w, leaving a sum: for equal unit rotations it is their
  // squared length, 1.
  r[3] = a.rotation[3] * b.rotation[3] + (a.rotation[0] * b.rotation[0] + a.rotation[1] * b.rotation[1] +
                                           a.rotation[2] * b.rotation[2]);
  return {Sub(a.first, b.first), r, Sub(a.third, b.third)};
}
// The rotation of d goes on the left of t's; quaternion products do not commute, so swapping them
// gives another result. The blend then runs from t to the product, not from the identity to d.
Elem Additive(const Elem& t, const Elem& d, f32 w) {
  return {AddScaled(t.first, d.first, w), Nlerp(t.rotation, Product(d.rotation, t.rotation), w),
          AddScaled(t.third, d.third, w)};
}
Elem Override(const Elem& t, const Elem& d, f32 w) {
  return {Toward(t.first, d.first, w), Nlerp(t.rotation, d.rotation, w), Toward(t.third, d.third, w)};
}

}  // namespace ref

// Compares bit patterns, so 0 and -0 count as different and a NaN equals the same NaN, neither of
// which == would give.
bool SameBits(const Lanes& a, const Lanes& b) {
  for (int k = 0; k < 4; ++k) {
    if (std::bit_cast<u32>(a[k]) != std::bit_cast<u32>(b[k])) return false;
  }
  return true;
}
bool SameBits(const Elem& a, const Elem& b) {
  return SameBits(a.first, b.first) && SameBits(a.rotation, b.rotation) && SameBits(a.third, b.third);
}

// Fills guest arrays with random values and keeps a host copy of each. The helpers draw from one
// generator, so a seed fixes the data only together with the order of the calls; moving a call
// changes the arrays filled after it.
class FloatArrayKernelReferenceTest : public FloatArrayKernelsTest {
 protected:
  static constexpr s32 kCount = 37;  // nine groups of four and one alone
  // Rotations come from here too and are not brought to unit length, so the kernels must match the
  // reference for unnormalised input as well.
  Lanes RandomLanes() {
    Lanes l;
    for (f32& v : l) v = value_(random_);
    return l;
  }
  u32 RandomElements(std::vector<Elem>& host) {
    host.clear();
    for (s32 i = 0; i < kCount; ++i) host.push_back({RandomLanes(), RandomLanes(), RandomLanes()});
    return Elements(host);
  }
  u32 RandomRecords(std::vector<std::array<f32, 5>>& host) {
    host.assign(kCount, {});
    const u32 a = image_.Reserve(kCount * 20, 4);
    for (s32 i = 0; i < kCount; ++i) {
      for (u32 k = 0; k < 5; ++k) {
        host[i][k] = value_(random_);
        Store<f32>(a + i * 20 + k * 4, host[i][k]);
      }
    }
    return a;
  }
  u32 RandomFlags(std::vector<bool>& host) {
    host.clear();
    const u32 a = image_.Reserve(kCount * 2, 2);
    for (s32 i = 0; i < kCount; ++i) {
      // About half the flags are 0; the others have a single bit set anywhere in the 16, so a
      // kernel has to test the whole value and not just the low bit.
      const u16 f = (random_() & 1) != 0 ? static_cast<u16>(1u << (random_() % 16)) : 0;
      host.push_back(f != 0);
      Store<u16>(a + i * 2, f);
    }
    return a;
  }
  void Seed(u32 seed) { random_.seed(seed); }

  std::mt19937 random_;
  std::uniform_real_distribution<f32> value_{-2.0f, 2.0f};
};

TEST_F(FloatArrayKernelReferenceTest, TransformKernelsMatchTheReferenceBitForBit) {
  for (const u32 seed : {1u, 0x5EEDu, 20261219u}) {
    Seed(seed);
    std::vector<Elem> a, b;
    std::vector<bool> flags;
    const u32 ga = RandomElements(a);
    const u32 gb = RandomElements(b);
    const u32 gf = RandomFlags(flags);
    const u32 out = Elements(std::vector<Elem>(kCount));
    // Lies between -1 and 1 and so may be negative: the reference extrapolates then, and a kernel
    // may not clamp the weight.
    const f32 w = value_(random_) * 0.5f;
    struct Kernel {
      const char* name;
      std::function<void()> run;
      std::function<Elem(s32)> expected;
    };
    const std::vector<Kernel> kernels = {
        {"FloatArrayKernelVec", [&] { FloatArrayKernelVec(out, ga, gb, kCount); },
         [&](s32 i) { return ref::Difference(a[i], b[i]); }},
        {"FloatArrayKernelVecFlagged", [&] { FloatArrayKernelVecFlagged(out, ga, gb, kCount, gf); },
         [&](s32 i) { return flags[i] ? ref::Difference(a[i], b[i]) : a[i]; }},
        {"FloatArrayKernelScaled", [&] { FloatArrayKernelScaled(out, ga, gb, kCount, w); },
         [&](s32 i) { return ref::Additive(a[i], b[i], w); }},
        {"FloatArrayKernelScaledFlagged", [&] { FloatArrayKernelScaledFlagged(out, ga, gb, kCount, w, gf); },
         [&](s32 i) { return flags[i] ? ref::Additive(a[i], b[i], w) : ref::Override(a[i], b[i], w); }},
        {"FloatArrayKernelVecLerp",
         [&] {
           // The kernel reads its starting values from out, which still holds the previous
           // kernel's results, so a is put back first.
           for (s32 i = 0; i < kCount; ++i) Put(out, i, a[i]);
           FloatArrayKernelVecLerp(out, gb, kCount, w);
         },
         [&](s32 i) { return ref::Override(a[i], b[i], w); }},
    };
    for (const Kernel& k : kernels) {
      k.run();
      for (s32 i = 0; i < kCount; ++i) {
        EXPECT_TRUE(SameBits(Get(out, i), k.expected(i))) << k.name << ", seed " << seed << ", element " << i;
      }
    }
    // In place over a, as the drivers call them: the same results.
    FloatArrayKernelScaledFlagged(ga, ga, gb, kCount, w, gf);
    for (s32 i = 0; i < kCount; ++i) {
      const Elem e = flags[i] ? ref::Additive(a[i], b[i], w) : ref::Override(a[i], b[i], w);
      EXPECT_TRUE(SameBits(Get(ga, i), e)) << "in place, seed " << seed << ", element " << i;
    }
  }
}

TEST_F(FloatArrayKernelReferenceTest, FiveFloatKernelsMatchTheReferenceBitForBit) {
  for (const u32 seed : {2u, 0xB1E5Du, 20261219u}) {
    Seed(seed);
    std::vector<std::array<f32, 5>> a, b;
    std::vector<bool> flags;
    const u32 ga = RandomRecords(a);
    const u32 gb = RandomRecords(b);
    const u32 gf = RandomFlags(flags);
    const u32 out = image_.Reserve(kCount * 20, 4);
    const f32 w = value_(random_) * 0.5f;
    // Rounded once before use. Lerp then fuses a * w with the already rounded b * c, so the two
    // products are not interchangeable; A rounds w * b + a a single time.
    const f32 c = kFull - w;
    struct Kernel {
      const char* name;
      std::function<void()> run;
      std::function<f32(s32, u32)> expected;
    };
    const std::vector<Kernel> kernels = {
        {"FloatArrayKernelB", [&] { FloatArrayKernelB(out, ga, gb, kCount); },
         [&](s32 i, u32 k) { return a[i][k] - b[i][k]; }},
        {"FloatArrayKernelBFlagged", [&] { FloatArrayKernelBFlagged(out, ga, gb, kCount, gf); },
         [&](s32 i, u32 k) { return flags[i] ? a[i][k] : a[i][k] - b[i][k]; }},
        {"FloatArrayKernelLerp", [&] { FloatArrayKernelLerp(out, ga, gb, kCount, w); },
         [&](s32 i, u32 k) { return std::fmaf(a[i][k], w, b[i][k] * c); }},
        {"FloatArrayKernelA", [&] { FloatArrayKernelA(out, ga, gb, kCount, w); },
         [&](s32 i, u32 k) { return std::fmaf(w, b[i][k], a[i][k]); }},
    };
    for (const Kernel& kernel : kernels) {
      kernel.run();
      for (s32 i = 0; i < kCount; ++i) {
        for (u32 k = 0; k < 5; ++k) {
          EXPECT_EQ(std::bit_cast<u32>(R(out, i, k)), std::bit_cast<u32>(kernel.expected(i, k)))
              << kernel.name << ", seed " << seed << ", record " << i << " value " << k;
        }
      }
    }
  }
}

TEST_F(FloatArrayKernelReferenceTest, EdgeCases) {
  // Neither rotation is of unit length: t's squared length is 0.95 and d's length is 5, so a
  // skipped normalisation shows.
  const Elem t{{1, 2, 3, 4}, {0.1f, 0.2f, 0.3f, 0.9f}, {5, 6, 7, 8}};
  const Elem d{{-1, 0, 1, 2}, {0, 0, 3, 4}, {2, 2, 2, 2}};
  const u32 gt = Elements({t});
  const u32 gd = Elements({d});
  const u32 zero = Flags({0});
  // Flagged kernels with a count of 0 or less touch nothing either.
  for (s32 n : {0, -1}) {
    const u32 out = Elements({t});
    const u32 r = Records({{9, 9, 9, 9, 9}});
    FloatArrayKernelVecFlagged(out, gd, gd, n, Flags({1}));
    FloatArrayKernelScaledFlagged(out, gd, gd, n, 0.5f, Flags({1}));
    // One array serves as all three operands; a record processed despite the count would become 9
    // - 9 = 0.
    FloatArrayKernelBFlagged(r, r, r, n, Flags({0}));
    EXPECT_TRUE(SameBits(Get(out, 0), t)) << "count " << n;
    EXPECT_EQ(R(r, 0, 0), 9.0f) << "count " << n;
  }
  // All-zero flags: VecFlagged copies, BFlagged is the plain difference.
  {
    const u32 out = Elements({{}});
    FloatArrayKernelVecFlagged(out, gt, gd, 1, zero);
    EXPECT_TRUE(SameBits(Get(out, 0), t));
    const u32 ra = Records({{1, 2, 3, 4, 5}});
    const u32 rb = Records({{5, 4, 3, 2, 1}});
    const u32 ro = Records({{}});
    FloatArrayKernelBFlagged(ro, ra, rb, 1, zero);
    EXPECT_EQ(R(ro, 0, 0), -4.0f);
    EXPECT_EQ(R(ro, 0, 4), 4.0f);
  }
  // Override at w = 0: vectors of t, t's rotation normalised.
  {
    const u32 out = Elements({{}});
    FloatArrayKernelScaledFlagged(out, gt, gd, 1, 0.0f, zero);
    EXPECT_TRUE(SameBits(Get(out, 0).first, t.first));
    EXPECT_TRUE(SameBits(Get(out, 0).third, t.third));
    EXPECT_TRUE(SameBits(Get(out, 0).rotation, ref::Normalise(t.rotation)));
  }
  // Additive with an identity delta rotation keeps t's rotation, normalised;
  // w = 0 keeps the vectors.
  {
    const u32 out = Elements({{}});
    const u32 delta = Elements({{{3, 3, 3, 3}, {0, 0, 0, 1}, {3, 3, 3, 3}}});
    FloatArrayKernelScaled(out, gt, delta, 1, 0.0f);
    EXPECT_TRUE(SameBits(Get(out, 0).first, t.first));
    EXPECT_TRUE(SameBits(Get(out, 0).rotation, ref::Normalise(t.rotation)));
    // The identity times t is t, so both ends of the blend are equal and the weight no longer
    // matters to the rotation.
    FloatArrayKernelScaled(out, gt, delta, 1, 0.75f);
    ExpectNear(Get(out, 0).rotation, ref::Normalise(t.rotation), "identity delta");
  }
  // q and -q as targets give the same blend.
  {
    const Elem negated{d.first, ref::Neg(d.rotation), d.third};
    const u32 targets = Elements({d, negated});
    const u32 out = Elements({t, t});
    FloatArrayKernelVecLerp(out, targets, 2, 0.3f);
    // The rotations of t and d have a dot product of 0.3 * 3 + 0.9 * 4 = 4.5, so d is used as it
    // is and the negated one flipped back; negation is exact, hence equal bits.
    EXPECT_TRUE(SameBits(Get(out, 0).rotation, Get(out, 1).rotation));
  }
  // Five records in one call equal five calls of one.
  {
    const u32 a = Records({{1, 2, 3, 4, 5}, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, {7, 7, 7, 7, 7}, {-1, -2, -3, -4, -5},
                           {0.7f, 1.3f, 2.9f, -0.6f, 8.1f}});
    const u32 b = Records({{5, 4, 3, 2, 1}, {1.1f, 1.2f, 1.3f, 1.4f, 1.5f}, {3, 1, 4, 1, 5}, {9, 2, 6, 5, 3},
                           {0.3f, -0.7f, 1.9f, 2.6f, -4.1f}});
    const u32 whole = Records({{}, {}, {}, {}, {}});
    const u32 single = Records({{}, {}, {}, {}, {}});
    FloatArrayKernelLerp(whole, a, b, 5, 0.3f);
    // A count of 1 handles each record alone, 20 bytes further on each time, and must round just
    // as the group of four does.
    for (u32 i = 0; i < 5; ++i) FloatArrayKernelLerp(single + i * 20, a + i * 20, b + i * 20, 1, 0.3f);
    for (u32 i = 0; i < 5; ++i) {
      for (u32 k = 0; k < 5; ++k) EXPECT_EQ(R(whole, i, k), R(single, i, k)) << "record " << i << " value " << k;
    }
  }
}

}  // namespace
