// The title's material shaders: the game's generators write them from the
// snippet pack the title's image carries, the shader workers build them
// while the frames run, and a later frame finds them by key without a
// second compile.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kit/core/big_endian_bytes.h"
#include "platform/gpu/gpu_frame_record.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_constant_table.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/shaders/shader_cache.h"
#include "port/game/system/startup/shader_snippet_pack.h"
#include "port/game/system/startup/synthetic_title.h"
#include "testing/guest_test.h"
#include "testing/shader_description_builder.h"
#include "tools/title/title_test_support.h"

namespace {

using orv::title::testing::TitleTest;

// The keys a simple textured material asks for: one texture stage, with
// or without vertex colours, over the mesh's vertex inputs (position,
// normal, one texture coordinate, and the colour when it has one), each
// input listed as a built batch lists it; unlit and lit. (The reduced
// variant is never queued: only a precompiled set gives it.)
struct MaterialKey {
  const char* name;
  u32 flags;
  u32 stages;  // the 4-bit texture-stage fields
  bool colour;
};
constexpr MaterialKey kKeys[] = {
    {"one stage", 0, 0x1, false},
    {"one stage, vertex colour", 0, 0x1, true},
    {"one stage, lit", 0x200, 0x1, false},
    {"one stage, vertex colour, lit", 0x200, 0x1, true},
};

bool LookupsOn() { return std::atomic_ref<u8>(ShaderCacheState().lookupSwitch).load(std::memory_order_acquire) != 0; }

class TitleShadersTest : public TitleTest {
 protected:
  void SetUp() override {
    TitleTest::SetUp();
    // The start-up request turns the lookups on once it has run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!LookupsOn() && std::chrono::steady_clock::now() < until) {
    }
    ASSERT_TRUE(LookupsOn()) << "the shader workers never ran the caches' start-up request";
  }

  u32 Description(const MaterialKey& key) {
    orv::testing::ShaderDescriptionBuilder d(image_);
    std::vector<std::array<u8, 3>> inputs{{0, 0, 0xFF}, {1, 1, 0xFF}, {2, 2, 0xFF}};
    if (key.colour) inputs.push_back({3, 3, 0xFF});
    d.Elements(inputs).Word(8, key.flags).Word(20, key.stages);
    const u32 description = d.Build();
    // The two key words, as a batch's set-up computes them.
    StreamDescription::ComputeKeys(Translate<ShaderDescription>(description)->parameters);
    return description;
  }

  // The material draw's lookup: the pixel shader, then the vertex shader
  // once the pixel one is there. Answers both entries, or 0s.
  static std::pair<u32, u32> LookUp(u32 description, u32 name) {
    const u32 p = ShaderCache::GetPixelShader(description, name);
    const u32 v =
        p != 0 ? ShaderCache::GetVertexShader(description, 0, 0, Translate<PixelShaderCacheEntry>(p)->shader, name)
               : 0u;
    return {p, v};
  }

  static std::string KeyOf(u32 entry, u32 size) { return std::string(Translate<const char>(entry), size); }
};

TEST_F(TitleShadersTest, TheTitlesImageCarriesTheGeneratorsPackWhereTheyReadIt) {
  const std::vector<u8> image = synthetic_title::BuildImage();
  const shader_snippets::Pack pack = synthetic_title::ShaderSnippets();
  ASSERT_GT(pack.texts.size(), 400u);
  for (const shader_snippets::PackText& t : pack.texts) {
    const u32 at = t.address - synthetic_title::kImageBase;
    ASSERT_LT(at + t.text.size(), image.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[at]), t.text.size()), t.text)
        << fmt::format("{:08X}: another of the image's data lies on the pack", t.address);
    EXPECT_EQ(image[at + t.text.size()], 0u) << fmt::format("{:08X}", t.address);
  }
  for (const shader_snippets::PackWord& w : pack.words) {
    EXPECT_EQ(tol::LoadBigEndian32(&image[w.address - synthetic_title::kImageBase]), w.value)
        << fmt::format("{:08X}", w.address);
  }
}

