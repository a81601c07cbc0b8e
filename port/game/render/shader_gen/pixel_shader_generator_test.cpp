/*
 * Checks the generator's text against an image whose format addresses hold recognisable snippets.
 * Expected texts are put together from the same addresses with S and Join, so a comparison shows
 * which formats were used, in which order and with which printed values. The first tests call
 * single emitters with fresh counters and cursors; later ones call Generate and look at the whole
 * assembled text. The last ones feed lists and texts that are too long and look for the report,
 * the failed build and unchanged bytes behind the text areas.
 */
#include "port/game/render/shader_gen/pixel_shader_generator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/shader_gen/pixel_generator_test_support.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shader_gen/shader_text.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/pixel_shader_snippets.h"
#include "testing/shader_description_builder.h"
#include "testing/shader_snippet_image.h"

namespace {

using orv::testing::PixelComponentText;
using orv::testing::PixelName;
using orv::testing::PixelOperationFormat;
using orv::testing::PixelReportLine;
using orv::testing::PixelSnippet;
using orv::testing::PixelText;
using orv::testing::ShaderSnippetImage;
using Words = std::vector<u32>;

constexpr u32 kAssembly = 0x820A9EF0;

std::string D(u64 value) { return std::to_string(value); }
// The text a format is expected to give with these values printed into it. The values are strings,
// so numbers go through D first.
std::string S(u32 address, std::initializer_list<std::string_view> values = {}) {
  return PixelSnippet(address, values);
}
// For snippets without printed values, joined in the order they are appended.
std::string Join(std::initializer_list<u32> formats) {
  std::string text;
  for (u32 f : formats) text += S(f);
  return text;
}
// The image holds base + w as the word of set w, so the printed number tells which set it was read
// for.
std::string T2(u32 w) { return D(orv::testing::kPixelSetWordBase + w); }
std::string T3(u32 i) { return PixelComponentText(i); }

// Each block stands in its own brackets, so text that lands in the wrong block, or is missing from
// its own, changes the result. An empty run gives six empty pairs.
std::string Assembled(const std::string& b1, const std::string& b2, const std::string& b3, const std::string& b4,
                      const std::string& b5, const std::string& b6) {
  return ShaderSnippetImage::Tag(kAssembly,
                                 {"[" + b1 + "][" + b2 + "][" + b3 + "][" + b4 + "][" + b5 + "][" + b6 + "]"});
}

// Hands this generator's emitters and block size to the shared fixture, so that its helpers run
// them. The snippets go into the image after the base SetUp, and the cpu log category stays at
// trace for the length of a test so that reports can be captured.
class PixelGeneratorTest : public PixelGeneratorFixture {
 protected:
  PixelGeneratorTest()
      : PixelGeneratorFixture({PixelShaderGenerator::EmitList3Entry, PixelShaderGenerator::EmitList4Entry,
                               PixelShaderGenerator::EmitList5Entry, PixelShaderGenerator::EmitBodyEntry,
                               PixelShaderGenerator::EmitOperationList, PixelShaderGenerator::kBlockSize}) {}
  void SetUp() override {
    PixelGeneratorFixture::SetUp();
    orv::testing::PlacePixelShaderSnippets(image_);
    tol::SetCategoryLevel("cpu", spdlog::level::trace);
  }
  void TearDown() override {
    tol::SetCategoryLevel("cpu", spdlog::level::info);
    PixelGeneratorFixture::TearDown();
  }
  static Words Read(u32 list, u32 count) {
    Words words;
    for (u32 i = 0; i < count; ++i) words.push_back(Load<u32>(list + 4 * i));
    return words;
  }

  // A description whose parameter arrays lie in allocator blocks.
  orv::testing::ShaderDescriptionBuilder Builder() {
    orv::testing::ShaderDescriptionBuilder d(image_);
    // EmitOperationList takes no words from an array outside an allocation, so arrays placed
    // elsewhere would look like empty sets.
    d.ArrayBlocks([this](u32 bytes) { return Allocate(bytes); });
    return d;
  }
  u32 Description(u32 flags = 0, u32 stages = 0, std::initializer_list<std::pair<u32, u32>> block_words = {},
                  std::initializer_list<std::pair<u32, Words>> arrays = {}) {
    auto d = Builder();
    // Flags and the stage word belong to the description itself, at offsets 8 and 20. The block
    // words and the arrays go to its parameter block, where n is the number of the operation set.
    d.Word(8, flags).Word(20, stages);
    for (const auto& [offset, value] : block_words) d.BlockWord(offset, value);
    for (const auto& [n, words] : arrays) d.Array(n, words);
    return d.Build();
  }

