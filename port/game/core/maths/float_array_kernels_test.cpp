/*
 * Runs the kernels on arrays in guest memory and checks what they write in three ways: against
 * values worked out by hand, bit for bit against single-precision references, and within a
 * tolerance against double-precision arithmetic. The base fixture plants the full-weight constant,
 * copies host values into guest arrays and reads results back, and the tests pass only guest
 * addresses to the kernels. The random tests keep a host copy of each input beside the guest
 * array, so expected values can still be computed after an in-place run has overwritten the guest
 * side. A change to the order of operations in a kernel can pass the hand-worked tests and still
 * fail the bit-exact ones.
 */
#include "port/game/core/maths/float_array_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using Lanes = std::array<f32, 4>;
// Host-side counterpart of TransformElement in native floats. Put and Get convert between the two
// lane by lane, so the expected-value code never touches guest byte order.
struct Elem {
  Lanes first, rotation, third;
};

// Base fixture: each test gets its own image_ and carves its input and output arrays from it. The
// helpers return guest addresses, which is what the kernels take.
class FloatArrayKernelsTest : public orv::testing::GuestTest {
 protected:
  static constexpr f32 kFull = 1.0f;
  void SetUp() override {
    GuestTest::SetUp();
    // Has to be in place before a kernel that uses the full weight runs. FloatArrayKernelLerp
    // forms its second weight from it, and FloatArrayKernelScaledFlagged decides by it when to
    // copy b.
    image_.FloatAt(kFullBlendWeightConstant, kFull);
  }
  // Reserves one element more than the list holds, so even an empty list asks for a non-zero size.
  // The 16-byte alignment gives each four-float vector of the 48-byte elements an aligned address.
  u32 Elements(const std::vector<Elem>& elems) {
    const u32 a = image_.Reserve(static_cast<u32>(elems.size()) * 48 + 48, 16);
    for (size_t i = 0; i < elems.size(); ++i) Put(a, static_cast<u32>(i), elems[i]);
    return a;
  }
  // Overwrites element i of an existing array, so a test can change its inputs without reserving
  // new ones. There is no bounds check: i must lie within the count given to Elements.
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
  // Packs records 20 bytes apart with only 4-byte alignment, so most records do not start on a
  // 16-byte boundary. An empty initialiser {} becomes a record of five zeros, which is how the
  // tests make output arrays.
  u32 Records(std::initializer_list<std::array<f32, 5>> records) {
    const u32 a = image_.Reserve(static_cast<u32>(records.size()) * 20 + 20, 4);
    u32 i = 0;
    for (const auto& r : records) {
      for (u32 k = 0; k < 5; ++k) Store<f32>(a + i * 20 + k * 4, r[k]);
      ++i;
    }
    return a;
  }
  // Value k of record i: record 4, value 2 is at byte 4 * 20 + 2 * 4 = 88.
  static f32 R(u32 array, u32 i, u32 k) { return Load<f32>(array + i * 20 + k * 4); }
  // One 16-bit flag per element, 2 bytes apart, in the same order as the elements the kernel
  // walks.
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

// The tolerance is absolute and the sign counts: q and -q describe the same rotation but do not
// pass as equal here.
void ExpectNear(const Lanes& a, const Lanes& b, const char* what) {
  for (u32 k = 0; k < 4; ++k) EXPECT_NEAR(a[k], b[k], 1e-6f) << what << " lane " << k;
}

TEST_F(FloatArrayKernelsTest, CountsOfZeroOrLessTouchNothing) {
  const u32 a = Elements({{{1, 2, 3, 4}, kQuarterTurnZ, {5, 6, 7, 8}}});
  // The nines differ from every input and from any result these calls could give at element 0, so
  // a single write shows up in the checks below.
  const u32 out = Elements({{{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}}});
  const u32 r = Records({{1, 2, 3, 4, 5}});
  const u32 ro = Records({{9, 9, 9, 9, 9}});
  // The count is signed, so -1 must end a kernel at once rather than turn into a huge unsigned
  // loop bound.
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
  // A unit quaternion times its own conjugate cancels in x, y and z and leaves w = 0.5 + 0.5 = 1.
  // It is compared with a tolerance because the square of the rounded sqrt(0.5) need not be
  // exactly one half.
  ExpectNear(d.rotation, kIdentity, "rotation");

  // Flagged: a null b or a zero flag copies a; a flag selects the difference.
  const u32 two = Elements({{{1, 2, 3, 4}, kQuarterTurnZ, {5, 6, 7, 8}}, {{1, 1, 1, 1}, kIdentity, {2, 2, 2, 2}}});
  const u32 out2 = Elements({{}, {}});
  // Both flags are set, so the null b alone has to cause the copy.
  FloatArrayKernelVecFlagged(out2, two, 0, 2, Flags({1, 1}));
  EXPECT_EQ(Get(out2, 0).first, (Lanes{1, 2, 3, 4})) << "null b copies";
  // The same array serves as a and b, so an element that takes the difference becomes zero and one
  // that is copied keeps its values. One call thus shows that the flag is read per element.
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
  // Each lane is t + 0.5 * d: 1 + 0.5 * 2 = 2 up to 1 + 0.5 * 8 = 5. The third vector gives 2 +
  // 0.5 * 1 = 2.5.
  EXPECT_EQ(r.first, (Lanes{2, 3, 4, 5}));
  EXPECT_EQ(r.third, (Lanes{2.5f, 2.5f, 2.5f, 2.5f}));
  // Half of a further quarter turn: an eighth of a turn on top of t, so 3/8 turn about z.
  const f32 angle = 3.0f * 3.14159265f / 8.0f;
  // A quaternion holds half the angle, so 3/8 of a turn (3 pi / 4) appears as sine and cosine of 3
  // pi / 8. The normalised blend meets this angle exactly because 0.5 is the midpoint; at other
  // weights a straight blend of quaternions does not divide the angle evenly.
  ExpectNear(r.rotation, {0, 0, std::sin(angle), std::cos(angle)}, "3/8 turn");

  FloatArrayKernelScaled(out, t, d, 1, 0.0f);
  r = Get(out, 0);
  EXPECT_EQ(r.first, (Lanes{1, 1, 1, 1})) << "weight 0 keeps t";
  ExpectNear(r.rotation, kQuarterTurnZ, "weight 0 keeps t's rotation, normalised");
  // A non-normalised rotation comes back normalised at weight 0.
  Put(t, 0, {{0, 0, 0, 0}, {0, 0, 0, 2}, {0, 0, 0, 0}});
  // Reuses the arrays at t and d, so the next call sees a rotation of length 2 with an identity
  // delta.
  Put(d, 0, {{0, 0, 0, 0}, kIdentity, {0, 0, 0, 0}});
  FloatArrayKernelScaled(out, t, d, 1, 0.0f);
  ExpectNear(Get(out, 0).rotation, kIdentity, "renormalised");
}

TEST_F(FloatArrayKernelsTest, OverrideBlendTakesTheShorterArcAndCopiesAtFullWeight) {
  const Lanes negated{-kQuarterTurnZ[0], -kQuarterTurnZ[1], -kQuarterTurnZ[2], -kQuarterTurnZ[3]};
  const u32 out = Elements({{{0, 0, 0, 0}, kIdentity, {0, 0, 0, 0}}, {{0, 0, 0, 0}, kIdentity, {0, 0, 0, 0}}});
  const u32 b = Elements({{{4, 4, 4, 4}, kQuarterTurnZ, {8, 8, 8, 8}}, {{4, 4, 4, 4}, negated, {8, 8, 8, 8}}});
  // Only the sign of the target rotation differs between the two elements. Against the identity
  // the dot product is about +0.707 for the first and -0.707 for the second, so the second target
  // has to be negated before blending.
  FloatArrayKernelVecLerp(out, b, 2, 0.5f);
  EXPECT_EQ(Get(out, 0).first, (Lanes{2, 2, 2, 2}));
  EXPECT_EQ(Get(out, 0).third, (Lanes{4, 4, 4, 4}));
  // A quarter turn has a half angle of pi / 4; halfway from the identity that is pi / 8.
  const f32 eighth = 3.14159265f / 8.0f;
  ExpectNear(Get(out, 0).rotation, {0, 0, std::sin(eighth), std::cos(eighth)}, "half a quarter turn");
  ExpectNear(Get(out, 1).rotation, Get(out, 0).rotation, "q and -q blend alike");

  // Flagged: flag 0 at the full weight copies b exactly, even an unnormalised rotation.
  const u32 t = Elements({{{1, 1, 1, 1}, kIdentity, {1, 1, 1, 1}}});
  const u32 d = Elements({{{3, 3, 3, 3}, {0, 0, 0, 5}, {3, 3, 3, 3}}});
  const u32 o = Elements({{}});
  FloatArrayKernelScaledFlagged(o, t, d, 1, kFull, Flags({0}));
  // The length of 5 survives only if the full weight takes the copy path. Blending and normalising
  // would return a w of 1.
  EXPECT_EQ(Get(o, 0).rotation, (Lanes{0, 0, 0, 5}));
  EXPECT_EQ(Get(o, 0).first, (Lanes{3, 3, 3, 3}));
  FloatArrayKernelScaledFlagged(o, t, d, 1, 0.0f, Flags({0}));
  EXPECT_EQ(Get(o, 0).first, (Lanes{1, 1, 1, 1})) << "weight 0 keeps t";
  ExpectNear(Get(o, 0).rotation, kIdentity, "weight 0: t's rotation normalised");
  FloatArrayKernelScaledFlagged(o, t, d, 1, kFull, Flags({1}));
  // 1 + 1 * 3 = 4, where the override path at the same weight would give 3.
  EXPECT_EQ(Get(o, 0).first, (Lanes{4, 4, 4, 4})) << "a flag applies d additively";
}

TEST_F(FloatArrayKernelsTest, FiveFloatKernelsGroupingDoesNotChangeResults) {
  // Five records: the first four in one step, the fifth alone; each value on its own.
  const u32 a = Records({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}, {3, 3, 3, 3, 3}});
  const u32 b = Records({{1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}, {3, 3, 3, 3, 3}, {4, 4, 4, 4, 4}, {5, 5, 5, 5, 5}});
  const u32 out = Records({{}, {}, {}, {}, {}});
  FloatArrayKernelB(out, a, b, 5);
  // 5 - 1 = 4 in the last value of the first record, and below 3 - 5 = -2 in the record that is
  // handled alone.
  EXPECT_EQ(R(out, 0, 4), 4.0f);
  EXPECT_EQ(R(out, 4, 0), -2.0f);
  FloatArrayKernelA(out, a, b, 5, 0.5f);
  // 6 + 0.5 * 2 = 7, and for the last record 3 + 0.5 * 5 = 5.5.
  EXPECT_EQ(R(out, 1, 0), 7.0f);
  EXPECT_EQ(R(out, 4, 4), 5.5f);
  FloatArrayKernelLerp(out, a, b, 5, 0.25f);  // a * w + b * (1 - w)
  // The weight belongs to a: 1 * 0.25 + 1 * 0.75 = 1, and in the last record 3 * 0.25 + 5 * 0.75 =
  // 4.5. With the weights swapped the last record would give 3.5.
  EXPECT_EQ(R(out, 0, 0), 1.0f);
  EXPECT_EQ(R(out, 4, 2), 0.75f + 3.75f);
  FloatArrayKernelBFlagged(out, a, b, 2, Flags({0, 1}));
  EXPECT_EQ(R(out, 0, 1), 1.0f) << "flag 0: the difference";
  EXPECT_EQ(R(out, 1, 1), 7.0f) << "flag 1: a copy";
  // In place, as the drivers call it.
  FloatArrayKernelA(a, a, b, 1, 2.0f);
  // 1 + 2 * 1 = 3. This overwrites a, so it comes after the checks that still need the original
  // records.
  EXPECT_EQ(R(a, 0, 0), 3.0f);
}

