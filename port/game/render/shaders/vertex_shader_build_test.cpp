// Vertex shader builds through the real selection paths and generator, with
// the vertex generator's HLSL snippet pack as the image's formats: the kept
// texts against golden files, the kept feature lists walked as the material
// constants consume them, and the builder's limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/gpu/gpu_recorder.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/translate/host_gl_test_context.h"
#include "platform/shader/translate/shader_translator.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shaders/shader_build.h"
#include "port/game/render/shaders/shader_cache.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/shader_description_builder.h"
#include "testing/vertex_shader_snippets.h"

namespace {

using Words = std::vector<u32>;

// The words of a kept list that the material constants' vertex walk
// takes, in its step order: code, registers (0: by code), repeated.
struct Step {
  u32 first;
  u32 last;
  u32 registers;
  bool repeats;
};
constexpr Step kWalk[] = {
    {0, 0, 4, false},   {1, 1, 4, false},   {2, 2, 4, false},   {3, 3, 4, false},
    {4, 4, 4, false},   {14, 17, 0, false}, {18, 18, 1, false}, {19, 19, 1, false},
    {21, 21, 4, false}, {31, 31, 1, false}, {32, 32, 1, false}, {33, 33, 1, false},
    {34, 34, 4, false}, {73, 73, 1, false}, {5, 12, 2, true},   {22, 29, 3, true},
};

struct Walked {
  std::vector<u32> starts;  // the register each consumed word starts at
  size_t stop = 0;          // the index of the word the walk ended on
};

// Code 0 only as the first word; a word out of the order ends the walk.
Walked Walk(const Words& kept) {
  Walked w;
  u32 r = 0;
  size_t p = 0;
  for (const Step& step : kWalk) {
    if (step.first == 0 && p != 0) continue;
    while (p < kept.size() && kept[p] >= step.first && kept[p] <= step.last) {
      w.starts.push_back(r);
      r += step.registers != 0 ? step.registers : 4 * (kept[p] - 13);
      ++p;
      if (!step.repeats) break;
    }
  }
  w.stop = p;
  return w;
}

std::filesystem::path Golden(const std::string& name) {
  return std::filesystem::path(SHADERS_TESTDATA) / ("vertex_" + name + ".golden");
}

constexpr char kHowMade[] =
    "// written by vertex_shader_build_test with ORV_UPDATE_GOLDEN=1 from the HLSL snippet pack, reviewed by hand\n";

class VertexShaderBuildTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    orv::testing::PlaceVertexShaderHlsl(image_);
  }

  // A description over a three-element format, with these words.
  u32 Description(std::initializer_list<std::pair<u32, u32>> words, u32 parameter_flags = 0, u16 stages = 0) {
    orv::testing::ShaderDescriptionBuilder d(image_);
    d.Elements({{0, 0, 0xFF}, {1, 0, 0xFF}, {0, 1, 3}}).BlockWord(68, parameter_flags).BlockWord(72, 1u << 8);
    for (const auto& [offset, value] : words) d.Word(offset, value);
    const u32 description = d.Build();
    Store<u16>(description + 24, stages);
    // The float table lies in a block of its own.
    float_table_ = AllocatorA().Allocate(8, 0);
    Store<float>(float_table_ + 4, 0.75f);
    Store<u32>(Load<u32>(description) + 8, float_table_);
    kept_blocks_.push_back(float_table_);
    return description;
  }
  void TearDown() override {
    for (u32 block : kept_blocks_) AllocatorA().Free(block);
    GuestTest::TearDown();
  }

  // A cache entry keyed by the description, built.
  u32 Build(u32 description) {
    const u32 entry = image_.Reserve(sizeof(VertexShaderCacheEntry), 16);
    std::memset(Translate<u8>(entry), 0, sizeof(VertexShaderCacheEntry));
    ShaderCache::MakeVertexKey(entry, description);
    BuildVertexShader(description, 0, entry);
    const auto& e = *Translate<VertexShaderCacheEntry>(entry);
    if (e.bindingBlock != 0u) kept_blocks_.push_back(e.bindingBlock);
    return entry;
  }
  static std::string KeyOf(u32 entry) { return std::string(Translate<const char>(entry), kVertexShaderKeySize); }
  static Words Kept(u32 entry) {
    const auto& e = *Translate<VertexShaderCacheEntry>(entry);
    Words words;
    for (u32 i = 0; i < e.bindingCount; ++i) words.push_back(Load<u32>(e.bindingBlock + 4 * i));
    return words;
  }

  orv::testing::ImageBuilder image_;
  u32 float_table_ = 0;
  std::vector<u32> kept_blocks_;
};

