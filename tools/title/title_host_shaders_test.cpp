// Every shader pair the title draws with, as the host draws it: the texts
// its frames bind (front end and match), the sprite sets and the
// generators' texts for the simple materials, each translated and linked
// with its partner on Mesa's software rasterizer.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/gpu/gpu_recorder.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_microcode.h"
#include "platform/shader/translate/host_gl_test_context.h"
#include "platform/shader/translate/shader_translator.h"
#include "port/game/render/draw/pixel_shader_holders.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/shaders/shader_cache.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/system/startup/synthetic_title.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_mode.h"
#include "testing/guest_test.h"
#include "testing/shader_description_builder.h"
#include "tools/title/title_test_support.h"

namespace {

using orv::title::testing::TitleTest;
namespace pad = tol::input::buttons;

// One pair to link: where it came from and its two texts.
struct Pair {
  std::string name;
  std::string vertex;
  std::string pixel;
};

class TitleHostShadersTest : public TitleTest {
 protected:
  // The text a shader the runtime made was compiled from, or what is wrong.
  static std::optional<std::string> TextOf(u32 shader, ShaderProfileKind kind, std::string* why) {
    std::vector<u8> code = GpuRecorder::Get().shader_code(shader);
    // A shader made over microcode in the image without a size: its header
    // gives the size.
    if (const u32 at = GpuRecorder::Get().shader_microcode(shader); code.empty() && at != 0) {
      const u32 length = Load<u32>(at + kShaderMicrocodeLengthAt);
      if (length <= kMaxShaderSource) {
        const u8* bytes = Translate<const u8>(at);
        code.assign(bytes, bytes + kShaderMicrocodeHeaderSize + length);
      }
    }
    const std::string_view fault = ShaderMicrocodeFault(code.data(), static_cast<u32>(code.size()), kind);
    if (code.empty() || !fault.empty()) {
      *why = fmt::format("shader {:08X}: {}", shader, code.empty() ? "no code" : fault);
      return std::nullopt;
    }
    return std::string(ShaderMicrocodeText(code.data(), static_cast<u32>(code.size())));
  }

  // The image's precompiled pixel shaders: the full-screen passes' holders
  // and quad set.
  static bool IsPrecompiled(u32 microcode) {
    for (const u32 at : kFrameHolderMicrocode) {
      if (at == microcode) return true;
    }
    for (const u32 at : kQuadShaderMicrocode) {
      if (at == microcode) return true;
    }
    return microcode == kHolderVariant1Microcode || microcode == kHolderVariant2Microcode;
  }

  // The simple material keys' generated pair, built by the shader workers
  // while the frames run (as the title's shader test asks for them).
  std::vector<Pair> MaterialPairs() {
    struct Key {
      const char* name;
      u32 flags;
      bool colour;
    };
    const Key keys[] = {{"material: one stage", 0, false},
                        {"material: one stage, vertex colour", 0, true},
                        {"material: one stage, lit", 0x200, false},
                        {"material: one stage, vertex colour, lit", 0x200, true}};
    const u32 name = image_.Text("stage material");
    std::vector<Pair> pairs;
    for (const Key& key : keys) {
      orv::testing::ShaderDescriptionBuilder d(image_);
      std::vector<std::array<u8, 3>> inputs{{0, 0, 0xFF}, {1, 1, 0xFF}, {2, 2, 0xFF}};
      if (key.colour) inputs.push_back({3, 3, 0xFF});
      d.Elements(inputs).Word(8, key.flags).Word(20, 0x1);
      const u32 description = d.Build();
      StreamDescription::ComputeKeys(Translate<ShaderDescription>(description)->parameters);
      u32 p = 0, v = 0;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while ((p == 0 || v == 0) && std::chrono::steady_clock::now() < until) {
        RunFullFrame(0);
        p = ShaderCache::GetPixelShader(description, name);
        v = p != 0 ? ShaderCache::GetVertexShader(description, 0, 0, Translate<PixelShaderCacheEntry>(p)->shader,
                                                  name)
                   : 0u;
      }
      EXPECT_NE(v, 0u) << key.name << ": not built within 30 seconds";
      if (v == 0) continue;
      const auto pixel = ShaderCompilerFindCompiled(std::string(Translate<const char>(p), kPixelShaderKeySize));
      const auto vertex = ShaderCompilerFindCompiled(std::string(Translate<const char>(v), kVertexShaderKeySize));
      EXPECT_TRUE(pixel && vertex) << key.name;
      if (pixel && vertex) pairs.push_back({key.name, vertex->text, pixel->text});
    }
    return pairs;
  }

