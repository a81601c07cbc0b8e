/*
 * Checks the dual-mode generator against an image filled with known snippets, so expected text is
 * built from format addresses and printed values. The tests go from single entries (list 1, lists
 * 3 to 5, list 6, operation sets) to whole texts produced through the object's class table. The
 * fixture supplies cursors, lists and descriptions in guest memory and stores mode 3 before each
 * test. Tests that need another mode store it themselves before running an entry. The last test
 * compares a text covering the five lists that are used with a golden file.
 */
#include "port/game/render/shader_gen/dual_mode_pixel_generator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/shader_gen/pixel_generator_test_support.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shader_gen/shader_text.h"
#include "testing/extra_shader_snippets.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/shader_description_builder.h"

namespace {

using orv::testing::ExtraComponentText;
using orv::testing::ExtraOperationFormat;
using orv::testing::ExtraSnippet;
using orv::testing::ExtraText;
using Words = std::vector<u32>;
namespace G = DualModePixelShaderGenerator;

constexpr u32 kAssembly = 0x8209EC10;

// Goes through s32, so a word with its top bit set prints as a negative number.
std::string D(s64 v) { return std::to_string(static_cast<s32>(v)); }
std::string S(u32 format, std::initializer_list<std::string_view> values = {}) { return ExtraSnippet(format, values); }
// The expected print of a set word: the snippet image numbers them upward from a base, which makes
// a wrong index show in the text.
std::string T2(u32 w) { return D(orv::testing::kDualModeSetWordBase + w); }
std::string T3(u32 i) { return ExtraComponentText(i); }
std::string Op(u32 k) { return ExtraOperationFormat(k); }

std::string Assembled(const std::string& b1, const std::string& b2, const std::string& b3, const std::string& b4,
                      const std::string& b5, const std::string& b6) {
  // The literal 15 mirrors the constant Assemble passes between blocks 2 and 3.
  return ExtraSnippet(kAssembly, {b1, b2, "15", b3, b4, b5, b6});
}

class DualModePixelGeneratorTest : public PixelGeneratorFixture {
 protected:
  // Hands the base fixture the functions that RunListEntries, RunBody and RunOperations exercise,
  // along with the block size.
  DualModePixelGeneratorTest()
      : PixelGeneratorFixture({G::EmitList3Entry, G::EmitList4Entry, G::EmitList5Entry, G::EmitBodyEntry,
                               G::EmitOperationList, G::kBlockSize}) {}
  void SetUp() override {
    PixelGeneratorFixture::SetUp();
    // The snippets go into the image the base SetUp has prepared, so this must come after that
    // call.
    orv::testing::PlaceExtraShaderSnippets(image_);
    // In mode 3 list-3 id 15 and body id 34 both write text; in mode 2 neither does.
    Store<u32>(kDualModePixelShaderMode, 3);
  }

  // A description whose float table and parameter arrays lie in allocator
  // blocks; float x reads x + 0.5.
  u32 Description(std::initializer_list<std::pair<u32, u32>> block_words = {},
                  std::initializer_list<std::pair<u32, Words>> arrays = {}, u32 floats = 16) {
    orv::testing::ShaderDescriptionBuilder d(image_);
    // The arrays come from the allocator because the reader bounds a parameter array by the block
    // it lies in.
    d.ArrayBlocks([this](u32 bytes) { return Allocate(bytes); });
    std::vector<float> values;
    // The half makes the index readable from the output: a printed 5.5 can only be float 5.
    for (u32 x = 0; x < floats; ++x) values.push_back(static_cast<float>(x) + 0.5f);
    d.Floats(values);
    for (const auto& [offset, value] : block_words) d.BlockWord(offset, value);
    for (const auto& [n, words] : arrays) d.Array(n, words);
    return d.Build();
  }

