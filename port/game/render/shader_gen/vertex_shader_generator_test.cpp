/*
 * Checks the vertex shader generator's text output against text assembled from the same snippet
 * table. The fixture places the snippets in a guest image, builds word lists, cursors and
 * descriptions there, and reads the text back from where a cursor began. Some tests drive the
 * emitters one entry at a time and check the text, the consumed words and the handed-out numbers;
 * others run Generate over whole lists or reach the generator through guest addresses. Unknown ids
 * and opcodes are recognised by their log reports, so those checks depend on the trace level that
 * SetUp sets.
 */
#include "port/game/render/shader_gen/vertex_shader_generator.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <vector>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shader_gen/shader_text.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/shader_description_builder.h"
#include "testing/shader_snippet_image.h"
#include "testing/vertex_shader_snippets.h"

namespace {

using orv::testing::ShaderSnippetImage;
using orv::testing::VertexSnippet;

// Words in lists 2 and 3 carry their opcode as an offset from this base: kOp + 6 is opcode 6,
// while a small number such as 7 after it is a parameter. List 4 uses bare opcodes without the
// base.
constexpr u32 kOp = 100000000;
// Address of the outermost snippet, into which the four finished blocks are set.
constexpr u32 kAssembly = 0x820B29B8;

// For snippets without arguments. The order of the addresses matters, because the tests compare
// the joined text as a whole.
std::string Join(std::initializer_list<u32> formats) {
  std::string text;
  for (u32 format : formats) text += VertexSnippet(format);
  return text;
}

std::string Hex(u32 value) { return fmt::format("{:X}", value); }

// List 3's block stands before list 2's in the finished text, and the parameters follow that
// order, not the order of Generate's arguments. Two swapped strings still compile and show up only
// as a text mismatch.
std::string Assembled(const std::string& features, const std::string& list3, const std::string& list2,
                      const std::string& list4) {
  return ShaderSnippetImage::Tag(kAssembly, {"[" + features + "][" + list3 + "][" + list2 + "][" + list4 + "]"});
}

// The line number is part of the matched text, so a report with the right expression but another
// number fails the check.
std::string Report(const orv::testing::VertexAssertion& a, u32 line) {
  std::string expression(a.expressionText.begin(), a.expressionText.end());
  return fmt::format("(service trap) Assertion failed: {}, file vsgen, line {}", expression, line);
}

class VertexGeneratorTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    orv::testing::PlaceVertexShaderSnippets(image_);
    // The assertion reports come at debug level.
    tol::SetCategoryLevel("cpu", spdlog::level::trace);
  }
  void TearDown() override {
    tol::SetCategoryLevel("cpu", spdlog::level::info);
    GuestTest::TearDown();
  }
  // The extra word at the end gives even an empty list some room of its own, so List({}) still
  // yields a usable address. That word is reserved but not written here.
  u32 List(const std::vector<u32>& words) {
    const u32 list = image_.Reserve(4 * static_cast<u32>(words.size()) + 4, 4);
    for (size_t i = 0; i < words.size(); ++i) Store<u32>(list + 4 * static_cast<u32>(i), words[i]);
    return list;
  }
  std::vector<u32> Read(u32 list, u32 count) {
    std::vector<u32> words;
    for (u32 i = 0; i < count; ++i) words.push_back(Load<u32>(list + 4 * i));
    return words;
  }
  // A cursor word over an empty text area of its own.
  u32 Cursor() {
    // The zero byte makes the area an empty string, so an emitter that appends nothing is read
    // back as "".
    const u32 area = image_.Reserve(VertexShaderGenerator::kBlockSize, 4);
    Store<u8>(area, 0);
    return image_.Words({area});
  }
  // Reads from the start saved by TextCursor, not from the cursor word, which may have moved on by
  // then. A cursor taken straight from Cursor has no saved start, and at() throws for it.
  std::string Text(u32 cursor) { return std::string(Translate<const char>(cursor_start_.at(cursor))); }
  u32 TextCursor() {
    const u32 cursor = Cursor();
    cursor_start_[cursor] = Load<u32>(cursor);
    return cursor;
  }
  // Sets the two bits that list 4's opcodes branch on: flag is the value 4 in word 68 of the
  // parameter block, and bit7 is 0x80 in word 12 of the description itself.
  u32 Description(bool flag, bool bit7) {
    orv::testing::ShaderDescriptionBuilder d(image_);
    d.Word(12, bit7 ? 0x80 : 0).BlockWord(68, flag ? 4 : 0);
    return d.Build();
  }

  // What one emitter call leaves behind. The entry's opcode sits at index 0, so index equals the
  // number of parameter words consumed: 2 after an opcode with two parameters. It ends on the last
  // of them, not on the next opcode.
  struct Emitted {
    std::string text;
    u32 index;
    u32 number;
  };
  // Index and number are guest words that the emitter updates in place, which is why they are
  // loaded back after the call. The emitter starts at index 0 with the given number and an empty
  // text.
  template <typename Emit>
  Emitted Run(const std::vector<u32>& words, u32 number, Emit emit) {
    const u32 list = List(words);
    const u32 index = image_.Words({0});
    const u32 number_word = image_.Words({number});
    const u32 cursor = TextCursor();
    emit(list, index, number_word, cursor);
    return {Text(cursor), Load<u32>(index), Load<u32>(number_word)};
  }

  // The counts come from the vectors, so a list's length reaches the generator only through its
  // count. List 1 is rewritten in place during the call; list1_out hands its address back so that
  // a test can read the reordered words.
  s32 Generate(const std::vector<u32>& l1, const std::vector<u32>& l2, const std::vector<u32>& l3,
               const std::vector<u32>& l4, u32 description, u32 cursor, u32* list1_out = nullptr) {
    const u32 list1 = List(l1);
    if (list1_out != nullptr) *list1_out = list1;
    return VertexShaderGenerator::Generate(kVertexShaderGeneratorObject, static_cast<u32>(l1.size()), list1,
                                           static_cast<u32>(l2.size()), List(l2), static_cast<u32>(l3.size()), List(l3),
                                           static_cast<u32>(l4.size()), List(l4), description, cursor);
  }

  orv::testing::ImageBuilder image_;
  std::map<u32, u32> cursor_start_;
};