TEST_F(TitleShadersTest, ASimpleMaterialsShadersAreBuiltWhileTheFramesRunAndFoundByKeyWithoutASecondCompile) {
  orv::testing::ScopedLogCapture capture;
  SpawnFrontEnd();
  std::vector<u32> descriptions;
  for (const MaterialKey& key : kKeys) descriptions.push_back(Description(key));
  const u32 name = image_.Text("stage material");

  // The first frame asks: every lookup misses and queues its build.
  RunFullFrame(0);
  const u64 before = ShaderCompilerCompileCount();
  for (size_t i = 0; i < descriptions.size(); ++i) {
    EXPECT_EQ(LookUp(descriptions[i], name).first, 0u) << kKeys[i].name;
  }
  // Later frames ask again until the workers have built both of each.
  std::vector<std::pair<u32, u32>> found(descriptions.size());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool all = false;
  while (!all && std::chrono::steady_clock::now() < until) {
    RunFullFrame(0);
    all = true;
    for (size_t i = 0; i < descriptions.size(); ++i) {
      found[i] = LookUp(descriptions[i], name);
      all = all && found[i].first != 0 && found[i].second != 0;
    }
  }
  ASSERT_TRUE(all) << "the builds were not done within 30 seconds";
  const u64 built = ShaderCompilerCompileCount();
  // Each key compiled once, however many frames asked while it was built.
  EXPECT_EQ(built - before, 2 * descriptions.size());

  for (size_t i = 0; i < descriptions.size(); ++i) {
    const auto [p, v] = found[i];
    EXPECT_NE(Translate<PixelShaderCacheEntry>(p)->shader, 0u) << kKeys[i].name;
    EXPECT_NE(Translate<VertexShaderCacheEntry>(v)->shader, 0u) << kKeys[i].name;
    const std::optional<ShaderCompileRecord> pixel = ShaderCompilerFindCompiled(KeyOf(p, kPixelShaderKeySize));
    const std::optional<ShaderCompileRecord> vertex = ShaderCompilerFindCompiled(KeyOf(v, kVertexShaderKeySize));
    ASSERT_TRUE(pixel.has_value() && vertex.has_value()) << kKeys[i].name;
    EXPECT_EQ(pixel->status, kShaderCompileOk) << kKeys[i].name << "\n" << pixel->text;
    EXPECT_EQ(vertex->status, kShaderCompileOk) << kKeys[i].name << "\n" << vertex->text;
    EXPECT_EQ(pixel->profile, "ps_3_0");
    EXPECT_EQ(vertex->profile, "vs_3_0");
    // The position transform is the first matrix the vertex text's
    // constant table places, where the frame record looks for it.
    std::optional<ShaderConstantDescription> matrix;
    for (const ShaderConstantDescription& c : ShaderConstantsOfText(vertex->text)) {
      if (c.matrix && c.rows == 4 && c.columns == 4 && !matrix) matrix = c;
    }
    ASSERT_TRUE(matrix.has_value()) << kKeys[i].name << "\n" << vertex->text;
    EXPECT_EQ(matrix->first_register, 0u) << kKeys[i].name;
    EXPECT_NE(vertex->text.find("mul(i.position, " + matrix->name + ")"), std::string::npos) << vertex->text;
  }
  // Every key its own pair: the vertex colour and the light are in both.
  for (size_t i = 0; i < found.size(); ++i) {
    for (size_t j = i + 1; j < found.size(); ++j) {
      EXPECT_NE(found[i].first, found[j].first) << kKeys[i].name << " / " << kKeys[j].name;
      EXPECT_NE(found[i].second, found[j].second) << kKeys[i].name << " / " << kKeys[j].name;
    }
  }

  // Frames after: the same entries, found at once, nothing compiled again.
  for (int frame = 0; frame < 3; ++frame) {
    RunFullFrame(0);
    for (size_t i = 0; i < descriptions.size(); ++i) {
      EXPECT_EQ(LookUp(descriptions[i], name), found[i]) << kKeys[i].name << " in frame " << frame;
    }
  }
  EXPECT_EQ(ShaderCompilerCompileCount(), built);
  const std::vector<std::string> messages = capture.Messages();
  const std::vector<int> levels = capture.Levels();
  for (size_t i = 0; i < levels.size(); ++i) EXPECT_LT(levels[i], spdlog::level::warn) << messages[i];
}