  // List 2 has no member, since the generator ignores it and Generate passes zeros in its place.
  struct Lists {
    Words l1, l3, l4, l5, l6;
    s32 limit3 = 0;
  };
  static Lists L1(Words w) {
    Lists l;
    l.l1 = std::move(w);
    return l;
  }
  static Lists L3L6(Words l3, Words l6) {
    Lists l;
    l.l3 = std::move(l3);
    l.l6 = std::move(l6);
    return l;
  }
  // Generate through the object's slot +4, as the game's callers reach it.
  std::string Generate(const Lists& l, u32 description, s32* count = nullptr) {
    // The table puts Generate at +4 and the count method at +8. Both are needed, because list 1
    // calls back through +8 while the call through +4 is still running.
    image_.WordAt(kDualModePixelShaderGeneratorObject, image_.DispatchTable({0, 0x823BBFB8, 0x823BA6F0}));
    const u32 text = Cursor(kShaderSourceBufferSize);
    const auto n = [](const Words& w) { return static_cast<u32>(w.size()); };
    // The argument order is the guest signature's: limit3 follows list 5, although it bears on
    // list 3.
    const s32 c = GuestVirtualCall<s32>(kDualModePixelShaderGeneratorObject, 4, n(l.l1), List(l.l1), 0u, 0u, n(l.l3),
                                        List(l.l3), n(l.l4), List(l.l4), n(l.l5), List(l.l5), l.limit3, n(l.l6),
                                        List(l.l6), description, text);
    if (count != nullptr) *count = c;
    return Text(text);
  }
};

// What one feature row declares, seen at the appends: each (k, register)
// pair of the grouped rows a range of k, each other value a register of
// its own, the index of the stage rows and the lead-in of 105 none.
struct Declared {
  s64 registers = 0;
  std::vector<std::pair<u32, std::vector<u64>>> appends;
};
// The observer is a plain function with no state of its own, so the record it fills is reached
// through this pointer. It must be set before the observer is installed.
Declared* g_declared = nullptr;
void Observe(u32 format, std::span<const crt::FormatArg> values) {
  std::vector<u64> v;
  for (const crt::FormatArg& a : values) v.push_back(a.bits);
  g_declared->appends.push_back({format, v});
  // These are the formats in kGroups; a new group there needs its format added here, or its values
  // would be counted as one register each.
  const bool pairs = format == 0x820A0610 || format == 0x820A06B0 || format == 0x820A0740 || format == 0x820A0800 ||
                     format == 0x820A0898 || format == 0x820A05BC;
  if (pairs) {
    // Only the first value of a pair counts: 1, 34, 1, 35 adds two registers, where counting
    // values would give four.
    for (size_t i = 0; i + 1 < v.size(); i += 2) g_declared->registers += static_cast<s64>(v[i]);
  } else if (format == 0x820A05E8) {
    // The values are an index and the shared register 25, so the row declares one register and not
    // two.
    g_declared->registers += 1;
  } else {
    // One register per value: id 2 prints 21 and 22 and adds two, while the lead-in of 105 has no
    // values and adds none.
    g_declared->registers += static_cast<s64>(v.size());
  }
}

TEST_F(DualModePixelGeneratorTest, EveryFeatureRowDeclaresRangesThatAddUpToItsCount) {
  std::vector<u32> ids;
  for (u32 id = 0; id < 140; ++id) ids.push_back(id);
  // Ids on both sides of the sign bit, which a signed range check could take for small ones.
  for (u32 id : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 1000000u}) ids.push_back(id);
  for (u32 id : ids) {
    Declared declared;
    g_declared = &declared;
    SetShaderAppendObserver(Observe);
    const u32 cursor = Cursor();
    G::EmitFeatureEntry(id, cursor);
    // Taken off before the record goes out of scope at the end of this pass; a later append would
    // otherwise write through a dangling pointer.
    SetShaderAppendObserver(nullptr);
    const s32 count = G::GetFeatureRegisterCount(kDualModePixelShaderGeneratorObject, id);
    // Silence and -1 must go together: an id that writes nothing answers -1, and one that writes
    // answers exactly what it declared.
    if (declared.appends.empty()) {
      EXPECT_EQ(count, -1) << id;
    } else {
      EXPECT_EQ(declared.registers, count) << id;
    }
  }
  g_declared = nullptr;