// ---------------------------------------------------------------------------
// Straightforward single-precision references, step by step as the kernels
// are described: products and sums rounded one by one, fused only where
// the description fuses (the five-float Lerp and A).

namespace ref {

Lanes Sub(const Lanes& a, const Lanes& b) {
  Lanes r;
  for (int k = 0; k < 4; ++k) r[k] = a[k] - b[k];
  return r;
}
Lanes Neg(const Lanes& a) { return {-a[0], -a[1], -a[2], -a[3]}; }
f32 Dot(const Lanes& a, const Lanes& b) {
  // Sums strictly from lane 0 to lane 3. Another grouping can round differently, and near zero
  // that can change which arc Nlerp picks.
  f32 d = a[0] * b[0];
  for (int k = 1; k < 4; ++k) d = d + a[k] * b[k];
  return d;
}
// p (x) q = (pw*qv + qw*pv + pv x qv, pw*qw - pv.qv)
Lanes Product(const Lanes& p, const Lanes& q) {
  const f32 cx = p[1] * q[2] - p[2] * q[1];
  const f32 cy = p[2] * q[0] - p[0] * q[2];
  const f32 cz = p[0] * q[1] - p[1] * q[0];
  // The three products are summed before being taken from pw * qw. Subtracting them one at a time
  // would be the same algebra but can round to other bits.
  const f32 pv_qv = p[0] * q[0] + p[1] * q[1] + p[2] * q[2];
  return {p[3] * q[0] + q[3] * p[0] + cx, p[3] * q[1] + q[3] * p[1] + cy, p[3] * q[2] + q[3] * p[2] + cz,
          p[3] * q[3] - pv_qv};
}
// q * y * (1.5 - 0.5 * L * y^2), L = q.q, y = 1 / sqrt(L).
Lanes Normalise(const Lanes& q) {
  const f32 l = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  const f32 y = 1.0f / std::sqrt(l);
  // One refinement step for the reciprocal square root, kept although y is already close, because
  // its roundings are part of the expected bits. For q = (0, 0, 0, 2): l = 4, y = 0.5, m = 0.5 *
  // (1.5 - 0.5 * 4 * 0.25) = 0.5. A zero quaternion gives an infinite y and then NaN lanes.
  const f32 m = y * (1.5f - 0.5f * l * (y * y));
  return {q[0] * m, q[1] * m, q[2] * m, q[3] * m};
}
// from + (to - from) * w along the shorter arc, normalised.
Lanes Nlerp(const Lanes& from, Lanes to, f32 w) {
  // A dot product of exactly 0 leaves the target as it is. Written as a negated >=, the test also
  // negates the target when the dot product is NaN.
  if (!(Dot(from, to) >= 0.0f)) to = Neg(to);
  Lanes q;
  // At w = 0 this returns from unchanged, but at w = 1 rounding can leave it slightly off to. An
  // exact copy therefore needs a path of its own.
  for (int k = 0; k < 4; ++k) q[k] = from[k] + (to[k] - from[k]) * w;
  return Normalise(q);
}
Lanes AddScaled(const Lanes& t, const Lanes& d, f32 w) {
  Lanes r;
  for (int k = 0; k < 4; ++k) r[k] = t[k] + w * d[k];
  return r;
}
// Differs from AddScaled in that d is a target here and not an offset: with t = 1, d = 3 and w =
// 0.5 this gives 2, while AddScaled gives 2.5.
Lanes Toward(const Lanes& t, const Lanes& d, f32 w) {
  Lanes r;
  for (int k = 0; k < 4; ++k) r[k] = t[k] + (d[k] - t[k]) * w;
  return r;
}
Elem Difference(const Elem& a, const Elem& b) {
  // Negating x, y and z of b gives its conjugate, which is the inverse only for a unit rotation.
  // The result is not normalised, so lengths other than 1 carry through.
  Lanes r = Product(a.rotation, {-b.rotation[0], -b.rotation[1], -b.rotation[2], b.rotation[3]});
  // The w lane with the conjugate's signs multiplied out: a sum of products, with the x, y, z part
  // added up first and aw * bw joined last.
  r[3] = a.rotation[3] * b.rotation[3] +
         (a.rotation[0] * b.rotation[0] + a.rotation[1] * b.rotation[1] + a.rotation[2] * b.rotation[2]);
  return {Sub(a.first, b.first), r, Sub(a.third, b.third)};
}
// The weight acts on the rotation by blending from t toward the full composition d (x) t, not by
// scaling d's angle. Weight 0 therefore yields t's rotation, normalised, and weight 1 the
// normalised composition.
Elem Additive(const Elem& t, const Elem& d, f32 w) {
  return {AddScaled(t.first, d.first, w), Nlerp(t.rotation, Product(d.rotation, t.rotation), w),
          AddScaled(t.third, d.third, w)};
}
// Has no special case for the full weight, so it stands for the kernels only at weights where they
// blend rather than copy.
Elem Override(const Elem& t, const Elem& d, f32 w) {
  return {Toward(t.first, d.first, w), Nlerp(t.rotation, d.rotation, w), Toward(t.third, d.third, w)};
}

}  // namespace ref

