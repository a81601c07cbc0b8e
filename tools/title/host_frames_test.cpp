// The title's front-end frames drawn on the host GPU: the title run in
// process as the frame tests run it, with the graphics runtime's host back
// end on Mesa's software rasterizer, each frame presented and the presented
// image read back. The logo and the prompt make it more than one colour;
// the back end raises no GL error, and what it skipped (counted by cause,
// and in the debug log) is only what has no translation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "platform/gpu/gl/host_backend.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/ui/ui_canvas.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "tools/title/title_test_support.h"

namespace {

class TitleHostFramesTest : public orv::title::testing::TitleTest {
 protected:
  void SetUp() override {
    GpuHostBackendOptions options;
    options.rasterizer_threads = 1;
    options.shader_cache = ORV_TITLE_SHADER_CACHE;
    if (!GpuHostBackendEnable(options)) {
      const std::string why = "no OpenGL 4.5 context on the software rasterizer: " + GpuHostBackendFailure();
      if (std::getenv("CI") != nullptr) FAIL() << why;
      GTEST_SKIP() << why;
    }
    TitleTest::SetUp();
    UiCanvas& canvas = *Translate<UiCanvas>(kDefaultCanvas);
    canvas.currentScaleX = canvas.scaleX;
    canvas.currentScaleY = canvas.scaleY;
    DrawDevice() = DeviceInstance()->value();
  }
  void TearDown() override {
    GpuHostBackendDisable();
    TitleTest::TearDown();
  }
};

TEST_F(TitleHostFramesTest, FrontEndFramesPresentMoreThanOneColourWithoutAGlError) {
  SpawnFrontEnd();
  pads_->Connect(0);
  for (u32 i = 0; i < 66; ++i) {
    RunFullFrame(0);
    GpuPresent(DeviceInstance()->value(), 0, nullptr);
  }
  const GpuHostBackendStatus status = GpuHostBackendReport();
  EXPECT_EQ(status.gl_errors, 0u);
  EXPECT_EQ(status.presents, 66u);
  const auto frame = GpuHostBackendReadPresented();
  ASSERT_TRUE(frame.has_value()) << "nothing was presented";
  std::set<u32> colours;
  for (size_t i = 0; i + 4 <= frame->rgba.size(); i += 4) {
    colours.insert(u32{frame->rgba[i]} << 24 | u32{frame->rgba[i + 1]} << 16 | u32{frame->rgba[i + 2]} << 8 |
                   frame->rgba[i + 3]);
  }
  // The front end's full-screen passes use the title's precompiled shaders,
  // which carry no text; whatever else is skipped is a fault here.
  for (const auto& [cause, count] : status.skips) {
    EXPECT_EQ(cause, "a pixel shader without a text (console microcode, or none bound)") << count << " skipped";
  }
  EXPECT_GT(status.draws, 0u);
  EXPECT_GT(colours.size(), 1u) << "the presented frame is one colour";
}

}  // namespace
