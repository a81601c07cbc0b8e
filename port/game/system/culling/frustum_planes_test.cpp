/*
 * Checks the frustum tests against a hand-made box of planes, the plane extraction against exact
 * values and a double-precision glm reference, and the closest point against worked results. The
 * fixture writes the planes straight into the global block, so the sphere and bounds cases do not
 * depend on the extraction. The extraction test overwrites that block with its own results.
 */
#include "port/game/system/culling/frustum_planes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <glm/glm.hpp>

#include "testing/guest_test.h"

namespace {

constexpr u32 kMatrix = 0x83180000;

struct P {
  f32 a, b, c, d;
};

class FrustumTest : public orv::testing::GuestTest {
 protected:
  // The box -1 <= x, y <= 1, 0 <= z <= 10.
  void SetUp() override {
    GuestTest::SetUp();
    // Listed in FrustumPlaneIndex order and already of unit length, since the sphere test does not
    // normalise. The right plane (-1, 0, 0, 1) gives 1 - x, so x = 1.5 lies at distance -0.5.
    const P box[kFrustumPlaneCount] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, -1, 0, 1},
                                       {0, 1, 0, 1}, {0, 0, 1, 0},  {0, 0, -1, 10}};
    for (u32 i = 0; i < kFrustumPlaneCount; ++i) {
      GlobalFrustumPlanes().planes[i] = FrustumPlane{box[i].a, box[i].b, box[i].c, box[i].d};
    }
  }
  void PutMatrix(u32 at, const f32 (&m)[16]) {
    for (u32 i = 0; i < 16; ++i) Store<f32>(at + 4 * i, m[i]);
  }
};

TEST_F(FrustumTest, SpheresAreOutsideAcceptedOrRefined) {
  struct Row {
    const char* what;
    FrustumLanes sphere;
    u32 want;
  };
  // The pair rows turn on distances below the radius. At (0.8, 0, 9.8) right and far are both
  // about 0.2 away, under 0.5, and form a pair; at (0.8, 0.8, 5) right and top are as close but do
  // not. A zero radius on a plane gives 0 <= -0, which holds, so the point is outside.
  const std::vector<Row> rows = {
      {"wholly inside", {0, 0, 5, 0.5f}, Frustum::kRefine},
      {"across left and bottom", {0, 0, 5, 2}, Frustum::kAccept},
      {"far outside", {5, 0, 5, 0.5f}, Frustum::kOutside},
      {"touching from outside", {1.5f, 0, 5, 0.5f}, Frustum::kOutside},
      {"across the right plane only", {1.5f, 0, 5, 1}, Frustum::kRefine},
      {"across right and far", {0.8f, 0, 9.8f, 0.5f}, Frustum::kAccept},
      {"across right and top, not a pair", {0.8f, 0.8f, 5, 0.5f}, Frustum::kRefine},
      {"a point on a plane", {1, 0, 5, 0}, Frustum::kOutside},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Frustum::TestSphere(row.sphere), row.want) << row.what;
  }
}

TEST_F(FrustumTest, BoundsRefineWithTheBoxOnlyWhenTheSphereIsUnsure) {
  const f32 half = 0.5f;
  // Half the box's diagonal, about 0.866, so the sphere reaches further than the box along each
  // axis and leaves cases for the box to settle.
  const f32 radius = std::sqrt(3 * half * half);
  struct Row {
    const char* what;
    f32 x;
    FrustumLanes sphere;  // lane 3 0: the circumscribed sphere at x
    u32 want;
  };
  // At x = 1.6 the right-plane distance is -0.6: the sphere's 0.866 still reaches across, but the
  // box's 0.5 does not, so the box rejects. At x = 3 the distance is -2 and the sphere alone
  // rejects. The last row keeps the box inside and moves only the sphere out.
  const std::vector<Row> rows = {
      {"inside the right plane", 1.2f, {}, 1}, {"the box touches from outside", 1.5f, {}, 0},
      {"just inside", 1.4999f, {}, 1},         {"refined out by the box", 1.6f, {}, 0},
      {"out by the sphere alone", 3, {}, 0},   {"the sphere is trusted over the box", 0, {5, 0, 5, 0.5f}, 0},
  };
  for (const Row& row : rows) {
    const f32 m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, row.x, 0, 5, 1};
    PutMatrix(kMatrix, m);
    const FrustumLanes sphere = row.sphere[3] != 0 ? row.sphere : FrustumLanes{row.x, 0, 5, radius};
    EXPECT_EQ(Frustum::TestBounds(kMatrix, {half, half, half, 0}, sphere), row.want) << row.what;
  }
}

