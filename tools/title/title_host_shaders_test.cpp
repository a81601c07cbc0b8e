// Every shader pair the title draws with, as the host draws it: the texts
// its frames bind (front end and match), the sprite sets and the
// generators' texts for the simple materials, each translated and linked
// with its partner on Mesa's software rasterizer.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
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

#include "kit/core/big_endian_bytes.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_microcode.h"
#include "platform/shader/translate/host_gl_test_context.h"
#include "platform/shader/translate/shader_translator.h"
#include "port/game/render/draw/depth_restore_pass.h"
#include "port/game/render/draw/pixel_shader_holders.h"
#include "port/game/render/draw/quad_passes.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/renderer/screen_quad.h"
#include "port/game/render/shaders/shader_cache.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/system/startup/pass_shader_texts.h"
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
  // The text a shader the runtime made was compiled from, or what is wrong
  // (console microcode kept by its address has none).
  static std::optional<std::string> TextOf(u32 shader, ShaderProfileKind kind, std::string* why) {
    const std::vector<u8> code = GpuRecorder::Get().shader_code(shader);
    if (const u32 at = GpuRecorder::Get().shader_microcode(shader); code.empty() && at != 0) {
      *why = fmt::format("shader {:08X}: console microcode at {:08X}, no text", shader, at);
      return std::nullopt;
    }
    const std::string_view fault = ShaderMicrocodeFault(code.data(), static_cast<u32>(code.size()), kind);
    if (code.empty() || !fault.empty()) {
      *why = fmt::format("shader {:08X}: {}", shader, code.empty() ? "no code" : fault);
      return std::nullopt;
    }
    return std::string(ShaderMicrocodeText(code.data(), static_cast<u32>(code.size())));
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
        v = p != 0 ? ShaderCache::GetVertexShader(description, 0, 0, Translate<PixelShaderCacheEntry>(p)->shader, name)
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
  // that first bound each); a pair with a shader that has no text (console
  // microcode, which the host cannot draw) is a fault. The recorder keeps a
  // window of draws, so each frame's are taken and dropped.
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
      const std::string name =
          fmt::format("drawn: frame {} draw {} ({}), shaders {:08X} and {:08X}", frame_, i, draws[i].call, vs, ps);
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
  std::vector<std::string> faults_;
};

