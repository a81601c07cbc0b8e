/*
 * Checks the conversions between rotation matrices, axis-angle pairs and quaternions, and the
 * normalised blend of two quaternions, against values worked by hand. The fixture stores the angle
 * factor and trace threshold in the guest image before each test. Tables hold plain floats, which
 * become guest vectors just before a call, and results are compared component by component.
 */
#include "port/game/system/engine/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

struct Q {
  f32 x, y, z, w;
};

GuestVector4 V(Q q) { return {q.x, q.y, q.z, q.w}; }

// q and -q are the same rotation, but a result with the opposite sign fails here.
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
  // The identity has trace 3 and the half turns -1, so they fall on different sides of the
  // threshold 0. The last row's trace is exactly 0 and must still take the x case: with no
  // off-diagonal terms, case W could give only {0, 0, 0, 1}.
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
  // Each matrix row is the image of one axis: a quarter turn about z takes x to y, so row 0 is {0,
  // 1, 0}.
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
    for (u32 r = 0; r < 3; ++r) ExpectNear(m[r], row.rows[r], row.what);
    ExpectNear(m[3], {0, 0, 0, 1}, row.what);
    GuestVector4 back;
    QuaternionFromMatrix(&back, m);
    ExpectNear(back, row.q, row.what);
  }
}

TEST_F(QuaternionTest, AxisAngleUsesTheHalfFactorAndKeepsTheAxisLength) {
  GuestVector4 q;
  QuaternionFromAxisAngle(&q, {3, 4, 5}, 0.0f);
  ExpectNear(q, {0, 0, 0, 1}, "angle 0");
  // The half angle is pi/2, so w is 0 and the axis is scaled by sine 1, keeping its length 2.
  QuaternionFromAxisAngle(&q, {0, 0, 2}, 3.14159265f);
  ExpectNear(q, {0, 0, 2, 0}, "half a turn about an axis of length 2");
  // pi * 0.25 is 45 degrees, whose sine and cosine are both sqrt(0.5).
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
  // In the second row the dot product is -0.5, so b counts as {1, 0, 0, 0.5}. The midpoint {0.5,
  // 0, 0, 0.75} has length 0.9014, which gives 0.5547 and 0.8321.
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
  // Normalising divides zero by zero, hence the NaN.
  QuaternionNlerpInPlace(&zero, &other, {0.5f, 0.5f, 0.5f, 0.5f});
  EXPECT_TRUE(std::isnan(f32{zero.w})) << "a zero-length result is not guarded";
}

}  // namespace