  // (29, 105) and (9, 200) through Generate.
  std::string b1 = S(0x820A0610, {"1", "34", "1", "35"}) + S(0x820A0464);
  for (u32 n = 0; n < 7; ++n) b1 += S(0x820A04DC + 0x20 * n, {D(148 + n)});
  EXPECT_EQ(Generate(L1({29, 105}), Description()), Assembled(b1, "", "", "", "", ""));
  // Neither id has a row, so block 1 stays empty and the assembly is still written.
  EXPECT_EQ(Generate(L1({9, 200}), Description()), Assembled("", "", "", "", "", ""));
  // 47 stays ahead of 38, which shows that list 1 is not sorted.
  EXPECT_EQ(Generate(L1({47, 38}), Description()),
            Assembled(S(0x820A0740, {"1", "76", "1", "77", "1", "78", "1", "79"}) +
                          S(0x820A06B0, {"1", "52", "1", "53", "1", "54"}),
                      "", "", "", "", ""));
}

TEST_F(DualModePixelGeneratorTest, DeclarationListsWithTheirCounters) {
  struct Row {
    const char* what;
    int list;
    Words ids;
    s32 limit3;
    u32 mode;
    std::string text;
    u32 counter;  // list 5: the first counter
    u32 second;   // list 5
  };
  // List 3 prints its counter and then advances it, so (0, 3, 5) prints 0, 1, 2 and ends at 3.
  // List 4 advances first: three numbered entries print 1, 2, 3 and also end at 3. In list 5 the
  // first counter stays above the registers already used: after 5 and 2 it stands at 6, which id
  // 22 prints beside the second counter's 0, leaving 7 and 1. Ids in the gaps move no counter.
  const Row rows[] = {
      {"list 3, limit 3: (0, 3, 5)",
       3,
       {0, 3, 5},
       3,
       3,
       S(0x820A0A30, {"0"}) + S(0x820A0BD4, {"4", "1", "1"}) + S(0x820A0BD4, {"2", "2", "2"}),
       3,
       0},
      {"list 3: 14, 17 and 18, 19, 28",
       3,
       {14, 17, 18, 19, 28, 29, 4, 0xFFFFFFFF},
       0,
       3,
       S(0x820A0AD4) + S(0x820A0B08) + S(0x820A0B70, {"0", "1", "2"}) + S(0x820A0B4C, {"0", "3"}) +
           S(0x820A0B4C, {"9", "4"}),
       5,
       0},
      {"list 3: 15 in mode 3", 3, {15}, 0, 3, S(0x820A0AF0), 0, 0},
      {"list 3: 15 in mode 2", 3, {15}, 0, 2, "", 0, 0},
      {"list 3: a negative limit is a large one unsigned", 3, {11}, -1, 3, S(0x820A0BD4, {"4", "0", "0"}), 1, 0},
      {"list 4 from 1",
       4,
       {1000000, 1000001, 1000002, 1000003, 7},
       0,
       3,
       S(0x820A0BF4, {"1"}) + S(0x820A0C14, {"2"}) + S(0x820A0C38) + S(0x820A0C54, {"3"}),
       3,
       0},
      {"list 5: (5, 2, 22)",
       5,
       {5, 2, 22},
       0,
       3,
       S(0x820A09AC, {"5", "5"}) + S(0x820A09AC, {"2", "2"}) + S(0x820A0A00, {"0", "6"}),
       7,
       1},
      {"list 5: 11..20, 33, 36, 37 and the gaps",
       5,
       {20, 11, 33, 36, 37, 10, 21, 32, 34, 38, 0xFFFFFFFF},
       0,
       3,
       S(0x820A09D4, {"9", "9"}) + S(0x820A09D4, {"0", "0"}) + S(0x820A0970, {"12"}) + S(0x820A067C, {"14"}) +
           S(0x820A093C),
       10,
       0},
  };
  for (const Row& row : rows) {
    // Stored for each row, since the mode-2 row would otherwise decide what later rows see.
    Store<u32>(kDualModePixelShaderMode, row.mode);
    const ListRun run = RunListEntries(row.list, row.ids, row.limit3);
    EXPECT_EQ(run.text, row.text) << row.what;
    EXPECT_EQ(run.counter, row.counter) << row.what;
    EXPECT_EQ(run.second, row.second) << row.what;
  }
}