// Compares bit patterns because == would accept -0 for +0 and would reject a NaN that matches
// exactly.
bool SameBits(const Lanes& a, const Lanes& b) {
  for (int k = 0; k < 4; ++k) {
    if (std::bit_cast<u32>(a[k]) != std::bit_cast<u32>(b[k])) return false;
  }
  return true;
}
bool SameBits(const Elem& a, const Elem& b) {
  return SameBits(a.first, b.first) && SameBits(a.rotation, b.rotation) && SameBits(a.third, b.third);
}

// Adds seeded random inputs to the base fixture. Each generator fills a host vector and a guest
// array with the same values at the same index, so expected results come from the host side.
class FloatArrayKernelReferenceTest : public FloatArrayKernelsTest {
 protected:
  static constexpr s32 kCount = 37;  // nine groups of four and one alone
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
  // Reserves exactly kCount records and writes each value to both sides as it is drawn, in record
  // order.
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
      // About half the flags are 0; the others have a single bit set, anywhere in the 16. A kernel
      // that looked only at the low bit, or at one byte of the flag, would read some of them as 0.
      const u16 f = (random_() & 1) != 0 ? static_cast<u16>(1u << (random_() % 16)) : 0;
      host.push_back(f != 0);
      Store<u16>(a + i * 2, f);
    }
    return a;
  }
  // Restarts the sequence, so the seed printed with a failure is enough to reproduce its inputs.
  // The order of the draws matters too: adding one shifts all the values after it.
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
    // Halving the range gives a weight in [-1, 1). Negative weights are thus covered, while the
    // full weight, where FloatArrayKernelScaledFlagged copies b, lies outside it and ref::Override
    // stays a valid reference.
    const f32 w = value_(random_) * 0.5f;
    // Pairs a call that fills the shared output with a function giving the expected element at an
    // index. The lambdas capture by reference, so a row is usable only within the current pass of
    // the seed loop.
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
           // This kernel reads its starting values from the output array, which still holds the
           // previous kernel's results, so a is put there first.
           for (s32 i = 0; i < kCount; ++i) Put(out, i, a[i]);
           FloatArrayKernelVecLerp(out, gb, kCount, w);
         },
         [&](s32 i) { return ref::Override(a[i], b[i], w); }},
    };
    for (const Kernel& k : kernels) {
      // The rows share one output array, so each has to be checked before the next one runs.
      k.run();
      for (s32 i = 0; i < kCount; ++i) {
        EXPECT_TRUE(SameBits(Get(out, i), k.expected(i))) << k.name << ", seed " << seed << ", element " << i;
      }
    }
    // In place over a, as the drivers call them: the same results.
    FloatArrayKernelScaledFlagged(ga, ga, gb, kCount, w, gf);
    // The guest copy of a has just been overwritten, which is why this step comes last for the
    // seed. The expected values come from the host vector a, which still holds the inputs.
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
    // The weight of b is rounded once here and then used for the whole array, as in the kernel's
    // full weight minus w.
    const f32 c = kFull - w;
    struct Kernel {
      const char* name;
      std::function<void()> run;
      std::function<f32(s32, u32)> expected;
    };
    // Where the fusing falls decides the last bit. In the Lerp row b * c is rounded first and a *
    // w then joins it without a rounding of its own; in the A row w * b is the unrounded product.
    // Swapping the roles of the two products in Lerp would be equal on paper but not bit for bit.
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
  // Neither rotation has unit length: the squares add up to 0.95 here and to 25 in d. A skipped
  // normalisation therefore shows in the results.
  const Elem t{{1, 2, 3, 4}, {0.1f, 0.2f, 0.3f, 0.9f}, {5, 6, 7, 8}};
  const Elem d{{-1, 0, 1, 2}, {0, 0, 3, 4}, {2, 2, 2, 2}};
  const u32 gt = Elements({t});
  const u32 gd = Elements({d});
  const u32 zero = Flags({0});
  // Flagged kernels with a count of 0 or less touch nothing either.
  for (s32 n : {0, -1}) {
    // The output starts as t while both sources are d, so any write would leave bits other than
    // t's.
    const u32 out = Elements({t});
    const u32 r = Records({{9, 9, 9, 9, 9}});
    FloatArrayKernelVecFlagged(out, gd, gd, n, Flags({1}));
    FloatArrayKernelScaledFlagged(out, gd, gd, n, 0.5f, Flags({1}));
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
    // With w = 0 the blend hands t's rotation unchanged to the normalising step, so the bits have
    // to agree and not just the values.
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
    FloatArrayKernelScaled(out, gt, delta, 1, 0.75f);
    ExpectNear(Get(out, 0).rotation, ref::Normalise(t.rotation), "identity delta");
  }
  // q and -q as targets give the same blend.
  {
    // The dot product with t is 0.3 * 3 + 0.9 * 4 = 4.5 for d and -4.5 for its negation. Flipping
    // a sign is exact, so after the shorter-arc step both blends start from identical bits.
    const Elem negated{d.first, ref::Neg(d.rotation), d.third};
    const u32 targets = Elements({d, negated});
    const u32 out = Elements({t, t});
    FloatArrayKernelVecLerp(out, targets, 2, 0.3f);
    EXPECT_TRUE(SameBits(Get(out, 0).rotation, Get(out, 1).rotation));
  }
  // Five records in one call equal five calls of one.
  {
    const u32 a = Records({{1, 2, 3, 4, 5},
                           {0.1f, 0.2f, 0.3f, 0.4f, 0.5f},
                           {7, 7, 7, 7, 7},
                           {-1, -2, -3, -4, -5},
                           {0.7f, 1.3f, 2.9f, -0.6f, 8.1f}});
    const u32 b = Records({{5, 4, 3, 2, 1},
                           {1.1f, 1.2f, 1.3f, 1.4f, 1.5f},
                           {3, 1, 4, 1, 5},
                           {9, 2, 6, 5, 3},
                           {0.3f, -0.7f, 1.9f, 2.6f, -4.1f}});
    const u32 whole = Records({{}, {}, {}, {}, {}});
    const u32 single = Records({{}, {}, {}, {}, {}});
    FloatArrayKernelLerp(whole, a, b, 5, 0.3f);
    // Stepping all three addresses by 20 bytes makes every record the first and only one of its
    // call, at an address aligned to just 4 bytes. Inexact values and a weight of 0.3 make a
    // difference in rounding between grouped and single handling visible.
    for (u32 i = 0; i < 5; ++i) FloatArrayKernelLerp(single + i * 20, a + i * 20, b + i * 20, 1, 0.3f);
    for (u32 i = 0; i < 5; ++i) {
      for (u32 k = 0; k < 5; ++k) EXPECT_EQ(R(whole, i, k), R(single, i, k)) << "record " << i << " value " << k;
    }
  }
}