// Generate puts the ids of list 1 into a fixed order, and a feature's snippet receives the
// registers taken by the features before it. 29, 0, 73, 5 becomes 0, 73, 5, 29 with totals 0, 4, 4
// + 1 = 5 and 5 + 2 = 7. The order is not numeric, as 73 comes before 5.
TEST_F(VertexGeneratorTest, FeaturesComeInCanonicalOrderWithRunningRegisterTotals) {
  struct Row {
    std::vector<u32> ids;
    std::vector<u32> canonical;
    std::string features;
  };
  // In the third row only 0 and 1 are kept and fill the first two words. The 0 after 13 is the
  // input's own word left in place, not a second kept id.
  const Row rows[] = {
      {{29, 0, 73, 5},
       {0, 73, 5, 29},
       VertexSnippet(0x820B3008, {"0"}) + VertexSnippet(0x820B3210, {"4"}) + VertexSnippet(0x820B31BC, {"0", "5"}) +
           VertexSnippet(0x820B31E4, {"7", "7"})},
      {{35}, {35}, VertexSnippet(0x820B308C)},
      // Ids outside the kept set are dropped; the words after the kept
      // ones stay as they were.
      {{40, 1, 13, 0, 80, 36},
       {0, 1, 13, 0, 80, 36},
       VertexSnippet(0x820B3008, {"0"}) + VertexSnippet(0x820B2F60, {"4"})},
      {{}, {}, ""},
  };
  for (const Row& row : rows) {
    const u32 description = Description(false, false);
    const u32 cursor = TextCursor();
    u32 list1 = 0;
    const s32 count = Generate(row.ids, {}, {}, {}, description, cursor, &list1);
    const std::string expected = Assembled(row.features, "", "", "");
    EXPECT_EQ(Text(cursor), expected);
    // The returned count is the length of the text without its terminating zero.
    EXPECT_EQ(count, static_cast<s32>(expected.size()));
    EXPECT_EQ(Read(list1, static_cast<u32>(row.ids.size())), row.canonical);
  }
  // Of these seven ids only 0, 1 and 35 are kept, hence a count of 3.
  const u32 list = List({40, 1, 13, 0, 80, 36, 35});
  EXPECT_EQ(VertexShaderGenerator::CanonicalCount(list, 7), 3u);
}

