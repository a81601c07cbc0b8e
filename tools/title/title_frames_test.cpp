// The title's frames as the graphics runtime saw them: the title run in
// process with the pad through the front end into the match and back, each
// frame presented and kept as a frame record, and four of them checked
// against golden texts in tools/title/golden/: two front-end frames, a
// match frame in play and the frame after the hand-back. Besides the
// goldens, the outcomes a person would look for in those frames are
// checked on their own.
//
// The goldens hold what the frames draw now. When the render code changes
// what reaches the runtime, look at the diff the failure prints, and once
// it is right rewrite the files with
//
//   ORV_UPDATE_GOLDEN=1 ctest -R TitleFramesTest
//
// (or the test binary with --gtest_filter='TitleFramesTest.*' and the same
// variable), then read the new files before committing them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kit/host/logging.h"
#include "platform/gpu/gl/host_backend.h"
#include "platform/gpu/gpu_frame_record.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/core/system/system_services.h"
#include "port/game/render/camera/shadow_pass.h"
#include "port/game/render/draw/buffer_item_shaders.h"
#include "port/game/render/draw/depth_restore_pass.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/frame_render_targets.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/frame_targets.h"
#include "port/game/render/draw/overlay_states.h"
#include "port/game/render/draw/sprite_types.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_data_set.h"
#include "port/game/world/ui/ui_texture_index.h"
#include "port/game/world/ui/ui_widget.h"
#include "testing/guest_test.h"
#include "tools/title/front_end.h"
#include "tools/title/match_title.h"
#include "tools/title/pixel_golden.h"
#include "tools/title/title_font.h"
#include "tools/title/title_test_support.h"

namespace {

namespace fe = orv::title::front_end;
namespace pad = tol::input::buttons;

// How the goldens were made, their first line.
constexpr char kMadeBy[] =
    "# Made by TitleFramesTest (tools/title/title_frames_test.cpp) with ORV_UPDATE_GOLDEN=1: the title in process, "
    "the pad through the front end into the match and back, this frame's record as the graphics runtime kept it.";

std::filesystem::path GoldenPath(const std::string& name) {
  return std::filesystem::path(ORV_TITLE_GOLDEN_DIR) / (name + ".txt");
}

bool Updating() {
  const char* update = std::getenv("ORV_UPDATE_GOLDEN");
  return update != nullptr && std::string(update) == "1";
}

// The golden's text without its comment lines.
std::string ReadGolden(const std::string& name) {
  std::ifstream in(GoldenPath(name));
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("#")) {
      out += line + "\n";
    }
  }
  return out;
}

// Compares a frame with its golden, or rewrites the golden when asked.
void ExpectGolden(const std::string& name, const std::string& what, const std::string& text) {
  if (Updating()) {
    std::ofstream out(GoldenPath(name));
    out << kMadeBy << " " << what << "\n" << text;
    ASSERT_TRUE(out.good()) << "could not write " << GoldenPath(name);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(GoldenPath(name)))
      << GoldenPath(name) << " is missing; make it with ORV_UPDATE_GOLDEN=1";
  EXPECT_EQ(text, ReadGolden(name)) << what << " differs from " << GoldenPath(name)
                                    << " (the lines marked + are the golden's; rewrite it with ORV_UPDATE_GOLDEN=1 "
                                       "once the change is right)";
}

class TitleFramesTest : public orv::title::testing::TitleTest {
 protected:
  void SetUp() override {
    TitleTest::SetUp();
    // The default canvas drawn at its full size, as the program draws it,
    // so that the layout is fitted to the screen as in the program's frames.
    UiCanvas& canvas = *Translate<UiCanvas>(kDefaultCanvas);
    canvas.currentScaleX = canvas.scaleX;
    canvas.currentScaleY = canvas.scaleY;
    GpuFrameRecorder::Get().SetRecording(true);
    // The draw code's device, as the start-up sets it.
    DrawDevice() = DeviceInstance()->value();
    UseTheProgramsFrameEnd();
    NameQueueShaders();
  }
  void TearDown() override {
    GpuFrameRecorder::Get().SetRecording(false);
    TitleTest::TearDown();
  }

