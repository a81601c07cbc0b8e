/*
 * Builds curves and owners in guest memory and evaluates them through the guest-facing entry.
 * Expected points come from hand-worked Bernstein weights, from the SISL library for a curve with
 * inner knots, and from simple scale-and-move matrices. The remaining tests cover parameters
 * outside the knots and curves or owners that are refused, including how often a refusal is
 * logged.
 */
#include "port/game/render/particles/spline_curve.h"

#include <gtest/gtest.h>
#include <sisl.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/particles/particle_test_blocks.h"
#include "testing/guest_test.h"

namespace {

using Vec = std::array<f32, 4>;

class SplineCurveTest : public particle_test::BlocksTest {
 protected:
  // A curve record: header, points, knots, in one allocation of its own.
  u32 Curve(u32 degree_field, const std::vector<Vec>& points, const std::vector<f32>& knots, u32 transform = 0) {
    // The size follows the vectors passed in, not the degree field, so a test that wants its curve
    // accepted must pass points + degree field + 2 knots.
    const u32 c = Block(16 + 16 * static_cast<u32>(points.size()) + 4 * static_cast<u32>(knots.size()));
    Store<u32>(c, transform);
    Store<u32>(c + 4, degree_field);
    Store<u32>(c + 8, static_cast<u32>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
      for (u32 l = 0; l < 4; ++l) Store<f32>(c + 16 + 16 * static_cast<u32>(i) + 4 * l, points[i][l]);
    }
    const u32 k = c + 16 + 16 * static_cast<u32>(points.size());
    for (size_t i = 0; i < knots.size(); ++i) Store<f32>(k + 4 * static_cast<u32>(i), knots[i]);
    return c;
  }
  // An owner of `count` world matrices: matrix m scales by m + 2 and moves
  // by (10 m, 20, 30, 7) in its fourth row (w 7, which the point's forced 1
  // keeps). Its local matrices, the word before, move by 1000: the curve
  // places particles where the emitter does, in world space.
  u32 Owner(u32 count) {
    const u32 instance = Block(kRenderInstanceSize);
    const u32 matrices = Block(64 * count);
    const u32 local = Block(64 * count);
    for (u32 m = 0; m < count; ++m) {
      const f32 s = static_cast<f32>(m) + 2.0f;
      const f32 rows[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 10.0f * static_cast<f32>(m), 20, 30, 7};
      for (u32 i = 0; i < 16; ++i) Store<f32>(matrices + 64 * m + 4 * i, rows[i]);
      const f32 decoy[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1000, 1000, 1000, 1};
      for (u32 i = 0; i < 16; ++i) Store<f32>(local + 64 * m + 4 * i, decoy[i]);
    }
    RenderInstance::At(instance).worldMatrices = matrices;
    RenderInstance::At(instance).localMatrices = local;
    return instance;
  }
  Vec Eval(u32 curve, u32 owner, f32 t) {
    const u32 out = Block(16);
    // The address is passed 3 bytes off: the point must still land at the aligned vector, while
    // the answer keeps the offset. The third argument is filler that must have no effect.
    EXPECT_EQ(SplineCurve::EvaluatePoint(out + 3, curve, 0xDEAD, owner, t), out + 3);
    return {Load<f32>(out), Load<f32>(out + 4), Load<f32>(out + 8), Load<f32>(out + 12)};
  }
};

const std::vector<Vec> kPoints = {{1, 0, 0, 1}, {2, 4, 0, 1}, {3, 4, 8, 1}, {4, 0, 8, 1}};
// Four points with a degree field of 2 take 4 + 2 + 2 = 8 knots. Four equal knots at each end
// leave a single span from 0 to 1, where the cubic basis is the Bernstein basis.
const std::vector<f32> kClamped = {0, 0, 0, 0, 1, 1, 1, 1};

TEST_F(SplineCurveTest, TheClampedCubicWeighsItsPointsBernsteinWise) {
  const u32 c = Curve(2, kPoints, kClamped);
  const u32 knots = c + 16 + 64;
  // At 0.5 the weights are 1, 3, 3 and 1 eighths, so x is 0.125 * 1 + 0.375 * 2 + 0.375 * 3 +
  // 0.125 * 4 = 2.5. These values are exact in binary, which allows the comparison for equality.
  const f32 want[4] = {0.125f, 0.375f, 0.375f, 0.125f};
  for (s32 i = 0; i < 4; ++i) EXPECT_EQ(SplineCurve::BasisValue(c, i, 3, knots, 0.5f), want[i]) << i;
  EXPECT_EQ(Eval(c, 0, 0.0f), kPoints[0]);
  EXPECT_EQ(Eval(c, 0, 0.5f), (Vec{2.5f, 3.0f, 4.0f, 1.0f}));
}

// SISL's evaluation of the same curve in double precision: control points
// of four lanes, order degree + 2, the knots as given.
Vec SislPoint(u32 degree_field, const std::vector<Vec>& points, const std::vector<f32>& knots, f64 t) {
  std::vector<double> coefficients;
  for (const Vec& p : points) coefficients.insert(coefficients.end(), p.begin(), p.end());
  std::vector<double> knot_values(knots.begin(), knots.end());
  // Kind 1 is a plain polynomial B-spline, so the fourth lane is one more coordinate and not a
  // rational weight. The last argument makes SISL copy the arrays, and freeCurve releases its
  // copies.
  SISLCurve* curve = newCurve(static_cast<int>(points.size()), static_cast<int>(degree_field) + 2, knot_values.data(),
                              coefficients.data(), 1, 4, 1);
  EXPECT_NE(curve, nullptr);
  Vec out{};
  if (curve == nullptr) return out;
  int left = 0;
  int status = 0;
  double point[4] = {};
  // Zero derivatives are asked for, so the result is the position's four lanes alone. A negative
  // status is an error, a positive one only a warning.
  s1227(curve, 0, t, &left, point, &status);
  EXPECT_GE(status, 0) << "SISL evaluates at " << t;
  freeCurve(curve);
  for (u32 l = 0; l < 4; ++l) out[l] = static_cast<f32>(point[l]);
  return out;
}

s64 UlpDistance(f32 a, f32 b) {
  // Negative patterns are mirrored so that the keys run through zero without a gap: both zeros
  // give 0 and the smallest negative denormal gives -1. The distance therefore also holds between
  // floats of different sign.
  const auto key = [](f32 v) {
    const s32 i = std::bit_cast<s32>(v);
    return i < 0 ? s64{INT32_MIN} - i : s64{i};
  };
  return std::llabs(key(a) - key(b));
}

TEST_F(SplineCurveTest, InteriorParametersAgreeWithSislWithinFourUlp) {
  const std::vector<Vec> points = {{1, 2, 3, 1}, {4, -1, 2, 1},  {5, 5, -3, 1}, {8, 1, 0, 1},
                                   {9, 3, 4, 1}, {12, -2, 6, 1}, {13, 0, 1, 1}};
  // Seven points take 7 + 2 + 2 = 11 knots. The inner knots cut the curve into four spans, and the
  // samples visit all of them, with 0.5 exactly on a knot.
  const std::vector<f32> knots = {0, 0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 1, 1, 1};
  const u32 c = Curve(2, points, knots);
  for (f32 t : {0.05f, 0.2f, 0.3f, 0.45f, 0.5f, 0.6f, 0.8f, 0.95f}) {
    const Vec got = Eval(c, 0, t);
    const Vec want = SislPoint(2, points, knots, t);
    for (u32 l = 0; l < 3; ++l) {
      // Lanes near 0 compare absolutely: their ulps are tiny.
      if (std::fabs(want[l]) < 1.0e-3f) {
        EXPECT_NEAR(got[l], want[l], 1.0e-5f) << "t " << t << " lane " << l;
      } else {
        EXPECT_LE(UlpDistance(got[l], want[l]), 4) << "t " << t << " lane " << l << " " << got[l] << " " << want[l];
      }
    }
  }
}

TEST_F(SplineCurveTest, ParametersOutsideTheCurve) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const u32 c = Curve(2, kPoints, kClamped);
  // Just below 1 the last point's weight is not quite 1, so x is only near 4.
  const Vec end = Eval(c, 0, 0.99999994f);
  EXPECT_NEAR(end[0], 4.0f, 1.0e-5f);
  for (f32 t : {1.0f, 2.0f, nan}) EXPECT_EQ(Eval(c, 0, t), end) << "t " << t << " reads the end";
  // The low end is not clamped: below the first knot no span contains t, every weight is 0 and so
  // is the sum.
  EXPECT_EQ(Eval(c, 0, -0.5f), (Vec{0, 0, 0, 0})) << "below u0";
  // With no points the record still needs 0 + 2 + 2 = 4 knots to pass the bounds check; the loop
  // then adds nothing.
  EXPECT_EQ(Eval(Curve(2, {}, {0, 0, 0, 0}), 0, 0.5f), (Vec{0, 0, 0, 0})) << "no points";
}