TEST_F(VertexGeneratorTest, EveryKeptFeatureHasItsSnippetAndRegisterCount) {
  struct Row {
    u32 id;
    s32 registers;
    std::string text;  // with a total of 7 before it
  };
  std::vector<Row> rows = {
      {0, 4, VertexSnippet(0x820B3008, {"7"})},
      {1, 4, VertexSnippet(0x820B2F60, {"7"})},
      {2, 4, VertexSnippet(0x820B2F88, {"7"})},
      {3, 4, VertexSnippet(0x820B2FB8, {"7"})},
      {4, 4, VertexSnippet(0x820B2FE0, {"7"})},
      {14, 4, VertexSnippet(0x820B3060, {"1", "7"})},
      {15, 8, VertexSnippet(0x820B3060, {"2", "7"})},
      {16, 12, VertexSnippet(0x820B3060, {"3", "7"})},
      {17, 16, VertexSnippet(0x820B3060, {"4", "7"})},
      {18, 1, VertexSnippet(0x820B2F10, {"7"})},
      {19, 1, VertexSnippet(0x820B2F38, {"7"})},
      {21, 4, VertexSnippet(0x820B3034, {"7"})},
      {31, 1, VertexSnippet(0x820B2E70, {"7"})},
      {32, 1, VertexSnippet(0x820B2E98, {"7"})},
      {33, 1, VertexSnippet(0x820B2EBC, {"7"})},
      {34, 4, VertexSnippet(0x820B2EE8, {"7"})},
      {35, 0, VertexSnippet(0x820B308C)},
      {73, 1, VertexSnippet(0x820B3210, {"7"})},
  };
  // These two runs of eight ids share one snippet each and differ in its first argument, the id's
  // offset within the run: 12 prints 7 and takes two registers, 22 prints 0 and takes three.
  for (u32 id = 5; id <= 12; ++id) rows.push_back({id, 2, VertexSnippet(0x820B31BC, {std::to_string(id - 5), "7"})});
  for (u32 id = 22; id <= 29; ++id) rows.push_back({id, 3, VertexSnippet(0x820B31E4, {std::to_string(id - 22), "7"})});
  // The 18 rows above and two runs of 8 make 34. A newly kept id without a row here stops the test
  // at this line.
  ASSERT_EQ(rows.size(), VertexShaderGenerator::kKeptIdCount);
  for (const Row& row : rows) {
    const u32 cursor = TextCursor();
    VertexShaderGenerator::EmitFeatureEntry(row.id, 7, cursor);
    EXPECT_EQ(Text(cursor), row.text) << row.id;
    EXPECT_EQ(VertexShaderGenerator::GetIdRegisterCount(kVertexShaderGeneratorObject, row.id), row.registers) << row.id;
  }
}

TEST_F(VertexGeneratorTest, IdsOutsideTheKeptSetAreReportedAndAppendNothing) {
  // The values sit at the edges of the kept ranges: 13 follows 12, 20 lies between 19 and 21, 30
  // between 29 and 31, 36 follows 35, and 72 and 74 flank 73. The last one is the largest u32.
  for (u32 id : {13u, 20u, 30u, 36u, 72u, 74u, 0xFFFFFFFFu}) {
    // A fresh capture for each id keeps an earlier id's report from satisfying the checks of a
    // later one.
    orv::testing::ScopedLogCapture capture;
    const u32 cursor = TextCursor();
    VertexShaderGenerator::EmitFeatureEntry(id, 0, cursor);
    EXPECT_EQ(Text(cursor), "") << id;
    EXPECT_EQ(VertexShaderGenerator::GetIdRegisterCount(kVertexShaderGeneratorObject, id), -1) << id;
    EXPECT_TRUE(capture.Contains(Report(orv::testing::kVertexFeatureAssertion, 537))) << id;
    EXPECT_TRUE(capture.Contains(Report(orv::testing::kVertexCountAssertion, 382))) << id;
  }
}

