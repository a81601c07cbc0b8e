/*
 * Checks the quaternion conversions, blend and product against worked values, a double-precision
 * glm reference and one another. The conversions from an axis and angle and from a matrix read
 * their constants from guest memory, so the fixture writes these before each test, and some tests
 * overwrite them to change the result or the case chosen. Most tests call the functions on host
 * vectors; the last one goes through the registered guest entries, with addresses and operands
 * placed in the context's registers.
 */
#include "port/game/core/maths/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace {

using orv::testing::ImageBuilder;

// Plain host floats for the tables; V turns them into the big-endian guest form.
struct Q {
  f32 x, y, z, w;
};

GuestVector4 V(Q q) { return {q.x, q.y, q.z, q.w}; }

// Compares lane by lane, so q and -q count as different although they are the same rotation. Where
// a round trip may return either sign, the caller settles the sign first.
void ExpectNear(const GuestVector4& got, Q want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-5) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5) << what;
  EXPECT_NEAR(got.w, want.w, 1e-5) << what;
}

class QuaternionTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.FloatAt(kQuaternionAngleFactor, 0.5f);
    // The trace must exceed all four lanes of the threshold for case W, so each lane is set.
    for (u32 i = 0; i < 4; ++i) {
      image_.FloatAt(kQuaternionTraceThreshold + 4 * i, 0.0f);
    }
  }
  ImageBuilder image_;
};

TEST_F(QuaternionTest, MatricesGiveTheirQuaternionThroughEachCase) {
  struct Row {
    const char* what;
    Q rows[3];
    Q want;
  };
  // A case is named after the lane that receives 0.5 * r. Half a turn about x has trace 1 - 1 - 1
  // = -1, which is not above 0, and m00 is the largest: r = sqrt(1 + 1 + 1 + 1) = 2, so x = 1. The
  // last row gives r = sqrt(3) and x = 0.866, which only the final normalising brings to 1.
  const std::vector<Row> rows = {
      {"the identity, case W", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, {0, 0, 0, 1}},
      {"half a turn about x, case X", {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}}, {1, 0, 0, 0}},
      {"half a turn about y, case Y", {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}}, {0, 1, 0, 0}},
      {"half a turn about z, case Z", {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}}, {0, 0, 1, 0}},
      {"a quarter turn about z", {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}}, {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}},
      {"not orthonormal still gives a unit result", {{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, -1, 0}}, {1, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    const GuestVector4 m[3] = {V(row.rows[0]), V(row.rows[1]), V(row.rows[2])};
    GuestVector4 q;
    QuaternionFromMatrix(&q, m);
    ExpectNear(q, row.want, row.what);
  }
}

TEST_F(QuaternionTest, QuaternionsGiveBackTheirRotationMatrices) {
  struct Row {
    const char* what;
    Q q;
    Q rows[3];
  };
  const f32 h = std::sqrt(0.5f);
  const std::vector<Row> rows = {
      {"no rotation", {0, 0, 0, 1}, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
      {"half a turn about x", {1, 0, 0, 0}, {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}}},
      {"a quarter turn about z", {0, 0, h, h}, {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}}},
      {"a quarter turn about y", {0, h, 0, h}, {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}}},
  };
  for (const Row& row : rows) {
    GuestVector4 m[4];
    const GuestVector4 q = V(row.q);
    MatrixFromQuaternion(m, &q);
    for (u32 r = 0; r < 3; ++r) {
      Q want = row.rows[r];
      want.w = want.x;  // the fourth lane copies the first
      ExpectNear(m[r], want, row.what);
    }
    GuestVector4 back;
    // The way back reads three lanes of each row, so the copied fourth lane has no effect on it.
    QuaternionFromMatrix(&back, m);
    ExpectNear(back, row.q, row.what);
  }
}

TEST_F(QuaternionTest, AxisAngleUsesTheHalfFactorAndKeepsTheAxisLength) {
  GuestVector4 q;
  QuaternionFromAxisAngle(&q, {3, 4, 5}, 0.0f);
  ExpectNear(q, {0, 0, 0, 1}, "angle 0");
  // h is pi * 0.5, so the sine is 1 and the cosine about 0; the axis length of 2 passes straight
  // into z.
  QuaternionFromAxisAngle(&q, {0, 0, 2}, 3.14159265f);
  ExpectNear(q, {0, 0, 2, 0}, "half a turn about an axis of length 2");
  // With 0.25 the same angle gives h = pi / 4, whose sine and cosine are both sqrt(0.5). This
  // shows that the factor is loaded again at the call.
  image_.FloatAt(kQuaternionAngleFactor, 0.25f);
  QuaternionFromAxisAngle(&q, {1, 0, 0}, 3.14159265f);
  ExpectNear(q, {std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)}, "the factor is the image's");
}