TEST_F(SplineCurveTest, TheOwnersMatrixCarriesThePointWithWForcedToOne) {
  const u32 owner = Owner(3);
  std::vector<Vec> heavy = kPoints;
  // A w of 5 would turn the fourth row's 7 into 35 if it were used; the expected 7 shows that it
  // is replaced by 1.
  for (Vec& p : heavy) p[3] = 5.0f;
  struct Case {
    const char* name;
    u32 transform;
    f32 t;
    Vec want;
  };
  // Matrix 1 scales by 3 and moves by (10, 20, 30), taking P0 (1, 0, 0) to (13, 20, 30). Matrix 2
  // scales by 4 and takes the middle point (2.5, 3, 4) to (30, 32, 46). In the second case
  // 0xFC000001 * 64 wraps to 64 in 32 bits, which selects matrix 1 again.
  const Case cases[] = {
      {"matrix 1 at P0", 1, 0.0f, {13.0f, 20.0f, 30.0f, 7.0f}},
      {"bits above 25 ignored", 0xFC000001u, 0.0f, {13.0f, 20.0f, 30.0f, 7.0f}},
      {"matrix 2 at the middle", 2, 0.5f, {30.0f, 32.0f, 46.0f, 7.0f}},
      {"below u0: the fourth row", 2, -1.0f, {20.0f, 20.0f, 30.0f, 7.0f}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(Curve(2, heavy, kClamped, c.transform), owner, c.t), c.want) << c.name;
  }
}