// glslang takes each text as the HLSL it is: the generators' texts for the
// simple material keys, as the workers built them from the title's pack.
TEST_F(TitleShadersTest, TheGeneratedTextsOfTheSimpleMaterialsPassGlslang) {
  if (std::system("glslangValidator --version > /dev/null 2>&1") != 0) {
    if (std::getenv("CI") != nullptr) FAIL() << "glslangValidator is missing (Debian's glslang-tools)";
    GTEST_SKIP() << "glslangValidator is missing (Debian's glslang-tools)";
  }
  const u32 name = image_.Text("stage material");
  std::vector<std::pair<u32, u32>> found;
  for (const MaterialKey& key : kKeys) {
    const u32 description = Description(key);
    LookUp(description, name);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::pair<u32, u32> pair{0, 0};
    while ((pair.first == 0 || pair.second == 0) && std::chrono::steady_clock::now() < until) {
      pair = LookUp(description, name);
    }
    ASSERT_NE(pair.second, 0u) << key.name;
    found.push_back(pair);
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("orv_title_shaders_" + std::to_string(static_cast<unsigned>(::getpid())));
  std::filesystem::create_directories(dir);
  for (size_t i = 0; i < found.size(); ++i) {
    for (const bool pixel : {true, false}) {
      const u32 entry = pixel ? found[i].first : found[i].second;
      const std::optional<ShaderCompileRecord> kept =
          ShaderCompilerFindCompiled(KeyOf(entry, pixel ? kPixelShaderKeySize : kVertexShaderKeySize));
      ASSERT_TRUE(kept.has_value()) << kKeys[i].name;
      const std::filesystem::path source = dir / fmt::format("{}_{}.hlsl", i, pixel ? "ps" : "vs");
      std::ofstream(source, std::ios::binary) << kept->text;
      int status = 0;
      const std::string report = orv::title::testing::RunCommand(
          fmt::format("glslangValidator -D -V -S {} -e main -q -o {} {} 2>&1", pixel ? "frag" : "vert",
                      (dir / "out.spv").string(), source.string()),
          &status);
      EXPECT_EQ(status, 0) << kKeys[i].name << (pixel ? " (pixel)\n" : " (vertex)\n") << report << "\n" << kept->text;
    }
  }
  std::filesystem::remove_all(dir);
}

// A draw with a generated vertex shader bound: its transform is the matrix
// the frame record finds, so the record gives the draw's corners on the
// screen, moved by the matrix in the transform's registers.
TEST_F(TitleShadersTest, TheFrameRecordPutsADrawOfAGeneratedVertexShaderOnTheScreen) {
  const u32 description = Description(kKeys[0]);
  const u32 name = image_.Text("stage material");
  LookUp(description, name);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::pair<u32, u32> pair{0, 0};
  while ((pair.first == 0 || pair.second == 0) && std::chrono::steady_clock::now() < until) {
    pair = LookUp(description, name);
  }
  ASSERT_NE(pair.second, 0u);
  const u32 device = DrawDevice();
  GpuFrameRecorder& frames = GpuFrameRecorder::Get();
  frames.SetRecording(true);
  // Three-float positions, the mesh's first input.
  const u32 elements = image_.Reserve(2 * sizeof(GpuVertexElement), 4);
  auto& e = *Translate<GpuVertexElement>(elements);
  e = GpuVertexElement{};
  e.type = kGpuElementFloat3;
  e.usage = kGpuUsagePosition;
  auto& end = *Translate<GpuVertexElement>(elements + sizeof(GpuVertexElement));
  end = GpuVertexElement{};
  end.stream = kGpuVertexElementEndStream;
  end.type = kGpuVertexElementEndType;
  GpuSetVertexLayout(device, GpuCreateVertexLayout(elements));
  GpuSetVertexShader(device, Translate<VertexShaderCacheEntry>(pair.second)->shader);
  const u32 viewport = image_.Reserve(sizeof(GpuViewport), 4);
  *Translate<GpuViewport>(viewport) = GpuViewport{0, 0, 1280, 720, 0.0f, 1.0f};
  GpuSetViewport(device, Translate<GpuViewport>(viewport));
  const std::vector<float> rows = {2.0f / 1280, 0, 0, 0, 0, -2.0f / 720, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
  const u32 matrix = image_.Reserve(64, 16);
  for (u32 i = 0; i < 16; ++i) Store<f32>(matrix + 4 * i, rows[i]);
  const u32 quad = image_.Reserve(48, 16);
  const float corners[12] = {100, 50, 0, 300, 50, 0, 300, 200, 0, 100, 200, 0};
  for (u32 i = 0; i < 12; ++i) Store<f32>(quad + 4 * i, corners[i]);
  struct Row {
    const char* what;
    u32 firstRegister;
    const char* expected;
  };
  // The matrix where the text places the transform, and four registers
  // further on: the transform's registers hold zeros, so the corners stay
  // as the buffer has them.
  const Row cases[] = {{"the transform's registers", 0, "(100.0, 50.0) to (100.0, 200.0)"},
                       {"other registers", 4, "(100.0, 50.0) raw to (100.0, 200.0)"}};
  for (const Row& row : cases) {
    const u32 zeros = image_.Reserve(128, 16);
    GpuSetShaderConstantsF(device, 0, zeros, 8, 0);
    GpuSetShaderConstantsF(device, row.firstRegister, matrix, 4, 0);
    GpuDrawPrimitiveFromMemory(device, kGpuPrimitiveQuadList, 4, quad, 12);
    const GpuFrameRecord open = frames.open_frame();
    ASSERT_FALSE(open.draws.empty()) << row.what;
    const GpuFrameDraw& d = open.draws.back();
    EXPECT_NE(d.Text().find(row.expected), std::string::npos) << row.what << ": " << d.Text();
  }
  frames.SetRecording(false);
}

}  // namespace