TEST_F(DualModePixelGeneratorTest, BodyEntriesWithTheirWordsAndConditions) {
  struct Row {
    const char* what;
    Words words;
    std::vector<std::pair<u32, u32>> block;
    u32 mode;
    std::string c4;
    std::string c6;
    u32 index;
  };
  // With its parameter clear, id 91 writes these twenty snippets in this order, none of them with
  // a value.
  std::string id91;
  for (u32 f : {0x820A3ED0, 0x820A3F08, 0x820A336C, 0x820A3F20, 0x820A3F48, 0x820A3F64, 0x820A3F80,
                0x820A3F9C, 0x820A3FA0, 0x820A3FC4, 0x820A3FF4, 0x820A400C, 0x820A4024, 0x820A403C,
                0x820A4040, 0x820A4060, 0x820A4098, 0x820A40B0, 0x820A40B4, 0x820A40E4}) {
    id91 += S(f);
  }
  // The stage word for value 2, which is the second parameter in the rows for 65 and 67.
  const std::string t4 = D(orv::testing::kDualModeStageWordBase + 2);
  // The index column tells how many words an entry consumed: 37 with the word 5 stops at 1, so the
  // 31 behind it is left alone, and 34 stops at 0 because it takes none. The block words pack a
  // kind and a value. In 0x0006B000 the kind is 0xB and the value 6, printed as 6 >> 2 = 1 and
  // component 6 & 3 = 2. In 0x12B the value is 0x12 = 18, and the three steps 18, 19, 20 give 4
  // with component 2, 4 with 3 and 5 with 0.
  const Row rows[] = {
      {"37", {37, 5, 31}, {}, 3, "", S(0x820A0CEC, {"5", "5"}), 1},
      {"40 (5, 6, 0, 7)",
       {40, 5, 6, 0, 7},
       {},
       3,
       "",
       S(0x820A11F4, {"5", "5", "6", ExtraText(0x820A1144)}) + S(0x820A1230, {"5", "5", "5", "5", "5"}),
       4},
      {"40 (5, 6, 1, 0)", {40, 5, 6, 1, 0}, {}, 3, "", S(0x820A11F4, {"5", "5", "6", ExtraText(0x820A0ECC)}), 4},
      {"34 in mode 3", {34, 9}, {}, 3, "", S(0x820A0ED0), 0},
      {"34 in mode 2", {34, 9}, {}, 2, "", "", 0},
      {"44 steps over its word", {44, 9}, {}, 3, "", "", 1},
      {"47 to block 4", {47}, {}, 3, S(0x8209EDF8), "", 0},
      {"65 with p3", {65, 1, 2, 1}, {}, 3, "", S(0x820A1BB0, {"1", "1", t4, "1", "1", "2"}) + S(0x820A1D20, {"1"}), 3},
      {"67", {67, 1, 2, 0, 4}, {}, 3, "", S(0x820A22C0, {"1", t4, "1", "1", "1", "1", "1", "4", "4", "1", "4"}), 4},
      {"71 with p2", {71, 3, 1}, {}, 3, "", S(0x820A2C78, {"3"}) + S(0x820A2CC0, {"3"}) + S(0x820A2D40, {"3", "3"}), 2},
      {"72, p1 = 0", {72, 0}, {}, 3, "", S(0x8209F8A0), 1},
      {"72, p1 = 1", {72, 1}, {}, 3, "", S(0x8209F9F0), 1},
      {"77, 0xB000", {77}, {{60, 0x0006B000}}, 3, "", S(0x820A326C, {"1", T3(2)}), 0},
      {"77, floats", {77}, {{60, 0x00050000}}, 3, "", S(0x820A3300, {"5.5"}), 0},
      {"86", {86, 4}, {}, 3, "", S(0x820A3420, {"4", ExtraText(0x8209F438), "4"}), 1},
      {"87 steps over p2", {87, 4, 9}, {}, 3, "", S(0x820A3508, {ExtraText(0x8209F438), "4"}), 2},
      {"91, p1 set", {91, 1}, {}, 3, "", S(0x820A36E8, {"3"}), 1},
      {"91, p1 clear", {91, 0}, {}, 3, "", id91, 1},
      {"93", {93}, {{72, 0x02050000}}, 3, "", S(0x820A4140, {"5.5", "2.5"}), 0},
      {"106",
       {106},
       {},
       3,
       "",
       S(0x820A19B8) + S(0x820A1A18) + S(0x820A1A60) + S(0x820A1AC0) + S(0x820A1B08) + S(0x820A1B68) + S(0x820A192C),
       0},
      {"110 ignored", {110, 1}, {}, 3, "", "", 0},
      {"30 outside", {30, 1}, {}, 3, "", "", 0},
      {"121 outside", {121, 1}, {}, 3, "", "", 0},
      {"69, F = 0x12B",
       {69},
       {{64, 0x0000012B}},
       3,
       "",
       S(0x820A2EDC) + S(0x820A2FCC, {T3(0), "4", T3(2)}) + S(0x820A2FCC, {T3(1), "4", T3(3)}) +
           S(0x820A2FCC, {T3(2), "5", T3(0)}) + S(0x820A3040, {"0.5"}) + S(0x820A3148) + S(0x820A30F4),
       0},
      {"69, F = 0x60030B25, B = 3",
       {69},
       {{64, 0x6003B025}},
       3,
       "",
       S(0x820A2E84, {"2.5"}) + S(0x820A2E9C, {"0", T3(3)}) + S(0x820A2EF0) + S(0x820A1CF4),
       0},
  };
  for (const Row& row : rows) {
    Store<u32>(kDualModePixelShaderMode, row.mode);
    orv::testing::ShaderDescriptionBuilder d(image_);
    d.ArrayBlocks([this](u32 bytes) { return Allocate(bytes); });
    // Six floats are enough for these rows: the highest index used is 5.
    d.Floats({0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f});
    for (const auto& [offset, value] : row.block) d.BlockWord(offset, value);
    // Begins before the entry runs, so that ids outside the handled ones are shown to log nothing
    // as well as write nothing.
    orv::testing::ScopedLogCapture capture;
    const Body b = RunBody(row.words, d.Build());
    EXPECT_EQ(b.c4, row.c4) << row.what;
    EXPECT_EQ(b.c6, row.c6) << row.what;
    EXPECT_EQ(b.index, row.index) << row.what;
    EXPECT_TRUE(capture.Messages().empty()) << row.what;
  }
}

