/*
 * Checks both register vertex generators against expected texts built from the snippets placed in
 * a guest image. Emitters are first run on their own with chosen index and counter words, then
 * whole runs go through a class table with all four lists. Each case compares the text together
 * with the side effects that keep a list in step: the index, the counter and the logged reports.
 * Later tests cover lists cut short, text areas that are too small, and golden files for long
 * runs.
 */
#include "port/game/render/shader_gen/register_vertex_generators.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shader_gen/shader_text.h"
#include "testing/extra_shader_snippets.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/shader_description_builder.h"
#include "testing/shader_snippet_image.h"

namespace {

using orv::testing::ExtraReportLine;
using orv::testing::ExtraSnippet;
using Words = std::vector<u32>;
namespace R = RunningRegisterVertexShaderGenerator;
namespace F = FixedRegisterVertexShaderGenerator;

constexpr u32 kOp = 100000000;
constexpr u32 kRunningAssembly = 0x8209CD68;
constexpr u32 kFixedAssembly = 0x8209B640;

// The value goes through s32, so a word with its top bit set is expected as a negative number.
std::string D(s64 v) { return std::to_string(static_cast<s32>(v)); }
// Upper-case digits without a prefix, the form the fixed header is expected to print.
std::string X(u32 v) { return fmt::format("{:X}", v); }
std::string S(u32 format, std::initializer_list<std::string_view> values = {}) { return ExtraSnippet(format, values); }

// The letters are the blocks, not the list numbers: b holds the text of list 3 and c that of list
// 2.
std::string Assembled(u32 format, const std::string& a, const std::string& b, const std::string& c,
                      const std::string& d) {
  return ExtraSnippet(format, {a, b, c, d});
}

class RegisterVertexGeneratorTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, since the snippets are placed into the image. The log level is
    // raised for the test and put back to info in TearDown.
    GuestTest::SetUp();
    orv::testing::PlaceExtraShaderSnippets(image_);
    tol::SetCategoryLevel("cpu", spdlog::level::trace);
  }
  void TearDown() override {
    tol::SetCategoryLevel("cpu", spdlog::level::info);
    GuestTest::TearDown();
  }
  u32 List(const Words& words) {
    // One word more than the list needs, so that an empty list still has an address of its own.
    const u32 list = image_.Reserve(4 * static_cast<u32>(words.size()) + 4, 4);
    for (size_t i = 0; i < words.size(); ++i) Store<u32>(list + 4 * static_cast<u32>(i), words[i]);
    return list;
  }
  // A cursor word over an empty text area of `size` bytes, registered as
  // the builder registers its own.
  u32 Cursor(u32 size = kShaderSourceBufferSize) {
    // The 16 bytes beyond the area's end belong to the same reservation, which lets the overflow
    // test fill them with guard bytes.
    const u32 area = image_.Reserve(size + 16, 4);
    // Makes the text an empty string before anything is appended.
    Store<u8>(area, 0);
    const u32 cursor = image_.Words({area});
    // Appending moves the cursor word, so the start has to be remembered here for Text to read
    // from.
    start_[cursor] = area;
    areas_.push_back(std::make_unique<ShaderTextArea>(cursor, area + size));
    return cursor;
  }
  // Reads from the remembered start up to the first zero byte; a cursor that Cursor didn't make
  // throws from at().
  std::string Text(u32 cursor) { return std::string(Translate<const char>(start_.at(cursor))); }

  // What an emitter leaves behind: its text, and the two words the next entry would start from.
  struct Emitted {
    std::string text;
    u32 index;
    u32 counter;
  };
  // Runs an emitter without Generate, on fresh index, counter and cursor words. The index starts
  // at 0; the caller picks the counter, so a test can tell a printed counter from a plain zero.
  template <typename Emit>
  Emitted Run(const Words& words, u32 counter, Emit emit) {
    const u32 list = List(words);
    const u32 index = image_.Words({0});
    const u32 counter_word = image_.Words({counter});
    const u32 cursor = Cursor();
    emit(list, index, counter_word, cursor);
    return {Text(cursor), Load<u32>(index), Load<u32>(counter_word)};
  }

  u32 Description() {
    orv::testing::ShaderDescriptionBuilder d(image_);
    // Every word has a different value, so a header argument taken from the wrong offset shows up
    // in the text.
    d.Word(8, 0x11).Word(12, 0x22).Word(16, 0x33).Word(28, 0x44).Word(32, 0x55).NoVertexFormat().NoParameterBlock();
    return d.Build();
  }

  // Generate through the object's slot +4, as the game's callers reach it:
  // the class table the image builder places holds Generate and the count
  // query at +4 and +12.
  s32 Through(u32 object, u32 generate, u32 count, const Words& l1, const Words& l2, const Words& l3, const Words& l4,
              u32 description, u32 cursor) {
    // The object's first word is pointed at a new table for every run, so runs don't depend on the
    // one before.
    image_.WordAt(object, image_.DispatchTable({0, generate, 0, count}));
    // Each list goes in as its word count followed by its address, and the count includes
    // parameter words.
    return GuestVirtualCall<s32>(object, 4, static_cast<u32>(l1.size()), List(l1), static_cast<u32>(l2.size()),
                                 List(l2), static_cast<u32>(l3.size()), List(l3), static_cast<u32>(l4.size()), List(l4),
                                 description, cursor);
  }
  s32 Running(const Words& l1, const Words& l2, const Words& l3, const Words& l4, u32 cursor) {
    return Through(kRunningRegisterVertexShaderGeneratorObject, 0x823B99B8, 0x823B9848, l1, l2, l3, l4, Description(),
                   cursor);
  }
  // The count slot of the table is 0 here, as the fixed generator prints no running total.
  s32 Fixed(const Words& l1, const Words& l2, const Words& l3, const Words& l4, u32 description, u32 cursor) {
    return Through(kFixedRegisterVertexShaderGeneratorObject, 0x823B7F18, 0, l1, l2, l3, l4, description, cursor);
  }
  // The last five values are the description's words at +32, +28, +8, +16 and +12, in the order
  // the header takes them.
  std::string FixedHeader(u32 a, u32 b) { return S(0x8209B7C8, {X(a), X(b), "55", "44", "11", "33", "22"}); }

  orv::testing::ImageBuilder image_;
  std::map<u32, u32> start_;
  // Holds every area until the fixture is destroyed, so that a cursor stays usable for the whole
  // test.
  std::vector<std::unique_ptr<ShaderTextArea>> areas_;
};

