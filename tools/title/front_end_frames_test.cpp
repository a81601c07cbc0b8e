// The title's front-end frames as the frame loop runs them, read back from
// the graphics runtime: what each frame drew (the logo's textured quad on
// its track, the prompt's glyph quads, the message box and the pointer zone
// in their draw group), the shaders those draws used, and the same draws
// again once the match has handed back.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kit/host/logging.h"
#include "kit/system/call_log.h"
#include "kit/system/input_system.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_microcode.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/gamepad_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/sprite_batch.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/system/startup/synthetic_title.h"
#include "port/game/system/statics/render_statics.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/ui/ui_data_set.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_texture_index.h"
#include "port/game/world/ui/ui_widget.h"
#include "testing/file_roots.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_pad_source.h"
#include "tools/package/package_builder.h"
#include "tools/script_asm/script_asm.h"
#include "tools/title/front_end.h"
#include "tools/title/match_title.h"
#include "tools/title/title_folder.h"
#include "tools/title/title_test_support.h"

namespace {

namespace fe = orv::title::front_end;
namespace mt = orv::title::match;
using orv::testing::ImageBuilder;
using orv::testing::ScopedFileRoots;
namespace pad = tol::input::buttons;

constexpr u32 kQuadList = 13;

class FrontEndFramesTest : public orv::title::testing::TitleTest {
 protected:
  void TearDown() override {
    GpuRecorder::Get().SetRecording(false);
    TitleTest::TearDown();
  }

  void SpawnFrontEnd() {
    TitleTest::SpawnFrontEnd();
    pads_->Connect(0);
  }