TEST_F(DualModePixelGeneratorTest, EntryFortySixWritesItsValueListAndOperationSet) {
  // The word 0x31 is operand kind 1 with value 3, so set 2 declares slot 3 and holds a single
  // operation.
  const u32 description = Description({}, {{2, {0x00000031}}});
  const Body b = RunBody({46, 2, 3, 7, 8, 9}, description);
  const std::string l =
      S(0x820A12D4, {"7"}) + S(0x820A12D0) + S(0x820A12D4, {"8"}) + S(0x820A12D0) + S(0x820A12D4, {"9"});
  // Block 6 gets the call with its values, separated but with no separator after the last.
  EXPECT_EQ(b.c6, S(0x820A12E0, {T2(2), T2(2), l}));
  // The same entry also writes the operation set itself to block 4; both texts carry set word 2
  // and so refer to each other.
  EXPECT_EQ(b.c4, S(0x8209F730, {T2(2), S(0x820A4508, {"3"}), S(0x820A42D0, {"3"}) + S(0x820A4378) + Op(0)}));
  // The last value is word 5 of the entry: the id, the set, the count 3 and then 7, 8, 9.
  EXPECT_EQ(b.index, 5u);
  // A count of zero or below: an empty list, the index on the count.
  const Body none = RunBody({46, 1, 0xFFFFFFFF}, description);
  EXPECT_EQ(none.c6, S(0x820A12E0, {T2(1), T2(1), ""}));
  EXPECT_EQ(none.index, 2u);
}

