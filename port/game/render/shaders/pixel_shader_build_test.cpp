// Pixel shader builds through the real selection paths and generator, with
// the pixel generator's HLSL snippet pack as the image's formats: the kept
// texts against golden files, the kept feature lists walked as the
// material's pixel constants consume them, and the texts compiled.

#include <gtest/gtest.h>

#include <algorithm>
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

#include "platform/shader/shader_compiler.h"
#include "platform/shader/translate/host_gl_test_context.h"
#include "platform/shader/translate/shader_translator.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shaders/shader_build.h"
#include "port/game/render/shaders/shader_cache.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/pixel_shader_snippets.h"
#include "testing/shader_description_builder.h"

namespace {

using Words = std::vector<u32>;

// The pixel constants' walk of a kept list, table-driven: the codes it
// takes in its step order, each once, then the stage constants 20..27
// (c176 + k) and the binding triples (c204 + i) as long as they come. It
// answers the registers the stage and binding entries take and where it
// stopped.
struct Walked {
  std::vector<u32> stageRegisters;
  std::vector<u32> bindingRegisters;
  // Index of the first word the walk did not take.
  size_t stop = 0;
};

// The walk never goes back, so a word that is repeated or out of order stops it. For {0, 2, 20,
// 21, 104, x, y, 106} the single steps take 0 and 2, the stage entries give c176 and c177, the
// triple gives c204, and stop is 7, the index of the closing 106.
Walked Walk(const Words& kept) {
  struct Step {
    u32 first;
    u32 last;
  };
  // The order is that of consumption, not of the numbers: 12 comes before 2, and 13 and 14 come
  // before 7. A range such as 29..36 is one step that takes at most one of its codes.
  static constexpr Step kSingles[] = {{0, 0},   {1, 1},   {12, 12}, {2, 2},   {3, 3},   {4, 4},   {5, 5},
                                      {6, 6},   {13, 13}, {14, 14}, {7, 7},   {8, 8},   {9, 9},   {10, 10},
                                      {11, 11}, {15, 15}, {16, 16}, {17, 17}, {18, 18}, {19, 19}, {29, 36},
                                      {38, 45}, {47, 54}, {56, 63}, {74, 81}, {83, 102}};
  Walked w;
  size_t p = 0;
  for (const Step& step : kSingles) {
    // A step whose code is absent is passed over without using up a word.
    if (p < kept.size() && kept[p] >= step.first && kept[p] <= step.last) ++p;
  }
  while (p < kept.size() && kept[p] >= 20 && kept[p] <= 27) {
    w.stageRegisters.push_back(176 + kept[p] - 20);
    ++p;
  }
  // A binding entry is taken only when all three of its words are present. Its register follows
  // from how many came before it, not from its contents.
  while (p + 2 < kept.size() && kept[p] == 104) {
    w.bindingRegisters.push_back(204 + static_cast<u32>(w.bindingRegisters.size()));
    p += 3;
  }
  w.stop = p;
  return w;
}

// Collects the register numbers in the order the text declares them, so comparing with a walk
// checks the order as well as the numbers. The pattern's first group has to be the number.
std::vector<u32> Registers(const std::string& text, const std::regex& pattern) {
  std::vector<u32> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    found.push_back(static_cast<u32>(std::stoul((*it)[1])));
  }
  return found;
}

const std::regex kStageRegister(R"(ps_stage\d+ : register\(c(\d+)\))");
const std::regex kBindingRegister(R"(name\d+_\d+ : register\(c(\d+)\))");
// Matches every constant register declaration, those of the two patterns above included.
const std::regex kAnyRegister(R"(register\(c(\d+)\))");

std::filesystem::path Golden(const std::string& name) {
  return std::filesystem::path(SHADERS_TESTDATA) / ("pixel_" + name + ".golden");
}

// Stands at the head of each golden file, so it is put before the generated text both when writing
// and when comparing.
constexpr char kHowMade[] =
    "// written by pixel_shader_build_test with ORV_UPDATE_GOLDEN=1 from the pixel HLSL snippet pack, reviewed by "
    "hand\n";