TEST_F(TitleHostShadersTest, EveryPairTheTitleDrawsWithTranslatesAndLinks) {
  const std::unique_ptr<HostGlTestContext> gl = HostGlTestContextOrSkip();
  if (!gl) GTEST_SKIP() << "no OpenGL context";
  orv::testing::ScopedLogCapture log;
  ResetHostShaderCacheForTesting();

  // The front end's frames, then a match in play and played out.
  PlayUntilPlaying([this](u16 buttons) { RecordedFrame(buttons); });
  if (HasFatalFailure()) return;
  for (u32 i = 0; i < 400 && MatchMode::At(Match()).phase != match_flow::kPhaseResult; ++i) RecordedFrame(0);
  EXPECT_EQ(MatchMode::At(Match()).phase, match_flow::kPhaseResult) << "the match played out";
  for (u32 i = 0; i < 5 && GameStateObject::GetController(State()) != 0; ++i) RecordedFrame(pad::kStart);
  for (u32 i = 0; i < 10; ++i) RecordedFrame(0);
  EXPECT_TRUE(faults_.empty()) << fmt::format("{}", fmt::join(faults_, "\n"));
  EXPECT_GE(drawn_.size(), 3u) << "the frames draw with the queue's, the buffer items' and the sprite sets' shaders";
  // The frame renderer's passes among them: the image's texts at the blob
  // places and the depth restore's pair.
  auto drawn_with = [&](std::string_view vertex, std::string_view pixel) {
    return std::any_of(drawn_.begin(), drawn_.end(),
                       [&](const Pair& p) { return p.pixel == pixel && (vertex.empty() || p.vertex == vertex); });
  };
  for (const synthetic_title::PassShader& pass : synthetic_title::PassShaders()) {
    EXPECT_TRUE(drawn_with(kScreenQuadVertexSource, pass.text)) << pass.pass << " is not drawn with its text";
  }
  EXPECT_TRUE(drawn_with(kDepthRestoreVertexText, kDepthRestorePixelText)) << "the depth restore";
  std::vector<Pair> pairs = drawn_;

  for (const synthetic_title::SpriteShaderText& t : synthetic_title::SpriteShaderTexts()) {
    pairs.push_back(
        {fmt::format("sprite set {}/{}", t.vertexEntry, t.pixelEntry), std::string(t.text), std::string(t.text)});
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

// The 5 x 5 downsample with the title's image values keeps a flat
// picture's brightness: its 25 weights times the weight scale sum to one
// (with the scale left zero every reduction drew black).
TEST(TitlePassShadersTest, TheTitlesDownsampleWeightsSumToOne) {
  namespace q = quad_constants;
  const std::vector<u8> image = synthetic_title::BuildImage();
  const auto value = [&](u32 address) {
    return std::bit_cast<f32>(tol::LoadBigEndian32(&image[address - synthetic_title::kImageBase]));
  };
  f32 sum = 0.0f;
  for (const auto& row : q::kFilterWeights) {
    for (const u32 weight : row) sum += value(weight) * value(q::kFilterWeightScale);
  }
  EXPECT_FLOAT_EQ(sum, 1.0f);
  EXPECT_EQ(value(q::kFilterWeights[2][2]), 36.0f) << "the centre weighs most";
}

// The downsample from a picture twice the target's size, as each of the
// title's reductions makes it, with the registers ApplyFilter5x5 loads for
// that size from the title's image (tap 5r + c at the image's offsets of
// column c and row r over the size, weighing the image's weight of row r and
// column c times its weight scale): every pixel is the sum of its 25 taps,
// each read linearly from the picture and clamped to its edges, as the
// sampler the pass binds reads them. A text that puts a tap or its weight
// elsewhere, or reads fewer texels than the taps cover, gives other pixels.
TEST(TitlePassShadersTest, TheTitlesDownsampleIsTheSumOfItsTapsOverAPicture) {
  namespace q = quad_constants;
  const std::unique_ptr<HostGlTestContext> gl = HostGlTestContextOrSkip();
  if (!gl) GTEST_SKIP() << "no OpenGL context";
  constexpr int kTarget = HostGlTestContext::kSize;
  constexpr int kSource = 2 * kTarget;
  const std::vector<u8> image = synthetic_title::BuildImage();
  const auto value = [&](u32 address) {
    return std::bit_cast<f32>(tol::LoadBigEndian32(&image[address - synthetic_title::kImageBase]));
  };
  HostGlTestContext::Draw draw;
  draw.corners = HostGlTestContext::FullTarget();
  struct Tap {
    double x, y, weight;
  };
  std::vector<Tap> taps;
  for (u32 r = 0; r < 5; ++r) {
    for (u32 c = 0; c < 5; ++c) {
      const f32 x = value(q::kFilterOffsets[c]) / static_cast<f32>(kSource);
      const f32 y = value(q::kFilterOffsets[r]) / static_cast<f32>(kSource);
      const f32 weight = value(q::kFilterWeights[r][c]) * value(q::kFilterWeightScale);
      draw.pixel_constants[5 * r + c] = {x, y, weight, 0.0f};
      taps.push_back({x, y, weight});
    }
  }
  // Neighbouring texels far apart in every channel, so that a weight put on
  // the wrong texel shows.
  HostGlTestContext::Draw::Picture& picture = draw.unit_pictures[0];
  picture.width = picture.height = kSource;
  for (int y = 0; y < kSource; ++y) {
    for (int x = 0; x < kSource; ++x) {
      const u32 h = (static_cast<u32>(x) * 0x9E3779B1u) ^ (static_cast<u32>(y) * 0x85EBCA77u);
      const u32 mixed = (h ^ (h >> 13)) * 0xC2B2AE3Du;
      picture.rgba.push_back(static_cast<u8>(mixed >> 24));
      picture.rgba.push_back(static_cast<u8>(mixed >> 16));
      picture.rgba.push_back(static_cast<u8>(x * 255 / (kSource - 1)));
      picture.rgba.push_back((x + y) % 2 == 0 ? 255 : 0);
    }
  }
  const auto texel = [&](int x, int y, int channel) {
    x = std::clamp(x, 0, kSource - 1);
    y = std::clamp(y, 0, kSource - 1);
    return static_cast<double>(
        picture.rgba[(static_cast<size_t>(y) * kSource + static_cast<size_t>(x)) * 4 + static_cast<size_t>(channel)]);
  };
  const auto linear = [&](double u, double v, int channel) {
    const double tu = u * kSource - 0.5, tv = v * kSource - 0.5;
    const int x = static_cast<int>(std::floor(tu)), y = static_cast<int>(std::floor(tv));
    const double fx = tu - x, fy = tv - y;
    return (1 - fy) * ((1 - fx) * texel(x, y, channel) + fx * texel(x + 1, y, channel)) +
           fy * ((1 - fx) * texel(x, y + 1, channel) + fx * texel(x + 1, y + 1, channel));
  };
  // The screen quad's texture coordinates: 0 to 1 across the target, rows
  // from the top.
  static constexpr char kQuadVertex[] =
      "struct Output {\n"
      "  float4 position : POSITION;\n"
      "  float2 uv : TEXCOORD0;\n"
      "};\n"
      "Output main(float4 position : POSITION) {\n"
      "  Output o;\n"
      "  o.position = position;\n"
      "  o.uv = position.xy * float2(0.5, -0.5) + 0.5;\n"
      "  return o;\n"
      "}\n";
  const auto vertex = HostShaderForText(HostShaderStage::kVertex, kQuadVertex, "the quad");
  const auto pixel = HostShaderForText(HostShaderStage::kPixel, pass_shaders::kFilterText, "the downsample");
  ASSERT_NE(vertex, nullptr);
  ASSERT_NE(pixel, nullptr);
  ASSERT_EQ(gl->Link(vertex->glsl, pixel->glsl), "");
  ASSERT_EQ(gl->DrawQuad(draw), "");
  int off = 0, worst = 0;
  std::string first;
  for (int y = 0; y < kTarget; ++y) {
    for (int x = 0; x < kTarget; ++x) {
      const double u = (x + 0.5) / kTarget, v = (y + 0.5) / kTarget;
      const std::array<u8, 4> got = gl->Pixel(x, y);
      for (int k = 0; k < 4; ++k) {
        double sum = 0;
        for (const Tap& t : taps) sum += t.weight * linear(u + t.x, v + t.y, k);
        const int expected = static_cast<int>(std::lround(std::clamp(sum, 0.0, 255.0)));
        const int by = std::abs(int{got[k]} - expected);
        worst = std::max(worst, by);
        if (by > 1 && off++ == 0) {
          first = fmt::format("pixel ({}, {}) channel {}: {} for {}", x, y, k, got[k], expected);
        }
      }
    }
  }
  EXPECT_EQ(off, 0) << off << " channels off by more than 1 (by up to " << worst << "); the first: " << first;
}

// The passes' texts drawn on the host with the registers and textures their
// passes load (each texture unit a 1 x 1 texture of one colour): a text
// that reads the wrong register or sampler, or combines them otherwise than
// its pass means, gives another pixel.
TEST(TitlePassShadersTest, EachPassDrawsWhatItsRegistersAndSamplersAsk) {
  const std::unique_ptr<HostGlTestContext> gl = HostGlTestContextOrSkip();
  if (!gl) GTEST_SKIP() << "no OpenGL context";
  using Draw = HostGlTestContext::Draw;
  using Rgba = std::array<u8, 4>;
  struct Case {
    const char* name;
    std::string_view vertex;
    std::string_view pixel;
    void (*set)(Draw&);
    Rgba expected;
  };
  const std::vector<Case> cases = {
      {"tinted copy: sampler 0 times register 0",
       kScreenQuadVertexSource,
       pass_shaders::kTintedCopyText,
       [](Draw& d) {
         d.unit_colours[0] = {200, 100, 40, 255};
         d.unit_colours[1] = {9, 9, 9, 9};
         d.pixel_constants[0] = {0.5f, 1.0f, 0.0f, 1.0f};
         d.pixel_constants[1] = {0.0f, 0.0f, 0.0f, 0.0f};
       },
       {100, 100, 0, 255}},
      {"composite: the scene tinted by register 3, plus register 4; the collectors' samplers 1 to 4 unread",
       kScreenQuadVertexSource,
       pass_shaders::kCompositeText,
       [](Draw& d) {
         d.unit_colours[0] = {100, 100, 100, 255};
         for (size_t unit = 1; unit <= 4; ++unit) d.unit_colours[unit] = {200, 160, 120, 255};
         for (size_t r = 0; r < 3; ++r) d.pixel_constants[r] = {1.0f, 1.0f, 1.0f, 1.0f};
         d.pixel_constants[3] = {0.5f, 0.25f, 1.0f, 1.0f};
         d.pixel_constants[4] = {0.25f, 0.0f, 0.0f, 0.0f};
         d.pixel_constants[5] = {1.0f, 1.0f, 0.0f, 0.0f};
       },
       {114, 25, 100, 255}},
      {"composite: the scene's alpha tinted and biased as its colour",
       kScreenQuadVertexSource,
       pass_shaders::kCompositeText,
       [](Draw& d) {
         d.unit_colours[0] = {40, 80, 120, 200};
         d.pixel_constants[3] = {1.0f, 0.5f, 0.25f, 0.5f};
         d.pixel_constants[4] = {0.0f, 0.2f, 0.0f, 0.2f};
       },
       {40, 91, 30, 151}},
      {"downsample: the last tap alone",
       kScreenQuadVertexSource,
       pass_shaders::kFilterText,
       [](Draw& d) {
         d.unit_colours[0] = {100, 200, 50, 255};
         d.unit_colours[1] = {9, 9, 9, 9};
         d.pixel_constants[pass_shaders::kFilterTaps - 1] = {0.0f, 0.0f, 1.0f, 0.0f};
         d.pixel_constants[pass_shaders::kFilterTaps] = {0.0f, 0.0f, 1.0f, 1.0f};
       },
       {100, 200, 50, 255}},
      {"downsample: weights of the first and middle taps summed",
       kScreenQuadVertexSource,
       pass_shaders::kFilterText,
       [](Draw& d) {
         d.unit_colours[0] = {100, 200, 50, 254};
         d.pixel_constants[0] = {0.0f, 0.0f, 0.25f, 1.0f};
         d.pixel_constants[12] = {0.0f, 0.0f, 0.25f, 1.0f};
       },
       {50, 100, 25, 127}},
      {"depth restore: the source's texel as it is",
       kDepthRestoreVertexText,
       kDepthRestorePixelText,
       [](Draw& d) {
         d.unit_colours[0] = {1, 2, 254, 3};
         d.unit_colours[1] = {9, 9, 9, 9};
       },
       {1, 2, 254, 3}},
  };
  for (const Case& c : cases) {
    const auto vertex = HostShaderForText(HostShaderStage::kVertex, c.vertex, c.name);
    const auto pixel = HostShaderForText(HostShaderStage::kPixel, c.pixel, c.name);
    ASSERT_NE(vertex, nullptr) << c.name;
    ASSERT_NE(pixel, nullptr) << c.name;
    ASSERT_EQ(gl->Link(vertex->glsl, pixel->glsl), "") << c.name;
    Draw draw;
    draw.corners = HostGlTestContext::FullTarget();
    c.set(draw);
    ASSERT_EQ(gl->DrawQuad(draw), "") << c.name;
    const Rgba got = gl->Pixel(HostGlTestContext::kSize / 2, HostGlTestContext::kSize / 2);
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(got[k], c.expected[k], 1)
          << c.name << ", channel " << k
          << fmt::format(": ({}) for ({})", fmt::join(got, ", "), fmt::join(c.expected, ", "));
    }
  }
}

}  // namespace
