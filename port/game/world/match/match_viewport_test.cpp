/*
 * Checks the viewport fit by its numbers and by sending points through the matrices it writes. The
 * first tests call the fit directly with chosen viewport sizes, in both the upright and the
 * rotated layout. The last one goes through SetupViewport with a test GPU device, so that the size
 * comes from a real render target. Exact comparisons are used where the scale is 1 or 0.5, and a
 * tolerance where it has to be rounded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/world/match/match_draw_test_support.h"
#include "testing/gpu_test_device.h"

namespace {

using match_draw_test::DrawFixture;

struct Point {
  f32 x;
  f32 y;
};

// A row (x, y, 0, 1) times a row-major matrix.
Point Apply(const be<f32> (&m)[16], Point p) {
  // With z at 0 the third row adds nothing, and the fourth column is the identity's, so no
  // division by w is needed.
  return {p.x * m[0] + p.y * m[4] + m[12], p.x * m[1] + p.y * m[5] + m[13]};
}

class ViewportFitTest : public DrawFixture {};

// The content is x, y, width and height on screen.
struct FitCase {
  const char* name;
  f32 width, height;
  u8 rotated;
  f32 scale;
  f32 content[4];
};

// In the tall case 450 by 600 is available for a design of 900 by 600. The candidates are 0.5 and
// 1, the content is 450 by 300, and half of the spare 300 plus the border puts it at y 160.
TEST_F(ViewportFitTest, TheDesignRectangleKeepsItsAspectBetweenTheBorders) {
  const FitCase cases[] = {
      // The viewport is the design plus both borders: no space is left over.
      {"exact aspect", 920.0f, 620.0f, 0, 1.0f, {10.0f, 10.0f, 900.0f, 600.0f}},
      // Too wide: the height rules, the content is centred across.
      {"wide", 1200.0f, 620.0f, 0, 1.0f, {150.0f, 10.0f, 900.0f, 600.0f}},
      // Too tall: the width rules, the content is centred down.
      {"tall", 470.0f, 620.0f, 0, 0.5f, {10.0f, 160.0f, 450.0f, 300.0f}},
      // A quarter turn: 900 x 600 becomes 600 x 900 on screen.
      {"rotated", 620.0f, 920.0f, 1, 1.0f, {10.0f, 10.0f, 600.0f, 900.0f}},
  };
  for (const FitCase& c : cases) {
    // Set for each case, since the node set keeps the layout of the one before.
    match_set::RotatedLayout(set_) = c.rotated;
    MatchMode::FitToViewport(mode_, 0.0f, 0.0f, c.width, c.height);
    EXPECT_EQ(f32{M().scale}, c.scale) << c.name;
    for (u32 i = 0; i < 4; ++i) {
      EXPECT_EQ(f32{M().content[i]}, c.content[i]) << c.name << ": content word " << i;
    }
    EXPECT_EQ(f32{M().viewport[2]}, c.width) << c.name;
    EXPECT_EQ(f32{M().borderX}, 10.0f) << c.name;
    EXPECT_EQ(f32{M().borderY}, 10.0f) << c.name;
  }
}

TEST_F(ViewportFitTest, TheRotatedLayoutPutsTheDesignsBottomLeftAtTheContentsTopLeft) {
  match_set::RotatedLayout(set_) = 1;
  MatchMode::FitToViewport(mode_, 0.0f, 0.0f, 620.0f, 920.0f);
  // The design is 900 by 600, so (0, 600) is its bottom-left corner.
  const Point p = Apply(M().transform, {0.0f, 600.0f});
  EXPECT_EQ(p.x, f32{M().content[0]});
  EXPECT_EQ(p.y, f32{M().content[1]});
}

TEST_F(ViewportFitTest, APointGoesToTheScreenAndBackInBothLayouts) {
  // Still 900 by 600, but with an origin away from zero, so a left or top offset dropped from
  // either matrix shows up.
  SetDesign(-120.0f, 40.0f, 780.0f, 640.0f);
  for (u8 rotated : {u8{0}, u8{1}}) {
    match_set::RotatedLayout(set_) = rotated;
    // Stale matrices must not matter: every entry is written.
    for (u32 i = 0; i < 16; ++i) {
      M().transform[i] = 7.0f;
      M().inverseTransform[i] = 7.0f;
    }
    // The offset viewport tests x and y as well. Upright, the width rules with 980 / 900; rotated,
    // the height rules with 680 / 900.
    MatchMode::FitToViewport(mode_, 30.0f, 20.0f, 1000.0f, 700.0f);
    // Two opposite corners and a point inside; the tolerance allows for the rounding of the scale
    // and its reciprocal.
    for (Point p : {Point{-120.0f, 40.0f}, Point{300.0f, 500.0f}, Point{780.0f, 640.0f}}) {
      const Point screen = Apply(M().transform, p);
      const Point back = Apply(M().inverseTransform, screen);
      EXPECT_NEAR(back.x, p.x, 1e-3f) << "rotated " << int{rotated};
      EXPECT_NEAR(back.y, p.y, 1e-3f) << "rotated " << int{rotated};
    }
    // The third and fourth columns are the identity's.
    EXPECT_EQ(f32{M().transform[10]}, 1.0f);
    EXPECT_EQ(f32{M().transform[15]}, 1.0f);
    EXPECT_EQ(f32{M().inverseTransform[11]}, 0.0f);
    EXPECT_EQ(f32{M().inverseTransform[14]}, 0.0f);
  }
}

TEST_F(ViewportFitTest, AZeroDesignExtentTakesTheOtherAxisScale) {
  SetDesign(0.0f, 0.0f, 0.0f, 600.0f);  // no width
  // The height gives 300 / 600 = 0.5, while the width divides 900 by zero.
  MatchMode::FitToViewport(mode_, 0.0f, 0.0f, 920.0f, 320.0f);
  EXPECT_EQ(f32{M().scale}, 0.5f) << "the infinite horizontal candidate loses";
  SetDesign(0.0f, 0.0f, 900.0f, 0.0f);  // no height
  // Here the width gives 450 / 900 = 0.5. Both orders are tested because the comparison in the fit
  // is not symmetric.
  MatchMode::FitToViewport(mode_, 0.0f, 0.0f, 470.0f, 620.0f);
  EXPECT_EQ(f32{M().scale}, 0.5f) << "the infinite vertical candidate loses";
}

TEST_F(ViewportFitTest, SetupViewportHandsTargetASizeToTheFitThroughTheScreenRectangle) {
  *DeviceInstance() = orv::testing::CreateTestGpuDevice(image_);
  // The device has to exist before SetupViewport, which creates the frame target checked below.
  ASSERT_NE(DeviceInstance()->value(), 0u);
  // Chosen to be 20 smaller than the target on each axis, which is exactly the two borders.
  SetDesign(0.0f, 0.0f, 880.0f, 700.0f);
  MatchMode::SetupViewport(mode_);
  ASSERT_NE(M().frameTarget, 0u);
  const auto& target = *Translate<RenderTargetSet>(M().frameTarget);
  EXPECT_EQ(f32{M().screenRect[0]}, 0.0f);
  EXPECT_EQ(f32{M().screenRect[1]}, 0.0f);
  EXPECT_EQ(f32{M().screenRect[2]}, static_cast<f32>(target.width.value()));
  EXPECT_EQ(f32{M().screenRect[3]}, static_cast<f32>(target.height.value()));
  // The 900 x 720 viewport holds the 880 x 700 design at scale 1.
  EXPECT_EQ(f32{M().scale}, 1.0f);
  EXPECT_EQ(f32{M().viewport[2]}, 900.0f);
  EXPECT_EQ(f32{M().content[0]}, 10.0f);
  // Gives back the targets that SetupViewport created, before the fixture goes away.
  MatchMode::ReleaseRenderTargets(mode_);
}

}  // namespace