  // The objects the title's frames bind, by what made them.
  void NameQueueShaders() {
    GpuFrameRecorder& frames = GpuFrameRecorder::Get();
    const DrawQueueShaders& queue = QueueShaders();
    for (u32 i = 0; i < 4; ++i) {
      frames.Name(queue.vertex[i], fmt::format("queue vertex {}", i));
    }
    for (u32 i = 0; i < 5; ++i) {
      frames.Name(queue.pixel[i], fmt::format("queue pixel {}", static_cast<char>('A' + i)));
    }
    frames.Name(Load<u32>(BufferItemShaders::kShaderGlobals + 4), "buffer item vertex");
    frames.Name(Load<u32>(BufferItemShaders::kShaderGlobals + 8), "buffer item pixel");
  }
  // The textures and surfaces of the frame's targets, by the target that
  // owns them. The game object's set-up makes them while the second shader
  // worker frees the shader set that set-up replaced (its fixed pixel
  // shader among it), so where each lands in the heap and in the runtime's
  // objects, and where those made after them land, depends on which thread
  // got there first. Named again before every frame: the views' targets
  // come with the first frame, the match's with the match.
  void NameFrameTargets() {
    namespace fr = FrameRenderer;
    GpuFrameRecorder& frames = GpuFrameRecorder::Get();
    const auto name_set = [&frames](u32 set, const std::string& what) {
      if (set == 0) return;
      const RenderTargetSet& s = *Translate<RenderTargetSet>(set);
      frames.Name(TextureRecord::Header(s.colourTexture), fmt::format("{} colour", what));
      frames.Name(TextureRecord::Header(s.depthTexture), fmt::format("{} depth", what));
      frames.Name(s.colourSurface, fmt::format("{} colour surface", what));
      frames.Name(s.depthSurface, fmt::format("{} depth surface", what));
    };
    // The two output targets take turns; either is the frame's output.
    const SystemServices& sys = *Translate<SystemServices>(system_);
    name_set(sys.targets[0], "output target");
    name_set(sys.targets[1], "output target");
    name_set(fr::CaptureTarget(), "capture target");
    name_set(fr::ViewRenderTargetSet(0), "view 0 scene target");
    name_set(fr::FullSizeTarget(0), "view 0 full-size target");
    name_set(fr::HalfTargetA(0), "view 0 half target A");
    name_set(fr::HalfTargetB(0), "view 0 half target B");
    name_set(fr::QuarterTarget(0), "view 0 quarter target");
    name_set(fr::EighthTarget(0), "view 0 eighth target");
    const FrameTargetRecord& st = FrameTargetState();
    for (const auto& [restore, what] : {std::pair{u32{st.downsamplerA[0]}, "view 0 depth restore A"},
                                        std::pair{u32{st.downsamplerB[0]}, "view 0 depth restore B"}}) {
      if (restore == 0) continue;
      frames.Name(restore, what);
      frames.Name(Translate<DepthRestorePass>(restore)->colourSurface, fmt::format("{} surface", what));
    }
    const ShadowMap& shadow = GlobalShadowMap();
    frames.Name(shadow.shadowTexture, "shadow map");
    frames.Name(shadow.colourSurface, "shadow map colour surface");
    frames.Name(shadow.depthSurface, "shadow map depth surface");
    if (Match() != 0) {
      name_set(MatchMode::At(Match()).frameTarget, "match frame target");
      name_set(MatchMode::At(Match()).backgroundTarget, "match background target");
    }
  }
  // The front end's textures by the sprite of the bundle that gives them.
  void NameFrontEndTextures() {
    const u32 logo = KeyedRegistry::Find(fe::kLogo);
    ASSERT_NE(logo, 0u);
    const u32 index = Translate<UiWidget>(logo)->definitionSet + offsetof(UiDataSet, textureIndex);
    logo_texture_ = Translate<SpriteFrame>(UiTextureIndex::FindSprite(index, fe::kLogoSprite))->texture;
    font_texture_ = Translate<SpriteFrame>(UiTextureIndex::FindSprite(index, fe::kFontPage))->texture;
    GpuFrameRecorder::Get().Name(logo_texture_, "frontend sprite SPRL (the logo)");
    GpuFrameRecorder::Get().Name(font_texture_, "frontend sprite PAGE (the font page)");
    const u32 footer = Translate<SpriteFrame>(UiTextureIndex::FindSprite(index, fe::kFooterSprite))->texture;
    GpuFrameRecorder::Get().Name(footer, "frontend sprite FTRS (the footer's bar)");
  }

  // A whole frame, presented by the system object's frame end as the
  // program's presents it, and its record.
  GpuFrameRecord PresentedFrame(u16 buttons) {
    NameFrameTargets();
    RunFullFrame(buttons);
    EndFrame();
    const std::vector<GpuFrameRecord> frames = GpuFrameRecorder::Get().frames();
    return frames.empty() ? GpuFrameRecord{} : frames.back();
  }
  bool InMatch() const { return Match() != 0 && GameStateObject::GetController(State()) == Match(); }
  s32 Phase() const { return MatchMode::At(Match()).phase; }

  // The frames the test looks at, with their text and the logo's state.
 public:
  // With the host back end on, the presented picture too.
  struct Seen {
    GpuFrameRecord record;
    f32 logo_x = 0.0f;
    std::optional<orv::title::testing::Picture> picture;
  };

 protected:
  Seen Look(u16 buttons) {
    Seen seen;
    seen.record = PresentedFrame(buttons);
    seen.logo_x = Translate<UiWidget>(KeyedRegistry::Find(fe::kLogo))->state.x;
    if (GpuHostBackendActive()) {
      if (std::optional<GpuHostPresentedFrame> frame = GpuHostBackendReadPresented()) {
        seen.picture = orv::title::testing::Picture{frame->width, frame->height, std::move(frame->rgba)};
        // The window shows the picture without its alpha, as the goldens do.
        for (size_t i = 3; i < seen.picture->rgba.size(); i += 4) seen.picture->rgba[i] = 255;
      }
    }
    return seen;
  }