TEST_F(DualModePixelGeneratorTest, OperationSetTexts) {
  struct Row {
    const char* what;
    u32 set;
    Words words;
    std::string q;
    std::string p;
  };
  // Each word packs two operand kinds with their values, an operation and a flag. 0x00032001 is
  // kind 1 value 0, then kind 2 value 3, so it uses slots 0 and 3. With slot 3 and slot 7 from the
  // words around it the declarations read 0, 3, 7: ascending, each once, whatever the order of
  // use. In 0x0009B000 the second operand is kind 11 value 9, printed as 9 >> 2 = 2 and component
  // 1. 0x0000009A names slot 9, which is printed in the operation but not declared.
  const Row rows[] = {
      {"no words", 1, {}, "", ""},
      {"three words of set 2",
       2,
       {0x00000031, 0x00032001, 0x00000071},
       S(0x820A4508, {"0"}) + S(0x820A4504) + S(0x820A4508, {"3"}) + S(0x820A4504) + S(0x820A4508, {"7"}),
       S(0x820A42D0, {"3"}) + S(0x820A4378) + Op(0) + S(0x820A42D0, {"0"}) + S(0x820A44B4, {"3"}) + Op(0) +
           S(0x820A42D0, {"7"}) + S(0x820A4378) + Op(0)},
      {"the prefix once",
       0,
       {0x03000000, 0x05000000},
       "",
       S(0x820A4248) + S(0x820A4274, {"0"}) + S(0x820A4378) + Op(3) + S(0x820A4274, {"0"}) + S(0x820A4378) + Op(5)},
      {"X in set 2", 2, {0x10050000}, "", S(0x820A4274, {"0"}) + S(0x820A4378) + S(0x820A44CC, {"5"}) + Op(0)},
      {"X in set 3", 3, {0x10050000}, "", S(0x820A4274, {"0"}) + S(0x820A4378) + S(0x820A44E8, {"5"}) + Op(0)},
      {"kind 6 reads three floats", 1, {0x00000016}, "", S(0x820A4290, {"1.5", "2.5", "3.5"}) + S(0x820A4378) + Op(0)},
      {"operand 2 of kinds 6 and 11",
       1,
       {0x000E6000 | 0x00000000, 0x0009B000},
       "",
       S(0x820A4274, {"0"}) + S(0x820A4384, {"14.5"}) + Op(0) + S(0x820A4274, {"0"}) + S(0x820A4394, {"2", T3(1)}) +
           Op(0)},
      {"kind 11 and 10, marks past the eight ignored",
       1,
       {0x0000001B, 0x0000009A, 0x0005505A},
       "",
       S(0x820A42B0, {T3(0), "0", T3(1)}) + S(0x820A42B0, {T3(1), "0", T3(2)}) + S(0x820A42B0, {T3(2), "0", T3(3)}) +
           S(0x820A4378) + Op(0) + S(0x820A435C, {"9"}) + S(0x820A4378) + Op(0) + S(0x820A435C, {"5"}) +
           S(0x820A449C, {"5"}) + Op(0)},
  };
  for (const Row& row : rows) {
    const u32 description = Description({}, {{row.set, row.words}});
    // The row with marks past the eight declares the one slot inside.
    const std::string q = std::string(row.what).starts_with("kind 11") ? S(0x820A4508, {"5"}) : row.q;
    // The declarations q come before the operations p in the assembled text.
    EXPECT_EQ(RunOperations(description, row.set), S(0x8209F730, {T2(row.set), q, row.p})) << row.what;
  }
}

