// The full-screen draw's bindings and shader filter, and the captured
// picture drawn into one view.
#include "port/game/render/draw/full_screen_draw.h"

#include <algorithm>

#include "port/game/core/system/video_device.h"
#include "port/game/render/draw/frame_pass_test_support.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/frame_resources.h"
#include "port/game/render/layers/view_globals.h"

namespace {

// Names the two address fields of a fetch word, once as a mask and once as the clamped value
// expected under it.
class FullScreenDrawTest : public FramePassTest {
 protected:
  static constexpr u32 kAddressFields = (7u << gpu_fetch::kClampXShift) | (7u << gpu_fetch::kClampYShift);
  static constexpr u32 kClamped =
      gpu_fetch::kClampClampToEdge << gpu_fetch::kClampXShift | gpu_fetch::kClampClampToEdge << gpu_fetch::kClampYShift;
};

TEST_F(FullScreenDrawTest, TheSameShaderTwiceIsSetOnce) {
  // A new handle, made before the recorder is cleared, so the calls counted below are the two
  // draws' own.
  const u32 shader = GpuCreatePixelShader(device(), image_.Reserve(16), 0);
  gpu().ClearCalls();
  for (u32 i = 0; i < 2; ++i) {
    DrawFullScreenWithShader(shader, 0, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
  }
  EXPECT_EQ(gpu().CallsNamed("GpuSetPixelShader").size(), 1u);
  EXPECT_EQ(gpu().draws().size(), 2u);
}

TEST_F(FullScreenDrawTest, ANullHolderUnbindsSamplerZeroBeforeAndAfterAndStillClamps) {
  gpu().SetDrawSnapshots(true);
  // Starts from an empty word, so clamp bits found in the snapshot were put there by the draw.
  Device().fetchConstants[0].words[0] = 0;
  DrawFullScreenWithShader(0, 0, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
  const auto textures = gpu().CallsNamed("GpuSetTexture");
  ASSERT_EQ(textures.size(), 2u);
  for (const GpuCall& call : textures) {
    EXPECT_EQ(call.args[1], 0u) << "sampler 0";
    EXPECT_EQ(call.args[2], 0u) << "no texture";
  }
  const auto draws = gpu().draws();
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_TRUE(draws[0].state.has_value());
  EXPECT_EQ(draws[0].state->textures[0], 0u);
  const u32 word = draws[0].state->fetch_constants[0].words[0];
  EXPECT_EQ(word & kAddressFields, kClamped) << "clamped while drawing";
}

TEST_F(FullScreenDrawTest, AViewSamplesItsPartOfTheCaptureIntoAViewportOfItsSizeAtTheOrigin) {
  // The state is copied at the draw itself: afterwards the texture is unbound and depth is back
  // on, so the final state would no longer show what the draw used.
  gpu().SetDrawSnapshots(true);
  FrameRenderer::CreateShaderHolders();
  // The screen is 1280 by 720 and the view is its right half, so the viewport is 0.5 * 1280 = 640
  // wide, yet it starts at x 0 and not at 640.
  RenderWidth().get() = 1280;
  RenderHeight().get() = 720;
  FrameRenderer::CaptureTarget() = MakeSet(64, 32);
  ViewRect(0) = Vector(0.5f, 0.0f, 0.5f, 1.0f);
  FrameRenderer::CaptureValid() = 1;
  gpu().ClearCalls();
  FrameRenderer::DrawTextureFullScreen(0);
  EXPECT_EQ(FrameRenderer::CaptureValid(), 0);
  const auto draws = gpu().draws();
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_TRUE(draws[0].state.has_value() && draws[0].state->viewport.has_value());
  const GpuViewport& v = *draws[0].state->viewport;
  EXPECT_EQ(v.x, 0u);
  EXPECT_EQ(v.y, 0u);
  EXPECT_EQ(v.width, 640u) << "half the screen";
  EXPECT_EQ(v.height, 720u);
  // The bind takes the texture's GPU header, not the holder's own address.
  EXPECT_EQ(draws[0].state->textures[0],
            TextureRecord::Header(Translate<RenderTargetSet>(FrameRenderer::CaptureTarget())->colourTexture));
  const auto& bytes = draws[0].vertices;
  // Three corners of a rectangle, each four big-endian floats: x, y, s, t, 16 bytes in all.
  ASSERT_EQ(bytes.size(), 3u * 16u);
  auto at = [&](size_t i) { return f32{*reinterpret_cast<const be<f32>*>(&bytes[4 * i])}; };
  // The seeds lie outside the expected range, so the first vertex replaces them. Taking extremes
  // keeps the check independent of the order of the corners.
  f32 s_min = 9, s_max = -9, t_min = 9, t_max = -9, x_min = 9, x_max = -9;
  for (u32 k = 0; k < 3; ++k) {
    x_min = std::min(x_min, at(4 * k));
    x_max = std::max(x_max, at(4 * k));
    s_min = std::min(s_min, at(4 * k + 2));
    s_max = std::max(s_max, at(4 * k + 2));
    t_min = std::min(t_min, at(4 * k + 3));
    t_max = std::max(t_max, at(4 * k + 3));
  }
  // s runs from the view's left, 0.5, to 0.5 + 0.5 = 1, and t over the full height.
  EXPECT_EQ(s_min, 0.5f);
  EXPECT_EQ(s_max, 1.0f);
  EXPECT_EQ(t_min, 0.0f);
  EXPECT_EQ(t_max, 1.0f);
  EXPECT_EQ(x_min, ScreenQuadClipX(0.0f)) << "over the whole viewport";
  EXPECT_EQ(x_max, ScreenQuadClipX(1.0f));
  EXPECT_EQ(draws[0].state->render_state(GpuRenderState::kDepthTestEnable), 0u);
  EXPECT_EQ(gpu().render_state(GpuRenderState::kDepthTestEnable), 1u) << "depth back on after";
}

// The two misses differ in the flag: view 4 returns before any device call and keeps it at 1,
// while a missing capture target skips the draw but still clears it.
TEST_F(FullScreenDrawTest, WhatIsMissingIsSkipped) {
  FrameRenderer::CaptureValid() = 1;
  FrameRenderer::DrawTextureFullScreen(4);
  EXPECT_TRUE(gpu().calls().empty()) << "a view past the four slots does nothing";
  EXPECT_EQ(FrameRenderer::CaptureValid(), 1);
  FrameRenderer::CaptureTarget() = 0;
  ViewRect(0) = Vector(0.0f, 0.0f, 1.0f, 1.0f);
  FrameRenderer::DrawTextureFullScreen(0);
  EXPECT_TRUE(gpu().draws().empty()) << "no capture target";
  EXPECT_EQ(FrameRenderer::CaptureValid(), 0) << "the flag is cleared all the same";
}

}  // namespace