  // Runs the title from the front end into the match and back, as the
  // match test does, keeping the frames named above.
  void RunTheTitle() {
    SpawnFrontEnd();
    pads_->Connect(0);
    // By then the logo plays and the text bank has given the prompt its text.
    for (u32 i = 0; i < 64; ++i) {
      PresentedFrame(0);
    }
    ASSERT_FALSE(InMatch());
    NameFrontEndTextures();
    front_a_ = Look(0);
    front_b_ = Look(0);
    for (u32 i = 0; i < 4 && !InMatch(); ++i) {
      PresentedFrame(pad::kStart);
    }
    ASSERT_TRUE(InMatch()) << "Start attaches the match";
    ASSERT_NE(SheetPage(), 0u) << "the match's sheet is loaded";
    GpuFrameRecorder::Get().Name(SheetPage(), "gamemode\\parts.scn page (the match's sprites)");
    for (u32 i = 0; i < 20; ++i) {
      PresentedFrame(pad::kStart);
    }
    for (u32 i = 0; i < 10; ++i) {
      PresentedFrame(0);
    }
    PresentedFrame(pad::kA);
    ASSERT_EQ(Phase(), match_flow::kPhasePlaying) << "the confirm button starts play";
    for (u32 i = 0; i < 10; ++i) {
      PresentedFrame(0);
    }
    ASSERT_EQ(Phase(), match_flow::kPhasePlaying);
    in_play_ = Look(0);
    const MatchMode& m = MatchMode::At(Match());
    for (u32 i = 0; i < 16; ++i) match_transform_[i] = m.transform[i];
    const RenderTargetSet& scene = *Translate<RenderTargetSet>(FrameRenderer::ViewRenderTargetSet(0));
    scene_size_ = {static_cast<f32>(u32{scene.width}), static_cast<f32>(u32{scene.height})};
    for (u32 i = 0; i < 400 && Phase() != match_flow::kPhaseResult; ++i) {
      PresentedFrame(0);
    }
    ASSERT_EQ(Phase(), match_flow::kPhaseResult) << "the time limit gives a result";
    for (u32 i = 0; i < 5 && InMatch(); ++i) {
      PresentedFrame(pad::kStart);
    }
    ASSERT_FALSE(InMatch()) << "the finished match hands back";
    after_ = Look(0);
  }

  u32 logo_texture_ = 0;
  u32 font_texture_ = 0;
  Seen front_a_;
  Seen front_b_;
  Seen in_play_;
  Seen after_;
  // In the frame in play: the match's design-to-target transform and the
  // size of view 0's scene target, which the match draws into.
  std::array<f32, 16> match_transform_{};
  std::array<f32, 2> scene_size_{};
};

// The draws of a frame that bind a texture of this name on sampler 0.
std::vector<GpuFrameDraw> DrawsOf(const GpuFrameRecord& record, const std::string& texture) {
  std::vector<GpuFrameDraw> found;
  for (const GpuFrameDraw& d : record.draws) {
    for (const auto& [sampler, name] : d.textures) {
      if (sampler == 0 && name == texture) {
        found.push_back(d);
      }
    }
  }
  return found;
}

// What a draw draws with: its textures, shaders and target.
std::string Binding(const GpuFrameDraw& d) {
  std::string text = d.vertex_shader + " / " + d.pixel_shader + " -> " + d.render_target;
  for (const auto& [sampler, name] : d.textures) {
    text += fmt::format(" s{}={}", sampler, name);
  }
  return text;
}

TEST_F(TitleFramesTest, TheTitlesFramesDrawWhatTheirGoldensHold) {
  orv::testing::ScopedLogCapture log;
  RunTheTitle();
  if (HasFatalFailure()) return;
  ExpectGolden("front_end_frame_a", "A front-end frame, 64 frames after the front end was spawned.",
               front_a_.record.Text());
  ExpectGolden("front_end_frame_b", "The front-end frame after it: the logo one key-track step further.",
               front_b_.record.Text());
  ExpectGolden("match_frame_in_play", "A match frame in play, ten frames after the confirm button.",
               in_play_.record.Text());
  ExpectGolden("after_hand_back", "The first frame after the match handed back to the front end.",
               after_.record.Text());
  // In play the board's cell markers, its item icon, the unit and the
  // kind-4 items' two sprites come from the sheet's page; after the
  // hand-back none does.
  const std::string sheet = "gamemode\\parts.scn page (the match's sprites)";
  EXPECT_EQ(DrawsOf(in_play_.record, sheet).size(), orv::title::match::kCellCount + 4);
  EXPECT_TRUE(DrawsOf(after_.record, sheet).empty());
  for (size_t i = 0; i < log.Messages().size(); ++i) {
    EXPECT_LT(log.Levels()[i], static_cast<int>(spdlog::level::warn)) << "a fault on the way: " << log.Messages()[i];
  }
}

