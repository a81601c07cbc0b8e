/*
 * Checks wrapping, snapping, interpolation and rescaling against references that round once per
 * operation. The wrap routines take plain floats, while the others work on guest addresses, for
 * which the fixture's ImageBuilder provides the operands. Where rounding or the sign of a zero
 * matters, results are compared as bits, since float equality would take -0 for 0.
 */
#include "port/game/core/maths/float_routines.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// Single-precision references: each step done exactly in double and rounded
// to single, which is what one single-precision operation gives.
f32 Sub(f32 a, f32 b) { return static_cast<f32>(static_cast<f64>(a) - static_cast<f64>(b)); }
f32 Add(f32 a, f32 b) { return static_cast<f32>(static_cast<f64>(a) + static_cast<f64>(b)); }
// The product of two 24-bit significands needs at most 48 bits and a double has 53, so the cast is
// the only rounding.
f32 Mul(f32 a, f32 b) { return static_cast<f32>(static_cast<f64>(a) * static_cast<f64>(b)); }

u32 Bits(f32 v) { return std::bit_cast<u32>(v); }

// Has no guard against a step that changes nothing: an infinity or 1e30 would loop for ever, so it
// serves moderate values only.
f32 ReferenceWrap(f32 v) {
  while (v >= kWrapPeriod) v = Sub(v, kWrapPeriod);
  while (v < kWrapLowerBound) v = Add(v, kWrapPeriod);
  return v;
}

class FloatRoutinesTest : public orv::testing::GuestTest {
 protected:
  ImageBuilder image_;
};

TEST_F(FloatRoutinesTest, WrapRemovesWholePeriodsOneRoundingAtATime) {
  const f32 p = kWrapPeriod;
  struct Row {
    f32 value;
    f32 expected;
  };
  // The upper end is exclusive: the period itself wraps to 0, while the float just below it stays.
  // 7 takes one subtraction and -1 one addition.
  const Row rows[] = {
      {7.0f, Sub(7.0f, p)},
      {-1.0f, Add(-1.0f, p)},
      {0.0f, 0.0f},
      {p, 0.0f},
      {100.0f, ReferenceWrap(100.0f)},
      {-100.0f, ReferenceWrap(-100.0f)},
      {std::nextafter(p, 0.0f), std::nextafter(p, 0.0f)},
      {12345.678f, ReferenceWrap(12345.678f)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Bits(WrapByPeriod(row.value)), Bits(row.expected)) << row.value;
  }
  // 5 goes to 3 and then to 1, which is below the period 2 and not below -1, so the second loop
  // does nothing.
  EXPECT_EQ(Bits(WrapByPeriodWith(5.0f, 2.0f, -1.0f)), Bits(1.0f)) << "a lower bound below 0";
}

TEST_F(FloatRoutinesTest, WrapStopsWhenAStepChangesNothing) {
  const f32 inf = std::numeric_limits<f32>::infinity();
  // A NaN enters the first loop because the condition is a negated comparison, and leaves it by
  // the isnan check. The negative cases below skip that loop and stop in the second one.
  EXPECT_TRUE(std::isnan(WrapByPeriod(std::nanf(""))));
  EXPECT_EQ(WrapByPeriod(inf), inf);
  EXPECT_EQ(WrapByPeriod(-inf), -inf);
  EXPECT_EQ(WrapByPeriod(1e30f), 1e30f) << "the period vanishes in the rounding";
  EXPECT_EQ(WrapByPeriod(-1e30f), -1e30f);
}

