#include "port/game/render/renderer/render_target_set.h"

#include <gtest/gtest.h>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class RenderTargetSetTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    auto* p = Translate<GpuPresentParameters>(image_.Reserve(sizeof(GpuPresentParameters)));
    p->backBufferWidth = 1280;
    p->backBufferHeight = 720;
    ASSERT_EQ(GpuCreateDevice(0, 1, 0, 3, p, &*DeviceInstance()), kGpuOk);
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(RenderTargetSetTest, AnOutputTargetGetsAComputedLayoutSurfacesAndAColourTexture) {
  u32 set = image_.Reserve(kRenderTargetSetSize);
  ASSERT_EQ(RenderTargetSet::Create(set, 1280, 720, 1, 1, 1, 0, 0, 1, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF), set);
  const auto* s = Translate<RenderTargetSet>(set);
  EXPECT_EQ(s->layoutIndex.value(), kTilingLayoutRows) << "no row in an empty table";
  EXPECT_EQ(s->layout.tileCount.value(), 1u);
  EXPECT_EQ(s->width.value(), 1280u);
  EXPECT_EQ(s->height.value(), 720u);
  EXPECT_EQ(s->colourFormat.value(), kFrontBufferFormat);
  EXPECT_EQ(s->depthFormat.value(), kDepthStencilFormat);
  EXPECT_NE(s->colourSurface.value(), 0u);
  EXPECT_NE(s->depthSurface.value(), 0u);
  EXPECT_NE(s->colourTexture.value(), 0u);
  EXPECT_EQ(s->depthTexture.value(), 0u) << "depth is not resolved";
  EXPECT_NE(Translate<TextureRecord>(s->colourTexture)->texels.value(), 0u);
  // Depth follows colour in EDRAM: 1280 x 720 x 4 bytes in 5120-byte tiles.
  auto* depth = Translate<GpuSurface>(s->depthSurface);
  EXPECT_EQ(depth->edramOffset.value(), 720u);
}

TEST_F(RenderTargetSetTest, BeginClearsColourAndEndResolvesIntoTheColourTexture) {
  u32 set = image_.Reserve(kRenderTargetSetSize);
  RenderTargetSet::Create(set, 1280, 720, 1, 1, 1, 0, 0, 1, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF);
  auto& recorder = GpuRecorder::Get();
  recorder.ClearCalls();
  RenderTargetSet::Begin(set);
  RenderTargetSet::End(set);
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{"GpuSetRenderTarget", "GpuSetDepthStencilSurface", "GpuSetViewport", "GpuClear",
                                      "GpuResolve", "GpuSetRenderTarget", "GpuSetDepthStencilSurface"}));
  auto clear = recorder.CallsNamed("GpuClear")[0];
  EXPECT_EQ(clear.args[3], kGpuClearColor) << "depth is not cleared";
  auto resolve = recorder.CallsNamed("GpuResolve")[0];
  EXPECT_EQ(resolve.args[1], 0x100u);
  EXPECT_EQ(resolve.args[3], TextureRecord::Header(Translate<RenderTargetSet>(set)->colourTexture));
  EXPECT_EQ(recorder.render_target(0), 0u) << "unbound at the end";
}

}  // namespace