TEST_F(QuaternionTest, NlerpTakesTheShorterArcAndNormalises) {
  struct Row {
    const char* what;
    Q a;
    Q b;
    f32 t;
    Q want;
  };
  // In the second row the dot product is 1 * -0.5, so b is negated to (1, 0, 0, 0.5). Halfway is
  // then (0.5, 0, 0, 0.75), of length 0.9014, which normalises to 0.5547 and 0.8321. The first
  // row's dot product is 0 and leaves b as it is.
  const std::vector<Row> rows = {
      {"halfway", {0, 0, 0, 1}, {1, 0, 0, 0}, 0.5f, {0.7071068f, 0, 0, 0.7071068f}},
      {"the far sign is turned", {0, 0, 0, 1}, {-1, 0, 0, -0.5f}, 0.5f, {0.5547002f, 0, 0, 0.8320503f}},
      {"weight 0", {0, 0, 0, 2}, {1, 0, 0, 0}, 0.0f, {0, 0, 0, 1}},
  };
  for (const Row& row : rows) {
    GuestVector4 a = V(row.a);
    const GuestVector4 b = V(row.b);
    QuaternionNlerpInPlace(&a, &b, {row.t, row.t, row.t, row.t});
    ExpectNear(a, row.want, row.what);
    EXPECT_EQ(f32{b.x}, row.b.x) << "q1 is not changed: " << row.what;
  }
  GuestVector4 zero = V({0, 0, 0, 0});
  const GuestVector4 other = V({0, 0, 0, 0});
  // The squared length is 0, so its inverse root is infinite, and 0 times infinity is NaN.
  QuaternionNlerpInPlace(&zero, &other, {0.5f, 0.5f, 0.5f, 0.5f});
  EXPECT_TRUE(std::isnan(f32{zero.w})) << "a zero-length result is not guarded";
}

TEST_F(QuaternionTest, ThresholdAndTiesChooseTheCase) {
  struct Row {
    const char* what;
    f32 threshold;
    Q diagonal;
    u32 lane;  // the lane 0.5 * r lands in, before normalising
  };
  // Each trace is below 0, which rules out case W and leaves the strict comparisons to decide.
  // When x ties y, m00 > m11 fails and m11 > m22 holds (-0.25 > -0.5), giving y. When x ties z,
  // m00 > m22 fails and so does m11 > m22 (-0.5 > -0.25), giving z.
  const std::vector<Row> rows = {
      {"largest x", 0, {0.5f, -0.9f, -0.9f, 0}, 0},
      {"x ties y: y", 0, {-0.25f, -0.25f, -0.5f, 0}, 1},
      {"all three tie: z", 0, {-1.0f / 3, -1.0f / 3, -1.0f / 3, 0}, 2},
      {"x ties z: z", 0, {-0.25f, -0.5f, -0.25f, 0}, 2},
  };
  for (const Row& row : rows) {
    for (u32 i = 0; i < 4; ++i) image_.FloatAt(kQuaternionTraceThreshold + 4 * i, row.threshold);
    const GuestVector4 m[3] = {V({row.diagonal.x, 0, 0, 0}), V({0, row.diagonal.y, 0, 0}),
                               V({0, 0, row.diagonal.z, 0})};
    GuestVector4 q;
    QuaternionFromMatrix(&q, m);
    const f32 lanes[4] = {q.x, q.y, q.z, q.w};
    // The off-diagonal elements are 0, so the other lanes are 0 and normalising takes the chosen
    // lane to 1 for any positive r.
    EXPECT_NEAR(lanes[row.lane], 1.0f, 1e-6) << row.what;
  }
  // One threshold lane at the trace sends the identity to case Z, r = 0.
  image_.FloatAt(kQuaternionTraceThreshold + 8, 3.0f);
  const GuestVector4 identity[3] = {V({1, 0, 0, 0}), V({0, 1, 0, 0}), V({0, 0, 1, 0})};
  GuestVector4 q;
  QuaternionFromMatrix(&q, identity);
  // k = 0.5 / 0 is infinite, and the zero off-diagonal terms times k are NaN. The z lane itself
  // starts at 0 and becomes NaN through the normalising factor.
  EXPECT_TRUE(std::isnan(f32{q.z}) && std::isnan(f32{q.w}));
}