  // One frame as the frame loop runs it, pad 0 holding the buttons.
  void FullFrame(u16 buttons) { RunFullFrame(buttons); }
  // One frame with the graphics runtime recording, draws with their state;
  // answers the frame's draws.
  std::vector<GpuDrawRecord> RecordedFrame(u16 buttons = 0) {
    GpuRecorder& gpu = GpuRecorder::Get();
    gpu.SetRecording(false);
    gpu.SetRecording(true);
    gpu.SetDrawSnapshots(true);
    FullFrame(buttons);
    std::vector<GpuDrawRecord> draws = gpu.draws();
    gpu.SetRecording(false);
    return draws;
  }
};

// What one front-end frame drew, read back from the graphics runtime: the
// draws of the logo's texture, of the font's page and of the footer's
// texture, their vertices from the bound vertex buffer and the footer's
// scissor, and every other draw.
struct FrontEndDraws {
  u32 logo_draws = 0;
  u32 prompt_draws = 0;
  u32 footer_draws = 0;
  u32 other_draws = 0;
  u32 pass_draws = 0;  // the frame renderer's screen rectangles
  u32 logo_vertices = 0;
  u32 prompt_vertices = 0;
  f32 logo_left = 0.0f, logo_top = 0.0f, logo_width = 0.0f, logo_height = 0.0f;
  f32 logo_u0 = -1.0f, logo_u1 = -1.0f;
  u32 footer_vertices = 0;
  f32 footer_left = 0.0f, footer_top = 0.0f, footer_right = 0.0f, footer_bottom = 0.0f;
  std::optional<GpuRect> footer_scissor;  // none while the scissor is off
  std::vector<f32> glyph_lefts;
  std::vector<u32> shaders;  // the vertex and pixel shader of every draw but the passes'
};

const QueueVertex& VertexOf(const GpuDrawRecord& draw, u32 index) {
  const GpuStreamBinding stream = draw.state->streams.at(0);
  const u32 data = Translate<GpuBuffer>(stream.buffer)->fetch0 & ~3u;
  return *Translate<QueueVertex>(data + stream.offset + (draw.first + index) * stream.stride);
}

FrontEndDraws Read(const std::vector<GpuDrawRecord>& draws, u32 logo_texture, u32 font_texture, u32 footer_texture) {
  FrontEndDraws out;
  for (const GpuDrawRecord& draw : draws) {
    if (!draw.state.has_value()) {
      ++out.other_draws;
      continue;
    }
    // The frame renderer's passes partly draw with the image's own
    // microcode (the depth restore's), which no compile makes.
    if (draw.primitive != kGpuPrimitiveRectangleList) {
      out.shaders.push_back(draw.state->vertex_shader);
      out.shaders.push_back(draw.state->pixel_shader);
    }
    const u32 texture = draw.state->textures[0];
    const bool queue_quads = draw.primitive == kQuadList && draw.state->streams.contains(0) &&
                             draw.state->streams.at(0).stride == sizeof(QueueVertex);
    if (queue_quads && texture == logo_texture) {
      ++out.logo_draws;
      out.logo_vertices = draw.count;
      const QueueVertex& top_left = VertexOf(draw, 0);
      const QueueVertex& bottom_right = VertexOf(draw, 2);
      out.logo_left = top_left.x;
      out.logo_top = top_left.y;
      out.logo_width = f32{bottom_right.x} - out.logo_left;
      out.logo_height = f32{bottom_right.y} - out.logo_top;
      out.logo_u0 = top_left.u;
      out.logo_u1 = bottom_right.u;
    } else if (queue_quads && texture == footer_texture) {
      ++out.footer_draws;
      out.footer_vertices = draw.count;
      out.footer_left = VertexOf(draw, 0).x;
      out.footer_top = VertexOf(draw, 0).y;
      out.footer_right = VertexOf(draw, 2).x;
      out.footer_bottom = VertexOf(draw, 2).y;
      const auto on = draw.state->render_states.find(GpuRenderState::kScissorEnable);
      if (on != draw.state->render_states.end() && on->second != 0) out.footer_scissor = draw.state->scissor;
    } else if (queue_quads && texture == font_texture) {
      ++out.prompt_draws;
      out.prompt_vertices = draw.count;
      for (u32 v = 0; v + 4 <= draw.count; v += 4) out.glyph_lefts.push_back(VertexOf(draw, v).x);
    } else if (draw.primitive == kGpuPrimitiveRectangleList) {
      ++out.pass_draws;
    } else {
      ++out.other_draws;
    }
  }
  return out;
}

// Where the front end's draws must be, frame by frame: each a fault the
// frame shows, none for a right one.
struct Expected {
  f32 layout_width, layout_height, offset_x, offset_y;
  f32 logo_x;  // the logo's place on its track at the frame drawn
  // The footer's layout as it is shown: its size on the screen, its
  // offsets and its clip {left, top, right, bottom}.
  f32 footer_width, footer_height, footer_offset_x, footer_offset_y;
  std::array<f32, 4> footer_clip;
};
std::vector<std::string> Faults(const FrontEndDraws& d, const Expected& e) {
  std::vector<std::string> faults;
  auto fault = [&](bool bad, std::string what) {
    if (bad) faults.push_back(std::move(what));
  };
  fault(d.logo_draws != 1, fmt::format("the logo is drawn {} times, not once", d.logo_draws));
  fault(d.prompt_draws != 1, fmt::format("the prompt's glyphs are {} draws, not one", d.prompt_draws));
  fault(d.footer_draws != 1, fmt::format("the footer's bar is drawn {} times, not once", d.footer_draws));
  fault(d.other_draws != 0,
        fmt::format("{} draws besides the logo, the prompt, the footer and the frame's passes", d.other_draws));
  fault(d.pass_draws == 0, "the frame's passes drew nothing");
  if (d.logo_draws == 1) {
    fault(d.logo_vertices != 4, fmt::format("the logo is {} vertices, not one quad", d.logo_vertices));
    fault(std::abs(d.logo_left - (e.logo_x * e.layout_width + e.offset_x)) > 1e-3f,
          fmt::format("the logo's left edge {} is not its track's place {}", d.logo_left,
                      e.logo_x * e.layout_width + e.offset_x));
    fault(std::abs(d.logo_top - (fe::kLogoY * e.layout_height + e.offset_y)) > 1e-3f,
          fmt::format("the logo's top edge {} is not its track's", d.logo_top));
    fault(std::abs(d.logo_width - fe::kLogoWidth * e.layout_width) > 1e-3f ||
              std::abs(d.logo_height - fe::kLogoHeight * e.layout_height) > 1e-3f,
          fmt::format("the logo's quad is {} by {}, not its track record's size", d.logo_width, d.logo_height));
    fault(d.logo_u0 != 0.0f || d.logo_u1 != 1.0f, "the logo's quad does not cover its texture");
  }
  if (d.footer_draws == 1) {
    fault(d.footer_vertices != 4, fmt::format("the footer's bar is {} vertices, not one quad", d.footer_vertices));
    const f32 left = fe::kFooterX * e.footer_width + e.footer_offset_x;
    const f32 top = fe::kFooterY * e.footer_height + e.footer_offset_y;
    fault(std::abs(d.footer_left - left) > 1e-3f || std::abs(d.footer_top - top) > 1e-3f,
          fmt::format("the footer's bar starts at ({}, {}), not its track's place ({}, {})", d.footer_left,
                      d.footer_top, left, top));
    fault(std::abs(d.footer_right - d.footer_left - fe::kFooterWidth * e.footer_width) > 1e-3f ||
              std::abs(d.footer_bottom - d.footer_top - fe::kFooterHeight * e.footer_height) > 1e-3f,
          fmt::format("the footer's bar is {} by {}, not its track record's size", d.footer_right - d.footer_left,
                      d.footer_bottom - d.footer_top));
    fault(!(d.footer_bottom > e.footer_clip[3]), "the footer's bar does not run past its layout's band");
    const std::array<s32, 4> clip = {static_cast<s32>(e.footer_clip[0]), static_cast<s32>(e.footer_clip[1]),
                                     static_cast<s32>(e.footer_clip[2]), static_cast<s32>(e.footer_clip[3])};
    const bool clipped =
        d.footer_scissor && std::array<s32, 4>{d.footer_scissor->left, d.footer_scissor->top, d.footer_scissor->right,
                                               d.footer_scissor->bottom} == clip;
    fault(!clipped,
          fmt::format("the footer's bar is not drawn with the scissor over its layout's clip [{}, {}, {}, {}]", clip[0],
                      clip[1], clip[2], clip[3]));
  }
  if (d.prompt_draws == 1) {
    fault(d.prompt_vertices != 4 * fe::PromptGlyphQuads(),
          fmt::format("the prompt is {} vertices, not a quad per visible character ({})", d.prompt_vertices,
                      fe::PromptGlyphQuads()));
    fault(!std::is_sorted(d.glyph_lefts.begin(), d.glyph_lefts.end()) ||
              std::adjacent_find(d.glyph_lefts.begin(), d.glyph_lefts.end()) != d.glyph_lefts.end(),
          "the prompt's glyphs do not advance left to right");
    const f32 prompt_x = fe::kPromptX * e.layout_width + e.offset_x;
    fault(d.glyph_lefts.empty() || !(d.glyph_lefts.front() < prompt_x && d.glyph_lefts.back() > prompt_x),
          "the prompt is not centred on its track's place");
  }
  return faults;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += "\n  " + line;
  return out;
}

// The fixture with the front end up: its logo playing, its prompt given
// the bank's text.
class FrontEndUpTest : public FrontEndFramesTest {
 protected:
  void SetUp() override {
    FrontEndFramesTest::SetUp();
    if (HasFatalFailure()) return;
    SpawnFrontEnd();
    for (u32 i = 0; i < 64; ++i) FullFrame(0);
    logo_ = KeyedRegistry::Find(fe::kLogo);
    ASSERT_NE(logo_, 0u);
    const u32 index = Translate<UiWidget>(logo_)->definitionSet + offsetof(UiDataSet, textureIndex);
    logo_texture_ = Translate<SpriteFrame>(UiTextureIndex::FindSprite(index, fe::kLogoSprite))->texture;
    font_texture_ = Translate<SpriteFrame>(UiTextureIndex::FindSprite(index, fe::kFontPage))->texture;
    footer_texture_ = Translate<SpriteFrame>(UiTextureIndex::FindSprite(index, fe::kFooterSprite))->texture;
    ASSERT_NE(logo_texture_, 0u);
    ASSERT_NE(font_texture_, 0u);
    ASSERT_NE(footer_texture_, 0u);
    const be<u32> id = fe::kLayoutId;
    layout_ = FindUiLayoutById(&id);
    ASSERT_NE(layout_, 0u);
    const be<u32> footer_id = fe::kFooterLayoutId;
    footer_layout_ = FindUiLayoutById(&footer_id);
    ASSERT_NE(footer_layout_, 0u);
  }