// One shader description as differences from a common base: words and blockWords are pairs of byte
// offset and value, in the description and in its block, arrays pairs an array's number with its
// words, and stages2 is the half word at offset 24.
struct GoldenCase {
  const char* name;
  std::vector<std::pair<u32, u32>> words;
  std::vector<std::pair<u32, u32>> blockWords;
  std::vector<std::pair<u32, Words>> arrays;
  u16 stages2;
};

// Every flag of path B but 0x10 and 0x4000 (which take the stage block
// out), every stage kind, and three parameter arrays.
constexpr u32 kAllFlags = 0x15BB1F6F;

// The order matters: the overflow test takes path_b_plain by its index, 2.
const GoldenCase kGoldenCases[] = {
    {"path_a_80000003", {{8, 0x80000003}}, {}, {{0, {0x00000011}}, {2, {0x00000016}}}, 0},
    {"path_a_88000003", {{8, 0x88000003}, {20, 0x21}}, {}, {{2, {0x10000021}}}, 0},
    {"path_b_plain", {}, {}, {}, 0},
    {"path_b_one_stage", {{20, 0x10}}, {}, {}, 0},
    {"path_b_10", {{8, 0x10}}, {}, {}, 0},
    {"path_b_pf2_200000", {{8, 0x200000}}, {{68, 0x20000002}}, {}, 0},
    {"path_b_04001000", {{8, 0x04001000}}, {}, {}, 0},
    {"path_b_all_flags",
     {{8, kAllFlags}, {12, 0x20}, {16, 0x8}, {20, 0x00654321}, {28, 1}, {32, 9}},
     {{60, 0x000EB000}, {64, 0x0000012B}, {68, 0x30F00007}},
     {{1, {0x00000011, 0x10000026}}, {3, {0x10042025}}, {4, {0x01000041, 0x02053006}}},
     0x0E4},
};

class PixelShaderBuildTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    orv::testing::PlacePixelShaderHlsl(image_);
  }
  void TearDown() override {
    // Both the descriptions' arrays and the builds' binding blocks come from allocator A and are
    // collected here, so they are freed while guest memory still stands.
    for (u32 block : blocks_) AllocatorA().Free(block);
    GuestTest::TearDown();
  }
  u32 Description(const GoldenCase& c) {
    orv::testing::ShaderDescriptionBuilder d(image_);
    // The builder asks this callback for memory for the parameter arrays; each block is noted for
    // TearDown.
    d.ArrayBlocks([this](u32 bytes) {
      const u32 block = AllocatorA().AllocateAligned(bytes, 16, 0);
      blocks_.push_back(block);
      return block;
    });
    d.Elements({{0, 0, 0xFF}, {1, 2, 0xFF}, {0, 1, 3}}).Half(24, c.stages2);
    for (const auto& [offset, value] : c.words) d.Word(offset, value);
    for (const auto& [offset, value] : c.blockWords) d.BlockWord(offset, value);
    for (const auto& [n, words] : c.arrays) d.Array(n, words);
    return d.Build();
  }
  // Makes an entry as the cache would hold it. The key is written before the build, since the
  // compiled text is later looked up by it, and the fixture takes over the binding block, if there
  // is one.
  u32 Build(u32 description) {
    const u32 entry = image_.Reserve(sizeof(PixelShaderCacheEntry), 16);
    // Zeroed first, so that a build that makes nothing leaves shader and bindingBlock at 0.
    std::memset(Translate<u8>(entry), 0, sizeof(PixelShaderCacheEntry));
    ShaderCache::MakePixelKey(entry, description);
    BuildPixelShader(description, 0, entry);
    const auto& e = *Translate<PixelShaderCacheEntry>(entry);
    if (e.bindingBlock != 0u) blocks_.push_back(e.bindingBlock);
    return entry;
  }
  // The key is the leading bytes of the entry. The length is given because a zero byte inside it
  // would otherwise cut the string short.
  static std::string KeyOf(u32 entry) { return std::string(Translate<const char>(entry), kPixelShaderKeySize); }
  static Words Kept(u32 entry) {
    const auto& e = *Translate<PixelShaderCacheEntry>(entry);
    Words words;
    // bindingCount counts 32-bit words, not entries: a binding triple adds three.
    for (u32 i = 0; i < e.bindingCount; ++i) words.push_back(Load<u32>(e.bindingBlock + 4 * i));
    return words;
  }

  orv::testing::ImageBuilder image_;
  std::vector<u32> blocks_;
};