TEST_F(DualModePixelGeneratorTest, MalformedOperationSetsReadNothingPastTheirBlock) {
  // The set's words end right before a no-access page and say they are
  // twelve: the set ends with its allocation.
  const std::vector<u8> bytes{0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x20};
  const orv::testing::GuardedInput guarded(bytes, 4);
  const u32 description = Description();
  const u32 block = Load<u32>(description);
  // The block holds the word counts of the sets from +12 and their addresses from +36, four bytes
  // per set.
  Store<u32>(block + 12 + 4 * 1, 12);
  Store<u32>(block + 36 + 4 * 1, guarded.address());
  {
    orv::testing::ScopedLogCapture capture;
    // Neither of the two words is read, as either would have put an operation in the text; the set
    // comes out empty and a message is logged.
    EXPECT_EQ(RunOperations(description, 1), S(0x8209F730, {T2(1), "", ""}));
    EXPECT_FALSE(capture.Messages().empty());
  }
  // Words within a block but more than it holds: those inside are read.
  const u32 words = Allocate(8);
  Store<u32>(words, 0x00000010);
  Store<u32>(words + 4, 0x00000020);
  // Four times this count is 0 in 32 bits, so a bound taken from the 32-bit product would let it
  // through.
  Store<u32>(block + 12 + 4 * 2, 0x40000000);
  Store<u32>(block + 36 + 4 * 2, words);
  const std::string two = S(0x820A4274, {"1"}) + S(0x820A4378) + Op(0) + S(0x820A4274, {"2"}) + S(0x820A4378) + Op(0);
  const std::string text = RunOperations(description, 2);
  // Searched for and not compared whole, so only the two stored operations are required.
  EXPECT_TRUE(text.find(two) != std::string::npos) << text;

  // Float indexes past the table print 0, logged once; the table right
  // before a guard page is never read past.
  std::vector<u8> floats(8, 0);
  // Eight bytes make a table of two floats, ending at the guard page.
  const orv::testing::GuardedInput table(floats, 4);
  Store<u32>(block + 8, table.address());
  Store<u32>(block + 12, 1);
  const u32 set0 = Allocate(4);
  // Both operands are kind 6: the first asks for floats 240 to 242 and the second for float 15,
  // all past the table.
  Store<u32>(set0, 0x00000F06 | 0x000F0000 | 0x00006000);
  Store<u32>(block + 36, set0);
  orv::testing::ScopedLogCapture capture;
  EXPECT_EQ(RunOperations(description, 0),
            S(0x8209F730, {T2(0), "", S(0x820A4290, {"0", "0", "0"}) + S(0x820A4384, {"0"}) + Op(0)}));
  // The second run asks for the same four floats again and must add no message.
  RunOperations(description, 0);
  EXPECT_EQ(capture.Messages().size(), 1u) << "logged once";
}