struct GoldenCase {
  const char* name;
  std::initializer_list<std::pair<u32, u32>> words;
  u32 parameterFlags;
  u16 stages;
};

const GoldenCase kGoldenCases[] = {
    {"path_a_80000003", {{8, 0x80000003}}, 0, 0},
    {"path_a_88000003", {{8, 0x88000003}, {16, 0xA}}, 0, 0},
    {"path_b_plain", {}, 0, 0},
    {"path_b_04000000", {{8, 0x04000000}}, 0, 0},
    {"path_b_200", {{8, 0x200}}, 0, 0},
    {"path_b_mode_word", {{28, 0x0149}, {16, 0x2}, {20, 0x00040004}}, 0, 0},
    {"path_b_all_flags", {{8, 0x04A377A1}, {12, 0x230}, {16, 0x20E}, {20, 0x00012345}, {28, 0x1FFF}}, 0x7, 0xFFFF},
    {"path_b_stages", {{8, 0x1}, {12, 0x20}, {20, 0x00012345}}, 0, 0xFFFF},
};

TEST_F(VertexShaderBuildTest, KeptTextsMatchTheirGoldenFilesAndTheKeptListsWalkToTheirEnd) {
  const char* update = std::getenv("ORV_UPDATE_GOLDEN");
  const bool updating = update != nullptr && std::string(update) == "1";
  for (const GoldenCase& c : kGoldenCases) {
    const u32 entry = Build(Description(c.words, c.parameterFlags, c.stages));
    const auto& e = *Translate<VertexShaderCacheEntry>(entry);
    EXPECT_NE(e.shader, 0u) << c.name;
    const std::optional<ShaderCompileRecord> kept = ShaderCompilerFindCompiled(KeyOf(entry));
    ASSERT_TRUE(kept.has_value()) << c.name;
    EXPECT_EQ(kept->status, kShaderCompileOk) << c.name;
    if (updating) {
      std::ofstream(Golden(c.name), std::ios::binary) << kHowMade << kept->text;
    }
    std::ifstream in(Golden(c.name), std::ios::binary);
    ASSERT_TRUE(in.good()) << Golden(c.name);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(kHowMade + kept->text, golden.str()) << c.name;

    // Every kept word is consumed in the walk's order up to the end word;
    // feature 35 (no registers) is the one kept id the walk does not
    // take, and it can only stand just before the end.
    const Words list = Kept(entry);
    ASSERT_FALSE(list.empty()) << c.name;
    EXPECT_EQ(list.back(), 74u) << c.name;
    const Walked w = Walk(list);
    const size_t end = list.size() - 1;
    EXPECT_TRUE(w.stop == end || (w.stop + 1 == end && list[w.stop] == 35)) << c.name << " stops at " << w.stop;
    // The walk's registers are the ones the text declares for them.
    std::vector<u32> declared;
    const std::regex reg(R"(register\(c(\d+)\))");
    for (auto it = std::sregex_iterator(kept->text.begin(), kept->text.end(), reg); it != std::sregex_iterator();
         ++it) {
      declared.push_back(static_cast<u32>(std::stoul((*it)[1])));
    }
    EXPECT_EQ(w.starts, declared) << c.name;
  }
}

// The host draws with them: each text translated and linked.
TEST_F(VertexShaderBuildTest, TheGeneratedTextsTranslateAndLinkOnTheHost) {
  const std::unique_ptr<HostGlTestContext> gl = HostGlTestContextOrSkip();
  if (!gl) GTEST_SKIP() << "no OpenGL context";
  for (const GoldenCase& c : kGoldenCases) {
    const u32 entry = Build(Description(c.words, c.parameterFlags, c.stages));
    const std::optional<ShaderCompileRecord> kept = ShaderCompilerFindCompiled(KeyOf(entry));
    ASSERT_TRUE(kept.has_value()) << c.name;
    EXPECT_EQ(TranslateAndLinkWithPartner(*gl, HostShaderStage::kVertex, kept->text, c.name), "");
  }
}