TEST_F(QuaternionTest, ProductsFollowTheHamiltonRule) {
  GuestVector4 a = V({0.1f, 0.2f, 0.3f, 0.9f});
  const GuestVector4 b = V({0.5f, -0.4f, 0.2f, 0.7f});
  QuaternionMultiplyInPlace(&a, &b);
  // For x: 0.9 * 0.5 + 0.1 * 0.7 + 0.2 * 0.2 - 0.3 * -0.4 = 0.68. Swapping the operands would flip
  // the cross terms and change the result.
  ExpectNear(a, {0.68f, -0.09f, 0.25f, 0.6f}, "the worked product");

  // Against a double-precision reference: each lane is four products and
  // three sums of operands below 1, so within a few ulps of the result's
  // largest term.
  std::mt19937 rng(7);
  std::uniform_real_distribution<f32> unit(-1.0f, 1.0f);
  for (int n = 0; n < 200; ++n) {
    const Q qa{unit(rng), unit(rng), unit(rng), unit(rng)};
    const Q qb{unit(rng), unit(rng), unit(rng), unit(rng)};
    GuestVector4 x = V(qa);
    const GuestVector4 y = V(qb);
    QuaternionMultiplyInPlace(&x, &y);
    // This glm constructor takes w first, unlike the x, y, z, w order used here.
    const glm::dquat ga(qa.w, qa.x, qa.y, qa.z), gb(qb.w, qb.x, qb.y, qb.z);
    const glm::dquat g = ga * gb;
    const f64 bound = 8 * std::ldexp(1.0, -24);
    EXPECT_NEAR(f32{x.x}, g.x, bound);
    EXPECT_NEAR(f32{x.y}, g.y, bound);
    EXPECT_NEAR(f32{x.z}, g.z, bound);
    EXPECT_NEAR(f32{x.w}, g.w, bound);
  }
}

TEST_F(QuaternionTest, ConversionsAgreeWithADoubleReference) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<f32> unit(-1.0f, 1.0f);
  for (int n = 0; n < 200; ++n) {
    glm::dquat g(unit(rng), unit(rng), unit(rng), unit(rng));
    // MatrixFromQuaternion does not normalise its input and the way back returns a unit
    // quaternion, so the start must have length 1 to be comparable.
    g = glm::normalize(g);
    // The conversion and its reference both start from these rounded lanes, so rounding g does not
    // count against the matrix bound.
    const GuestVector4 q =
        V({static_cast<f32>(g.x), static_cast<f32>(g.y), static_cast<f32>(g.z), static_cast<f32>(g.w)});
    GuestVector4 m[3];
    MatrixFromQuaternion(m, &q);
    // glm's matrices are column-major and act on column vectors: its
    // column j is our row j.
    const glm::dmat3 r = glm::mat3_cast(glm::dquat(f32{q.w}, f32{q.x}, f32{q.y}, f32{q.z}));
    const f64 bound = 8 * std::ldexp(1.0, -24);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(f32{m[i].x}, r[i][0], bound);
      EXPECT_NEAR(f32{m[i].y}, r[i][1], bound);
      EXPECT_NEAR(f32{m[i].z}, r[i][2], bound);
    }
    // Back again: the start up to sign, every case taken along the way.
    GuestVector4 back;
    QuaternionFromMatrix(&back, m);
    // The way back makes the lane it takes from the square root non-negative, so a start with that
    // lane negative returns as its opposite. The sign of the dot product undoes this.
    const f64 sign = (f32{back.w} * g.w + f32{back.x} * g.x + f32{back.y} * g.y + f32{back.z} * g.z) < 0 ? -1 : 1;
    // Wider than the matrix bound, about 3.8e-6 against 4.8e-7, because the errors of rounding g,
    // of the matrix and of the square root and normalising add up.
    const f64 loose = 64 * std::ldexp(1.0, -24);
    EXPECT_NEAR(sign * f32{back.x}, g.x, loose);
    EXPECT_NEAR(sign * f32{back.y}, g.y, loose);
    EXPECT_NEAR(sign * f32{back.z}, g.z, loose);
    EXPECT_NEAR(sign * f32{back.w}, g.w, loose);
  }
}

TEST_F(QuaternionTest, RoundTripsThroughEveryCaseAndTheFixtureThreshold) {
  const f32 h = std::sqrt(0.5f);
  // The traces are 3 for the identity, -1 for the three half turns and about 1 for the quarter
  // turn, so the first and last take case W under either threshold and the others take X, Y and Z.
  const std::vector<Q> starts = {{0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {h, 0, 0, h}};
  for (const f32 threshold : {0.0f, 0.5f}) {
    for (u32 i = 0; i < 4; ++i) image_.FloatAt(kQuaternionTraceThreshold + 4 * i, threshold);
    for (Q s : starts) {
      const f32 len = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z + s.w * s.w);
      s = {s.x / len, s.y / len, s.z / len, s.w / len};
      const GuestVector4 q = V(s);
      GuestVector4 m[3];
      MatrixFromQuaternion(m, &q);
      GuestVector4 back;
      QuaternionFromMatrix(&back, m);
      const f32 sign = (back.x * s.x + back.y * s.y + back.z * s.z + back.w * s.w) < 0 ? -1.0f : 1.0f;
      ExpectNear(V({sign * back.x, sign * back.y, sign * back.z, sign * back.w}), s, "round trip");
    }
  }
}