  // One recorded frame; `meddle` runs between the update and the render.
  FrontEndDraws Frame(const std::function<void()>& meddle = {}) {
    GpuRecorder& gpu = GpuRecorder::Get();
    gpu.SetRecording(false);
    gpu.SetRecording(true);
    gpu.SetDrawSnapshots(true);
    pads_->Set(0, {0});
    app_->Update();
    if (meddle) meddle();
    app_->RenderFrame();
    app_->RunActions();
    const FrontEndDraws d = Read(gpu.draws(), logo_texture_, font_texture_, footer_texture_);
    gpu.SetRecording(false);
    return d;
  }
  // Where the logo must be: its track from the first key's place to the
  // last's at a steady speed, at the frame its player stands on.
  Expected Where() const {
    const UiLayout& l = *Translate<UiLayout>(layout_);
    const f32 frame = Translate<UiWidget>(logo_)->currentFrame;
    const f32 x = fe::kLogoStartX + (fe::kLogoEndX - fe::kLogoStartX) * frame / static_cast<f32>(fe::kLogoLastFrame);
    const UiLayout& f = *Translate<UiLayout>(footer_layout_);
    return {f32{l.designWidth} * f32{l.scaleX},
            f32{l.designHeight} * f32{l.scaleY},
            l.offsetX,
            l.offsetY,
            x,
            f32{f.designWidth} * f32{f.scaleX},
            f32{f.designHeight} * f32{f.scaleY},
            f.offsetX,
            f.offsetY,
            {f.clipLeft, f.clipTop, f.clipRight, f.clipBottom}};
  }
  // Two frames in a row on the logo's track, without its wrap between them.
  std::vector<std::string> TwoFrames(const std::function<void()>& meddle = {}) {
    while (Translate<UiWidget>(logo_)->currentFrame.value() > static_cast<f32>(fe::kLogoLastFrame) - 4.0f) {
      FullFrame(0);
    }
    const FrontEndDraws a = Frame(meddle);
    const Expected where_a = Where();
    const FrontEndDraws b = Frame(meddle);
    const Expected where_b = Where();
    std::vector<std::string> faults = Faults(a, where_a);
    for (std::string& f : Faults(b, where_b)) faults.push_back("next frame: " + f);
    const f32 step = (fe::kLogoEndX - fe::kLogoStartX) / static_cast<f32>(fe::kLogoLastFrame) * where_a.layout_width;
    if (a.logo_draws == 1 && b.logo_draws == 1 && std::abs((b.logo_left - a.logo_left) - step) > 1e-3f) {
      faults.push_back(fmt::format("the logo moved {} between the frames, not its track's step {}",
                                   b.logo_left - a.logo_left, step));
    }
    return faults;
  }