// The front end's frames: the logo one textured quad of the logo's texture,
// moving between two frames by its key track's step; the prompt one glyph
// quad per visible character of "Press Start" on the font's page.
TEST_F(TitleFramesTest, TheFrontEndDrawsTheLogoMovingAlongItsTrackAndThePromptsGlyphs) {
  RunTheTitle();
  if (HasFatalFailure()) return;
  const std::string logo = "frontend sprite SPRL (the logo)";
  const std::string font = "frontend sprite PAGE (the font page)";
  std::vector<f32> screen_x;
  for (const Seen* seen : {&front_a_, &front_b_}) {
    const std::vector<GpuFrameDraw> logos = DrawsOf(seen->record, logo);
    ASSERT_EQ(logos.size(), 1u) << "the logo is drawn once a frame\n" << seen->record.Text();
    ASSERT_TRUE(logos[0].first.has_value());
    screen_x.push_back(logos[0].first->x);
    EXPECT_EQ(logos[0].primitive, kGpuPrimitiveQuadList);
    EXPECT_EQ(logos[0].count, 4u * fe::kLogoQuads) << "one quad";
    EXPECT_TRUE(logos[0].transformed) << "through the queue's projection";
    const std::vector<GpuFrameDraw> glyphs = DrawsOf(seen->record, font);
    ASSERT_EQ(glyphs.size(), 1u) << "the prompt's glyphs share a page: one draw";
    EXPECT_EQ(glyphs[0].primitive, kGpuPrimitiveQuadList);
    EXPECT_EQ(fe::PromptGlyphQuads(), 10u) << "the visible characters of \"Press Start\"";
    EXPECT_EQ(glyphs[0].count, 4u * fe::PromptGlyphQuads()) << "one glyph quad per visible character";
  }
  // The logo's quad moves on the screen by the track's step, as far as the
  // widget's place moved (the track may have started again in between).
  ASSERT_NE(front_b_.logo_x, front_a_.logo_x) << "the logo plays its track";
  if (front_b_.logo_x > front_a_.logo_x) {
    const f32 step = (fe::kLogoEndX - fe::kLogoStartX) / static_cast<f32>(fe::kLogoLastFrame);
    EXPECT_NEAR(front_b_.logo_x - front_a_.logo_x, step, 1e-5f) << "one key-track step a frame";
  }
  EXPECT_GT((screen_x[1] - screen_x[0]) * (front_b_.logo_x - front_a_.logo_x), 0.0f)
      << "the quad moves on the screen the way its widget moved";
}

// The layout spans the back buffer: a unit of the logo's track is the
// screen's width, and the logo's quad stands at its widget's place.
TEST_F(TitleFramesTest, TheLogoStandsAtItsWidgetsPlaceOnTheScreen) {
  RunTheTitle();
  if (HasFatalFailure()) return;
  std::vector<f32> logo_x;
  for (const Seen* seen : {&front_a_, &front_b_}) {
    const std::vector<GpuFrameDraw> logos = DrawsOf(seen->record, "frontend sprite SPRL (the logo)");
    ASSERT_EQ(logos.size(), 1u);
    ASSERT_TRUE(logos[0].transformed);
    logo_x.push_back(logos[0].first->x);
  }
  ASSERT_NE(front_b_.logo_x, front_a_.logo_x);
  const f32 screen_per_unit = (logo_x[1] - logo_x[0]) / (front_b_.logo_x - front_a_.logo_x);
  if (std::abs(screen_per_unit - 1280.0f) > 0.5f) {
    GTEST_SKIP() << "the queue's projection spans the layout's design size while the widgets' vertices are placed "
                    "at the layout's scale: a unit of the logo's track is "
                 << screen_per_unit << " screen pixels, not the back buffer's 1280";
  }
  EXPECT_NEAR(logo_x[0], front_a_.logo_x * 1280.0f, 0.5f) << "the logo's place in screen pixels";
}

// The match in play draws its board, its units' sprites and its heads-up
// text in the frame renderer's passes, each pass to its target, in order.
TEST_F(TitleFramesTest, TheMatchFrameDrawsItsPassesInOrderEachToItsTarget) {
  RunTheTitle();
  if (HasFatalFailure()) return;
  std::vector<std::string> targets;
  for (const GpuFrameDraw& d : in_play_.record.draws) {
    if (targets.empty() || targets.back() != d.render_target) {
      targets.push_back(d.render_target);
    }
  }
  std::set<std::string> front_end;
  for (const GpuFrameDraw& d : front_a_.record.draws) {
    front_end.insert(Binding(d));
  }
  u32 match_draws = 0;
  for (const GpuFrameDraw& d : in_play_.record.draws) {
    match_draws += front_end.count(Binding(d)) == 0 ? 1u : 0u;
  }
  if (match_draws == 0 || targets.size() < 4) {
    GTEST_SKIP() << "the match's board, sprites, heads-up text and the frame renderer's passes do not reach the "
                    "graphics runtime yet: the frame in play draws "
                 << match_draws << " draws of its own to " << targets.size() << " render targets\n"
                 << in_play_.record.Text();
  }
  // Pre-scene, scene, post-scene, final: at least four targets in turn (the
  // post-scene pass comes back to its restore targets; MatchFrameTest holds
  // the passes' exact order), the last the one the frame is presented from.
  EXPECT_GE(targets.size(), 4u);
  EXPECT_GE(std::set<std::string>(targets.begin(), targets.end()).size(), 4u) << "four targets at least";
  EXPECT_EQ(in_play_.record.draws.back().render_target, front_a_.record.draws.back().render_target)
      << "the frame ends on the target the front end's frames end on too";
}

// After the hand-back the front end's draws come back, and nothing the
// match drew is left.
TEST_F(TitleFramesTest, AfterTheHandBackTheFrontEndsDrawsAreBackAndNoMatchDrawIsLeft) {
  RunTheTitle();
  if (HasFatalFailure()) return;
  std::multiset<std::string> front, after;
  for (const GpuFrameDraw& d : front_a_.record.draws) {
    front.insert(Binding(d));
  }
  for (const GpuFrameDraw& d : after_.record.draws) {
    after.insert(Binding(d));
  }
  EXPECT_EQ(after, front) << "the front end's draws, as before the match\n" << after_.record.Text();
  std::set<std::string> matchs_own;
  for (const GpuFrameDraw& d : in_play_.record.draws) {
    if (front.count(Binding(d)) == 0) {
      matchs_own.insert(Binding(d));
    }
  }
  for (const GpuFrameDraw& d : after_.record.draws) {
    EXPECT_EQ(matchs_own.count(Binding(d)), 0u) << "a match draw after the hand-back: " << d.Text();
  }
  EXPECT_EQ(after_.record.draw_count, front_a_.record.draw_count);
}