// The word "report" in place of a text means the emitter must write nothing and log its section
// assertion. An empty string means it must write nothing and stay quiet, as the fixed generator
// does for 34 and 35.
TEST_F(RegisterVertexGeneratorTest, ListOneTextsOfBothGeneratorsForEveryId) {
  struct Row {
    u32 id;
    std::string running;  // at total 10
    std::string fixed;
  };
  std::vector<Row> rows = {
      {0, S(0x8209D098, {"10"}), S(0x8209BA34, {"144"})},
      {1, S(0x8209CFF4, {"10"}), S(0x8209B98C, {"148"})},
      {2, S(0x8209D01C, {"10"}), S(0x8209B9B4, {"216"})},
      {3, S(0x8209D048, {"10"}), S(0x8209B9E4, {"160"})},
      {4, S(0x8209D070, {"10"}), S(0x8209BA0C, {"156"})},
      {18, S(0x8209CFCC, {"10"}), S(0x8209B964, {"164"})},
      {21, S(0x8209D0C4, {"10"}), S(0x8209BA60, {"152"})},
      {31, S(0x8209CF2C, {"10"}), S(0x8209B8EC, {"165"})},
      {32, S(0x8209CF54, {"10"}), S(0x8209B914, {"166"})},
      {33, S(0x8209CF78, {"10"}), S(0x8209B938, {"167"})},
      {34, S(0x8209CFA4, {"10"}), ""},
      {35, S(0x8209D11C, {"35"}), ""},
  };
  for (u32 id = 5; id <= 12; ++id) {
    // At the ends of the range, id 5 expects 0 with 10 or 168, and id 12 expects 7 with 10 or 182.
    rows.push_back({id, S(0x8209D24C, {D(id - 5), "10"}), S(0x8209BAB8, {D(id - 5), D(168 + 2 * (id - 5))})});
  }
  for (u32 id = 14; id <= 17; ++id)
    rows.push_back({id, S(0x8209D0F0, {D(id - 13), "19"}), S(0x8209BA8C, {D(id - 13), "128"})});
  // The fixed generator expects 184 for all eight ids; only the first value tells them apart.
  for (u32 id = 22; id <= 29; ++id)
    rows.push_back({id, S(0x8209D274, {D(id - 22), "10"}), S(0x8209BAE0, {D(id - 22), "184"})});
  std::string seventy_two = S(0x8209D148);
  u32 n = 0;
  for (u32 f : {0x8209D16C, 0x8209D18C, 0x8209D1AC, 0x8209D1CC, 0x8209D1EC, 0x8209D20C, 0x8209D22C}) {
    // From a total of 10 the seven texts expect 10 to 16, after a first snippet without a value.
    seventy_two += S(f, {D(10 + n++)});
  }
  rows.push_back({72, seventy_two, "report"});
  // These are the gaps between the ranges, the neighbours of 72, and the largest word, which must
  // not slip into a range as -1.
  for (u32 id : {13u, 19u, 20u, 30u, 36u, 71u, 73u, 0xFFFFFFFFu}) rows.push_back({id, "report", "report"});

  for (const Row& row : rows) {
    // One capture serves both emitters, because each logs an assertion of its own that can be told
    // from the other's.
    orv::testing::ScopedLogCapture capture;
    const u32 running = Cursor();
    R::EmitSection(row.id, 10, running);
    const u32 fixed = Cursor();
    F::EmitSection(row.id, fixed);
    EXPECT_EQ(Text(running), row.running == "report" ? "" : row.running) << row.id;
    // Compares two truth values, so it fails on a missing report as well as on an unwanted one.
    EXPECT_EQ(capture.Contains(ExtraReportLine(orv::testing::kRunningSectionAssertion)), row.running == "report")
        << row.id;
    EXPECT_EQ(Text(fixed), row.fixed == "report" ? "" : row.fixed) << row.id;
    EXPECT_EQ(capture.Contains(ExtraReportLine(orv::testing::kFixedSectionAssertion)), row.fixed == "report") << row.id;
  }
}