TEST_F(FrustumTest, PlanesComeNormalisedFromTheMatrixColumns) {
  const P want[kFrustumPlaneCount] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, -1, 0, 1},
                                      {0, 1, 0, 1}, {0, 0, 1, 0},  {0, 0, -1, 1}};
  // Doubling the whole matrix doubles each raw plane, and the normalisation takes it out again, so
  // both scales expect the same planes.
  for (const f32 scale : {1.0f, 2.0f}) {
    f32 m[16] = {};
    for (u32 i = 0; i < 4; ++i) m[5 * i] = scale;
    PutMatrix(kMatrix, m);
    FrustumPlanesFromMatrix(kMatrix + 8);  // rounded down to the matrix
    for (u32 i = 0; i < kFrustumPlaneCount; ++i) {
      const FrustumPlane& p = GlobalFrustumPlanes().planes[i];
      EXPECT_EQ(f32{p.a}, want[i].a) << i;
      EXPECT_EQ(f32{p.b}, want[i].b) << i;
      EXPECT_EQ(f32{p.c}, want[i].c) << i;
      EXPECT_EQ(f32{p.d}, want[i].d) << i;
    }
  }

  // A perspective-like matrix against a double-precision reference: the
  // sums of two terms and the normalisation stay within a few ulps.
  std::mt19937 rng(3);
  // The generator's seed is fixed, so each run draws the same matrices.
  std::uniform_real_distribution<f32> unit(-2.0f, 2.0f);
  for (int n = 0; n < 100; ++n) {
    f32 r[16];
    for (f32& v : r) v = unit(rng);
    PutMatrix(kMatrix, r);
    FrustumPlanesFromMatrix(kMatrix);
    glm::dmat4 g;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) g[j][i] = r[4 * i + j];  // glm's column j is our column j
    const glm::dvec4 raw[kFrustumPlaneCount] = {g[3] + g[0], g[3] - g[0], g[3] - g[1], g[3] + g[1], g[2], g[3] - g[2]};
    for (u32 i = 0; i < kFrustumPlaneCount; ++i) {
      // The dvec3 conversion drops w, so the length is that of the normal alone, as in the tested
      // code.
      const glm::dvec4 w = raw[i] / glm::length(glm::dvec3(raw[i]));
      const FrustumPlane& p = GlobalFrustumPlanes().planes[i];
      // The tolerance grows with the size of d and with the ratio of the whole plane's length to
      // its normal's, because a short normal magnifies the rounding of the sums.
      const f64 bound =
          16 * std::ldexp(1.0, -24) * (1 + std::fabs(w.w)) * (glm::length(raw[i]) / glm::length(glm::dvec3(raw[i])));
      EXPECT_NEAR(f32{p.a}, w.x, bound);
      EXPECT_NEAR(f32{p.b}, w.y, bound);
      EXPECT_NEAR(f32{p.c}, w.z, bound);
      EXPECT_NEAR(f32{p.d}, w.w, bound);
    }
  }
}

TEST_F(FrustumTest, ClosestPointsClampIntoTheBox) {
  const f32 m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  PutMatrix(kMatrix, m);
  constexpr u32 kOut = kMatrix + 64;
  struct Row {
    const char* what;
    FrustumLanes point;
    FrustumLanes want;
  };
  // In the second row the offsets from the centre are (5, -10, 1); they clamp to (1, -2, 0.5) and
  // give (11, 18, 30.5).
  const std::vector<Row> rows = {
      {"inside stays", {10.5f, 20, 29.75f, 1}, {10.5f, 20, 29.75f, 1}},
      {"clamped on every axis", {15, 10, 31, 1}, {11, 18, 30.5f, 1}},
  };
  for (const Row& row : rows) {
    // The output address is off by 4 on purpose: it is rounded down, so the result is read back at
    // kOut.
    OrientedBox::ClosestPoint(kMatrix, kOut + 4, {1, 2, 0.5f, 0}, row.point);
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(Load<f32>(kOut + 4 * k), row.want[k]) << row.what << " lane " << k;
  }
}

}  // namespace
