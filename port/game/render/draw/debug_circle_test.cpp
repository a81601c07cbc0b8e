/*
 * Draws one circle of radius 4 around (1, 2, 3) and reads the queued lines back, checking their
 * number, colours, plane and distance from the centre, and that they join into a closed loop.
 */
#include "port/game/render/draw/debug_circle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "port/game/render/draw/debug_draw.h"
#include "testing/debug_lines.h"
#include "testing/guest_test.h"

namespace {

class DebugCircleTest : public orv::testing::GuestTest {};

TEST_F(DebugCircleTest, SixteenChainedSegmentsCloseTheCircleInItsPlane) {
  orv::testing::PrepareDebugLines();
  DebugDraw::AddCircle(1.0f, 2.0f, 3.0f, 4.0f, 0xFF112233);
  const orv::testing::DebugLines queue = orv::testing::ReadDebugLines();
  // An assertion rather than an expectation, because the checks below index sixteen records.
  ASSERT_EQ(queue.count, 16u);
  const orv::testing::DebugLineRecord* lines = queue.lines.data();
  EXPECT_EQ(f32{lines[0].start[0]}, 1.0f + kImageZeroConstant);
  EXPECT_EQ(f32{lines[0].start[1]}, 6.0f) << "the first segment starts at y + r";
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_EQ(lines[i].startColor, 0xFF112233u);
    EXPECT_EQ(lines[i].endColor, 0xFF112233u);
    EXPECT_EQ(f32{lines[i].start[2]}, 3.0f);
    EXPECT_EQ(f32{lines[i].end[2]}, 3.0f);
    f32 dx = lines[i].end[0] - 1.0f;
    f32 dy = lines[i].end[1] - 2.0f;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 4.0f, 1e-5f) << "segment " << i << " ends on the circle";
    if (i > 0) {
      for (u32 k = 0; k < 3; ++k) {
        // Exact equality is right here: each segment reuses the previous end's offsets unchanged
        // and adds them to the same centre.
        EXPECT_EQ(f32{lines[i].start[k]}, f32{lines[i - 1].end[k]})
            << "segment " << i << " starts where the one before ended";
      }
    }
  }
  // The closing point is compared with a tolerance, since sixteen rounded angle steps need not
  // land exactly on a full turn.
  EXPECT_NEAR(lines[15].end[0], lines[0].start[0], 1e-5f);
  EXPECT_NEAR(lines[15].end[1], lines[0].start[1], 1e-5f);
  // A quarter turn after four segments: the end sits at x + r.
  EXPECT_NEAR(lines[3].end[0], 5.0f, 1e-5f);
  EXPECT_NEAR(lines[3].end[1], 2.0f, 1e-5f);
}

}  // namespace