// ---------------------------------------------------------------------------
// A double-precision oracle of the pose-blend formulas: the inputs flushed
// as the vector unit reads them, the results flushed as it writes them.

namespace oracle {

using D4 = std::array<double, 4>;

// Classifies the value while it is still single precision. 1e-40 is denormal as a float but an
// ordinary number as a double, so after widening it would go unnoticed. The sign is kept, so a
// negative denormal becomes -0.
double FlushIn(f32 v) { return std::fpclassify(v) == FP_SUBNORMAL ? std::copysign(0.0, v) : v; }
D4 In(const Lanes& l) { return {FlushIn(l[0]), FlushIn(l[1]), FlushIn(l[2]), FlushIn(l[3])}; }
// Narrows first and flushes after, for the same reason: whether a result is denormal is settled
// only in single precision.
f32 Out(double v) {
  const f32 f = static_cast<f32>(v);
  return std::fpclassify(f) == FP_SUBNORMAL ? std::copysign(0.0f, f) : f;
}
Lanes Out(const D4& v) { return {Out(v[0]), Out(v[1]), Out(v[2]), Out(v[3])}; }
double Dot(const D4& a, const D4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }
// Divides by the length directly, without the refinement step of ref::Normalise, so it checks the
// formula and not the kernel's particular roundings. The length must not be zero.
D4 Normalised(const D4& q) {
  const double n = std::sqrt(Dot(q, q));
  return {q[0] / n, q[1] / n, q[2] / n, q[3] / n};
}
D4 Toward(const D4& a, const D4& b, double w) {
  return {a[0] + (b[0] - a[0]) * w, a[1] + (b[1] - a[1]) * w, a[2] + (b[2] - a[2]) * w, a[3] + (b[3] - a[3]) * w};
}
// Negated when the dot product is negative; a dot product of 0 keeps it.
D4 Shortest(const D4& from, D4 to) {
  if (Dot(from, to) < 0) to = {-to[0], -to[1], -to[2], -to[3]};
  return to;
}

// destination moves toward s by w.
Elem Lerp(const Elem& d, const Elem& s, f32 wf) {
  // The weight is flushed like the lanes, so a denormal weight acts as exactly 0.
  const double w = FlushIn(wf);
  // The flushed rotation is used both to choose the arc and as the start of the blend, so the two
  // cannot disagree about a denormal lane.
  const D4 dr = In(d.rotation);
  return {Out(Toward(In(d.first), In(s.first), w)), Out(Normalised(Toward(dr, Shortest(dr, In(s.rotation)), w))),
          Out(Toward(In(d.third), In(s.third), w))};
}

// b applied on top of a: P = b composed after a.
Elem Scaled(const Elem& a, const Elem& b, f32 wf) {
  const double w = FlushIn(wf);
  const D4 ar = In(a.rotation);
  const D4 br = In(b.rotation);
  // The cross product is b x a. The order matters: a x b would apply b on the other side of a and
  // change the result for rotations about different axes.
  const D4 p{ar[3] * br[0] + br[3] * ar[0] + (br[1] * ar[2] - br[2] * ar[1]),
             ar[3] * br[1] + br[3] * ar[1] + (br[2] * ar[0] - br[0] * ar[2]),
             ar[3] * br[2] + br[3] * ar[2] + (br[0] * ar[1] - br[1] * ar[0]),
             ar[3] * br[3] - (ar[0] * br[0] + ar[1] * br[1] + ar[2] * br[2])};
  const auto add = [w](const D4& x, const D4& y) {
    return D4{x[0] + y[0] * w, x[1] + y[1] * w, x[2] + y[2] * w, x[3] + y[3] * w};
  };
  return {Out(add(In(a.first), In(b.first))), Out(Normalised(Toward(ar, Shortest(ar, p), w))),
          Out(add(In(a.third), In(b.third)))};
}

}  // namespace oracle