  u32 logo_ = 0;
  u32 logo_texture_ = 0;
  u32 font_texture_ = 0;
  u32 footer_texture_ = 0;
  u32 layout_ = 0;
  u32 footer_layout_ = 0;
};

TEST_F(FrontEndFramesTest, TheTitlesImageCarriesTheSpriteBatchsShaderSets) {
  GpuRecorder& gpu = GpuRecorder::Get();
  const std::vector<synthetic_title::SpriteShaderText> texts = synthetic_title::SpriteShaderTexts();
  // The vertex each set's draws lay out: its size and its elements.
  constexpr u32 kElements[kSpriteShaderSetCount] = {2, 3, 4};
  for (u32 m = 0; m < kSpriteShaderSetCount; ++m) {
    SCOPED_TRACE(fmt::format("set {}", m));
    const SpriteShaderSet& set = SpriteShaderSetAt(m);
    ASSERT_NE(set.vertexLayout.value(), 0u) << "start-up made its layout";
    ASSERT_NE(set.vertexShader.value(), 0u) << "and its vertex shader";
    ASSERT_NE(set.pixelShader.value(), 0u) << "and its pixel shader";
    EXPECT_EQ(gpu.vertex_layout_elements(set.vertexLayout).size(), kElements[m]);
    for (const u32 shader : {set.vertexShader.value(), set.pixelShader.value()}) {
      const std::vector<u8> code = gpu.shader_code(shader);
      ASSERT_FALSE(code.empty());
      const std::string_view text = ShaderMicrocodeText(code.data(), static_cast<u32>(code.size()));
      EXPECT_EQ(text, texts[m].text) << "compiled from the title's text";
      const auto kept = ShaderCompilerFindCompiled(ShaderCompilerTextKey(text));
      ASSERT_TRUE(kept.has_value()) << "the compiler kept it under its text's key";
      EXPECT_EQ(kept->status, kShaderCompileOk);
    }
  }
}

// The shader-text check: glslang takes the text as the HLSL it is, for
// the stage and entry point. Answers what it said when it refused it, or
// nothing; skips (answering nothing) without glslang outside CI.
bool HaveGlslang() {
  if (std::system("glslangValidator --version > /dev/null 2>&1") == 0) return true;
  if (std::getenv("CI") != nullptr) ADD_FAILURE() << "glslangValidator is missing (Debian's glslang-tools)";
  return false;
}
std::string GlslangRefusal(std::string_view text, bool pixel, std::string_view entry) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("orv_title_glslang_" + std::to_string(static_cast<unsigned>(::getpid())));
  std::filesystem::create_directories(dir);
  const std::filesystem::path source = dir / "shader.hlsl";
  std::ofstream(source, std::ios::binary) << text;
  const std::string command =
      fmt::format("glslangValidator -D -V -S {} -e {} -q -o {} {} > {} 2>&1", pixel ? "frag" : "vert", entry,
                  (dir / "out.spv").string(), source.string(), (dir / "out.txt").string());
  const int status = std::system(command.c_str());
  std::stringstream report;
  report << std::ifstream(dir / "out.txt").rdbuf();
  std::filesystem::remove_all(dir);
  return status == 0 ? std::string() : fmt::format("{}\n{}", report.str(), text);
}