TEST_F(PixelShaderBuildTest, KeptTextsMatchTheirGoldenFilesAndTheKeptListsWalkToTheirEnd) {
  const char* update = std::getenv("ORV_UPDATE_GOLDEN");
  const bool updating = update != nullptr && std::string(update) == "1";
  for (const GoldenCase& c : kGoldenCases) {
    orv::testing::ScopedLogCapture capture;
    const u32 entry = Build(Description(c));
    const auto& e = *Translate<PixelShaderCacheEntry>(entry);
    EXPECT_NE(e.shader, 0u) << c.name;
    const std::optional<ShaderCompileRecord> kept = ShaderCompilerFindCompiled(KeyOf(entry));
    ASSERT_TRUE(kept.has_value()) << c.name;
    EXPECT_EQ(kept->status, kShaderCompileOk) << c.name;
    EXPECT_EQ(kept->profile, "ps_3_0") << c.name;
    // The stream is a temporary and closes at the end of the statement, so the read below sees the
    // complete file. When updating, the comparison is therefore against the text just written.
    if (updating) std::ofstream(Golden(c.name), std::ios::binary) << kHowMade << kept->text;
    std::ifstream in(Golden(c.name), std::ios::binary);
    ASSERT_TRUE(in.good()) << Golden(c.name);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(kHowMade + kept->text, golden.str()) << c.name;
    // Warnings are let through; a line logged at error level or above fails the case.
    for (const int level : capture.Levels()) EXPECT_LT(level, spdlog::level::err) << c.name;

    // Every kept word is consumed in the walk's order up to the end word,
    // and the walk's registers are the ones the text declares.
    const Words list = Kept(entry);
    ASSERT_FALSE(list.empty()) << c.name;
    EXPECT_EQ(list.back(), 106u) << c.name;
    const Walked w = Walk(list);
    // The last index is that of the end word 106, so stopping there means every word before it was
    // taken.
    EXPECT_EQ(w.stop, list.size() - 1) << c.name;
    EXPECT_EQ(w.stageRegisters, Registers(kept->text, kStageRegister)) << c.name;
    EXPECT_EQ(w.bindingRegisters, Registers(kept->text, kBindingRegister)) << c.name;
  }
}

// The host draws with them: each text translated and linked.
TEST_F(PixelShaderBuildTest, TheGeneratedTextsTranslateAndLinkOnTheHost) {
  const std::unique_ptr<HostGlTestContext> gl = HostGlTestContextOrSkip();
  // Linking needs a real context, so the test is skipped on a machine without one.
  if (!gl) GTEST_SKIP() << "no OpenGL context";
  for (const GoldenCase& c : kGoldenCases) {
    const u32 entry = Build(Description(c));
    const std::optional<ShaderCompileRecord> kept = ShaderCompilerFindCompiled(KeyOf(entry));
    ASSERT_TRUE(kept.has_value()) << c.name;
    EXPECT_EQ(TranslateAndLinkWithPartner(*gl, HostShaderStage::kPixel, kept->text, c.name), "");
  }
}