// Of the opcodes in these rows only 0 takes parameters and a number: followed by 7 and 9, with the
// number at 4, it prints 7, 9, 4 and leaves index 2 and number 5. The kOp + 1 behind it must stay
// unread. Opcodes 11 to 13 append nothing and move neither word.
TEST_F(VertexGeneratorTest, List2EntriesAppendTheirSnippetsAndConsumeTheirWords) {
  struct Row {
    std::vector<u32> words;
    std::string text;
    u32 index;
    u32 number;
  };
  const Row rows[] = {
      {{kOp + 0, 7, 9, kOp + 1}, VertexSnippet(0x820B34B0, {"7", "9", "4"}), 2, 5},
      {{kOp + 1}, VertexSnippet(0x820B3574), 0, 4},
      {{kOp + 2}, VertexSnippet(0x820B34D0), 0, 4},
      {{kOp + 3}, VertexSnippet(0x820B34F0), 0, 4},
      {{kOp + 4}, VertexSnippet(0x820B3510), 0, 4},
      {{kOp + 5}, VertexSnippet(0x820B3530), 0, 4},
      {{kOp + 6}, VertexSnippet(0x820B3588), 0, 4},
      {{kOp + 7}, VertexSnippet(0x820B35A0), 0, 4},
      {{kOp + 8}, VertexSnippet(0x820B35D0), 0, 4},
      {{kOp + 9}, VertexSnippet(0x820B35B8), 0, 4},
      {{kOp + 10}, VertexSnippet(0x820B354C), 0, 4},
      {{kOp + 11}, "", 0, 4},
      {{kOp + 12}, "", 0, 4},
      {{kOp + 13}, "", 0, 4},
      {{kOp + 14}, VertexSnippet(0x820B3614), 0, 4},
  };
  for (const Row& row : rows) {
    const Emitted e = Run(row.words, 4, VertexShaderGenerator::EmitList2Entry);
    EXPECT_EQ(e.text, row.text) << row.words[0];
    EXPECT_EQ(e.index, row.index) << row.words[0];
    EXPECT_EQ(e.number, row.number) << row.words[0];
  }
  // kOp + 15 is one past the last opcode and kOp - 1 one below the first, so both bounds are
  // tried; 0 is a word without the base.
  for (u32 word : {kOp + 15, kOp - 1, 0u}) {
    orv::testing::ScopedLogCapture capture;
    const Emitted e = Run({word}, 4, VertexShaderGenerator::EmitList2Entry);
    EXPECT_EQ(e.text, "") << word;
    EXPECT_EQ(e.index, 0u) << word;
    EXPECT_TRUE(capture.Contains(Report(orv::testing::kVertexList2Assertion, 619))) << word;
  }
}

// An entry can print several numbers and advances the counter by as many: from 4, opcode 6 prints
// 4, 5, 6 and leaves 7, and opcode 9 prints 4, 5 and leaves 6. Opcode 7 prints its parameter 3
// first and then the number 4.
TEST_F(VertexGeneratorTest, List3EntriesHandOutNumbersAndConsumeTheirWords) {
  struct Row {
    std::vector<u32> words;
    std::string text;
    u32 index;
    u32 number;
  };
  const Row rows[] = {
      {{kOp + 0, 7, 9}, VertexSnippet(0x820B36AC, {"7", "9", "4"}), 2, 5},
      {{kOp + 1}, VertexSnippet(0x820B36CC, {"4"}), 0, 5},
      {{kOp + 2}, VertexSnippet(0x820B36E8), 0, 4},
      {{kOp + 3}, VertexSnippet(0x820B3704, {"4"}), 0, 5},
      {{kOp + 4}, VertexSnippet(0x820B3724), 0, 4},
      {{kOp + 5}, VertexSnippet(0x820B3740), 0, 4},
      {{kOp + 6}, VertexSnippet(0x820B3760, {"4", "5", "6"}), 0, 7},
      {{kOp + 7, 3}, VertexSnippet(0x820B37C4, {"3", "4"}), 1, 5},
      {{kOp + 8}, VertexSnippet(0x820B37E8), 0, 4},
      {{kOp + 9}, VertexSnippet(0x820B3848, {"4", "5"}), 0, 6},
      {{kOp + 10}, VertexSnippet(0x820B3824, {"4"}), 0, 5},
      {{kOp + 11}, VertexSnippet(0x820B3890, {"4"}), 0, 5},
  };
  for (const Row& row : rows) {
    const Emitted e = Run(row.words, 4, VertexShaderGenerator::EmitList3Entry);
    EXPECT_EQ(e.text, row.text) << row.words[0];
    EXPECT_EQ(e.index, row.index) << row.words[0];
    EXPECT_EQ(e.number, row.number) << row.words[0];
  }
  // A rejected word must not use up a number, or the entries after it would be numbered with a
  // gap.
  for (u32 word : {kOp + 12, 5u}) {
    orv::testing::ScopedLogCapture capture;
    const Emitted e = Run({word}, 4, VertexShaderGenerator::EmitList3Entry);
    EXPECT_EQ(e.text, "") << word;
    EXPECT_EQ(e.number, 4u) << word;
    EXPECT_TRUE(capture.Contains(Report(orv::testing::kVertexList3Assertion, 712))) << word;
  }
}