TEST_F(RegisterVertexGeneratorTest, RunningTotalsFollowTheCountQueryAndAnUnknownIdLowersThem) {
  struct Row {
    u32 id;
    s32 count;
  };
  // Mostly the first and last id of each range, where a wrong bound would show, followed by ids
  // that have no count.
  const Row counts[] = {{0, 4},  {4, 4},  {21, 4}, {34, 4}, {5, 2},  {12, 2},  {22, 3},  {29, 3},  {18, 1}, {31, 1},
                        {33, 1}, {14, 0}, {17, 0}, {35, 0}, {72, 7}, {13, -1}, {19, -1}, {30, -1}, {73, -1}};
  for (const Row& row : counts) {
    orv::testing::ScopedLogCapture capture;
    EXPECT_EQ(R::GetIdRegisterCount(kRunningRegisterVertexShaderGeneratorObject, row.id), row.count) << row.id;
    EXPECT_EQ(capture.Contains(ExtraReportLine(orv::testing::kRunningCountAssertion)), row.count < 0) << row.id;
  }

  // (1, 2, 72): 0, 4, then 8..14 for the 72 texts; (1, 13, 2): the
  // unknown 13 takes the total from 4 to 3.
  const u32 cursor = Cursor();
  // Id 1 prints at 0, 2 at 4 and 72 at 8 to 14, which brings the total to 15. Id 13 writes nothing
  // and takes it to 14, where id 0 then prints.
  Running({1, 2, 72, 13, 0}, {}, {}, {}, cursor);
  std::string a = S(0x8209CFF4, {"0"}) + S(0x8209D01C, {"4"}) + S(0x8209D148);
  u32 n = 8;
  for (u32 f : {0x8209D16C, 0x8209D18C, 0x8209D1AC, 0x8209D1CC, 0x8209D1EC, 0x8209D20C, 0x8209D22C}) {
    a += S(f, {D(n++)});
  }
  a += S(0x8209D098, {"14"});
  EXPECT_EQ(Text(cursor), Assembled(kRunningAssembly, a, "", "", ""));
}

