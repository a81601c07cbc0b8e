// The title's front-end frames drawn on the host GPU: the title run in
// process as the frame tests run it, with the graphics runtime's host back
// end on Mesa's software rasterizer, each frame presented and the presented
// image read back. The logo and the prompt make it more than one colour;
// the back end raises no GL error and skips nothing. Every GL state call
// of the front end's and the match's frames is checked against what GL
// holds: none sets what GL held already, and what the back end takes to be
// set GL holds.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/gpu/gl/host_backend.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "tools/title/title_test_support.h"

namespace {

class TitleHostFramesTest : public orv::title::testing::TitleTest {
 protected:
  void SetUp() override {
    if (const auto why = orv::title::testing::EnableHostBackend(/*check_state_calls=*/true)) {
      orv::title::testing::SkipWithoutHostBackend(*why);
      return;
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
  void PresentedFrame(u16 buttons) {
    RunFullFrame(buttons);
    GpuPresent(DeviceInstance()->value(), 0, nullptr);
  }
  static void ExpectNoRedundantOrStaleState(const GpuHostBackendStatus& status) {
    EXPECT_GT(status.state_calls, 0u);
    EXPECT_EQ(status.redundant_state_calls, 0u) << "GL state calls that set what GL held already";
    EXPECT_EQ(status.stale_states, 0u) << "states the back end took to be set that GL did not hold";
  }
};

TEST_F(TitleHostFramesTest, FrontEndFramesPresentMoreThanOneColourWithoutAGlError) {
  SpawnFrontEnd();
  pads_->Connect(0);
  for (u32 i = 0; i < 66; ++i) PresentedFrame(0);
  const GpuHostBackendStatus status = GpuHostBackendReport();
  EXPECT_EQ(status.gl_errors, 0u);
  ExpectNoRedundantOrStaleState(status);
  EXPECT_EQ(status.presents, 66u);
  const auto frame = GpuHostBackendReadPresented();
  ASSERT_TRUE(frame.has_value()) << "nothing was presented";
  std::set<u32> colours;
  for (size_t i = 0; i + 4 <= frame->rgba.size(); i += 4) {
    colours.insert(u32{frame->rgba[i]} << 24 | u32{frame->rgba[i + 1]} << 16 | u32{frame->rgba[i + 2]} << 8 |
                   frame->rgba[i + 3]);
  }
  // The title's frames skip nothing on the host.
  for (const auto& [cause, count] : status.skips) ADD_FAILURE() << "skipped on the host: " << cause << " x" << count;
  EXPECT_GT(status.draws, 0u);
  EXPECT_GT(colours.size(), 1u) << "the presented frame is one colour";
}

// The match in play, frame after frame: its passes draw on the host, and
// a frame drawn with the states of the one before makes no call GL did not
// need.
TEST_F(TitleHostFramesTest, MatchFramesInPlayMakeNoRedundantGlStateCall) {
  PlayUntilPlaying([this](u16 buttons) { PresentedFrame(buttons); });
  if (HasFatalFailure()) return;
  const GpuHostBackendStatus before = GpuHostBackendReport();
  for (u32 i = 0; i < 10; ++i) PresentedFrame(0);
  const GpuHostBackendStatus status = GpuHostBackendReport();
  EXPECT_EQ(status.gl_errors, 0u);
  EXPECT_GT(status.draws - before.draws, 10u) << "the match's frames draw on the host";
  ExpectNoRedundantOrStaleState(status);
}

}  // namespace