// Covers list 4, whose opcodes run from 0 to 64 with gaps at 48 and 62. Opcode 60 has its own test
// because it reads a float table. The rows come from three places: those spelled out, those with a
// single snippet and those that depend on the flag.
TEST_F(VertexGeneratorTest, EveryBodyOpcodeAppendsItsSnippetsAndConsumesItsParameters) {
  // Expected hex text of one word in the placed tables. The value encodes its own position, 0x100
  // per table plus the word, so a lookup in the wrong table or at the wrong word prints a
  // different number.
  const auto t = [](u32 table, u32 word) { return Hex(orv::testing::kVertexTableWordBase + 0x100 * table + word); };
  struct Row {
    std::vector<u32> words;
    bool flag;
    bool bit7;
    std::string text;
    u32 index;
  };
  const std::string opcode19_tail = Join({0x820B4494, 0x820B44FC, 0x820B451C, 0x820B453C, 0x820B455C, 0x820B457C});
  // Arguments for opcode 1 with the parameters x, 1, 3, 4: the 1 leads to words 2 and 3 of table
  // 2, and the 4 is printed ahead of the 3. x, the flag and bit 7 together choose one of eight
  // formats, while the prefix below depends on the flag alone.
  const auto op1 = [&](u32 format) { return VertexSnippet(format, {"4", "3", t(2, 2), "3", t(2, 3)}); };
  const std::string op1_prefix = VertexSnippet(0x820B3BC8, {"4", "4", "3", "1"});
  // For opcode 0 the first parameter chooses the format and the second a word of table 1: 1 gives
  // word 1 and 2 gives word 0. The 7 and 9 are printed in reverse order, and the whole group of
  // arguments appears twice.
  std::vector<Row> rows = {
      {{0, 1, 1, 7, 9, 2},
       false,
       false,
       VertexSnippet(0x820B3A38, {"9", "7", t(1, 1), "2", "2", "9", "7", t(1, 1), "2", "2"}),
       5},
      {{0, 0, 1, 7, 9, 2},
       false,
       false,
       VertexSnippet(0x820B3AF8, {"9", "7", t(1, 1), "2", "2", "9", "7", t(1, 1), "2", "2"}),
       5},
      {{0, 0, 2, 7, 9, 2},
       false,
       false,
       VertexSnippet(0x820B3AF8, {"9", "7", t(1, 0), "2", "2", "9", "7", t(1, 0), "2", "2"}),
       5},
      {{1, 0, 1, 3, 4}, true, true, op1_prefix + op1(0x820B3CC4), 4},
      {{1, 1, 1, 3, 4}, true, true, op1_prefix + op1(0x820B3C9C), 4},
      {{1, 0, 1, 3, 4}, true, false, op1_prefix + op1(0x820B3D1C), 4},
      {{1, 1, 1, 3, 4}, true, false, op1_prefix + op1(0x820B3CEC), 4},
      {{1, 0, 1, 3, 4}, false, true, op1(0x820B3D8C), 4},
      {{1, 1, 1, 3, 4}, false, true, op1(0x820B3D4C), 4},
      {{1, 0, 1, 3, 4}, false, false, op1(0x820B3E30), 4},
      {{1, 1, 1, 3, 4}, false, false, op1(0x820B3DD8), 4},
      {{2},
       false,
       false,
       Join({0x820B3AD4, 0x820B3B94, 0x820B3DCC, 0x820B3E74, 0x820B3E1C, 0x820B3E84, 0x820B3E98, 0x820B3EAC,
             0x820B3EC4}),
       0},
      {{8}, false, false, Join({0x820B41AC, 0x820B41B4, 0x820B41C4}), 0},
      {{13}, false, false, Join({0x820B4240, 0x820B4298}), 0},
      {{19, 0}, false, false, Join({0x820B4460, 0x820B44B0}) + opcode19_tail, 1},
      {{19, 1}, false, false, Join({0x820B43EC, 0x820B4418}) + opcode19_tail, 1},
      {{20, 5}, false, false, Join({0x820B45A8, 0x820B4628, 0x820B4708}), 1},
      {{20, 0}, false, false, Join({0x820B45A8, 0x820B46A0, 0x820B47A0}), 1},
      {{31, 3}, false, false, VertexSnippet(0x820B4A4C, {"3", "3"}) + VertexSnippet(0x820B4A78, {"3", "3"}), 1},
      {{46}, false, false, Join({0x820B5E1C, 0x820B5E4C}), 0},
      {{52}, false, false, Join({0x820B5FC8, 0x820B6070, 0x820B60B8}), 0},
      {{53}, false, false, Join({0x820B6100, 0x820B5FA4, 0x820B6128}), 0},
      {{54, 2, 1}, false, false, VertexSnippet(0x820B61D8, {"2", "2", t(3, 1), "2", "2"}), 2},
      {{55, 2, 3}, false, false, VertexSnippet(0x820B6358, {"2", t(3, 3), "2", "2", "2", "2", "2", "2"}), 2},
      {{56, 6}, false, false, VertexSnippet(0x820B6550, {"6", "6", "6", "6"}), 1},
      {{59},
       false,
       false,
       Join({0x820B6044, 0x820B66B0, 0x820B60B4, 0x820B6194, 0x820B61BC, 0x820B66C8, 0x820B66E4,
             0x820B6700, 0x820B6704, 0x820B6728, 0x820B6758, 0x820B6770, 0x820B6788, 0x820B67A0,
             0x820B67A4, 0x820B67C4, 0x820B67FC, 0x820B6814, 0x820B6818, 0x820B6838}),
       0},
      {{64}, false, false, Join({0x820B59F4, 0x820B5BEC, 0x820B5C48, 0x820B5C94}), 0},
  };
  // Opcodes with one snippet and no parameters, so the index stays at 0. They run with both
  // description bits clear.
  const std::pair<u32, u32> single[] = {
      {3, 0x820B3EDC},  {4, 0x820B3F08},  {5, 0x820B3F30},  {6, 0x820B3F58},  {7, 0x820B3F7C},  {9, 0x820B41D4},
      {10, 0x820B41EC}, {11, 0x820B4204}, {12, 0x820B4220}, {14, 0x820B42C8}, {15, 0x820B4310}, {16, 0x820B4358},
      {17, 0x820B43D4}, {18, 0x820B43A0}, {21, 0x820B4868}, {22, 0x820B460C}, {23, 0x820B4684}, {24, 0x820B484C},
      {25, 0x820B4890}, {26, 0x820B48B4}, {27, 0x820B48C8}, {29, 0x820B4900}, {30, 0x820B48DC}, {33, 0x820B4DA8},
      {34, 0x820B4E60}, {35, 0x820B4BC4}, {36, 0x820B4C44}, {37, 0x820B4C4C}, {41, 0x820B4EFC}, {42, 0x820B5BC4},
      {43, 0x820B59AC}, {45, 0x820B5CAC}, {47, 0x820B5E98}, {49, 0x820B5F04}, {50, 0x820B5E84}, {51, 0x820B5F60},
      {57, 0x820B600C}, {58, 0x820B5F2C}, {61, 0x820B57C8}, {63, 0x820B59CC},
  };
  for (const auto& [opcode, format] : single) rows.push_back({{opcode}, false, false, VertexSnippet(format), 0});
  // The snippet in then follows either variant, with 0 for none; in this table only opcode 32 has
  // one.
  struct ByFlag {
    u32 opcode;
    u32 set;
    u32 clear;
    u32 then;
  };
  const ByFlag by_flag[] = {
      {28, 0x820B3FA0, 0x820B40A8, 0}, {32, 0x820B4AA0, 0x820B4BE0, 0x820B4C60}, {38, 0x820B5898, 0x820B4E24, 0},
      {39, 0x820B5A20, 0x820B4E44, 0}, {40, 0x820B5B00, 0x820B4EDC, 0},          {44, 0x820B5CC8, 0x820B5C2C, 0},
  };
  for (const ByFlag& b : by_flag) {
    const std::string then = b.then != 0 ? VertexSnippet(b.then) : "";
    rows.push_back({{b.opcode}, true, false, VertexSnippet(b.set) + then, 0});
    rows.push_back({{b.opcode}, false, false, VertexSnippet(b.clear) + then, 0});
  }
  for (const Row& row : rows) {
    const u32 description = Description(row.flag, row.bit7);
    // The number word goes unused, as EmitList4Entry takes the description in its place.
    const Emitted e = Run(row.words, 0, [&](u32 list, u32 index, u32, u32 cursor) {
      VertexShaderGenerator::EmitList4Entry(list, index, description, cursor);
    });
    EXPECT_EQ(e.text, row.text) << row.words[0] << " flag " << row.flag << " bit 7 " << row.bit7;
    EXPECT_EQ(e.index, row.index) << row.words[0];
  }
  // The 1 and 2 behind the opcode would be taken as parameters by a known opcode; here the index
  // has to stay at 0.
  for (u32 opcode : {48u, 62u, 65u, 0xFFFFFFFFu}) {
    orv::testing::ScopedLogCapture capture;
    const u32 description = Description(false, false);
    const Emitted e = Run({opcode, 1, 2}, 0, [&](u32 list, u32 index, u32, u32 cursor) {
      VertexShaderGenerator::EmitList4Entry(list, index, description, cursor);
    });
    EXPECT_EQ(e.text, "") << opcode;
    EXPECT_EQ(e.index, 0u) << opcode;
    EXPECT_TRUE(capture.Contains(Report(orv::testing::kVertexList4Assertion, 1492))) << opcode;
  }
}