TEST_F(RegisterVertexGeneratorTest, DeclarationListsOfBothGenerators) {
  // The index is where the last entry leaves it, before the loop's own step; the counter is its
  // final value after starting at 3.
  struct Row {
    const char* what;
    bool running;
    int list;  // 2 or 3
    Words words;
    std::string text;
    u32 index;
    u32 counter;
    bool reported;
  };
  // In the long row of running list 3, opcode 1 prints 3, opcode 2 uses no number, opcode 6 prints
  // 4 to 6, opcode 7 prints its word 9 with 7, and opcode 8 prints 8. That leaves counter 9 and
  // index 5, the last word.
  const Row rows[] = {
      {"running list 2: (0, 5, 6) then 1",
       true,
       2,
       {kOp, 5, 6, kOp + 1},
       S(0x8209D314, {"5", "6", "3"}) + S(0x8209D3DC),
       3,
       4,
       false},
      {"running list 2: 11..13 write nothing",
       true,
       2,
       {kOp + 11, kOp + 12, kOp + 13, kOp + 10},
       S(0x8209D3B4),
       3,
       3,
       false},
      {"running list 2: 8 and 9", true, 2, {kOp + 8, kOp + 9}, S(0x8209D440) + S(0x8209D424), 1, 3, false},
      {"running list 3: 1, 2, 6, 7 p1, 8",
       true,
       3,
       {kOp + 1, kOp + 2, kOp + 6, kOp + 7, 9, kOp + 8},
       S(0x8209D560, {"3"}) + S(0x8209D57C) + S(0x8209D5F8, {"4", "5", "6"}) + S(0x8209D65C, {"9", "7"}) +
           S(0x8209D680, {"8"}),
       5,
       9,
       false},
      {"running list 3: 0 p1 p2, 10 nothing",
       true,
       3,
       {kOp, 7, 8, kOp + 10},
       S(0x8209D540, {"7", "8", "3"}),
       3,
       4,
       false},
      {"fixed list 2: 1 and 8 nothing, 11..13",
       true == false,
       2,
       {kOp + 1, kOp + 8, kOp + 11, kOp + 12, kOp + 13},
       S(0x8209BC90) + S(0x8209BCB0) + S(0x8209BCD0),
       4,
       3,
       false},
      {"fixed list 2: (0, 5, 6)", false, 2, {kOp, 5, 6}, S(0x8209BB80, {"5", "6", "3"}), 2, 4, false},
      // The generator's filter: the word 5 is stepped over silently.
      {"fixed list 3: 1, 5, 6",
       false,
       3,
       {kOp + 1, 5, kOp + 6},
       S(0x8209BDD4, {"3"}) + S(0x8209BE90, {"4", "5", "6"}),
       2,
       7,
       false},
      {"fixed list 3: 8 takes two, 9 and 10 nothing",
       false,
       3,
       {kOp + 8, kOp + 9, kOp + 10, kOp + 11},
       S(0x8209BEF4, {"3", "4"}),
       3,
       5,
       false},
      {"fixed list 3: 7 p1", false, 3, {kOp + 7, 42}, S(0x8209BE6C, {"42", "3"}), 1, 4, false},
  };
  for (const Row& row : rows) {
    orv::testing::ScopedLogCapture capture;
    const Emitted e = Run(row.words, 3, [&](u32 list, u32 index, u32 counter, u32 cursor) {
      // The generator's own loop, one entry at a time.
      for (; Load<u32>(index) < row.words.size(); Store<u32>(index, Load<u32>(index) + 1)) {
        const u32 word = Load<u32>(list + 4 * Load<u32>(index));
        if (row.running) {
          (row.list == 2 ? R::EmitList2Entry : R::EmitList3Entry)(list, index, counter, cursor);
        } else if (row.list == 2) {
          F::EmitList2Entry(list, index, counter, cursor);
        } else if (word - kOp <= 10) {
          F::EmitList3Entry(list, index, counter, cursor, word - kOp);
        }
      }
      // The loop ends one step past the last entry. Taking that step back gives the emitter's own
      // index: 2 for opcode 0 with its two words.
      Store<u32>(index, Load<u32>(index) - 1);
    });
    EXPECT_EQ(e.text, row.text) << row.what;
    EXPECT_EQ(e.index, row.index) << row.what;
    EXPECT_EQ(e.counter, row.counter) << row.what;
    // Opcodes that write nothing must not report either, nor may the word the filter skips.
    EXPECT_TRUE(capture.Messages().empty()) << row.what;
  }
}

// Each word is emitted once, outside any loop. The fixed generator's list 3 has no row because its
// emitter ignores what it doesn't know without a report.
TEST_F(RegisterVertexGeneratorTest, UnhandledDeclarationEntriesAreReportedAndWriteNothing) {
  struct Row {
    const char* what;
    void (*emit)(u32, u32, u32, u32);
    u32 word;
    orv::testing::ExtraAssertion report;
  };
  // The words lie just past the format tables, in the gap between opcodes 8 and 10, or below the
  // base, where 5 wraps to a number no table holds.
  const Row rows[] = {
      {"running list 2, 14", R::EmitList2Entry, kOp + 14, orv::testing::kRunningList2Assertion14},
      {"running list 2, 15", R::EmitList2Entry, kOp + 15, orv::testing::kRunningList2Assertion},
      {"running list 2, below the base", R::EmitList2Entry, 5, orv::testing::kRunningList2Assertion},
      {"running list 3, 9", R::EmitList3Entry, kOp + 9, orv::testing::kRunningList3Assertion},
      {"running list 3, 11", R::EmitList3Entry, kOp + 11, orv::testing::kRunningList3Assertion},
      {"fixed list 2, 14", F::EmitList2Entry, kOp + 14, orv::testing::kFixedList2Assertion14},
      {"fixed list 2, 20", F::EmitList2Entry, kOp + 20, orv::testing::kFixedList2Assertion},
  };
  for (const Row& row : rows) {
    orv::testing::ScopedLogCapture capture;
    const Emitted e = Run(
        {row.word}, 3, [&](u32 list, u32 index, u32 counter, u32 cursor) { row.emit(list, index, counter, cursor); });
    EXPECT_EQ(e.text, "") << row.what;
    // A rejected entry must not use up a number, or the entries after it would be numbered one too
    // high.
    EXPECT_EQ(e.counter, 3u) << row.what;
    EXPECT_TRUE(capture.Contains(ExtraReportLine(row.report))) << row.what;
  }
}