TEST_F(QuaternionTest, SeparateOutputsMatchTheInPlaceForms) {
  const GuestVector4 q0 = V({0, 0, 0, 1});
  const GuestVector4 q1 = V({-1, 0, 0, -0.5f});
  GuestVector4 in_place = q0;
  QuaternionNlerpInPlace(&in_place, &q1, {0.5f, 0.5f, 0.5f, 0.5f});
  GuestVector4 out;
  QuaternionNlerp(&q0, &q1, &out, {0.5f, 0.5f, 0.5f, 0.5f});
  // Both forms run the same blend on the same inputs, so the bytes must match exactly, not just
  // within a tolerance.
  EXPECT_EQ(0, std::memcmp(&in_place, &out, sizeof(out)));
  EXPECT_EQ(f32{q1.x}, -1.0f) << "q1 is not changed";
  EXPECT_EQ(f32{q0.w}, 1.0f) << "q0 is not changed";

  // A product into its own first operand equals one taken from copies.
  GuestVector4 a = V({0.3f, -0.2f, 0.6f, 0.1f});
  GuestVector4 same = a;
  // This works because the product copies both operands into locals before it writes the first
  // lane.
  QuaternionMultiplyInPlace(&same, &same);
  const GuestVector4 a_copy = a;
  QuaternionMultiplyInPlace(&a, &a_copy);
  EXPECT_EQ(0, std::memcmp(&a, &same, sizeof(a)));
}

// Through the guest entries: vector operands at an address 8 modulo 16
// are read and written at the boundary below; the axis-angle cosine is a
// scalar store at the address as given.
TEST_F(QuaternionTest, GuestEntriesRoundVectorAddressesDown) {
  // The vectors are 16 bytes apart, so an access at + 8 that was not rounded down would straddle
  // two of them.
  constexpr u32 kA = 0x83180000, kB = 0x83180010, kOut = 0x83180020;
  const auto put = [](u32 at, Q q) { *Translate<GuestVector4>(at) = V(q); };
  // Finds the entry by its guest address, so the registration is exercised along with the register
  // passing.
  const auto call = [&](u32 fn) { tol::runtime::LookupFunction(fn)(context(), tol::memory::Base()); };

  put(kA, {0.1f, 0.2f, 0.3f, 0.9f});
  put(kB, {0.5f, -0.4f, 0.2f, 0.7f});
  context().r[3].u64 = kA + 8;
  context().r[4].u64 = kB + 8;
  call(0x824D4DC0);
  ExpectNear(*Translate<GuestVector4>(kA), {0.68f, -0.09f, 0.25f, 0.6f}, "product at the boundary below");

  put(kA, {0, 0, 0, 1});
  put(kB, {1, 0, 0, 0});
  // The filler differs from the expected result in each lane, so a store that missed this block
  // would show.
  put(kOut, {9, 9, 9, 9});
  context().r[3].u64 = kA + 8;
  context().r[4].u64 = kB + 8;
  context().r[5].u64 = kOut + 8;
  for (int i = 0; i < 4; ++i) context().v[1].f32[i] = 0.5f;
  call(0x824D4938);
  ExpectNear(*Translate<GuestVector4>(kOut), {0.7071068f, 0, 0, 0.7071068f}, "nlerp at the boundary below");

  put(kOut, {9, 9, 9, 7});
  // The next block is filled too, because the scalar store lands there: kOut + 8 + 12 = kOut + 20,
  // its second lane.
  put(kOut + 16, {8, 8, 8, 8});
  context().r[3].u64 = kOut + 8;
  context().v[1].f32[0] = 0;
  context().v[1].f32[1] = 0;
  context().v[1].f32[2] = 1;
  // The axis has three lanes; this 5 must not appear in the output.
  context().v[1].f32[3] = 5;
  context().f[1].f64 = 0.0;
  call(0x824D4818);
  ExpectNear(*Translate<GuestVector4>(kOut), {0, 0, 0, 7}, "the vector store keeps the block's fourth lane");
  EXPECT_EQ(Load<f32>(kOut + 20), 1.0f) << "the cosine lands at the address as given";
  // The lane just before the cosine keeps its filler, so the vector store did not run on into this
  // block.
  EXPECT_EQ(Load<f32>(kOut + 16), 8.0f);
}

}  // namespace