TEST_F(DualModePixelGeneratorTest, GenerateThroughTheClassTable) {
  const u32 description = Description();
  s32 count = 0;
  const std::string empty = Generate({}, description, &count);
  EXPECT_EQ(empty, Assembled("", "", "", "", "", ""));
  // The text starts empty, so the characters appended are the whole length.
  EXPECT_EQ(count, static_cast<s32>(empty.size()));

  // An entry whose words pass the count ends the list, silently.
  orv::testing::ScopedLogCapture capture;
  // Id 40 needs four words and only two follow, so it writes nothing, while the text of 31 before
  // it stays.
  EXPECT_EQ(Generate(L3L6({}, {31, 40, 1, 2}), description), Assembled("", "", "", "", "", S(0x820A0CA8)));
  // Id 46 fits its set and count, but the count asks for three values and two are left; the width
  // must take the count into account.
  EXPECT_EQ(Generate(L3L6({}, {32, 46, 1, 3, 7, 8}), description), Assembled("", "", "", "", "", S(0x820A0DA0)));
  EXPECT_TRUE(capture.Messages().empty());

  // The mode word the accessors store decides body id 34 and list-3 id 15.
  for (u32 accessor : {0x823BAC70u, 0x823BAC88u}) {
    EXPECT_EQ(GuestCall<u32>(accessor), kDualModePixelShaderGeneratorObject);
    const bool three = accessor == 0x823BAC88;
    EXPECT_EQ(Load<u32>(kDualModePixelShaderMode), three ? 3u : 2u);
    EXPECT_EQ(Generate(L3L6({15}, {34}), description),
              Assembled("", "", three ? S(0x820A0AF0) : "", "", "", three ? S(0x820A0ED0) : ""));
  }
}

std::filesystem::path Golden(const std::string& name) {
  return std::filesystem::path(SHADER_GEN_TESTDATA) / (name + ".golden");
}

// This line is part of the comparison, so changing its wording means writing the golden files
// again.
constexpr char kHowMade[] =
    "// written by dual_mode_pixel_generator_test with ORV_UPDATE_GOLDEN=1 from the tagged snippet image, "
    "reviewed by hand\n";

TEST_F(DualModePixelGeneratorTest, WholeTextsThroughTheClassTableMatchTheirGoldenFiles) {
  struct Case {
    const char* name;
    Lists lists;
  };
  Lists all;
  // The first, last or a middle id of each grouped range is taken, beside the single rows.
  all.l1 = {0, 1, 2, 3, 12, 13, 14, 15, 20, 27, 36, 45, 54, 63, 81, 102, 105};
  all.l3 = {0, 1, 2, 3, 5, 14, 15, 16, 17, 18, 19, 28};
  all.l4 = {1000000, 1000001, 1000002, 1000003};
  all.l5 = {0, 9, 11, 20, 22, 31, 33, 36, 37};
  // Read as entries: 31; 37 with 5; 40 with 1, 2, 1, 1; 46 with set 2, count 2 and values 7, 8;
  // 47; 65 with 3, 1, 0; 69; 72 with 1; and the rest alone. A word added or left out shifts every
  // entry after it.
  all.l6 = {31, 37, 5, 40, 1, 2, 1, 1, 46, 2, 2, 7, 8, 47, 65, 3, 1, 0, 69, 72, 1, 77, 93, 100, 120};
  all.limit3 = 2;
  const Case cases[] = {{"dual_mode_pixel_lists", all}};
  const char* update = std::getenv("ORV_UPDATE_GOLDEN");
  // Only the exact value 1 rewrites the files; other settings leave them alone.
  const bool updating = update != nullptr && std::string(update) == "1";
  for (const Case& c : cases) {
    orv::testing::ScopedLogCapture capture;
    // Set 2 is the one the entry for 46 names. Its second word, 0x01032016, reads floats 1 to 3,
    // slot 3 and operation 1; no prefix appears, as the first word has operation 0.
    const u32 description =
        Description({{60, 0x0001B000}, {64, 0x00000125}, {72, 0x00000103}}, {{2, {0x00000031, 0x01032016}}}, 32);
    const std::string text = Generate(c.lists, description) + "\n";
    // The temporary stream is closed at the end of this statement, so the read below sees the
    // complete file.
    if (updating) std::ofstream(Golden(c.name), std::ios::binary) << kHowMade << text;
    std::ifstream in(Golden(c.name), std::ios::binary);
    // A golden file that cannot be opened stops the test here instead of comparing with an empty
    // string.
    ASSERT_TRUE(in.good()) << Golden(c.name);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(kHowMade + text, golden.str()) << c.name;
    EXPECT_TRUE(capture.Messages().empty()) << c.name;
  }
}

}  // namespace