TEST_F(RegisterVertexGeneratorTest, BodyEntriesWithTheirWordsAndTables) {
  // The expected table values are offsets from these bases. In the id 0 rows an even p2 gives the
  // base, and p1 clear with an odd p2 gives base + 1. In the id 1 rows p2 = 2 gives base + 2 and +
  // 3, and p2 = 3 gives base + 4 and + 5.
  const u32 r1 = orv::testing::kRunningVertexTableBase;
  const u32 f1 = orv::testing::kFixedVertexTableBase;
  struct Row {
    const char* what;
    bool running;
    Words words;
    std::string text;
    u32 index;  // where the entry leaves it
  };
  // Parameter words differ within most rows, so their printed order can be checked: id 0 prints
  // its fourth word before its third. Ids with no text must still leave the index on themselves.
  const Row rows[] = {
      {"running 0, p1 set",
       true,
       {0, 0x11, 0x22, 0x33, 0x44, 0x55},
       S(0x8209D758, {D(0x44), D(0x33), D(r1), D(0x55), D(0x55), D(0x44), D(0x33), D(r1), D(0x55), D(0x55)}),
       5},
      {"running 0, p1 clear, p2 odd",
       true,
       {0, 0, 0x23, 0x33, 0x44, 0x55},
       S(0x8209D828, {D(0x44), D(0x33), D(r1 + 1), D(0x55), D(0x55), D(0x44), D(0x33), D(r1 + 1), D(0x55), D(0x55)}),
       5},
      {"running 1, p2 even", true, {1, 1, 2, 3, 4}, S(0x8209D8D0, {"4", "3", D(r1 + 2), "3", D(r1 + 3)}), 4},
      {"fixed 1, p2 odd", false, {1, 1, 3, 3, 4}, S(0x8209C0B8, {"4", "3", D(f1 + 4), "3", D(f1 + 5)}), 4},
      {"fixed 0, p1 clear",
       false,
       {0, 0, 0, 7, 8, 9},
       S(0x8209C008, {"8", "7", D(f1), "9", "9", "8", "7", D(f1), "9", "9"}),
       5},
      {"running 19, bit 0 set",
       true,
       {19, 1},
       S(0x8209DCA8) + S(0x8209DD08) + S(0x8209DD9C) + S(0x8209DDB8) + S(0x8209DDD8) + S(0x8209DDF8) + S(0x8209DE18) +
           S(0x8209DE38),
       1},
      {"fixed 19, bit 0 clear", false, {19, 2}, S(0x8209C480) + S(0x8209C4C8) + S(0x8209C510), 1},
      {"running 20, bits 0 and 2 clear", true, {20, 2}, S(0x8209DE80) + S(0x8209DF78) + S(0x8209E078), 1},
      {"fixed 20, p1 = 5", false, {20, 5}, S(0x8209C578) + S(0x8209C630), 1},
      {"running 31", true, {31, 9}, S(0x8209E324, {"9", "9"}) + S(0x8209E350, {"9", "9"}), 1},
      {"fixed 31", false, {31, 9}, S(0x8209C97C, {"9", "9"}) + S(0x8209C9A8, {"9", "9"}), 1},
      {"running 2",
       true,
       {2},
       S(0x8209D734) + S(0x8209D7F4) + S(0x8209D8C4) + S(0x8209D914) + S(0x8209D96C) + S(0x8209D980) + S(0x8209D994) +
           S(0x8209D9AC),
       0},
      {"fixed 52", false, {52}, S(0x8209CC80) + S(0x8209CCB8) + S(0x8209CCF4), 0},
      {"running 59",
       true,
       {59},
       S(0x8209E95C) + S(0x8209E98C) + S(0x8209E894) + S(0x8209E9A4) + S(0x8209E9CC) + S(0x8209E9E8) + S(0x8209EA04) +
           S(0x8209EA20) + S(0x8209EA24) + S(0x8209EA48) + S(0x8209EA78) + S(0x8209EA90) + S(0x8209EAA8) +
           S(0x8209EAC0) + S(0x8209EAC4) + S(0x8209EAE4) + S(0x8209EB1C) + S(0x8209EB34) + S(0x8209EB38) +
           S(0x8209EB58),
       0},
      {"running 42: nothing", true, {42}, "", 0},
      {"running 8: nothing", true, {8}, "", 0},
      {"fixed 59: nothing", false, {59}, "", 0},
      {"fixed 32: nothing", false, {32}, "", 0},
      {"running 64", true, {64}, S(0x8209E6CC) + S(0x8209E6F8) + S(0x8209E738) + S(0x8209E784), 0},
      {"fixed 64", false, {64}, S(0x8209CAA0) + S(0x8209CACC) + S(0x8209CB28) + S(0x8209CB74), 0},
  };
  for (const Row& row : rows) {
    orv::testing::ScopedLogCapture capture;
    const Emitted e = Run(row.words, 0, [&](u32 list, u32 index, u32, u32 cursor) {
      if (row.running) {
        R::EmitBodyEntry(list, index, cursor);
      } else {
        // This emitter is given the id by its caller, while the running one reads it from the
        // list.
        F::EmitBodyEntry(list, index, cursor, row.words[0]);
      }
    });
    EXPECT_EQ(e.text, row.text) << row.what;
    EXPECT_EQ(e.index, row.index) << row.what;
    // The entry starts at index 0, so the index it leaves equals the number of words it took.
    // EmitList relies on the same width function; a mismatch would let an entry read past its list
    // or start the next one at the wrong word.
    EXPECT_EQ(row.index, RegisterVertexBodyParameterCount(row.words[0])) << row.what;
    EXPECT_TRUE(capture.Messages().empty()) << row.what;
  }

  // The running-register emitter reports the ids it has no snippets for.
  for (u32 id : {46u, 48u, 53u, 58u, 60u, 61u, 65u, 1000u}) {
    orv::testing::ScopedLogCapture capture;
    const Emitted e =
        Run({id}, 0, [&](u32 list, u32 index, u32, u32 cursor) { R::EmitBodyEntry(list, index, cursor); });
    EXPECT_EQ(e.text, "") << id;
    EXPECT_TRUE(capture.Contains(ExtraReportLine(orv::testing::kRunningBodyAssertion))) << id;
  }
}