// Within a few units in the last place of the oracle; zeros exactly, sign
// included.
void ExpectOracle(const Elem& got, const Elem& want, const std::string& what) {
  // An expected zero is compared by bits, which tells a result flushed to -0 from +0. Other lanes
  // get 4e-7 below magnitude 1 and a proportional bound above it: an expected 8 allows 3.2e-6.
  const auto lanes = [&](const Lanes& g, const Lanes& w, const char* part) {
    for (int k = 0; k < 4; ++k) {
      if (w[k] == 0.0f) {
        EXPECT_EQ(std::bit_cast<u32>(g[k]), std::bit_cast<u32>(w[k])) << what << ", " << part << " lane " << k;
      } else {
        EXPECT_NEAR(g[k], w[k], 4e-7 * std::max(1.0f, std::fabs(w[k]))) << what << ", " << part << " lane " << k;
      }
    }
  };
  lanes(got.first, want.first, "first");
  lanes(got.rotation, want.rotation, "rotation");
  lanes(got.third, want.third, "third");
}

TEST_F(FloatArrayKernelsTest, TransformKernelsAgainstTheOracle) {
  // Below the smallest normal single-precision value, about 1.18e-38, but not zero.
  constexpr f32 kDenormal = 1.0e-40f;
  const Lanes tilted{0.1f, 0.2f, 0.3f, 0.9f};
  const Lanes opposite{-0.2f, 0.1f, -0.3f, -0.9f};  // dot with tilted < 0
  struct Row {
    const char* name;
    Elem a, b;
    f32 w;
  };
  // Each row goes through both kernels, though some aim at one of them. In the row on denormal
  // results, the additive kernel gets 2.0e-38 - 1.5e-38 = 0.5e-38, which is denormal and must come
  // out as +0, and the mirrored lane as -0. The in-place blend at weight 1 ends near -1.5e-38 in
  // the first of these lanes, which is still normal and stays.
  const std::vector<Row> rows = {
      {"opposite rotations, weight 1",
       {{1, 2, 3, 4}, tilted, {5, 6, 7, 8}},
       {{-1, 0, 1, 2}, opposite, {2, 2, 2, 2}},
       1},
      {"opposite rotations, weight 0.5",
       {{1, 2, 3, 4}, tilted, {5, 6, 7, 8}},
       {{-1, 0, 1, 2}, opposite, {2, 2, 2, 2}},
       0.5f},
      {"weight 0", {{1, 2, 3, 4}, tilted, {5, 6, 7, 8}}, {{-1, 0, 1, 2}, {0, 0, 3, 4}, {2, 2, 2, 2}}, 0},
      {"weight 1",
       {{1, 2, 3, 4}, {0, 0.6f, 0, 0.8f}, {5, 6, 7, 8}},
       {{-1, 0, 1, 2}, {0, 0, 0.6f, 0.8f}, {2, 2, 2, 2}},
       1},
      {"a dot product of exactly 0",
       {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}},
       {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}},
       0.5f},
      {"a composed rotation at a dot product of exactly 0",
       {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}},
       {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}},
       0.25f},
      {"denormal inputs read as zero",
       {{kDenormal, -kDenormal, 1, 0}, {kDenormal, 0, 0, 1}, {0, kDenormal, 0, 2}},
       {{kDenormal, kDenormal, 0, 0}, {0, 0, -kDenormal, 1}, {kDenormal, 0, 0, 0}},
       0.5f},
      {"denormal results written as zero",
       {{2.0e-38f, -2.0e-38f, 1, 1}, tilted, {3.0e-38f, 0, 0, 0}},
       {{-1.5e-38f, 1.5e-38f, 0, 0}, {0, 0, 0, 1}, {-2.5e-38f, 0, 0, 0}},
       1},
      {"a denormal weight reads as zero",
       {{1, 2, 3, 4}, tilted, {5, 6, 7, 8}},
       {{-1, 0, 1, 2}, opposite, {2, 2, 2, 2}},
       kDenormal},
  };
  for (const Row& row : rows) {
    const u32 a = Elements({row.a});
    const u32 b = Elements({row.b});
    const u32 out = Elements({{}});
    FloatArrayKernelScaled(out, a, b, 1, row.w);
    ExpectOracle(Get(out, 0), oracle::Scaled(row.a, row.b, row.w), std::string("Scaled: ") + row.name);
    // Blends into a itself, so it has to follow the additive call, which still needs a as input.
    // The expected value is taken from the row and not from guest memory.
    FloatArrayKernelVecLerp(a, b, 1, row.w);
    ExpectOracle(Get(a, 0), oracle::Lerp(row.a, row.b, row.w), std::string("VecLerp: ") + row.name);
  }

  // Pinned by hand: the opposite rotation at weight 1 is the negated second
  // rotation, normalised; the rotations at a dot product of 0 are not
  // negated; denormal lanes come out as signed zeros.
  const u32 a = Elements({{{kDenormal, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}}});
  const u32 b = Elements({{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}}});
  FloatArrayKernelVecLerp(a, b, 1, 0.5f);
  // The equal blend (0.5, 0.5, 0, 0) normalises to sqrt(0.5) in both lanes. A negated target would
  // make this lane negative.
  EXPECT_NEAR(Get(a, 0).rotation[1], std::sqrt(0.5f), 1e-6) << "not negated";
  EXPECT_EQ(std::bit_cast<u32>(Get(a, 0).first[0]), 0u) << "a denormal lane comes out as +0";
}