// Opcode 60 prints a float chosen by an index held from bit 8 up in block word 72. Eight bytes
// hold two floats, so index 1 reads table + 4 and prints 0.5, while index 2 would read table + 8
// and prints 0 instead.
TEST_F(VertexGeneratorTest, TheFloatOpcodeReadsOnlyInsideTheFloatTablesAllocation) {
  const u32 table = AllocatorA().Allocate(8, 0);
  ASSERT_NE(table, 0u);
  Store<float>(table, 0.25f);
  Store<float>(table + 4, 0.5f);
  constexpr std::string_view kFloatWarning =
      "A vertex shader's float value lies outside its parameter block's float table; 0.0 is used";
  struct Row {
    u32 table;
    u8 index;
    std::string value;
    bool logged;
  };
  // Row order matters. The warning is given the first time only, so the row past the allocation
  // has to be the first miss; the 0x82400000 row after it prints the same 0 without a log line.
  const Row rows[] = {
      {table, 1, "0.5", false},    {table, 0, "0.25", false}, {table, 2, "0", true},  // past the allocation
      {0x82400000, 0, "0", false},                                                    // no allocation holds it
      {0, 0, "0", false},
  };
  for (const Row& row : rows) {
    orv::testing::ScopedLogCapture capture;
    orv::testing::ShaderDescriptionBuilder d(image_);
    d.BlockWord(72, u32{row.index} << 8);
    const u32 description = d.Build();
    // The description's first word is the address of its parameter block, known once Build has
    // returned; the float table's address goes at offset 8 of that block.
    Store<u32>(Load<u32>(description) + 8, row.table);
    const Emitted e = Run({60}, 0, [&](u32 list, u32 index, u32, u32 cursor) {
      VertexShaderGenerator::EmitList4Entry(list, index, description, cursor);
    });
    EXPECT_EQ(e.text, VertexSnippet(0x820B4F28, {row.value})) << row.value;
    EXPECT_EQ(e.index, 0u);
    EXPECT_EQ(capture.Contains(kFloatWarning), row.logged) << row.value << ": logged the first time only";
  }
  // Freed only after the loop, since the first two rows read their floats from the live
  // allocation.
  AllocatorA().Free(table);
}