TEST_F(RegisterVertexGeneratorTest, FixedGeneratorHeaderAndFilters) {
  // A description without parameter block and vertex format: a = b = 0.
  const u32 cursor = Cursor();
  const u32 description = Description();
  // Ids 5 and 12 print registers 168 and 182. In list 3 the word 5 is below the opcode base, and
  // in the body 65 is above 64, so both are stepped over while their neighbours still print.
  Fixed({5, 12}, {}, {kOp + 1, 5, kOp + 6}, {3, 65, 4}, description, cursor);
  EXPECT_EQ(Text(cursor),
            FixedHeader(0, 0) + Assembled(kFixedAssembly, S(0x8209BAB8, {"0", "168"}) + S(0x8209BAB8, {"7", "182"}),
                                          S(0x8209BDD4, {"0"}) + S(0x8209BE90, {"1", "2", "3"}), "",
                                          S(0x8209C184) + S(0x8209C1A8)));

  // With both: the block's first word and the format's word +32.
  orv::testing::ShaderDescriptionBuilder d(image_);
  d.Word(8, 0x11).Word(12, 0x22).Word(16, 0x33).Word(28, 0x44).Word(32, 0x55);
  d.BlockWord(0, 0xABCD);
  const u32 with_block = d.Build();
  // The format is reached through the description's second word, and its own word at +32 is set
  // after the build, once its address is known.
  Store<u32>(Load<u32>(with_block + 4) + 32, 0x1234);
  const u32 second = Cursor();
  // With all lists empty, only the header can differ from the run above.
  Fixed({}, {}, {}, {}, with_block, second);
  EXPECT_EQ(Text(second), FixedHeader(0xABCD, 0x1234) + Assembled(kFixedAssembly, "", "", "", ""));
}