TEST_F(PixelShaderBuildTest, TheGeneratedTextsCompileWithGlslang) {
  // The tool is optional on a developer's machine, but under CI its absence is a failure, so the
  // check cannot drop out unnoticed.
  if (std::system("glslangValidator --version > /dev/null 2>&1") != 0) {
    if (std::getenv("CI") != nullptr) FAIL() << "glslangValidator is missing (Debian's glslang-tools)";
    GTEST_SKIP() << "glslangValidator is missing (Debian's glslang-tools)";
  }
  // The process id in the name keeps runs at the same time from overwriting each other's files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("orv_pixel_glslang_" + std::to_string(static_cast<unsigned>(::getpid())));
  std::filesystem::create_directories(dir);
  bool saw_c176 = false;
  for (const GoldenCase& c : kGoldenCases) {
    const u32 entry = Build(Description(c));
    const std::optional<ShaderCompileRecord> kept = ShaderCompilerFindCompiled(KeyOf(entry));
    ASSERT_TRUE(kept.has_value()) << c.name;
    const std::filesystem::path source = dir / (std::string(c.name) + ".hlsl");
    std::ofstream(source, std::ios::binary) << kept->text;
    // Compiles the text as an HLSL fragment shader to SPIR-V and has the reflection list every
    // block variable with its offset. Both output streams go to out.txt, which is parsed below and
    // shown when a case fails.
    const std::string command = "glslangValidator -D -V -S frag -e main -q --reflect-all-block-variables -o " +
                                (dir / "out.spv").string() + " " + source.string() + " > " +
                                (dir / "out.txt").string() + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream report_in(dir / "out.txt");
    std::stringstream report;
    report << report_in.rdbuf();
    EXPECT_EQ(status, 0) << c.name << "\n" << report.str() << "\n" << kept->text;
    // Each constant at 16 bytes per register (the assembly's own at c255
    // too), no two at one offset.
    const std::regex uniform(R"(^(ps_base|ps_stage\d+|name\d+_\d+|p[0-9A-F]{4}): offset (\d+),)");
    std::vector<u32> offsets;
    std::string line;
    std::istringstream lines(report.str());
    while (std::getline(lines, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, uniform)) continue;
      offsets.push_back(static_cast<u32>(std::stoul(m[2])));
      if (m[1] == "ps_stage0") {
        // 176 registers of 16 bytes each give 2816.
        EXPECT_EQ(offsets.back(), 2816u) << "register(c176)";
        saw_c176 = true;
      }
    }
    std::vector<u32> expected;
    for (u32 r : Registers(kept->text, kAnyRegister)) expected.push_back(16 * r);
    // Reflection need not list the constants in the order of the text, so both sides are sorted
    // before they are compared.
    std::sort(offsets.begin(), offsets.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(offsets, expected) << c.name << "\n" << report.str();
    // Equality alone would pass if the text declared one register twice, since both lists would
    // then repeat it. Sorted, such a pair stands side by side.
    EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end()) << c.name;
  }
  // The offset check in the loop runs only where ps_stage0 appears; this makes sure it ran at
  // least once.
  EXPECT_TRUE(saw_c176) << "a case declares stage 0's constant";
  std::filesystem::remove_all(dir);
}

TEST_F(PixelShaderBuildTest, ATextPastItsBlockOrItsAreaMakesNoShader) {
  struct Row {
    const char* what;
    std::vector<std::pair<u32, u32>> longFormats;  // format address, characters it gives
  };
  const Row rows[] = {
      // Entry 76 and 59 of path B's body together pass block 6.
      {"block", {{0x820B08BC, 5000}, {0x820AEB0C, 5000}}},
      // Feature 0, list 5's 33 and the body's 76 each fit; their sum does
      // not fit the 16 KB text.
      {"text", {{0x820AD24C, 7000}, {0x820ADF28, 4000}, {0x820B08BC, 7000}}},
  };
  for (const Row& row : rows) {
    // Replaces a format by one with a field width: "%5000d" pads a single number to 5000
    // characters, which makes the output long without a long format.
    for (const auto& [address, length] : row.longFormats) image_.TextAt(address, "%" + std::to_string(length) + "d");
    GuestStackFrame canary(256);
    // The pattern is laid down before the build and read again after it: text that is too long
    // must be refused, not written over a caller's frame.
    std::memset(Translate<u8>(canary.address()), 0x5A, 256);
    const u32 entry = Build(Description(kGoldenCases[2]));
    for (u32 i = 0; i < 256; ++i) ASSERT_EQ(Load<u8>(canary.address() + i), 0x5A) << row.what << " " << i;
    EXPECT_EQ(Translate<PixelShaderCacheEntry>(entry)->shader, 0u) << row.what;
    EXPECT_FALSE(ShaderCompilerFindCompiled(KeyOf(entry)).has_value()) << row.what << ": nothing was compiled";
    // Puts the normal formats back, since the next row has to differ from them only where it says
    // so.
    orv::testing::PlacePixelShaderHlsl(image_);
  }
}

}  // namespace