TEST_F(FrontEndFramesTest, TheSpriteBatchsTextsPassTheShaderTextCheck) {
  if (!HaveGlslang()) GTEST_SKIP() << "glslangValidator is missing (Debian's glslang-tools)";
  const std::vector<synthetic_title::SpriteShaderText> texts = synthetic_title::SpriteShaderTexts();
  for (u32 m = 0; m < texts.size(); ++m) {
    EXPECT_EQ(GlslangRefusal(texts[m].text, false, texts[m].vertexEntry), "") << "set " << m;
    EXPECT_EQ(GlslangRefusal(texts[m].text, true, texts[m].pixelEntry), "") << "set " << m;
  }
}

// Each frame draws the logo as one quad of its texture at its track's
// place, moving by the track's step, and the prompt as one glyph quad per
// visible character of the font's page. The pointer zone is drawn with the
// layout's draw group and adds no draw of its own; the message box, which
// nothing plays, stays out of the group (its kind enters it only once
// shown or played).
TEST_F(FrontEndUpTest, AFrameDrawsTheLogoOnItsTrackThePromptsGlyphsAndNothingElse) {
  orv::testing::ScopedLogCapture log;
  const std::vector<std::string> faults = TwoFrames();
  EXPECT_TRUE(faults.empty()) << Joined(faults);
  const UiWidget& pointer = *Translate<UiWidget>(KeyedRegistry::Find(fe::kPointer));
  EXPECT_EQ(pointer.layout.value(), layout_);
  EXPECT_EQ(pointer.inDrawList, 1) << "the pointer zone is drawn with the layout";
  EXPECT_FLOAT_EQ(pointer.state.x.value(), fe::kPointerX) << "over the prompt";
  EXPECT_FLOAT_EQ(pointer.state.y.value(), fe::kPointerY);
  const UiWidget& box = *Translate<UiWidget>(KeyedRegistry::Find(fe::kMessageBox));
  EXPECT_EQ(box.layout.value(), layout_);
  EXPECT_EQ(box.inDrawList, 0) << "the message box is not played, so not drawn";
  for (size_t i = 0; i < log.Messages().size(); ++i) {
    EXPECT_LT(log.Levels()[i], static_cast<int>(spdlog::level::warn)) << "a fault on the way: " << log.Messages()[i];
  }
}