TEST_F(SplineCurveTest, BadCurvesGiveTheZeroPointOnce) {
  orv::testing::ScopedLogCapture log;
  const u32 owner = Owner(1);
  // Degree 9 (field 8): refused; degree 8 is evaluated.
  std::vector<Vec> points(9, Vec{1, 1, 1, 1});
  // Nine zeros and ten ones; without the last one they are the 9 + 7 + 2 = 18 knots of a clamped
  // curve of degree 8.
  std::vector<f32> knots(9 + 10);
  for (size_t i = 0; i < knots.size(); ++i) knots[i] = i < 9 ? 0.0f : 1.0f;
  // All 19 knots are present, so the degree alone causes the refusal.
  EXPECT_EQ(Eval(Curve(8, points, std::vector<f32>(9 + 8 + 2, 0.0f)), 0, 0.5f), (Vec{0, 0, 0, 0}));
  EXPECT_EQ(Eval(Curve(8, points, std::vector<f32>(9 + 8 + 2, 0.0f)), owner, 0.5f), (Vec{0, 20, 30, 7}));
  // Every point is all ones and the weights sum to 1, so the result must be close to 1 whatever
  // the single weights are.
  const Vec deg8 = Eval(Curve(7, points, std::vector<f32>(knots.begin(), knots.end() - 1)), 0, 0.5f);
  EXPECT_NEAR(deg8[0], 1.0f, 1.0e-5f) << "degree 8 still runs";
  // Points and knots past the allocation: a count far larger than the record.
  const u32 c = Curve(2, kPoints, kClamped);
  // The raised count asks for 20,000,032 bytes, far beyond the record's 112.
  Store<u32>(c + 8, 1000000);
  EXPECT_EQ(Eval(c, 0, 0.5f), (Vec{0, 0, 0, 0}));
  // An owner whose array does not hold the matrix.
  EXPECT_EQ(Eval(Curve(2, kPoints, kClamped, 5), owner, 0.5f), (Vec{0, 0, 0, 0}));
  // Three curves were refused, two for their degree and one for its size, yet they share one flag
  // and so one message. The missing matrix has a flag of its own.
  int curve = 0, matrix = 0;
  for (const std::string& m : log.Messages()) {
    curve += m.find("leave its block") != std::string::npos;
    matrix += m.find("has no matrix") != std::string::npos;
  }
  EXPECT_EQ(curve, 1);
  EXPECT_EQ(matrix, 1);
}

}  // namespace
