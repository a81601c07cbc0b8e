// The title's front-end frames drawn on the host GPU: the title run in
// process as the frame tests run it, with the graphics runtime's host back
// end on Mesa's software rasterizer, each frame presented and the presented
// image read back. The logo and the prompt make it more than one colour;
// the back end raises no GL error and skips nothing. Every GL state call
// of the front end's and the match's frames is checked against what GL
// holds: none sets what GL held already, and what the back end takes to be
// set GL holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/gpu/gl/host_backend.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/shader/shader_microcode.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/frame_render_targets.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/system/startup/pass_shader_texts.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/ui/ui_canvas.h"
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

// The title's final composite reads only the scene: the pictures its pass
// binds besides must leave the scene as it is. Through the front end, a
// match played out and the hand-back, every frame's composite binds the
// collectors' pictures on samplers 1 to 4; nothing draws into the second
// collector's half-size picture, whose clear is clear (alpha 0); only last
// frame's eighth-size picture is drawn into the first's, whose clear is
// black, and only the two reductions into the quarter- and eighth-size
// pictures, each from the picture before. From black, then, they stay
// black.
TEST_F(TitleHostFramesTest, ThePicturesTheCompositeLeavesUnreadStayClearAndBlack) {
  GpuRecorder& gpu = GpuRecorder::Get();
  std::vector<std::string> faults;
  u32 frames = 0, composites = 0;
  const auto text_of = [&](const GpuDrawRecord& d) {
    const std::vector<u8> code = gpu.shader_code(d.state->pixel_shader);
    return std::string(ShaderMicrocodeText(code.data(), static_cast<u32>(code.size())));
  };
  const auto texture_of = [](u32 set) {
    return set != 0 ? TextureRecord::Header(Translate<RenderTargetSet>(set)->colourTexture) : 0u;
  };
  const auto surface_of = [](u32 set) { return set != 0 ? u32{Translate<RenderTargetSet>(set)->colourSurface} : 0u; };
  auto frame = [&](u16 buttons) {
    gpu.SetRecording(true);
    gpu.SetDrawSnapshots(true);
    PresentedFrame(buttons);
    const std::vector<GpuDrawRecord> draws = gpu.draws();
    gpu.SetRecording(false);
    ++frames;
    for (u32 view = 0; view < FrameRenderer::kViewSlotCount; ++view) {
      const u32 half_a = FrameRenderer::HalfTargetA(view), half_b = FrameRenderer::HalfTargetB(view);
      const u32 quarter = FrameRenderer::QuarterTarget(view), eighth = FrameRenderer::EighthTarget(view);
      if (half_a == 0 || half_b == 0 || quarter == 0 || eighth == 0) continue;
      if ((Translate<RenderTargetSet>(half_a)->clearColour & 0x00FFFFFFu) != 0 ||
          (Translate<RenderTargetSet>(half_b)->clearColour >> 24) != 0) {
        faults.push_back(fmt::format("frame {}: view {}'s collectors are not cleared black and clear", frames, view));
      }
      // Into each picture: the pixel text and source each draw must have.
      const struct {
        u32 surface;
        const char* name;
        std::string_view text;
        u32 source;
      } into[] = {{surface_of(half_b), "the second collector's half-size picture", {}, 0},
                  {surface_of(half_a), "the first collector's half-size picture", pass_shaders::kTintedCopyText,
                   texture_of(eighth)},
                  {surface_of(quarter), "the quarter-size picture", pass_shaders::kFilterText, texture_of(half_a)},
                  {surface_of(eighth), "the eighth-size picture", pass_shaders::kFilterText, texture_of(quarter)}};
      for (size_t i = 0; i < draws.size(); ++i) {
        const GpuDrawRecord& d = draws[i];
        if (!d.state) continue;
        for (const auto& w : into) {
          if (d.state->render_targets[0] != w.surface) continue;
          if (w.text.empty() || text_of(d) != w.text || d.state->textures[0] != w.source) {
            faults.push_back(
                fmt::format("frame {}: draw {} into view {}'s {} draws something else", frames, i, view, w.name));
          }
        }
        if (text_of(d) != pass_shaders::kCompositeText || d.state->textures[1] != texture_of(half_b)) continue;
        ++composites;
        if (d.state->textures[2] != texture_of(half_a) || d.state->textures[3] != texture_of(quarter) ||
            d.state->textures[4] != texture_of(eighth)) {
          faults.push_back(fmt::format("frame {}: a composite binds other pictures on samplers 2 to 4", frames));
        }
      }
    }
  };
  PlayUntilPlaying(frame);
  if (HasFatalFailure()) return;
  for (u32 i = 0; i < 400 && MatchMode::At(Match()).phase != match_flow::kPhaseResult; ++i) frame(0);
  EXPECT_EQ(MatchMode::At(Match()).phase, match_flow::kPhaseResult) << "the match played out";
  for (u32 i = 0; i < 5 && GameStateObject::GetController(State()) != 0; ++i) frame(tol::input::buttons::kStart);
  for (u32 i = 0; i < 10; ++i) frame(0);
  EXPECT_GE(composites, frames) << "a composite a frame at least";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults; the first ones:\n"
                              << fmt::format(
                                     "{}",
                                     fmt::join(faults.begin(),
                                               faults.begin() + std::min<std::ptrdiff_t>(std::ssize(faults), 8), "\n"));
}

}  // namespace