// Each accessor returns the generator's object and leaves its own mode, 2 or 3. The same lists are
// generated after each call, and the texts must be equal.
TEST_F(RegisterVertexGeneratorTest, TheModeWordsAccessorsStoreChangeNoText) {
  std::string texts[2];
  for (int m = 0; m < 2; ++m) {
    const u32 accessor = m == 0 ? 0x823B9B68 : 0x823B9B50;
    EXPECT_EQ(GuestCall<u32>(accessor), kRunningRegisterVertexShaderGeneratorObject);
    EXPECT_EQ(Load<u32>(kRunningRegisterVertexShaderMode), m == 0 ? 2u : 3u);
    const u32 cursor = Cursor();
    Running({0, 5, 72}, {kOp, 1, 2}, {kOp + 6}, {0, 1, 1, 0, 0, 0, 19, 1, 44}, cursor);
    texts[m] = Text(cursor);
  }
  EXPECT_EQ(texts[0], texts[1]);
  // Two empty texts would also be equal, so this makes sure there was something to compare.
  EXPECT_FALSE(texts[0].empty());
}

// Entries before the short one must keep their text, and nothing of the short one may appear. A
// null report stands for a list that ends silently.
TEST_F(RegisterVertexGeneratorTest, AnEntryWhoseWordsPassTheCountEndsItsList) {
  struct Row {
    const char* what;
    bool running;
    Words l2, l3, l4;
    std::string b, c, d;  // blocks B (list 3), C (list 2), D (list 4)
    const orv::testing::ExtraAssertion* report;
  };
  // In the first row the count is 6 and id 0 sits at index 1 with five words to follow: 1 + 5 >=
  // 6, so the list ends there with only the text of id 3.
  const Row rows[] = {
      {"running body: id 0 with four of its five words",
       true,
       {},
       {},
       {3, 0, 1, 2, 3, 4},
       "",
       "",
       S(0x8209D9C4),
       &orv::testing::kRunningBodyAssertion},
      {"running body: 31 as the last word",
       true,
       {},
       {},
       {4, 31},
       "",
       "",
       S(0x8209D9E8),
       &orv::testing::kRunningBodyAssertion},
      {"running list 2: 0 with one word",
       true,
       {kOp + 2, kOp, 1},
       {},
       {},
       "",
       S(0x8209D334),
       "",
       &orv::testing::kRunningList2Assertion},
      {"running list 3: 7 without its word",
       true,
       {},
       {kOp + 1, kOp + 7},
       {},
       S(0x8209D560, {"0"}),
       "",
       "",
       &orv::testing::kRunningList3Assertion},
      {"fixed body: 1 with three words, silently", false, {}, {}, {3, 1, 1, 2, 3}, "", "", S(0x8209C184), nullptr},
      {"fixed list 3: 0 with one word, silently", false, {}, {kOp, 1}, {}, "", "", "", nullptr},
      {"fixed list 2: 0 with one word", false, {kOp, 1}, {}, {}, "", "", "", &orv::testing::kFixedList2Assertion},
  };
  for (const Row& row : rows) {
    orv::testing::ScopedLogCapture capture;
    const u32 cursor = Cursor();
    // The lists' words past their counts hold what an overrun would read.
    if (row.running) {
      Running({}, row.l2, row.l3, row.l4, cursor);
      EXPECT_EQ(Text(cursor), Assembled(kRunningAssembly, "", row.b, row.c, row.d)) << row.what;
    } else {
      Fixed({}, row.l2, row.l3, row.l4, Description(), cursor);
      EXPECT_EQ(Text(cursor), FixedHeader(0, 0) + Assembled(kFixedAssembly, "", row.b, row.c, row.d)) << row.what;
    }
    // Counts the messages instead of only looking for one, because a cut-short list must report
    // once and not go on to its remaining words.
    size_t reports = 0;
    for (const std::string& m : capture.Messages()) reports += m.find("Assertion failed") != std::string::npos;
    EXPECT_EQ(reports, row.report != nullptr ? 1u : 0u) << row.what;
    if (row.report != nullptr) {
      EXPECT_TRUE(capture.Contains(ExtraReportLine(*row.report))) << row.what;
    }
  }
}