// Lists 2 and 3 number their entries separately from 0. In list 3 opcode 6 takes 0 to 2, opcode 1
// takes 3 and opcode 0 takes 4 after its parameters 2 and 0; list 2's opcode 0 still gets 0 after
// its 4 and 0. List 4 ends in an opcode 0 that needs five parameters and finds only 7 and 9, so it
// adds no text and is reported like an unknown opcode.
TEST_F(VertexGeneratorTest, GenerateJoinsTheFourBlocksAndStopsAListWhoseLastEntryLacksItsParameters) {
  const u32 description = Description(false, false);
  const u32 cursor = TextCursor();
  orv::testing::ScopedLogCapture capture;
  const s32 count = Generate({1}, {kOp + 0, 4, 0, kOp + 2}, {kOp + 6, kOp + 1, kOp + 0, 2, 0}, {3, 56, 2, 4, 0, 7, 9},
                             description, cursor);
  const std::string expected = Assembled(
      VertexSnippet(0x820B2F60, {"0"}),
      VertexSnippet(0x820B3760, {"0", "1", "2"}) + VertexSnippet(0x820B36CC, {"3"}) +
          VertexSnippet(0x820B36AC, {"2", "0", "4"}),
      VertexSnippet(0x820B34B0, {"4", "0", "0"}) + VertexSnippet(0x820B34D0),
      VertexSnippet(0x820B3EDC) + VertexSnippet(0x820B6550, {"2", "2", "2", "2"}) + VertexSnippet(0x820B3F08));
  EXPECT_EQ(Text(cursor), expected);
  EXPECT_EQ(count, static_cast<s32>(expected.size()));
  EXPECT_TRUE(capture.Contains(Report(orv::testing::kVertexList4Assertion, 1492)))
      << "opcode 0 at the end has two of its five words";
}