// The check above fails when the frame goes wrong: the queue left undrawn,
// or the widgets drawn without their place on their tracks.
TEST_F(FrontEndUpTest, TheFrameCheckFailsWhenTheQueueIsNotDrawnOrTheTransformIsDropped) {
  const u32 table = Load<u32>(system_);
  const u32 flush = Load<u32>(table + system_slot::kEndOverlayRender);
  const u32 begin = Load<u32>(table + system_slot::kBeginOverlayRender);
  // The overlay's flush does nothing: what the widgets queued stays undrawn.
  Store<u32>(table + system_slot::kEndOverlayRender, begin);
  std::vector<std::string> faults = TwoFrames();
  Store<u32>(table + system_slot::kEndOverlayRender, flush);
  EXPECT_NE(Joined(faults).find("the logo is drawn 0 times"), std::string::npos)
      << "an undrawn queue passes:" << Joined(faults);
  EXPECT_TRUE(TwoFrames().empty()) << "and the frames are right again";

  // The widgets' evaluated places cleared before they are drawn.
  faults = TwoFrames([&] {
    for (u32 key : {fe::kLogo, fe::kPrompt}) {
      UiWidget& w = *Translate<UiWidget>(KeyedRegistry::Find(key));
      w.state.x = 0.0f;
      w.state.y = 0.0f;
    }
  });
  EXPECT_NE(Joined(faults).find("is not its track's place"), std::string::npos)
      << "widgets drawn without their transform pass:" << Joined(faults);
  EXPECT_NE(Joined(faults).find("the prompt is not centred"), std::string::npos) << Joined(faults);
}

// The draws' shaders were compiled once, by the compiler from their texts,
// and the frames find them again: no compile in two frames. Their texts
// pass the shader-text check.
TEST_F(FrontEndUpTest, TheFramesShadersAreCompiledOnceAndFoundAgain) {
  const u64 compiles = ShaderCompilerCompileCount();
  const FrontEndDraws a = Frame();
  const FrontEndDraws b = Frame();
  EXPECT_EQ(ShaderCompilerCompileCount(), compiles) << "no shader compiled in two frames";
  EXPECT_EQ(a.shaders, b.shaders) << "both frames draw with the same shaders";
  ASSERT_FALSE(a.shaders.empty());
  for (u32 shader : a.shaders) {
    ASSERT_NE(shader, 0u) << "every draw has both shaders";
    const std::vector<u8> code = GpuRecorder::Get().shader_code(shader);
    ASSERT_FALSE(code.empty()) << std::hex << shader << " is a shader made from compiled code";
    const std::string_view text = ShaderMicrocodeText(code.data(), static_cast<u32>(code.size()));
    const auto kept = ShaderCompilerFindCompiled(ShaderCompilerTextKey(text));
    ASSERT_TRUE(kept.has_value()) << "kept under its text's key:\n" << text;
    EXPECT_EQ(kept->status, kShaderCompileOk);
    if (HaveGlslang()) {
      EXPECT_EQ(GlslangRefusal(text, kept->profile.starts_with("ps"), kept->entry), "") << "the shader-text check";
    }
  }
}

// The frame after the match has handed back draws the front end again:
// its logo and prompt, and nothing of the match.
TEST_F(FrontEndUpTest, AfterTheMatchHandsBackTheFrontEndsDrawsAreTheFrame) {
  for (u32 i = 0; i < 4 && GameStateObject::GetController(State()) == 0; ++i) FullFrame(pad::kStart);
  ASSERT_EQ(GameStateObject::GetController(State()), Match()) << "Start attaches the match";
  for (u32 i = 0; i < 20; ++i) FullFrame(pad::kStart);
  for (u32 i = 0; i < 10; ++i) FullFrame(0);
  FullFrame(pad::kA);
  for (u32 i = 0; i < 400 && MatchMode::At(Match()).phase != match_flow::kPhaseResult; ++i) FullFrame(0);
  ASSERT_EQ(MatchMode::At(Match()).phase, match_flow::kPhaseResult);
  for (u32 i = 0; i < 5 && GameStateObject::GetController(State()) != 0; ++i) FullFrame(pad::kStart);
  ASSERT_EQ(GameStateObject::GetController(State()), 0u) << "the finished match hands back";
  orv::testing::ScopedLogCapture log;
  const std::vector<std::string> faults = TwoFrames();
  EXPECT_TRUE(faults.empty()) << Joined(faults);
  for (size_t i = 0; i < log.Messages().size(); ++i) {
    EXPECT_LT(log.Levels()[i], static_cast<int>(spdlog::level::warn)) << "a fault on the way: " << log.Messages()[i];
  }
}

}  // namespace