TEST_F(VertexShaderBuildTest, TheGeneratedTextsCompileWithGlslang) {
  if (std::system("glslangValidator --version > /dev/null 2>&1") != 0) {
    if (std::getenv("CI") != nullptr) FAIL() << "glslangValidator is missing (Debian's glslang-tools)";
    GTEST_SKIP() << "glslangValidator is missing (Debian's glslang-tools)";
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("orv_vertex_glslang_" + std::to_string(static_cast<unsigned>(::getpid())));
  std::filesystem::create_directories(dir);
  for (const GoldenCase& c : kGoldenCases) {
    const u32 entry = Build(Description(c.words, c.parameterFlags, c.stages));
    const std::optional<ShaderCompileRecord> kept = ShaderCompilerFindCompiled(KeyOf(entry));
    ASSERT_TRUE(kept.has_value()) << c.name;
    const std::filesystem::path source = dir / (std::string(c.name) + ".hlsl");
    std::ofstream(source, std::ios::binary) << kept->text;
    const std::string command = "glslangValidator -D -V -S vert -e main -q --reflect-all-block-variables -o " +
                                (dir / "out.spv").string() + " " + source.string() + " > " +
                                (dir / "out.txt").string() + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream report_in(dir / "out.txt");
    std::stringstream report;
    report << report_in.rdbuf();
    EXPECT_EQ(status, 0) << c.name << "\n" << report.str() << "\n" << kept->text;
    // Each constant at 16 bytes per register of its running total, no two
    // at one offset.
    const std::regex uniform(R"(^(vs_\w+): offset (\d+),)");
    std::vector<u32> offsets;
    std::string line;
    std::istringstream lines(report.str());
    while (std::getline(lines, line)) {
      std::smatch m;
      if (std::regex_search(line, m, uniform)) offsets.push_back(static_cast<u32>(std::stoul(m[2])));
    }
    std::vector<u32> expected;
    const std::regex reg(R"(register\(c(\d+)\))");
    for (auto it = std::sregex_iterator(kept->text.begin(), kept->text.end(), reg); it != std::sregex_iterator();
         ++it) {
      expected.push_back(16 * static_cast<u32>(std::stoul((*it)[1])));
    }
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets, expected) << c.name << "\n" << report.str();
    EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end()) << c.name;
  }
  // A text cut short is refused.
  const std::filesystem::path cut = dir / "cut.hlsl";
  {
    const u32 entry = Build(Description({}));
    const std::string text = ShaderCompilerFindCompiled(KeyOf(entry))->text;
    std::ofstream(cut, std::ios::binary) << text.substr(0, text.size() - 12);
  }
  const std::string command =
      "glslangValidator -D -V -S vert -e main -o " + (dir / "cut.spv").string() + " " + cut.string() + " > /dev/null";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  std::filesystem::remove_all(dir);
}

TEST_F(VertexShaderBuildTest, ARebuildReplacesItsKeysRecordAndAFailedCompileLeavesNoShader) {
  const u32 description = Description({});
  const u32 first = Build(description);
  const size_t records = ShaderCompilerKeptCount();
  const u32 second = Build(description);
  EXPECT_EQ(KeyOf(first), KeyOf(second));
  EXPECT_EQ(ShaderCompilerKeptCount(), records) << "one record per key";
  ShaderCompilerSetFailing(true);
  const u32 failed = Build(description);
  ShaderCompilerSetFailing(false);
  EXPECT_EQ(Translate<VertexShaderCacheEntry>(failed)->shader, 0u);
  EXPECT_EQ(ShaderCompilerFindCompiled(KeyOf(failed))->status, kShaderCompileFailed);
  EXPECT_EQ(ShaderCompilerKeptCount(), records);
  EXPECT_EQ(Kept(failed), (Words{0, 1, 5, 6, 7, 74})) << "the kept list and its count come from the text buffer";
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 0u);
}

TEST_F(VertexShaderBuildTest, ATextPastItsAreaOrABlockPastItsEightKilobytesMakesNoShader) {
  struct Row {
    const char* what;
    std::vector<std::pair<u32, u32>> longFormats;  // format address, characters it gives
  };
  const Row rows[] = {
      // id 0's constant, the input declaration and body opcode 38: each
      // block fits, their sum does not fit the 16 KB text.
      {"text", {{0x820B3008, 7000}, {0x820B34B0, 4000}, {0x820B4E24, 7000}}},
      // Body opcodes 38 and 41 together pass the list-4 block.
      {"block", {{0x820B4E24, 5000}, {0x820B4EFC, 5000}}},
  };
  for (const Row& row : rows) {
    for (const auto& [address, length] : row.longFormats) {
      // A padded number: a short format with a long text.
      image_.TextAt(address, "%" + std::to_string(length) + "d");
    }
    // A canary frame just above the builder's own.
    GuestStackFrame canary(256);
    std::memset(Translate<u8>(canary.address()), 0x5A, 256);
    const u32 entry = Build(Description({}));
    for (u32 i = 0; i < 256; ++i) ASSERT_EQ(Load<u8>(canary.address() + i), 0x5A) << row.what << " " << i;
    EXPECT_EQ(Translate<VertexShaderCacheEntry>(entry)->shader, 0u) << row.what;
    EXPECT_FALSE(ShaderCompilerFindCompiled(KeyOf(entry)).has_value()) << row.what << ": nothing was compiled";
    orv::testing::PlaceVertexShaderHlsl(image_);
  }
}

}  // namespace