// For a count of n the three parts hold n snippets each. Part 2 pairs an index with the next one,
// so a count of 3 gives 0 1, 1 2 and 2 3, while part 3 repeats the index. A count of 0 still
// prints the outer snippet, with three empty parts.
TEST_F(VertexGeneratorTest, TheIndexedSourceFormatsOneTripletPerIndexAndItsForwarderReachesIt) {
  struct Row {
    u32 count;
    std::string part1;
    std::string part2;
    std::string part3;
  };
  const Row rows[] = {
      {0, "", "", ""},
      {3, VertexSnippet(0x820B2B44, {"0"}) + VertexSnippet(0x820B2B44, {"1"}) + VertexSnippet(0x820B2B44, {"2"}),
       VertexSnippet(0x820B2B5C, {"0", "1"}) + VertexSnippet(0x820B2B5C, {"1", "2"}) +
           VertexSnippet(0x820B2B5C, {"2", "3"}),
       VertexSnippet(0x820B2DC8, {"0", "0"}) + VertexSnippet(0x820B2DC8, {"1", "1"}) +
           VertexSnippet(0x820B2DC8, {"2", "2"})},
  };
  for (const Row& row : rows) {
    const std::string expected =
        VertexSnippet(0x820B2B88, {std::to_string(row.count), row.part1, row.part2, row.part3});
    const u32 cursor = TextCursor();
    EXPECT_EQ(VertexShaderGenerator::GenerateIndexedSource(kVertexShaderGeneratorObject, row.count, cursor),
              static_cast<s32>(expected.size()));
    EXPECT_EQ(Text(cursor), expected);
    const u32 forwarded = TextCursor();
    // The function at this guest address takes the count and cursor but no object, and must give
    // the same text and length as the direct call.
    EXPECT_EQ(GuestCall<s32>(0x823C5BA8, row.count, forwarded), static_cast<s32>(expected.size()));
    EXPECT_EQ(Text(forwarded), expected);
  }
}

TEST_F(VertexGeneratorTest, TheGeneratorsSlotsAreReachedThroughAPlacedClassTable) {
  // The image's table holds the generator's operations at +4, +8, +12.
  const u32 table = image_.DispatchTable({0, 0x823C4410, 0x823C2F50, 0x823C2D08, 0, 0x823C3010});
  // The calls below run with the object's first word pointing at this table. The test before this
  // one makes the same 0x823C5BA8 call without placing a table itself.
  image_.WordAt(kVertexShaderGeneratorObject, table);
  const u32 cursor = TextCursor();
  EXPECT_GT(GuestCall<s32>(0x823C5BA8, 1u, cursor), 0);
  // Looks only for the first 11 characters of the outer snippet's tag at position 0, so it shows
  // which snippet was printed and ignores its arguments.
  EXPECT_EQ(Text(cursor).rfind(ShaderSnippetImage::Tag(0x820B2B88).substr(0, 11), 0), 0u);
  EXPECT_EQ(GuestCall<u32>(0x823C5D70, 0u, 0u, 0u, 0u), kVertexShaderGeneratorObject);
  const u32 out = TextCursor();
  // Passed as 17, 0 and expected as 0, 17: id 0 takes four registers, so id 17 prints a total of
  // 4. Its other 4 is the first argument that id 17 always has.
  const u32 list1 = List({17, 0});
  EXPECT_GT(VertexShaderGenerator::CallGenerate(2, list1, 0, List({}), 0, List({}), 0, List({}),
                                                Description(false, false), out),
            0);
  EXPECT_EQ(Text(out), Assembled(VertexSnippet(0x820B3008, {"0"}) + VertexSnippet(0x820B3060, {"4", "4"}), "", "", ""));
}

}  // namespace