TEST_F(FloatRoutinesTest, SnapReplacesComponentsStrictlyInsideTheWindow) {
  const f32 nan = std::nanf("");
  struct Row {
    f32 in[3];
    f32 out[3];
  };
  // The bounds themselves stay, as ±0.001 shows, but the next float towards 0 is snapped. -0 lies
  // inside the window and becomes +0, which only the comparison of bits can tell.
  const Row rows[] = {
      {{0.0005f, -0.5f, -0.0009f}, {0.0f, -0.5f, 0.0f}},
      {{0.001f, -0.001f, 0.0f}, {0.001f, -0.001f, 0.0f}},
      {{-0.0f, 1.0f, std::nextafter(0.001f, 0.0f)}, {0.0f, 1.0f, 0.0f}},
  };
  for (const Row& row : rows) {
    u32 source = image_.Floats({row.in[0], row.in[1], row.in[2]});
    u32 destination = image_.Floats({9, 9, 9});
    SnapVectorToWindow(source, destination);
    // Must follow the call above, because it overwrites the source.
    SnapVectorToWindow(source, source);
    for (u32 k = 0; k < 3; ++k) {
      EXPECT_EQ(Bits(Load<f32>(destination + k * 4)), Bits(row.out[k])) << row.in[k];
      EXPECT_EQ(Bits(Load<f32>(source + k * 4)), Bits(row.out[k])) << "in place: " << row.in[k];
    }
  }
  // A NaN fails both comparisons with the window and is stored as it is. The component between the
  // two is still snapped.
  u32 v = image_.Floats({nan, 0.0001f, nan});
  SnapVectorToWindow(v, v);
  EXPECT_TRUE(std::isnan(Load<f32>(v)));
  EXPECT_EQ(Load<f32>(v + 4), 0.0f);
}

TEST_F(FloatRoutinesTest, LerpRoundsTheDifferenceTheProductAndTheSum) {
  const f32 a[2] = {1.1f, -3.7f};
  // Near 1e7 floats are 1 apart, so the difference 1e7 - 1.1 already rounds, to 9999999.
  const f32 b[2] = {1e7f, 0.3f};
  for (f32 t : {0.0f, 1.0f, 0.5f, 0.3f, -2.0f}) {
    u32 av = image_.Floats({a[0], a[1]});
    u32 bv = image_.Floats({b[0], b[1]});
    u32 out = image_.Floats({0, 0});
    Vector2Lerp(out, av, bv, t);
    for (u32 k = 0; k < 2; ++k) {
      f32 expected = Add(a[k], Mul(t, Sub(b[k], a[k])));
      EXPECT_EQ(Bits(Load<f32>(out + k * 4)), Bits(expected)) << "t " << t << ", component " << k;
    }
    if (t == 0.0f) {
      EXPECT_EQ(Load<f32>(out), a[0]);
    }
  }
  // x is written before y is read: a destination whose x is b's y.
  u32 bv = image_.Floats({4.0f, 8.0f, 0.0f});
  u32 av = image_.Floats({0.0f, 0.0f});
  // The destination's x is b.y. x becomes 0 + 0.5 * 4 = 2 and replaces the 8, so y becomes 0 + 0.5
  // * 2 = 1. Reading both components first would give 4.
  Vector2Lerp(bv + 4, av, bv, 0.5f);
  EXPECT_EQ(Load<f32>(bv + 4), 2.0f);
  EXPECT_EQ(Load<f32>(bv + 8), 1.0f) << "y interpolates towards the new b.y";
}

TEST_F(FloatRoutinesTest, RescaleMultipliesAllButTwoElements) {
  u32 pair = image_.Reserve(sizeof(MatrixPair), 16);
  // A direct view of the guest memory. The elements are be<f32>, hence the conversions to f32
  // where they are compared.
  MatrixPair& m = *Translate<MatrixPair>(pair);
  for (int k = 0; k < 16; ++k) m.second[k] = 1.0f;
  MatrixPair::RescaleFirst(pair, 2.0f);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(f32{m.first[k]}, (k == 7 || k == 10) ? 1.0f : 2.0f) << "element " << k;
  }
  // Different values per element reveal a wrong index, which the equal ones above would hide, and
  // 1.3 brings rounding into the products.
  for (int k = 0; k < 16; ++k) m.second[k] = 0.1f * static_cast<f32>(k + 1);
  MatrixPair::RescaleFirst(pair, 1.3f);
  for (int k = 0; k < 16; ++k) {
    f32 expected = (k == 7 || k == 10) ? f32{m.second[k]} : Mul(m.second[k], 1.3f);
    EXPECT_EQ(Bits(m.first[k]), Bits(expected)) << "element " << k;
  }
}

}  // namespace