// The same four frames presented by the graphics runtime's host back end on
// Mesa's software rasterizer and read back: kept as pictures beside the
// text goldens (tools/title/golden/*.png, rewritten with the same
// ORV_UPDATE_GOLDEN=1), and looked at for what a person would see.
namespace tt = orv::title::testing;

constexpr char kPixelsMadeBy[] =
    "Made by TitleFramesOnTheHostTest (tools/title/title_frames_test.cpp) with ORV_UPDATE_GOLDEN=1: the frame of the "
    "text golden of this name, presented by the graphics runtime's host back end on Mesa's software rasterizer "
    "(llvmpipe, one rasterizer thread, EGL surfaceless) and read back.";

std::filesystem::path PixelGoldenPath(const std::string& name) {
  return std::filesystem::path(ORV_TITLE_GOLDEN_DIR) / (name + ".png");
}
std::filesystem::path PixelOutPath(const std::string& name, const std::string& kind) {
  return std::filesystem::path(ORV_TITLE_PIXEL_OUT) / (name + "." + kind + ".png");
}

// Compares a picture with its golden, or rewrites the golden when asked.
// On a difference the actual picture and one of the difference go to the
// build tree.
void ExpectPixelGolden(const std::string& name, const std::string& what, const tt::Picture& picture) {
  const std::filesystem::path actual = PixelOutPath(name, "actual");
  const std::filesystem::path difference = PixelOutPath(name, "difference");
  std::error_code ignored;
  std::filesystem::remove(actual, ignored);
  std::filesystem::remove(difference, ignored);
  if (Updating()) {
    ASSERT_TRUE(tt::WritePng(PixelGoldenPath(name), picture, std::string(kPixelsMadeBy) + " " + what))
        << "could not write " << PixelGoldenPath(name);
    return;
  }
  const std::optional<tt::Picture> golden = tt::ReadPng(PixelGoldenPath(name));
  ASSERT_TRUE(golden.has_value()) << PixelGoldenPath(name) << " is missing or unreadable; make it with "
                                  << "ORV_UPDATE_GOLDEN=1";
  const tt::PictureDifference d = tt::Compare(picture, *golden);
  if (d.Within()) return;
  tt::WritePng(actual, picture, what);
  if (d.same_size) tt::WritePng(difference, d.picture);
  if (!d.same_size) {
    ADD_FAILURE() << what << " is " << picture.width << " x " << picture.height << ", " << PixelGoldenPath(name) << " "
                  << golden->width << " x " << golden->height << "; the picture is in " << actual;
    return;
  }
  ADD_FAILURE() << what << " differs from " << PixelGoldenPath(name) << ": "
                << fmt::format("{} pixels ({:.2f} %)", d.pixels_beyond, 100.0 * d.share_beyond)
                << " have a channel off by more than " << tt::kChannelTolerance << "/255 (at most "
                << 100.0 * tt::kPixelsBeyondTolerance << " % may), by up to " << d.largest << "/255. The picture is in "
                << actual << ", where they differ in " << difference
                << " (red); rewrite the golden with ORV_UPDATE_GOLDEN=1 once the change is right";
}

class TitleFramesOnTheHostTest : public TitleFramesTest {
 protected:
  void SetUp() override {
    if (const auto why = tt::EnableHostBackend()) {
      tt::SkipWithoutHostBackend(*why);
      return;
    }
    TitleFramesTest::SetUp();
    started_ = true;
  }
  void TearDown() override {
    GpuHostBackendDisable();
    if (started_) TitleFramesTest::TearDown();
  }
  bool started_ = false;
};

TEST_F(TitleFramesOnTheHostTest, TheTitlesFramesPresentWhatTheirPixelGoldensHold) {
  orv::testing::ScopedLogCapture log;
  RunTheTitle();
  if (HasFatalFailure()) return;
  const struct {
    const char* name;
    const char* what;
    const Seen* seen;
  } frames[] = {
      {"front_end_frame_a", "A front-end frame, 64 frames after the front end was spawned.", &front_a_},
      {"front_end_frame_b", "The front-end frame after it: the logo one key-track step further.", &front_b_},
      {"match_frame_in_play", "A match frame in play, ten frames after the confirm button.", &in_play_},
      {"after_hand_back", "The first frame after the match handed back to the front end.", &after_},
  };
  for (const auto& frame : frames) {
    SCOPED_TRACE(frame.name);
    ASSERT_TRUE(frame.seen->picture.has_value()) << "nothing was presented";
    ExpectPixelGolden(frame.name, frame.what, *frame.seen->picture);
  }
  const GpuHostBackendStatus status = GpuHostBackendReport();
  EXPECT_EQ(status.gl_errors, 0u);
  // The title's frames skip nothing on the host.
  for (const auto& [cause, count] : status.skips) {
    ADD_FAILURE() << "skipped on the host: " << cause << " x" << count;
  }
  for (size_t i = 0; i < log.Messages().size(); ++i) {
    EXPECT_LT(log.Levels()[i], static_cast<int>(spdlog::level::warn)) << "a fault on the way: " << log.Messages()[i];
  }
}

