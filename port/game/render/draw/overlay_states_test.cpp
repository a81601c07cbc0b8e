/*
 * Checks the overlay's device states and a float helper by calling them and reading the results
 * back, the states from the GPU recorder. Clip values go through a reserved guest region, as the
 * scissor code takes an address. The cases of a test run in order on one recorder, so state
 * carries over from one to the next.
 */
#include "port/game/render/draw/overlay_states.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/gpu/gpu_recorder.h"
#include "port/game/render/draw/draw_queue.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using OverlayStatesTest = orv::testing::GuestTest;

TEST_F(OverlayStatesTest, TheScissorIsTheRegionsClipTruncatedAndSaturated) {
  orv::testing::ImageBuilder image;
  const u32 region = image.Reserve(92, 4);
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Case {
    const char* name;
    f32 clip[4];
    s32 want[4];
  };
  // 3e9 and 2147483648 lie past the largest s32, 2147483647, and stop there; NaN becomes the
  // smallest one.
  const Case cases[] = {
      {"fractions toward zero", {10.9f, 20.2f, -0.5f, 300.99f}, {10, 20, 0, 300}},
      {"out of range", {3e9f, -3e9f, nan, 2147483648.0f}, {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX}},
      {"inverted stays", {50, 60, 10, 20}, {50, 60, 10, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (u32 i = 0; i < 4; ++i) Store<f32>(region + kRegionClipLeft + 4 * i, c.clip[i]);
    DrawQueue::SetScissorFromRegion(region);
    EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kScissorEnable), 1u);
    const std::optional<GpuRect> rect = GpuRecorder::Get().scissor_rect();
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(rect->left.value(), c.want[0]);
    EXPECT_EQ(rect->top.value(), c.want[1]);
    EXPECT_EQ(rect->right.value(), c.want[2]);
    EXPECT_EQ(rect->bottom.value(), c.want[3]);
  }
  DrawQueue::DisableScissor();
  EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kScissorEnable), 0u);
}

TEST_F(OverlayStatesTest, BlendModesSetOperationAndFactorsAndOthersLeaveThem) {
  struct Case {
    u32 mode;
    u32 op, src, dest;
  };
  // Mode 3 follows mode 2 and keeps what it set.
  const Case cases[] = {{0, 0, 6, 7}, {1, 0, 6, 1}, {2, 1, 6, 1}, {3, 1, 6, 1}, {255, 1, 6, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    DrawQueue::ApplyBlendMode(c.mode);
    EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kBlendOp), c.op);
    EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kSrcBlend), c.src);
    EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kDestBlend), c.dest);
  }
}

TEST_F(OverlayStatesTest, MinOf4PassesOverALaterNaN) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  EXPECT_EQ(MinOf4(3, 1, 2, 0.5f), 0.5f);
  // A tie keeps the value held, since a strictly smaller one is needed to replace it.
  EXPECT_EQ(MinOf4(3, 1, 1, 2), 1.0f);
  // Step by step: 3 > NaN is false, 3 > 2 takes 2, 2 > NaN is false.
  EXPECT_EQ(MinOf4(3, nan, 2, nan), 2.0f);
  // NaN > v is false for 1, 2 and 3, so the first value is not replaced.
  EXPECT_TRUE(std::isnan(MinOf4(nan, 1, 2, 3))) << "a NaN first stays";
}

}  // namespace