TEST_F(FloatArrayKernelsTest, ChannelKernelOfSixRecordsAgainstTheOracle) {
  const u32 a = Records({{1, 2, 3, 4, 5},
                         {0.1f, 0.2f, 0.3f, 0.4f, 0.5f},
                         {7, 7, 7, 7, 7},
                         {-1, -2, -3, -4, -5},
                         {0.7f, 1.3f, 2.9f, -0.6f, 8.1f},
                         {1e-3f, 1e3f, -7.5f, 0, 1e-40f}});
  const u32 b = Records({{5, 4, 3, 2, 1},
                         {1.1f, 1.2f, 1.3f, 1.4f, 1.5f},
                         {3, 1, 4, 1, 5},
                         {9, 2, 6, 5, 3},
                         {0.3f, -0.7f, 1.9f, 2.6f, -4.1f},
                         {2e-3f, -1e3f, 0.5f, 1e-40f, 0}});
  // Weight 0 and weight 1 drop or keep the whole second source; 0.37 has no exact binary form, so
  // the products need rounding.
  for (f32 w : {0.0f, 1.0f, 0.37f}) {
    const u32 out = Records({{}, {}, {}, {}, {}, {}});
    FloatArrayKernelA(out, a, b, 6, w);
    for (u32 i = 0; i < 6; ++i) {
      for (u32 k = 0; k < 5; ++k) {
        // One rounding of the exact a + w * b.
        const double exact = static_cast<double>(R(a, i, k)) + static_cast<double>(w) * R(b, i, k);
        // The bound is relative, so it shrinks with the result. Where the exact sum is 0, as in
        // record 5, value 1 at weight 1 (1000 - 1000), only a zero passes.
        EXPECT_NEAR(R(out, i, k), static_cast<f32>(exact), std::fabs(exact) * 1.2e-7)
            << "weight " << w << ", record " << i << " value " << k;
      }
    }
    if (w == 0.0f) {
      EXPECT_EQ(R(out, 4, 2), R(a, 4, 2)) << "weight 0 keeps the first source";
    }
  }
  // The channel kernel is not a vector-unit kernel: its denormals stay.
  const u32 out = Records({{}, {}, {}, {}, {}, {}});
  FloatArrayKernelA(out, a, b, 6, 1.0f);
  // The denormal comes in through b here (0 + 1 * 1e-40) and through a in the next check (1e-40 +
  // 1 * 0), so neither source may be flushed on reading and neither result on writing.
  EXPECT_EQ(R(out, 5, 3), 1e-40f);
  EXPECT_EQ(R(out, 5, 4), 1e-40f);
}

}  // namespace