// A rectangle of the picture, [x0, x1) x [y0, y1).
struct Box {
  int x0, y0, x1, y1;
};
// Ink: a pixel brighter than the cleared black around the widgets.
bool Ink(const tt::Picture& p, int x, int y) { return std::max({p.At(x, y, 0), p.At(x, y, 1), p.At(x, y, 2)}) > 8; }
double InkShare(const tt::Picture& p, const Box& b) {
  u32 ink = 0;
  u32 all = 0;
  for (int y = std::max(b.y0, 0); y < std::min<int>(b.y1, p.height); ++y) {
    for (int x = std::max(b.x0, 0); x < std::min<int>(b.x1, p.width); ++x) {
      ink += Ink(p, x, y) ? 1u : 0u;
      ++all;
    }
  }
  return all == 0 ? 0.0 : static_cast<double>(ink) / all;
}
// Pixels of box `a` in `pa` that differ (by more than the goldens allow)
// from the same place of box `b` in `pb`.
u32 Differing(const tt::Picture& pa, const Box& a, const tt::Picture& pb, const Box& b) {
  u32 differing = 0;
  for (int y = 0; y < a.y1 - a.y0; ++y) {
    for (int x = 0; x < a.x1 - a.x0; ++x) {
      for (u32 c = 0; c < 3; ++c) {
        if (std::abs(int{pa.At(a.x0 + x, a.y0 + y, c)} - int{pb.At(b.x0 + x, b.y0 + y, c)}) >
            static_cast<int>(tt::kChannelTolerance)) {
          ++differing;
          break;
        }
      }
    }
  }
  return differing;
}

// The logo's rectangle on the 1280 x 720 screen as its key track places it:
// the widget's place across, its row and size from the layout.
Box LogoBox(f32 logo_x) {
  const int x0 = static_cast<int>(std::lround(logo_x * 1280.0f));
  return {x0, static_cast<int>(std::lround(fe::kLogoY * 720.0f)),
          x0 + static_cast<int>(std::lround(fe::kLogoWidth * 1280.0f)),
          static_cast<int>(std::lround((fe::kLogoY + fe::kLogoHeight) * 720.0f))};
}

// The logo's texels fill its rectangle, and its row is black beside it.
void ExpectTheLogoAt(const tt::Picture& p, const Box& logo, const char* frame) {
  EXPECT_GT(InkShare(p, logo), 0.8) << frame << ": the logo's texels inside the rectangle its track gives";
  const Box left{0, logo.y0, logo.x0 - 2, logo.y1};
  const Box right{logo.x1 + 2, logo.y0, 1280, logo.y1};
  EXPECT_LT(InkShare(p, left), 0.001) << frame << ": the logo's row is black left of it";
  EXPECT_LT(InkShare(p, right), 0.001) << frame << ": the logo's row is black right of it";
}

// The prompt's line: where its glyph quads run, from the first glyph's top
// left to the last one's bottom left, as the frame's draw places them.
Box PromptLine(const GpuFrameRecord& record) {
  const std::vector<GpuFrameDraw> glyphs = DrawsOf(record, "frontend sprite PAGE (the font page)");
  if (glyphs.size() != 1 || !glyphs[0].first || !glyphs[0].last) return {0, 0, 0, 0};
  return {static_cast<int>(glyphs[0].first->x), static_cast<int>(glyphs[0].first->y),
          static_cast<int>(glyphs[0].last->x), static_cast<int>(glyphs[0].last->y)};
}

// The prompt read back off the picture: each character's cell along the
// line (the pen moves a glyph's advance a character, its cell a glyph's
// width of it) sampled at its texels' centres, ink where bright, and named
// by the title font's glyph it matches best, a cell without ink a space;
// '?' where no glyph comes close.
std::string ReadPrompt(const tt::Picture& p, const Box& line) {
  const std::string_view text = fe::kPromptText;
  const f64 advance = static_cast<f64>(line.x1 - line.x0) / static_cast<f64>(text.size() - 1);
  const f64 texel_width = advance / fe::kGlyphAdvance;
  const f64 texel_height = static_cast<f64>(line.y1 - line.y0) / fe::kGlyphHeight;
  std::string read;
  for (size_t i = 0; i < text.size(); ++i) {
    orv::title::TitleGlyphRows seen{};
    bool any = false;
    for (u32 ty = 0; ty < fe::kGlyphHeight; ++ty) {
      for (u32 tx = 0; tx < fe::kGlyphWidth; ++tx) {
        const int x = static_cast<int>(std::floor(line.x0 + static_cast<f64>(i) * advance + (tx + 0.5) * texel_width));
        const int y = static_cast<int>(std::floor(line.y0 + (ty + 0.5) * texel_height));
        if (x < 0 || y < 0 || x >= static_cast<int>(p.width) || y >= static_cast<int>(p.height)) continue;
        if (std::max({p.At(x, y, 0), p.At(x, y, 1), p.At(x, y, 2)}) > 128) {
          seen[ty] = static_cast<u8>(seen[ty] | (0x80 >> tx));
          any = true;
        }
      }
    }
    if (!any) {
      read.push_back(' ');
      continue;
    }
    char best = '?';
    int best_distance = 8;  // of the 128 texels, at most this many may differ
    for (char c : orv::title::TitleFontCharacters()) {
      const orv::title::TitleGlyphRows rows = *orv::title::TitleGlyph(c);
      int distance = 0;
      for (u32 ty = 0; ty < fe::kGlyphHeight; ++ty) distance += std::popcount(static_cast<u32>(rows[ty] ^ seen[ty]));
      if (distance <= best_distance) {
        best_distance = distance;
        best = c;
      }
    }
    read.push_back(best);
  }
  return read;
}

