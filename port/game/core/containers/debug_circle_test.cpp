/*
 * Checks the line segments that DebugDraw::AddCircle records for one circle with centre (1, 2, 3)
 * and radius 4. The points are read back from DebugDrawRecorder.
 */
#include "port/game/core/containers/debug_circle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "port/game/render/debug_draw/debug_draw.h"
#include "testing/guest_test.h"

namespace {

using Kind = DebugDrawPrimitive::Kind;

class DebugCircleTest : public orv::testing::GuestTest {};

TEST_F(DebugCircleTest, SixteenChainedSegmentsCloseTheCircleInItsPlane) {
  DebugDraw::AddCircle(1.0f, 2.0f, 3.0f, 4.0f, 0xFF112233);
  const auto lines = DebugDrawRecorder::Primitives();
  ASSERT_EQ(lines.size(), 16u);
  // Compared exactly, so the constant the drawing code adds to x has to be in the expected value
  // too.
  EXPECT_EQ(lines[0].a[0], 1.0f + kImageZeroConstant);
  EXPECT_EQ(lines[0].a[1], 6.0f) << "the first segment starts at y + r";
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].kind, Kind::kLine);
    EXPECT_EQ(lines[i].colour, 0xFF112233u);
    EXPECT_EQ(lines[i].endColour, 0xFF112233u);
    EXPECT_EQ(lines[i].a[2], 3.0f);
    EXPECT_EQ(lines[i].b[2], 3.0f);
    f32 dx = lines[i].b[0] - 1.0f;
    f32 dy = lines[i].b[1] - 2.0f;
    // The distance is measured in x and y only, as z was found constant just above.
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 4.0f, 1e-5f) << "segment " << i << " ends on the circle";
    if (i > 0) {
      EXPECT_EQ(lines[i].a, lines[i - 1].b) << "segment " << i << " starts where the one before ended";
    }
  }
  // The last end is computed apart from the first start, so closing the circle allows for
  // rounding, while the chained points inside must match exactly.
  EXPECT_NEAR(lines[15].b[0], lines[0].a[0], 1e-5f);
  EXPECT_NEAR(lines[15].b[1], lines[0].a[1], 1e-5f);
  // A quarter turn after four segments: the end sits at x + r.
  EXPECT_NEAR(lines[3].b[0], 5.0f, 1e-5f);
  EXPECT_NEAR(lines[3].b[1], 2.0f, 1e-5f);
}

}  // namespace