  struct Lists {
    Words l1, l2, l3, l4, l5, l6;
    s32 limit3 = 0;
  };
  struct Generated {
    std::string text;
    s32 count;
    Words list1;  // as Generate left its first count1 words
  };
  Generated Generate(const Lists& l, u32 description) {
    // Kept in a variable because Generate rewrites this list in place and the result reads it back
    // afterwards. The other lists can be passed as they are made.
    const u32 list1 = List(l.l1);
    const u32 text = Cursor(kShaderSourceBufferSize);
    const auto n = [](const Words& w) { return static_cast<u32>(w.size()); };
    const s32 count = PixelShaderGenerator::Generate(kPixelShaderGeneratorObject, n(l.l1), list1, n(l.l2), List(l.l2),
                                                     n(l.l3), List(l.l3), n(l.l4), List(l.l4), n(l.l5), List(l.l5),
                                                     l.limit3, n(l.l6), List(l.l6), description, text);
    return {Text(text), count, Read(list1, n(l.l1))};
  }
};

// Builds the expected table apart from the code's own groups and compares it for ids 0 to 120 and
// a few larger ones. An id missing from the map wants -1.
TEST_F(PixelGeneratorTest, RegisterCountsFollowTheTableForEveryId) {
  std::map<u32, s32> expected;
  for (u32 id : {0u, 1u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 11u, 104u}) expected[id] = 1;
  for (u32 id = 20; id <= 27; ++id) expected[id] = 1;
  for (u32 id : {2u, 10u, 12u}) expected[id] = 2;
  expected[16] = expected[17] = 3;
  expected[13] = expected[14] = 4;
  expected[105] = 7;
  expected[15] = 12;
  expected[18] = 16;
  expected[19] = 43;
  // k is the place in the group from 1, so the last id of these groups wants eight times the
  // factor: 36 wants 16 and 54 wants 32.
  for (u32 k = 1; k <= 8; ++k) {
    expected[28 + k] = static_cast<s32>(2 * k);
    expected[37 + k] = static_cast<s32>(3 * k);
    expected[46 + k] = static_cast<s32>(4 * k);
    expected[55 + k] = static_cast<s32>(3 * k);
    expected[73 + k] = static_cast<s32>(3 * k);
  }
  for (u32 k = 1; k <= 20; ++k) expected[82 + k] = static_cast<s32>(k);
  std::vector<u32> ids;
  for (u32 id = 0; id <= 120; ++id) ids.push_back(id);
  // These lie above the last group. 0xFFFFFFFF would slip into a group if its distance from the
  // first id were compared as a signed number.
  for (u32 id : {121u, 200u, 1000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) ids.push_back(id);
  for (u32 id : ids) {
    const auto it = expected.find(id);
    const s32 want = it != expected.end() ? it->second : -1;
    // A fresh capture per id keeps an earlier report from counting for this one; the last check
    // wants a report exactly when the answer is -1.
    orv::testing::ScopedLogCapture capture;
    EXPECT_EQ(GetPixelFeatureRegisterCount(id), want) << id;
    EXPECT_EQ(PixelShaderGenerator::GetFeatureRegisterCount(kPixelShaderGeneratorObject, id), want) << id;
    EXPECT_EQ(capture.Contains(PixelReportLine(orv::testing::kPixelCountAssertion, 135)), want < 0) << id;
  }
}

// Runs each id with its own counter of 7. Ids that write text leave it at 7, even 105, which names
// registers 7 to 13. 104 writes nothing and adds 1, while 900 and 28 have no count and add -1,
// giving 6.
TEST_F(PixelGeneratorTest, FeatureEntriesWriteTheirTextsOrCountTheirRegisters) {
  struct Row {
    u32 id;
    std::string text;
    u32 counter;  // from 7
  };
  std::vector<Row> rows = {
      {0, S(0x820AD24C), 7},
      {1, S(0x820AD270), 7},
      {2, S(0x820AD2F0), 7},
      {3, S(0x820AD33C), 7},
      {4, S(0x820AD370), 7},
      {5, S(0x820AD398), 7},
      {6, S(0x820AD3BC), 7},
      {7, S(0x820AD52C), 7},
      {8, S(0x820AD558), 7},
      {9, S(0x820AD584), 7},
      {10, S(0x820AD5B0), 7},
      {11, S(0x820AD5DC), 7},
      {12, S(0x820AD2A0), 7},
      {13, S(0x820AD3E0), 7},
      {14, Join({0x820AD48C, 0x820AD4B4, 0x820AD4DC, 0x820AD504}), 7},
      {15,
       Join({0x820AD608, 0x820AD630, 0x820AD658, 0x820AD680, 0x820AD6A8, 0x820AD6D0, 0x820AD6F8, 0x820AD720, 0x820AD748,
             0x820AD770, 0x820AD798, 0x820AD7C0}),
       7},
      {16, S(0x820AD7E8), 7},
      {17, S(0x820AD818), 7},
      {18, S(0x820AD84C), 7},
      {19, S(0x820AD880), 7},
      {20, S(0x820ADD7C, {"0", "176"}), 7},
      {27, S(0x820ADD7C, {"7", "183"}), 7},
      {29, S(0x820ADAE0, {"1", "1"}), 7},
      {36, S(0x820ADAE0, {"8", "8"}), 7},
      {38, S(0x820ADB50, {"1", "1", "1"}), 7},
      {45, S(0x820ADB50, {"8", "8", "8"}), 7},
      {47, S(0x820ADC10, {"1", "1", "1", "1"}), 7},
      {54, S(0x820ADC10, {"8", "8", "8", "8"}), 7},
      {56, S(0x820ADCD8, {"1", "1", "1"}), 7},
      {63, S(0x820ADCD8, {"8", "8", "8"}), 7},
      {74, S(0x820ADDD8, {"1", "1", "1"}), 7},
      {81, S(0x820ADDD8, {"8", "8", "8"}), 7},
      {83, S(0x820ADBE4, {"1"}), 7},
      {102, S(0x820ADBE4, {"20"}), 7},
      {105,
       S(0x820AD9DC) + S(0x820ADA00, {"7"}) + S(0x820ADA20, {"8"}) + S(0x820ADA40, {"9"}) + S(0x820ADA60, {"10"}) +
           S(0x820ADA80, {"11"}) + S(0x820ADAA0, {"12"}) + S(0x820ADAC0, {"13"}),
       7},
      {104, "", 8},
      // A parameter word goes through the count table too.
      {900, "", 6},
      {28, "", 6},
  };
  for (const Row& row : rows) {
    const u32 counter = image_.Words({7});
    const u32 cursor = Cursor();
    PixelShaderGenerator::EmitFeatureEntry(row.id, counter, cursor);
    EXPECT_EQ(Text(cursor), row.text) << row.id;
    EXPECT_EQ(Load<u32>(counter), row.counter) << row.id;
  }
}

// Runs entries of lists 3, 4 and 5 and compares the text, both counters and whether an id was
// reported. A reported id must write nothing and leave both counters at 0.
TEST_F(PixelGeneratorTest, DeclarationListsWriteTheirSnippetsAndKeepTheirCounters) {
  struct Row {
    const char* what;
    int list;  // 3, 4 or 5
    Words ids;
    s32 limit3;
    std::string text;
    u32 counter;
    u32 second;
    bool reported;
  };
  // Among the fixed and counted ids, 14 takes register 0, 16 takes 1, 28 takes 2, 30 takes 3 and
  // 4, and 31 takes 5, so the counter ends at 6. In list 5, ids 22 and 23 move both counters to 2;
  // id 5 then lifts the first to 6 and leaves the second. Id 20 lifts the first counter to 10, and
  // 11 after it does not lower it.
  const Row rows[] = {
      {"odd ids against limit3 = 3",
       3,
       {3, 5, 4},
       3,
       S(0x820AE248, {"4", "0", "0"}) + S(0x820AE248, {"2", "1", "1"}),
       2,
       0,
       false},
      {"limit3 = 0",
       3,
       {3, 7, 11},
       0,
       S(0x820AE248, {"2", "0", "0"}) + S(0x820AE248, {"2", "1", "1"}) + S(0x820AE248, {"2", "2", "2"}),
       3,
       0,
       false},
      {"18 and 19", 3, {18, 19}, 0, S(0x820AE178, {"0", "1", "2"}) + S(0x820AE268, {"0", "3"}), 4, 0, false},
      {"fixed and counted ids",
       3,
       {0, 1, 2, 14, 15, 16, 17, 28, 30, 31},
       0,
       Join({0x820AE080, 0x820AE0A0, 0x820AE0C0}) + S(0x820AE100, {"0"}) + S(0x820AE120) + S(0x820AE158, {"1"}) +
           S(0x820AE138) + S(0x820AE268, {"9", "2"}) + S(0x820AE200, {"3", "4"}) + S(0x820AE1DC, {"5"}),
       6,
       0,
       false},
      {"list 3 id 13", 3, {13}, 0, "", 0, 0, true},
      {"list 3 id 29", 3, {29}, 0, "", 0, 0, true},
      {"list 3 id 32", 3, {32}, 0, "", 0, 0, true},
      {"list 4 from 1",
       4,
       {1000000, 1000001, 1000002, 1000003, 1000004, 7},
       0,
       S(0x820AE300, {"1"}) + S(0x820AE320, {"2"}) + S(0x820AE344) + S(0x820AE360, {"3"}) + S(0x820AE388, {"3"}),
       3,
       0,
       false},
      {"list 5 22, 23, 5",
       5,
       {22, 23, 5},
       0,
       S(0x820ADFDC, {"0", "0"}) + S(0x820ADFDC, {"1", "1"}) + S(0x820ADF88, {"5", "5"}),
       6,
       2,
       false},
      {"list 5 11..20 and the fixed ids",
       5,
       {20, 11, 33, 34, 35, 36, 37, 38},
       0,
       S(0x820ADFB0, {"9", "9"}) + S(0x820ADFB0, {"0", "0"}) + S(0x820ADF28, {"12"}) + S(0x820ADF58) + S(0x820ADEEC) +
           S(0x820ADDA4, {"14"}) + S(0x820ADEB8) + S(0x820ADE80),
       10,
       0,
       false},
      {"list 5 id 10", 5, {10}, 0, "", 0, 0, true},
      {"list 5 id 21", 5, {21}, 0, "", 0, 0, true},
      {"list 5 id 39", 5, {39}, 0, "", 0, 0, true},
      {"list 5 a negative id", 5, {0xFFFFFFFF}, 0, "", 0, 0, true},
  };
  for (const Row& row : rows) {
    orv::testing::ScopedLogCapture capture;
    const ListRun run = RunListEntries(row.list, row.ids, row.limit3);
    EXPECT_EQ(run.text, row.text) << row.what;
    EXPECT_EQ(run.counter, row.counter) << row.what;
    EXPECT_EQ(run.second, row.second) << row.what;
    // Either list's report counts here, as a row runs one list. The unknown list-4 id 7 must give
    // neither.
    const bool reported = capture.Contains(PixelReportLine(orv::testing::kPixelList3Assertion, 1307)) ||
                          capture.Contains(PixelReportLine(orv::testing::kPixelList5Assertion, 1212));
    EXPECT_EQ(reported, row.reported) << row.what;
  }
  // The out-of-line binding declaration reads its name within 32 bytes.
  image_.TextAt(0x82526A88 + 32 * 2, std::string(40, 'n'));
  const u32 cursor = Cursor();
  PixelShaderGenerator::EmitBindingDeclaration(2, 5, 9, cursor);
  EXPECT_EQ(Text(cursor), S(0x820AD220, {std::string(32, 'n'), "5", "9"}));
  EXPECT_EQ(GetPixelShaderGenerator(), kPixelShaderGeneratorObject);
}

// Covers list-6 ids whose text depends neither on the words after them nor on the description.
// Some, such as 38 and 101, write several snippets in a fixed order.
TEST_F(PixelGeneratorTest, FixedBodyEntriesWriteTheirSnippetsToBlockSix) {
  struct Row {
    u32 id;
    std::initializer_list<u32> formats;
  };
  const Row rows[] = {
      {31, {0x820AE430}},
      {32, {0x820AE528}},
      {33, {0x820AE578}},
      {34, {0x820AE650}},
      {35, {0x820AE6A4}},
      {36, {0x820AE6CC}},
      {38, {0x820AE3F4, 0x820AE858}},
      {51, {0x820AE9F4}},
      {52, {0x820AE9FC}},
      {53, {0x820AEA14}},
      {54, {0x820AEA34}},
      {55, {0x820AEA54}},
      {56, {0x820AEA94}},
      {57, {0x820AEAB4}},
      {58, {0x820AEAEC}},
      {59, {0x820AEB0C}},
      {60, {0x820AEB60}},
      {61, {0x820AECC8}},
      {62, {0x820AEE14}},
      {63, {0x820AEEF0}},
      {64, {0x820AEF58}},
      {70, {0x820AFD58}},
      {73, {0x820B08D8}},
      {74, {0x820B0CB8}},
      {75, {0x820B091C}},
      {76, {0x820B08BC}},
      {80, {0x820B0C0C}},
      {83, {0x820AB898}},
      {84, {0x820AC1E8}},
      {85, {0x820B0CE0}},
      {92, {0x820B1A30}},
      {93, {0x820B1A68}},
      {94, {0x820B1AF4}},
      {95, {0x820B1B1C}},
      {96, {0x820AEB34}},
      {97, {0x820B07AC}},
      {98, {0x820AFFE8}},
      {99, {0x820AE3B4}},
      {100, {0x820AEE34, 0x820AEE70}},
      {101,
       {0x820AF07C, 0x820B0668, 0x820AF09C, 0x820AFC34, 0x820AF0C4, 0x820B06F8, 0x820AF6DC, 0x820B0738, 0x820AFC5C}},
      {102, {0x820B0050}},
      {104, {0x820B081C}},
      {105, {0x820B0C44}},
      {106, {0x820AF0F8, 0x820AF158, 0x820AF1A0, 0x820AF200, 0x820AF248, 0x820AF2A8, 0x820AEFEC}},
      {107, {0x820AEFD0, 0x820AF028}},
      {108, {0x820AEF9C}},
      {114, {0x820B02F8}},
      {115, {0x820AE4A8}},
      {116, {0x820AFE60}},
      {117, {0x820AE6F8, 0x820AE748, 0x820AE7F8}},
      {120, {0x820AED00, 0x820AEDAC, 0x820AEDE4}},
  };
  const u32 description = Description();
  for (const Row& row : rows) {
    // The four words after the id are spare: an entry that took one would move the index from 0.
    // Block 4 must stay empty too.
    const Body b = RunBody({row.id, 1, 1, 1, 1}, description);
    EXPECT_EQ(b.c6, Join(row.formats)) << row.id;
    EXPECT_EQ(b.c4, "") << row.id;
    EXPECT_EQ(b.index, 0u) << row.id;
  }
}

// Each row gives an id with its words and wants the texts of blocks 6 and 4 and the index left on
// the last word taken: 40 with its four words ends at 4. A second table holds entries that read
// the description instead of list words.
TEST_F(PixelGeneratorTest, BodyEntriesWithParametersConsumeTheirWords) {
  const std::string f = PixelText(0x820ACF48);
  // With a word of 0, id 91 writes these twenty snippets in turn; with 1 it writes a single other
  // one that prints 16.
  std::string id91;
  for (u32 format : {0x820B17D0, 0x820B1804, 0x820B181C, 0x820B1820, 0x820B1848, 0x820B1864, 0x820B1880,
                     0x820B189C, 0x820B18A0, 0x820B18C4, 0x820B18F4, 0x820B190C, 0x820B1924, 0x820B193C,
                     0x820B1940, 0x820B1960, 0x820B1998, 0x820B19B0, 0x820B19B4, 0x820B19E4}) {
    id91 += S(format);
  }
  std::string id110 =
      Join({0x820B20D8, 0x820B2188, 0x820B2200, 0x820B22B0, 0x820B2328, 0x820B23D8}) +
      S(0x820B24B0, {PixelText(0x820B241C)}) +
      Join({0x820B1FCC, 0x820B24F8, 0x820B2530, 0x820B2004, 0x820B211C, 0x820B2578, 0x820B2154, 0x820B21CC, 0x820B25B8,
            0x820B2244, 0x820B25F0, 0x820B2274, 0x820B22F4, 0x820B236C, 0x820B2434, 0x820B2620});
  // One format is used six times, each time with the same text printed twice.
  for (u32 t : {0x820B241C, 0x820B1FBC, 0x820B1EF4, 0x820B1EFC, 0x820B242C, 0x820B1F64}) {
    id110 += S(0x820B239C, {PixelText(t), PixelText(t)});
  }
  // What ids 65 to 67 print for their second word, 2: the image holds base + 2 as the word of that
  // stage value.
  const std::string t4_2 = D(orv::testing::kPixelStageWordBase + 2);
  struct Row {
    Words words;
    std::string c6;
    u32 index;
    std::string c4 = "";
  };
  // For 65, 66 and 67 a third word of 1 adds one more snippet. For 40 the third word picks the
  // text inside the first snippet, and at 0 a second snippet follows. 44 writes nothing yet still
  // takes its word, and 47 takes none and writes to block 4.
  const Row rows[] = {
      {{37, 5}, S(0x820AE474, {"5", "5"}), 1},
      {{40, 5, 6, 0, 7},
       S(0x820AE7BC, {"5", "5", "6", PixelText(0x820AE744)}) + S(0x820AE928, {"5", "5", "5", "5", "5"}),
       4},
      {{40, 5, 6, 1, 0}, S(0x820AE7BC, {"5", "5", "6", PixelText(0x820AE6F4)}), 4},
      {{42, 3}, S(0x820AE844, {"3"}), 1},
      {{43, 3}, S(0x820AE904, {"3"}), 1},
      {{44, 3}, "", 1},
      {{45, 3}, S(0x820AE91C, {"3"}), 1},
      {{47}, "", 0, S(0x820AA0B8)},
      {{50, 3, 4}, S(0x820AE9C0, {"3", "4"}), 2},
      {{65, 1, 2, 0}, S(0x820AF2F0, {"1", "1", t4_2, "1", "1", "2"}), 3},
      {{65, 1, 2, 1}, S(0x820AF2F0, {"1", "1", t4_2, "1", "1", "2"}) + S(0x820AF438, {"1"}), 3},
      {{66, 1, 2, 1}, S(0x820AF708, {"1", t4_2, "1", "1", "1", "1", "1", "1"}) + S(0x820AF910, {"1"}), 3},
      {{67, 1, 2, 0, 9}, S(0x820AF9E8, {"1", t4_2, "1", "1", "1", "1", "1", "9", "9", "1", "9"}), 4},
      {{67, 1, 2, 1, 9},
       S(0x820AF9E8, {"1", t4_2, "1", "1", "1", "1", "1", "9", "9", "1", "9"}) + S(0x820AFC98, {"1"}),
       4},
      {{71, 3, 8}, S(0x820B07D8, {"3"}) + S(0x820B0840, {"3"}), 2},
      {{72, 0}, S(0x820AB1B8), 1},
      {{72, 2}, S(0x820AB328), 1},
      {{78, 3}, S(0x820AE8A0, {"3"}), 1},
      {{81}, "", 0},
      {{82}, "", 0},
      {{86, 3}, S(0x820B0D90, {"3", f, "3"}), 1},
      {{87, 3, 8}, S(0x820B0E78, {f, "3"}), 2},
      {{88, 3, 8}, S(0x820B0F48, {f, "3"}), 2},
      {{90, 3}, S(0x820B1A08, {"3"}), 1},
      {{91, 1}, S(0x820B1058, {"16"}), 1},
      {{91, 0}, id91, 1},
      {{103, 3}, S(0x820B0130, {"3"}), 1},
      {{109, 3}, S(0x820AF500, {"3", "3", "3", "3", "3"}), 1},
      {{110}, id110, 0},
      {{113}, "", 0},
  };
  const u32 description = Description();
  for (const Row& row : rows) {
    const Body b = RunBody(row.words, description);
    EXPECT_EQ(b.c6, row.c6) << row.words[0];
    EXPECT_EQ(b.c4, row.c4) << row.words[0];
    EXPECT_EQ(b.index, row.index) << row.words[0];
  }

  // Entries that read the description and its parameter block.
  struct Case {
    const char* what;
    u32 id;
    u32 flags;
    u32 f12;
    u32 f60;
    std::string c6;
  };
  const std::string common111 = Join({0x820B1B5C, 0x820B1BD8, 0x820B1C88, 0x820B1D00, 0x820B1D78, 0x820B1E60});
  const std::string common112 =
      Join({0x820B1DBC, 0x820B1EB0, 0x820B1F00, 0x820B1F70, 0x820B2040, 0x820B2088, 0x820B1DFC});
  // For 77 the word at +60 has B in bits 12 to 15, and the byte above, 0x0E, is 14: it prints 14 /
  // 4 = 3 and component 14 % 4 = 2. With A in place of B the other snippet is written. For 111 the
  // word at +12 chooses the ending, and for 112 and 113 the flag 0x1000 adds text.
  const Case reads[] = {
      {"77 with B000 and byte 0x0E", 77, 0, 0, 0x000EB000, S(0x820B0934, {"3", T3(2)})},
      {"77 without", 77, 0, 0, 0x000EA000, S(0x820B09C4)},
      {"111 with a 1 at +12", 111, 0, 1, 0, common111 + Join({0x820B1B9C, 0x820B1C1C, 0x820B1C5C})},
      {"111 with a 2", 111, 0, 2, 0, common111 + S(0x820B1C5C)},
      {"112 with 0x1000", 112, 0x1000, 0, 0, common112 + Join({0x820B1F4C, 0x820B1CCC, 0x820B1D44, 0x820B1E2C})},
      {"112 without", 112, 0, 0, 0, common112},
      {"113 with 0x1000", 113, 0x1000, 0, 0, S(0x820B2678)},
  };
  for (const Case& r : reads) {
    auto d = Builder();
    d.Word(8, r.flags).BlockWord(60, r.f60);
    // Build has to come first: the address of the parameter block is read from the first word of
    // the finished description.
    const u32 desc = d.Build();
    // Word +12 of the block is array 0's count; the entry reads it as a word.
    Store<u32>(Load<u32>(desc) + 12, r.f12);
    const Body b = RunBody({r.id}, desc);
    EXPECT_EQ(b.c6, r.c6) << r.what;
    EXPECT_EQ(b.index, 0u) << r.what;
  }
}

// Id 79 ends the text at block 6's cursor without moving the cursor. The 'x' planted there
// replaces the terminator, so the test passes only if the entry itself writes the zero.
TEST_F(PixelGeneratorTest, Id79EndsBlockSixWhereItsCursorIs) {
  const u32 list = List({79});
  const u32 index = image_.Words({0});
  const u32 c4 = Cursor();
  const u32 c6 = Cursor();
  const u32 at = Load<u32>(c6);
  ShaderTextAppend(c6, 0x820AE430);
  const u32 after = Load<u32>(c6);
  Store<u8>(after, 'x');
  PixelShaderGenerator::EmitBodyEntry(list, index, Description(), c4, c6);
  EXPECT_EQ(Load<u32>(c6), after);
  EXPECT_EQ(Load<u8>(after), 0);
  EXPECT_EQ(std::string(Translate<const char>(at)), S(0x820AE430));
}

// The words after 46 are a set number, a count and that many values. The values are joined by a
// separator into one list, and the operation set goes to block 4. Counts of 0 and 0xFFFFFFFF both
// give an empty list and leave the index on the count, so the count is taken as signed.
TEST_F(PixelGeneratorTest, Id46BuildsItsValueListAndTheOperationSet) {
  struct Row {
    Words words;
    std::string values;
    u32 index;
  };
  const Row rows[] = {
      {{46, 2, 3, 7, 8, 9},
       S(0x820AE994, {"7"}) + S(0x820AE990) + S(0x820AE994, {"8"}) + S(0x820AE990) + S(0x820AE994, {"9"}),
       5},
      {{46, 2, 0}, "", 2},
      {{46, 2, 0xFFFFFFFF}, "", 2},
  };
  // Set 2 holds the single word 0x31: kind 1 in the low four bits and the value 3 above them,
  // which marks slot 3 and is printed in the operation.
  const u32 description = Description(0, 0, {}, {{2, {0x00000031}}});
  const std::string set2 =
      S(0x820AB048, {T2(2), S(0x820B29A4, {"3"}), S(0x820B275C, {"3"}) + S(0x820B2804) + PixelOperationFormat(0)});
  for (const Row& row : rows) {
    const Body b = RunBody(row.words, description);
    EXPECT_EQ(b.c6, S(0x820AE9A0, {T2(2), T2(2), row.values})) << row.words[2];
    EXPECT_EQ(b.c4, set2) << row.words[2];
    EXPECT_EQ(b.index, row.index) << row.words[2];
  }
}

// The word at +64 of the parameter block steers this entry. 0x12B has 0x12, or 18, above its low
// B; 18, 19 and 20 split by four into (4, 2), (4, 3) and (5, 0), the numbers and components of the
// first row's three alike snippets. In the short form 0x1E is 30, hence 7 and component 2.
TEST_F(PixelGeneratorTest, Id69FollowsItsWordAndTheStageKindTest) {
  const std::string t0 = T3(0), t1 = T3(1), t2 = T3(2), t3 = T3(3);
  struct Row {
    const char* what;
    u32 f64;
    bool kind1;  // the description has bit 0x200 and a kind-1 stage
    std::string c6;
  };
  // The two rows with 0x20000000 set take the short form, which opens differently and ends with a
  // snippet of its own. With 0x10000000 the ending is the one the second row has without kind 1.
  const Row rows[] = {
      {"0x12B, kind 1", 0x0000012B, true,
       S(0x820B003C) + S(0x820B0A88, {t0, "4", t2}) + S(0x820B0A88, {t1, "4", t3}) + S(0x820B0A88, {t2, "5", t0}) +
           S(0x820B06D4) + S(0x820B0B20) + S(0x820B0C70)},
      {"0x12B, no kind 1", 0x0000012B, false,
       S(0x820B003C) + S(0x820B0A88, {t0, "4", t2}) + S(0x820B0A88, {t1, "4", t3}) + S(0x820B0A88, {t2, "5", t0}) +
           S(0x820B06D4) + S(0x820B0B20) + S(0x820B077C)},
      {"B000 with byte 0x09, 0x40000000, 0x80000000, kind 1", 0xC009B000, true,
       S(0x820B003C) + S(0x820B06AC) + S(0x820B02D4, {"2", t1}) + S(0x820B0AB0) + S(0x820B0B88)},
      {"0x80000000 without kind 1", 0x80000000, false,
       S(0x820B003C) + S(0x820B06AC) + S(0x820B06D4) + S(0x820B0B20) + S(0x820B0BD4)},
      {"0x10000000 hides kind 1", 0x10000000, true,
       S(0x820B003C) + S(0x820B06AC) + S(0x820B06D4) + S(0x820B0B20) + S(0x820B077C)},
      {"the short form: 0x20000000 with 11 and B000", 0x2003B1EB, false,
       S(0x820AFF6C, {"7", t2}) + S(0x820AFF94, {"0", t3}) + S(0x820B0A20) + S(0x820AFFBC)},
      {"the short form with 0x40000000", 0x60000000, true,
       S(0x820B0284) + S(0x820B02AC) + S(0x820B0958) + S(0x820AFFBC)},
  };
  for (const Row& row : rows) {
    auto d = Builder();
    // The stage word is 0x21 in each row, so the flag 0x200 alone switches kind 1 on or off.
    d.Word(8, row.kind1 ? 0x200 : 0).Word(20, 0x21).BlockWord(64, row.f64);
    const Body b = RunBody({69}, d.Build());
    EXPECT_EQ(b.c6, row.c6) << row.what;
    EXPECT_EQ(b.index, 0u) << row.what;
  }
}

// Ids without a case are reported and leave the index on the id, so the words behind it are not
// taken.
TEST_F(PixelGeneratorTest, UnhandledBodyIdsAreReportedAndWriteNothing) {
  const u32 description = Description();
  for (u32 id : {0u, 30u, 39u, 41u, 48u, 49u, 68u, 118u, 119u, 121u, 0xFFFFFFFFu}) {
    orv::testing::ScopedLogCapture capture;
    const Body b = RunBody({id, 1, 1, 1}, description);
    EXPECT_EQ(b.c6 + b.c4, "") << id;
    EXPECT_EQ(b.index, 0u) << id;
    EXPECT_TRUE(capture.Contains(PixelReportLine(orv::testing::kPixelBodyAssertion, 2460))) << id;
  }
  orv::testing::ScopedLogCapture capture;
  // Id 89 also writes nothing but has a report of its own, with another text and number.
  const Body b = RunBody({89}, description);
  EXPECT_EQ(b.c6 + b.c4, "");
  EXPECT_TRUE(capture.Contains(PixelReportLine(orv::testing::kPixelBody89Assertion, 2211)));
}

// A set's text has two parts: q declares the marked slots and p holds the operations in word
// order. q goes by slot number and names a slot once: words that mark 3, then 0 and 3, then 7
// declare 0, 3 and 7.
TEST_F(PixelGeneratorTest, OperationSetsWriteTheirOperationsAndSlotDeclarations) {
  const std::string name2 = PixelName(2);
  struct Row {
    const char* what;
    u32 set;
    Words words;
    std::string q;
    std::string p;
  };
  // The last row shows the fields: 0x00092C81 has kind 1 in its low four bits, 0xC8 = 200 as first
  // value, kind 2 in bits 12 to 15 and 9 as second value. The low half of the top byte picks the
  // operation format, 3 in 0x03000000. Bit 0x10000000 adds the extra term, which sets 2 and 4
  // write with different formats.
  const Row rows[] = {
      {"an empty set", 3, {}, "", ""},
      {"three words of set 2",
       2,
       {0x00000031, 0x00032001, 0x00000071},
       S(0x820B29A4, {"0"}) + S(0x820B29A0) + S(0x820B29A4, {"3"}) + S(0x820B29A0) + S(0x820B29A4, {"7"}),
       S(0x820B275C, {"3"}) + S(0x820B2804) + PixelOperationFormat(0) + S(0x820B275C, {"0"}) + S(0x820B296C, {"3"}) +
           PixelOperationFormat(0) + S(0x820B275C, {"7"}) + S(0x820B2804) + PixelOperationFormat(0)},
      {"the prefix once",
       1,
       {0x03000000, 0x05000000},
       "",
       S(0x820B26D0) + S(0x820B26FC, {"0"}) + S(0x820B2804) + PixelOperationFormat(3) + S(0x820B26FC, {"0"}) +
           S(0x820B2804) + PixelOperationFormat(5)},
      {"the extra term of set 2",
       2,
       {0x10050000},
       "",
       S(0x820B26FC, {"0"}) + S(0x820B2804) + S(0x820B28B4, {"5"}) + PixelOperationFormat(0)},
      {"the extra term of set 4",
       4,
       {0x10050000},
       "",
       S(0x820B26FC, {"0"}) + S(0x820B2804) + S(0x820B2984, {"5"}) + PixelOperationFormat(0)},
      {"every first kind",
       0,
       {0x00000010 | 2, 0x00000020 | 3, 0x00000030 | 4, 0x00000040 | 5, 0x00000006, 0x0000005A, 0x0000009B, 0x00000007},
       S(0x820B29A4, {"1"}) + S(0x820B29A0) + S(0x820B29A4, {"2"}) + S(0x820B29A0) + S(0x820B29A4, {"3"}) +
           S(0x820B29A0) + S(0x820B29A4, {"4"}) + S(0x820B29A0) + S(0x820B29A4, {"5"}),
       S(0x820B27CC, {"1"}) + S(0x820B2804) + PixelOperationFormat(0) + S(0x820B2778, {"2"}) + S(0x820B2804) +
           PixelOperationFormat(0) + S(0x820B2794, {"3"}) + S(0x820B2804) + PixelOperationFormat(0) +
           S(0x820B27B0, {"4"}) + S(0x820B2804) + PixelOperationFormat(0) + S(0x820B2718, {PixelName(0), "4"}) +
           S(0x820B2804) + PixelOperationFormat(0) + S(0x820B27E8, {"5"}) + S(0x820B2804) + PixelOperationFormat(0) +
           S(0x820B273C, {T3(0), "2", T3(1)}) + S(0x820B273C, {T3(1), "2", T3(2)}) +
           S(0x820B273C, {T3(2), "2", T3(3)}) + S(0x820B2804) + PixelOperationFormat(0) + S(0x820B2804) +
           PixelOperationFormat(0)},
      {"every second kind",
       2,
       {0x00012000 | 0xF, 0x00023000 | 0xF, 0x00034000 | 0xF, 0x00045000 | 0xF, 0x00006000 | 0xF, 0x000EB000 | 0xF,
        0x00071000 | 0xF},
       S(0x820B29A4, {"1"}) + S(0x820B29A0) + S(0x820B29A4, {"2"}) + S(0x820B29A0) + S(0x820B29A4, {"3"}) +
           S(0x820B29A0) + S(0x820B29A4, {"4"}),
       S(0x820B296C, {"1"}) + PixelOperationFormat(0) + S(0x820B2924, {"2"}) + PixelOperationFormat(0) +
           S(0x820B293C, {"3"}) + PixelOperationFormat(0) + S(0x820B2954, {"4"}) + PixelOperationFormat(0) +
           S(0x820B2810, {name2, "4"}) + PixelOperationFormat(0) + S(0x820B2830, {"3", T3(2)}) +
           PixelOperationFormat(0) + PixelOperationFormat(0)},
      // V1 = 200 and V2 = 9 mark nothing: the table has eight slots.
      {"marks past the eight slots",
       5,
       {0x00092C81},
       "",
       S(0x820B275C, {"200"}) + S(0x820B296C, {"9"}) + PixelOperationFormat(0)},
  };
  for (const Row& row : rows) {
    const u32 description = Description(0, 0, {}, {{row.set, row.words}});
    EXPECT_EQ(RunOperations(description, row.set), S(0x820AB048, {T2(row.set), row.q, row.p})) << row.what;
  }
}

TEST_F(PixelGeneratorTest, OperationSetsAreReadWithinTheirAllocation) {
  // Eight words in a block of exactly their size, with a count of 12: the
  // set ends with the block.
  Words eight;
  // Word i is 0x10 * i, which is kind 0 with value i. The expected text therefore shows how many
  // words were read, and no slot is marked.
  for (u32 i = 0; i < 8; ++i) eight.push_back(0x00000010 * i);
  const u32 description = Description(0, 0, {}, {{1, eight}});
  const u32 block = Load<u32>(description);
  // The sets' counts start at +12 of the block and their addresses at +36, four bytes each, so
  // this is the count of set 1. It claims 12 words where the allocation holds eight.
  Store<u32>(block + 12 + 4, 12);
  std::string p;
  std::string q;
  for (u32 i = 0; i < 8; ++i) p += S(0x820B26FC, {D(i)}) + S(0x820B2804) + PixelOperationFormat(0);
  {
    orv::testing::ScopedLogCapture capture;
    EXPECT_EQ(RunOperations(description, 1), S(0x820AB048, {T2(1), q, p}));
    EXPECT_EQ(capture.Messages().size(), 1u) << "logged once";
    RunOperations(description, 1);
    EXPECT_EQ(capture.Messages().size(), 1u) << "logged once";
  }
  // A set outside any allocation, here right before a no-access page, has
  // no words; so has a set number past the six.
  const std::vector<u8> bytes{0x00, 0x00, 0x00, 0x11};
  const orv::testing::GuardedInput loose(bytes);
  // The count is made huge and the address lies outside the allocator, so a reader that went by
  // these two words alone would run into the no-access page.
  Store<u32>(block + 12 + 4 * 3, 0x7FFFFFFF);
  Store<u32>(block + 36 + 4 * 3, loose.address());
  EXPECT_EQ(RunOperations(description, 3), S(0x820AB048, {T2(3), "", ""}));
  // Nor does such a set read a word past the six of the set table.
  Store<u32>(0x825269FC + 24, 0x1234);
  EXPECT_EQ(RunOperations(description, 6), S(0x820AB048, {"0", "", ""}));
}

// Runs the whole generator and compares the assembled text, so normalisation, counters and the
// order of the blocks are checked together. g.list1 shows the caller's list as Generate rewrote
// it.
TEST_F(PixelGeneratorTest, GenerateNormalisesListOneAndAssemblesTheSixBlocks) {
  const u32 description = Description();
  {
    SCOPED_TRACE("all lists empty");
    const Generated g = Generate({}, description);
    EXPECT_EQ(g.text, Assembled("", "", "", "", "", ""));
    // The text began empty, so the characters the assembly appended are the whole of it.
    EXPECT_EQ(g.count, static_cast<s32>(g.text.size()));
  }
  {
    SCOPED_TRACE("(105, 27, 3)");
    Lists l;
    l.l1 = {105, 27, 3};
    const Generated g = Generate(l, description);
    EXPECT_EQ(g.list1, (Words{3, 27, 105}));
    std::string b1 = S(0x820AD33C) + S(0x820ADD7C, {"7", "183"}) + S(0x820AD9DC);
    const u32 formats[] = {0x820ADA00, 0x820ADA20, 0x820ADA40, 0x820ADA60, 0x820ADA80, 0x820ADAA0, 0x820ADAC0};
    // 105 comes after the flags 3 and 27, which do not move the counter, so its registers run from
    // 204 to 210.
    for (u32 i = 0; i < 7; ++i) b1 += S(formats[i], {D(204 + i)});
    EXPECT_EQ(g.text, Assembled(b1, "", "", "", "", ""));
  }
  {
    SCOPED_TRACE("two ids of one group and dropped ids");
    Lists l;
    // 31 and 35 share a group and the later one stays; 28 and 103 are neither flags nor in a group
    // and are dropped. That leaves two words, and 35 prints its place 7.
    l.l1 = {31, 28, 35, 103, 0};
    const Generated g = Generate(l, description);
    EXPECT_EQ(PixelShaderGenerator::NormalisedCount(List(l.l1), 5), 2u);
    EXPECT_EQ(Words(g.list1.begin(), g.list1.begin() + 2), (Words{0, 35}));
    EXPECT_EQ(Words(g.list1.begin() + 2, g.list1.end()), (Words{35, 103, 0})) << "the words after n' stay";
    EXPECT_EQ(g.text, Assembled(S(0x820AD24C) + S(0x820ADAE0, {"7", "7"}), "", "", "", "", ""));
  }
  {
    SCOPED_TRACE("(104, 900, 901) counts its words through the table");
    orv::testing::ScopedLogCapture capture;
    Lists l;
    l.l1 = {104, 900, 901};
    // The first and third words of a triple do not show in the text; the middle one gives name 1
    // and the number 2.
    l.l2 = {104, 0x00010002, 0};
    const Generated g = Generate(l, description);
    EXPECT_EQ(g.list1, (Words{104, 900, 901}));
    // 204 + 1 - 1 - 1
    EXPECT_EQ(g.text, Assembled(S(0x820AD220, {PixelName(1), "2", "203"}), "", "", "", "", ""));
    EXPECT_TRUE(capture.Contains(PixelReportLine(orv::testing::kPixelCountAssertion, 135)));
  }
  {
    SCOPED_TRACE("list 2: whole triples, the high half unsigned");
    // The high half of 0xFFFF0001 must give index 65535. Taken as signed it would be -1 and read
    // the entry before the table.
    image_.TextAt(0x82526A88 + 32 * 0xFFFF, "far");
    Lists l;
    l.l1 = {0};
    // Eight words make two whole triples. The two words left over are ignored, so name 3 is not
    // declared.
    l.l2 = {0, 0x00020003, 0, 0, 0xFFFF0001, 0, 104, 0x00030004};
    const Generated g = Generate(l, description);
    EXPECT_EQ(g.text,
              Assembled(S(0x820AD24C) + S(0x820AD220, {PixelName(2), "3", "204"}) + S(0x820AD220, {"far", "1", "205"}),
                        "", "", "", "", ""));
  }
  {
    SCOPED_TRACE("a 104 without its two words ends the list");
    Lists l;
    // The 104 needs two words after it and has one, so the normalised list keeps the 3 alone.
    l.l1 = {3, 104, 7};
    const Generated g = Generate(l, description);
    EXPECT_EQ(g.list1[0], 3u);
    EXPECT_EQ(PixelShaderGenerator::NormalisedCount(List(l.l1), 3), 1u);
  }
  {
    SCOPED_TRACE("the order of the flags and groups");
    Lists l;
    // Holds flags 0 to 20, flag 27 and one id from each group, largely backwards, so that the
    // order expected below cannot come from the input. 20 and 27 must land behind the groups.
    l.l1 = {27, 102, 74, 56, 47, 38, 29, 19, 18, 17, 16, 15, 11, 10, 9, 8, 7, 14, 13, 6, 5, 4, 3, 2, 12, 1, 0, 20};
    const Words want = {0,  1,  12, 2,  3,  4,  5,  6,  13, 14, 7,  8,   9,  10,
                        11, 15, 16, 17, 18, 19, 29, 38, 47, 56, 74, 102, 20, 27};
    const u32 list = List(l.l1);
    // The output has room for the full capacity and lies apart from the input, which Normalise
    // reads again after it has begun to write.
    const u32 out = image_.Reserve(4 * 500, 4);
    ASSERT_EQ(PixelShaderGenerator::Normalise(list, static_cast<u32>(l.l1.size()), out), want.size());
    EXPECT_EQ(Read(out, static_cast<u32>(want.size())), want);
  }
  {
    SCOPED_TRACE("lists 3 to 6 in their blocks");
    Lists l;
    l.l3 = {18};
    l.l4 = {1000000};
    l.l5 = {22};
    // The 5 belongs to 37, so the next entry is 31 and not an id 5. 47 comes last but writes to
    // block 4, while 37 and 31 share block 6 in list order.
    l.l6 = {37, 5, 31, 47};
    const Generated g = Generate(l, description);
    EXPECT_EQ(g.text, Assembled("", S(0x820ADFDC, {"0", "0"}), S(0x820AE178, {"0", "1", "2"}), S(0x820AA0B8),
                                S(0x820AE300, {"1"}), S(0x820AE474, {"5", "5"}) + S(0x820AE430)));
  }
}

TEST_F(PixelGeneratorTest, ANormalisedListPastFiveHundredWordsFailsTheBuild) {
  Lists l;
  // 167 entries of three words make 501, one more than the capacity. The last word is refused, and
  // 500 stay in the list.
  for (u32 i = 0; i < 167; ++i) l.l1.insert(l.l1.end(), {104, 0, 0});
  orv::testing::ScopedLogCapture capture;
  bool failed = false;
  {
    ShaderBuildScope build;
    Generate(l, Description());
    // Read while the scope is still alive and kept for the checks after it.
    failed = build.failed();
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(capture.Contains("A pixel feature list passes 500 words; the build fails"));
  // Counting without an output stops at the same limit.
  EXPECT_EQ(PixelShaderGenerator::NormalisedCount(List(l.l1), 501), 500u);
}

// An entry whose words pass the list's count is reported and ends list 6, while the entries before
// it keep their text, as 31 does in the first row.
TEST_F(PixelGeneratorTest, BodyEntriesWhoseWordsPassTheListAreReportedAndEndIt) {
  const u32 description = Description();
  struct Row {
    const char* what;
    Words words;
    std::string c6;
  };
  const Row rows[] = {
      {"37 without its word", {31, 37}, S(0x820AE430)},
      {"40 with three words", {40, 1, 2, 3}, ""},
      {"46 without its count", {46, 2}, ""},
      {"46 with n = 0x7FFFFFFF", {46, 2, 0x7FFFFFFF, 1, 2}, ""},
  };
  for (const Row& row : rows) {
    orv::testing::ScopedLogCapture capture;
    Lists l;
    l.l6 = row.words;
    const Generated g = Generate(l, description);
    EXPECT_EQ(g.text, Assembled("", "", "", "", "", row.c6)) << row.what;
    EXPECT_TRUE(capture.Contains(PixelReportLine(orv::testing::kPixelBodyAssertion, 2460))) << row.what;
  }
  struct Width {
    Words words;
    s64 width;
  };
  // 46 takes two words and then its values: with a count of 3 that is 5, or -1 when just two of
  // the values are there. A count of 0xFFFFFFFF adds none, so the width stays 2.
  const Width widths[] = {{{46, 2, 0}, 2},
                          {{46, 2, 0xFFFFFFFF}, 2},
                          {{46, 2, 3, 7, 8, 9}, 5},
                          {{46, 2, 3, 7, 8}, -1},
                          {{87, 1, 2}, 2},
                          {{66, 1, 2, 3}, 3},
                          {{44, 1}, 1},
                          {{113}, 0},
                          {{40, 1, 2, 3, 4}, 4}};
  for (const Width& w : widths) {
    EXPECT_EQ(PixelShaderGenerator::BodyEntryWidth(List(w.words), 0, static_cast<u32>(w.words.size())), w.width)
        << w.words[0] << " of " << w.words.size();
  }
}

// Each row makes one text too long for its area and wants a failed build, with the marked bytes
// behind the stack frames and the text buffer unchanged.
TEST_F(PixelGeneratorTest, TextsPastTheirAreasFailTheBuildAndWriteNothingPastThem) {
  struct Row {
    const char* what;
    std::vector<std::pair<u32, u32>> longFormats;  // format address, characters it gives
    Lists lists;
    std::vector<std::pair<u32, Words>> arrays;
  };
  // The lengths pass one limit each: 9000 the 8192 of a block, 2100 the 2048 of block 5, twice
  // 5000 the 8192 of block 6, twice 600 the 1040 of the value list and three times 3000 the 8192
  // of the operation text. In the last row each block fits by itself, and it is the joined text
  // that grows too long.
  const Row rows[] = {
      {"block 1", {{0x820AD24C, 9000}}, {{0}, {}, {}, {}, {}, {}}, {}},
      {"block 5, two kilobytes", {{0x820AE344, 2100}}, {{}, {}, {}, {1000002}, {}, {}}, {}},
      {"block 6 over two entries", {{0x820AE430, 5000}}, {{}, {}, {}, {}, {}, {31, 31}}, {}},
      {"the value list of 46", {{0x820AE994, 600}}, {{}, {}, {}, {}, {}, {46, 1, 2, 5, 6}}, {}},
      {"the operation text", {{0x820B26FC, 3000}}, {{}, {}, {}, {}, {}, {46, 1, 0}}, {{1, {0, 0, 0}}}},
      {"the assembly", {{0x820AD24C, 8000}, {0x820AE080, 8000}, {0x820AE430, 5000}}, {{0}, {}, {0}, {}, {}, {31}}, {}},
  };
  constexpr u32 kCanary = 64;
  for (const Row& row : rows) {
    // Puts the usual snippets back, or the long formats of the row before would still be in the
    // image.
    orv::testing::PlacePixelShaderSnippets(image_);
    // A padded number: a short format with a long text.
    for (const auto& [address, length] : row.longFormats) image_.TextAt(address, "%" + std::to_string(length) + "d");
    auto d = Builder();
    for (const auto& [n, words] : row.arrays) d.Array(n, words);
    const u32 description = d.Build();
    // Taken before Generate takes its own frames and filled with 0x5A, so that a write running out
    // of them into this one shows.
    GuestStackFrame canary(256);
    std::memset(Translate<u8>(canary.address()), 0x5A, 256);
    // The buffer gets 64 marked bytes behind it. The area set up below ends before them, so the
    // assembly has to stop there.
    const u32 text_start = image_.Reserve(kShaderSourceBufferSize + kCanary, 16);
    Store<u8>(text_start, 0);
    const u32 text = image_.Words({text_start});
    std::memset(Translate<u8>(text_start + kShaderSourceBufferSize), 0x5A, kCanary);
    bool failed = false;
    {
      const ShaderTextArea area(text, text_start + kShaderSourceBufferSize);
      ShaderBuildScope build;
      const Lists& l = row.lists;
      const auto n = [](const Words& w) { return static_cast<u32>(w.size()); };
      // No row fills lists 2 or 5, so both are passed as empty.
      PixelShaderGenerator::Generate(kPixelShaderGeneratorObject, n(l.l1), List(l.l1), 0, List({}), n(l.l3), List(l.l3),
                                     n(l.l4), List(l.l4), 0, List({}), 0, n(l.l6), List(l.l6), description, text);
      failed = build.failed();
    }
    EXPECT_TRUE(failed) << row.what;
    // ASSERT stops at the first changed byte instead of listing up to 256 of them.
    for (u32 i = 0; i < 256; ++i) ASSERT_EQ(Load<u8>(canary.address() + i), 0x5A) << row.what << " " << i;
    for (u32 i = 0; i < kCanary; ++i) {
      ASSERT_EQ(Load<u8>(text_start + kShaderSourceBufferSize + i), 0x5A) << row.what << " " << i;
    }
  }
}

}  // namespace