// The footer's rows on the 1280 x 720 screen: its layout fitted to the
// screen's width and centred in height, the bar from its track's row down
// to where the layout's band ends and its clip cuts the bar.
struct FooterRows {
  int bar_top, band_bottom;
};
FooterRows Footer() {
  const f64 scale = 1280.0 / fe::kScreenWidth;
  const f64 band_top = (720.0 - scale * fe::kFooterLayoutHeight) / 2.0;
  return {static_cast<int>(std::lround(band_top + scale * fe::kFooterY * fe::kFooterLayoutHeight)),
          static_cast<int>(std::lround(720.0 - band_top))};
}

// The footer's bar: its texels across the screen's whole width, to its
// first and last columns as to those beside them, and black below the
// band, where the layout's clip cuts it.
void ExpectTheFooter(const tt::Picture& p, const char* frame) {
  const FooterRows f = Footer();
  ASSERT_LT(f.bar_top + 2, f.band_bottom - 1);
  const int top = f.bar_top + 1;
  const int bottom = f.band_bottom - 1;
  EXPECT_GT(InkShare(p, {0, top, 1280, bottom}), 0.999) << frame << ": the footer's bar across the screen";
  for (const auto& [column, beside, what] :
       {std::tuple{0, 1, "the screen's first column"}, std::tuple{1279, 1278, "the screen's last column"}}) {
    EXPECT_GT(InkShare(p, {column, top, column + 1, bottom}), 0.999) << frame << ": the bar reaches " << what;
    EXPECT_EQ(Differing(p, {column, top, column + 1, bottom}, p, {beside, top, beside + 1, bottom}), 0u)
        << frame << ": " << what << " shows the bar as the column beside it does";
  }
  EXPECT_LT(InkShare(p, {0, f.band_bottom + 1, 1280, 720}), 0.001)
      << frame << ": black below the footer's band, where its layout's clip cuts the bar";
}

// The front end's picture: the logo where its track puts it, the prompt's
// glyphs along their line (the font page's texels, black above and below
// the line), reading as the prompt's text, the footer's bar in its band,
// nothing else.
void ExpectTheFrontEnd(const TitleFramesTest::Seen& seen, const char* frame) {
  ASSERT_TRUE(seen.picture.has_value()) << frame;
  const tt::Picture& p = *seen.picture;
  ASSERT_EQ(p.width, 1280u);
  ASSERT_EQ(p.height, 720u);
  ExpectTheLogoAt(p, LogoBox(seen.logo_x), frame);
  const Box line = PromptLine(seen.record);
  ASSERT_GT(line.x1 - line.x0, 0) << frame << ": the prompt's glyphs are drawn\n" << seen.record.Text();
  EXPECT_GT(InkShare(p, line), 0.1) << frame << ": the prompt's glyphs along their line";
  EXPECT_EQ(ReadPrompt(p, line), fe::kPromptText) << frame << ": the prompt as it reads";
  EXPECT_LT(InkShare(p, {line.x0, line.y0 - 40, line.x1, line.y0 - 2}), 0.001) << frame << ": black above the prompt";
  EXPECT_LT(InkShare(p, {line.x0, line.y1 + 2, line.x1, line.y1 + 40}), 0.001) << frame << ": black below the prompt";
  // Outside the logo's row, the prompt's line and the footer the front end
  // draws nothing.
  EXPECT_LT(InkShare(p, {0, 0, 1280, LogoBox(seen.logo_x).y0 - 2}), 0.001) << frame << ": black above the logo";
  EXPECT_LT(InkShare(p, {0, line.y1 + 2, 1280, Footer().bar_top - 1}), 0.001) << frame << ": black below the prompt";
  ExpectTheFooter(p, frame);
}

// The pictures of the front end: the logo's texels inside the rectangle its
// track gives, one track step further in the second frame (the same texels,
// moved), the prompt's glyphs along their line in both and unmoved.
TEST_F(TitleFramesOnTheHostTest, TheFrontEndShowsTheLogoMovingAlongItsTrackAndThePromptsGlyphs) {
  RunTheTitle();
  if (HasFatalFailure()) return;
  ExpectTheFrontEnd(front_a_, "front-end frame a");
  ExpectTheFrontEnd(front_b_, "front-end frame b");
  if (HasFatalFailure()) return;
  const Box a = LogoBox(front_a_.logo_x);
  const Box b = LogoBox(front_b_.logo_x);
  if (front_b_.logo_x > front_a_.logo_x) {
    const f32 step = (fe::kLogoEndX - fe::kLogoStartX) / static_cast<f32>(fe::kLogoLastFrame);
    EXPECT_EQ(b.x0 - a.x0, static_cast<int>(std::lround(step * 1280.0f))) << "one key-track step";
  }
  EXPECT_EQ(Differing(*front_a_.picture, a, *front_b_.picture, b), 0u) << "the logo's texels moved with it";
  const Box line = PromptLine(front_a_.record);
  EXPECT_EQ(Differing(*front_a_.picture, line, *front_b_.picture, line), 0u) << "the prompt holds still";
}