TEST_F(RegisterVertexGeneratorTest, TextsPastTheirAreaFailTheBuildAndWriteNothingPastIt) {
  for (bool running : {true, false}) {
    // The scope is opened before any text is written and is asked afterwards whether the build
    // failed.
    ShaderBuildScope build;
    const u32 size = 24;  // less than the header or the assembly takes
    const u32 cursor = Cursor(size);
    const u32 start = Load<u32>(cursor);
    const u32 guard = start + size;
    // Guard bytes begin right at the end of the area, so even a single zero byte written too far
    // changes one of them.
    for (u32 i = 0; i < 16; ++i) Store<u8>(guard + i, 0xA5);
    if (running) {
      Running({0, 1}, {}, {}, {}, cursor);
    } else {
      Fixed({0, 1}, {}, {}, {}, Description(), cursor);
    }
    EXPECT_TRUE(build.failed()) << running;
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(Load<u8>(guard + i), 0xA5) << running;
    // The cursor may stop at the end but not beyond it, or a later append would start outside the
    // area.
    EXPECT_LE(Load<u32>(cursor), guard) << running;
  }
}

// Golden texts of whole runs through the placed class tables.
std::filesystem::path Golden(const std::string& name) {
  return std::filesystem::path(SHADER_GEN_TESTDATA) / (name + ".golden");
}

// The first line of each golden file. It is part of the comparison, so changing this wording means
// writing the files again.
constexpr char kHowMade[] =
    "// written by register_vertex_generators_test with ORV_UPDATE_GOLDEN=1 from the tagged snippet image, "
    "reviewed by hand\n";

// Long runs that put nearly every known entry in one text, to catch changes in how the entries
// follow one another.
TEST_F(RegisterVertexGeneratorTest, WholeTextsThroughTheClassTablesMatchTheirGoldenFiles) {
  struct Case {
    const char* name;
    bool running;
    Words l1, l2, l3, l4;
  };
  // No entry here may report, so the fixed lists leave out id 72 and the running list 3 leaves out
  // opcode 9. The fixed lists end in 77 and 99, which that generator steps over silently.
  const Case cases[] = {
      {"running_vertex_all_sections",
       true,
       {0, 1, 2, 3, 4, 5, 12, 14, 17, 18, 21, 22, 29, 31, 32, 33, 34, 35, 72},
       {kOp, 3, 4, kOp + 1, kOp + 2, kOp + 3, kOp + 4, kOp + 5, kOp + 6, kOp + 7, kOp + 8, kOp + 9, kOp + 10},
       {kOp, 1, 2, kOp + 1, kOp + 2, kOp + 3, kOp + 4, kOp + 5, kOp + 6, kOp + 7, 3, kOp + 8},
       {0, 1, 2, 3, 4, 5, 1, 0, 1, 2, 3, 2, 19, 0, 20, 5, 31, 7, 13, 52, 59, 64}},
      {"fixed_vertex_all_sections",
       false,
       {0, 1, 2, 3, 4, 5, 12, 14, 17, 18, 21, 22, 29, 31, 32, 33, 34, 35},
       {kOp, 3, 4, kOp + 2, kOp + 3, kOp + 4, kOp + 5, kOp + 6, kOp + 7, kOp + 9, kOp + 10, kOp + 11, kOp + 12,
        kOp + 13},
       {kOp, 1, 2, kOp + 1, kOp + 2, kOp + 3, kOp + 4, kOp + 5, kOp + 6, kOp + 7, 3, kOp + 8, 77},
       {0, 0, 1, 2, 3, 4, 1, 1, 1, 2, 3, 2, 19, 1, 20, 0, 31, 7, 13, 52, 64, 99}},
  };
  const char* update = std::getenv("ORV_UPDATE_GOLDEN");
  // Only the exact value 1 turns on writing; any other value compares as usual.
  const bool updating = update != nullptr && std::string(update) == "1";
  for (const Case& c : cases) {
    orv::testing::ScopedLogCapture capture;
    const u32 cursor = Cursor();
    const s32 count =
        c.running ? Running(c.l1, c.l2, c.l3, c.l4, cursor) : Fixed(c.l1, c.l2, c.l3, c.l4, Description(), cursor);
    EXPECT_GT(count, 0) << c.name;
    const std::string text = Text(cursor) + "\n";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before it is opened for reading. Binary mode keeps line ends the same on every platform.
    if (updating) std::ofstream(Golden(c.name), std::ios::binary) << kHowMade << text;
    std::ifstream in(Golden(c.name), std::ios::binary);
    // Stops the test when a file can't be opened, since the comparison below would then be made
    // against an empty text.
    ASSERT_TRUE(in.good()) << Golden(c.name);
    std::stringstream golden;
    golden << in.rdbuf();
    // Also runs right after an update, where it checks that the file just written reads back
    // unchanged.
    EXPECT_EQ(kHowMade + text, golden.str()) << c.name;
    EXPECT_TRUE(capture.Messages().empty()) << c.name;
  }
}

}  // namespace