  // One frame of the title with every draw recorded, and the distinct
  // pairs its draws bound added to `drawn_` (named by the frame and draw
  // that first bound each). A pair whose pixel shader is one of the image's
  // precompiled ones (console microcode, no text: the host skips its
  // draws) goes to `without_text_` as its microcode's address. The
  // recorder keeps a window of draws, so each frame's are taken and
  // dropped.
  void RecordedFrame(u16 buttons) {
    GpuRecorder& gpu = GpuRecorder::Get();
    gpu.SetRecording(true);
    gpu.SetDrawSnapshots(true);
    RunFullFrame(buttons);
    const std::vector<GpuDrawRecord> draws = gpu.draws();
    gpu.SetRecording(false);
    for (size_t i = 0; i < draws.size(); ++i) {
      if (!draws[i].state) continue;
      const u32 vs = draws[i].state->vertex_shader, ps = draws[i].state->pixel_shader;
      if (!seen_.insert({vs, ps}).second) continue;
      const std::string name = fmt::format("drawn: frame {} draw {} ({}), shaders {:08X} and {:08X}", frame_, i,
                                           draws[i].call, vs, ps);
      if (const u32 at = gpu.shader_microcode(ps);
          at != 0 && Load<u32>(at) != kShaderMicrocodeTag && IsPrecompiled(at)) {
        without_text_.insert(at);
        continue;
      }
      std::string why;
      const std::optional<std::string> vertex = TextOf(vs, ShaderProfileKind::kVertex, &why);
      const std::optional<std::string> pixel = TextOf(ps, ShaderProfileKind::kPixel, &why);
      if (!vertex || !pixel) {
        faults_.push_back(fmt::format("{}: {}", name, why));
        continue;
      }
      drawn_.push_back({name, *vertex, *pixel});
    }
    ++frame_;
  }

  u32 frame_ = 0;
  std::set<std::pair<u32, u32>> seen_;
  std::vector<Pair> drawn_;
  std::set<u32> without_text_;
  std::vector<std::string> faults_;
};

TEST_F(TitleHostShadersTest, EveryPairTheTitleDrawsWithTranslatesAndLinks) {
  const std::unique_ptr<HostGlTestContext> gl = HostGlTestContextOrSkip();
  if (!gl) GTEST_SKIP() << "no OpenGL context";
  orv::testing::ScopedLogCapture log;
  ResetHostShaderCacheForTesting();

  // The front end's frames, then a match in play and played out.
  SpawnFrontEnd();
  pads_->Connect(0);
  for (u32 i = 0; i < 64; ++i) RecordedFrame(0);
  for (u32 i = 0; i < 4 && GameStateObject::GetController(State()) == 0; ++i) RecordedFrame(pad::kStart);
  ASSERT_EQ(GameStateObject::GetController(State()), Match()) << "Start attaches the match";
  for (u32 i = 0; i < 20; ++i) RecordedFrame(pad::kStart);
  for (u32 i = 0; i < 10; ++i) RecordedFrame(0);
  RecordedFrame(pad::kA);
  for (u32 i = 0; i < 400 && MatchMode::At(Match()).phase != match_flow::kPhaseResult; ++i) RecordedFrame(0);
  EXPECT_EQ(MatchMode::At(Match()).phase, match_flow::kPhaseResult) << "the match played out";
  for (u32 i = 0; i < 5 && GameStateObject::GetController(State()) != 0; ++i) RecordedFrame(pad::kStart);
  for (u32 i = 0; i < 10; ++i) RecordedFrame(0);
  EXPECT_TRUE(faults_.empty()) << fmt::format("{}", fmt::join(faults_, "\n"));
  EXPECT_GE(drawn_.size(), 3u) << "the frames draw with the queue's, the buffer items' and the sprite sets' shaders";
  // What the host cannot draw: the passes over the image's precompiled
  // pixel shaders.
  for (const u32 at : without_text_) fmt::print("precompiled pixel shader without text at {:08X}\n", at);
  std::vector<Pair> pairs = drawn_;

  for (const synthetic_title::SpriteShaderText& t : synthetic_title::SpriteShaderTexts()) {
    pairs.push_back({fmt::format("sprite set {}/{}", t.vertexEntry, t.pixelEntry), std::string(t.text),
                     std::string(t.text)});
  }
  for (Pair& p : MaterialPairs()) pairs.push_back(std::move(p));

  for (const Pair& p : pairs) {
    const auto vertex = HostShaderForText(HostShaderStage::kVertex, p.vertex, p.name);
    const auto pixel = HostShaderForText(HostShaderStage::kPixel, p.pixel, p.name);
    ASSERT_NE(vertex, nullptr) << p.name << "\n" << p.vertex;
    ASSERT_NE(pixel, nullptr) << p.name << "\n" << p.pixel;
    EXPECT_EQ(gl->Link(vertex->glsl, pixel->glsl), "") << p.name;
    fmt::print("linked: {}\n", p.name);
  }
  for (size_t i = 0; i < log.Messages().size(); ++i) {
    EXPECT_LT(log.Levels()[i], spdlog::level::warn) << log.Messages()[i];
  }
}

}  // namespace