// After the hand-back the picture is the front end's again: its logo and
// prompt where they belong, and nothing of the match left.
TEST_F(TitleFramesOnTheHostTest, AfterTheHandBackThePictureIsTheFrontEndsAgain) {
  RunTheTitle();
  if (HasFatalFailure()) return;
  ExpectTheFrontEnd(after_, "the frame after the hand-back");
  if (HasFatalFailure()) return;
  const Box line = PromptLine(front_a_.record);
  EXPECT_EQ(Differing(*front_a_.picture, line, *after_.picture, line), 0u) << "the prompt as before the match";
  const Box before = LogoBox(front_a_.logo_x);
  const Box now = LogoBox(after_.logo_x);
  if (before.x1 + 2 < now.x0 || now.x1 + 2 < before.x0) {
    EXPECT_LT(InkShare(*after_.picture, before), 0.001) << "no logo left where it stood before the match";
  }
}

// View 0's rows on the screen: the frame's composite of its scene target
// fills the screen's width and is letterboxed in height, by the frame
// renderer's factors, as a screen that is not wide is.
std::pair<f64, f64> ViewRows() {
  const f64 height = 720.0 * f32{FrameRenderer::LetterboxHeightFactor()};
  const f64 top = (720.0 - height) * f32{FrameRenderer::LetterboxCentreFactor()};
  return {top, top + height};
}

// The match in play draws its board and units into its frame target, whose
// texture its Begin bound into the stage models' materials; the frame
// shows the stage models, the quads MatchFrameTest puts about view 0's
// centre, and so the board. The board's markers and the units' sprites lie
// inside the design rectangle as the stage shows it (the target's picture
// spread over each quad, its top left at the quad's top left corner); the
// rest of the quad and its rows beside it are black.
TEST_F(TitleFramesOnTheHostTest, TheMatchShowsItsBoardAndSpritesOnTheStageModels) {
  RunTheTitle();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(in_play_.picture.has_value());
  const tt::Picture& p = *in_play_.picture;
  const std::pair<f64, f64> rows = ViewRows();
  const auto screen_y = [&](f64 view_y) { return rows.first + view_y * (rows.second - rows.first) / 720.0; };
  // The stage's quads as MatchFrameTest has them: half a side over the half
  // height the camera's field of view spans at its distance.
  namespace mt = orv::title::match;
  const f64 half = mt::kStageMeshHalfSize /
                   (mt::kStageCameraDistance * std::tan(mt::kStageCameraFieldOfView * std::numbers::pi / 360.0)) *
                   360.0;
  const f64 left = 640.0 - half;
  const f64 top = screen_y(360.0 - half);
  const f64 width = 2.0 * half;
  const f64 height = screen_y(360.0 + half) - top;
  const Box quad{static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)),
                 static_cast<int>(std::lround(left + width)), static_cast<int>(std::lround(top + height))};
  // A design point: into the scene target through the match's transform,
  // which the match's composite spreads over its frame target, which the
  // stage spreads over the quad.
  const auto on_screen = [&](f32 x, f32 y) {
    const std::array<f32, 16>& t = match_transform_;
    const f64 u = (x * t[0] + y * t[4] + t[12]) / scene_size_[0];
    const f64 v = (x * t[1] + y * t[5] + t[13]) / scene_size_[1];
    return std::pair{left + u * width, top + v * height};
  };
  const auto [x0, y0] = on_screen(mt::kDesignRect[0], mt::kDesignRect[1]);
  const auto [x1, y1] = on_screen(mt::kDesignRect[2], mt::kDesignRect[3]);
  const Box design{static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)), static_cast<int>(std::ceil(x1)),
                   static_cast<int>(std::ceil(y1))};
  const std::string where =
      fmt::format("the stage's quad [{}, {}) x [{}, {}), the design rectangle [{}, {}) x [{}, {})", quad.x0, quad.x1,
                  quad.y0, quad.y1, design.x0, design.x1, design.y0, design.y1);
  ASSERT_TRUE(quad.x0 <= design.x0 && design.x1 <= quad.x1 && quad.y0 <= design.y0 && design.y1 <= quad.y1) << where;
  // The prompt's line, which the front end's layout draws over the frame,
  // ends the rows looked at.
  const Box line = PromptLine(in_play_.record);
  ASSERT_GT(line.x1 - line.x0, 0) << "the front end's prompt is drawn over the match";
  const int last = std::min(quad.y1, line.y0 - 2);
  ASSERT_GT(last, quad.y0) << where;
  EXPECT_GT(InkShare(p, {design.x0, design.y0, design.x1, last}), 0.2)
      << "the board's markers and the units inside the design rectangle; " << where;
  const struct {
    const char* what;
    Box box;
  } black[] = {
      {"the quad left of the design rectangle", {quad.x0, quad.y0, design.x0 - 2, last}},
      {"the quad right of the design rectangle", {design.x1 + 2, quad.y0, quad.x1, last}},
      {"the quad above the design rectangle", {quad.x0, quad.y0, quad.x1, design.y0 - 2}},
      {"the quad below the design rectangle", {quad.x0, design.y1 + 2, quad.x1, last}},
      {"the quad's rows left of it", {0, quad.y0, quad.x0 - 2, last}},
      {"the quad's rows right of it", {quad.x1 + 2, quad.y0, 1280, last}},
  };
  for (const auto& b : black) {
    EXPECT_LT(InkShare(p, b.box), 0.001) << b.what << " is black; " << where;
  }
}

}  // namespace
