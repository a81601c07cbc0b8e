/*
 * Checks the packed-constant pixel generator against an image whose snippets are tagged, so that
 * the expected text can be built from format addresses and values. An observer on the appends
 * turns the declarations of list 1 into register ranges, which must tile without gap or overlap.
 * Further tests run single lists, body entries and operation sets, then whole texts through the
 * class table, compared with a golden file. The last one swaps in real HLSL snippets, compiles the
 * result and compares the constant offsets reported by the compiler with the declared registers.
 * The fixture's image has to be set up before any description or list is built in it.
 */
#include "port/game/render/shader_gen/packed_constant_pixel_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "platform/shader/translate/host_gl_test_context.h"
#include "platform/shader/translate/shader_translator.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/shader_gen/pixel_generator_test_support.h"
#include "port/game/render/shader_gen/shader_code_map.h"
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
namespace G = PackedConstantPixelShaderGenerator;

// The generator keeps its own constants in an unnamed namespace, so the addresses are repeated
// here and must be changed in both places.
constexpr u32 kAssembly = 0x820A4538;
constexpr u32 kStandard = 0x820A67A8;

// Goes through a signed 32-bit value, so a wrapped register such as 0xFFFFFFFF is expected as -1.
std::string D(s64 v) { return std::to_string(static_cast<s32>(v)); }
// Upper case without a prefix, as the header prints its words: 0xABC gives ABC.
std::string X(u32 v) { return fmt::format("{:X}", v); }
std::string S(u32 format, std::initializer_list<std::string_view> values = {}) { return ExtraSnippet(format, values); }
// The test image numbers the set words from a base, so the expected text for set 2 is base + 2 and
// a wrong index shows up.
std::string T2(u32 w) { return D(orv::testing::kPackedSetWordBase + w); }
std::string T3(u32 i) { return ExtraComponentText(i); }
std::string Op(u32 k) { return ExtraOperationFormat(k); }
// The snippet that goes ahead of each feature, known or not; an id without a standard register
// gives 212.
std::string Std(u32 id) { return S(kStandard, {D(MapShaderCode(id))}); }

std::string Assembled(const std::string& b1, const std::string& b2, const std::string& b3, const std::string& b4,
                      const std::string& b5, const std::string& b6) {
  return ExtraSnippet(kAssembly, {b1, b2, b3, b4, b5, b6});
}

// The declared ranges {first register, size} of the appends of list 1,
// read from the values each format carries: the grouped rows' (k, first)
// pairs, id 19's six ranges, one register for every other value but the
// stage index of ids 20..27 and the standard-layout snippet.
struct Ranges {
  std::vector<std::pair<s64, s64>> ranges;
};
// The observer is a plain function without a context argument, so its target is passed here. It
// must be set before Observe is installed, which uses it unchecked.
Ranges* g_ranges = nullptr;
void Observe(u32 format, std::span<const crt::FormatArg> values) {
  std::vector<s64> v;
  // The low 32 bits read as signed, so a register below zero stays negative and fails the range
  // checks.
  for (const crt::FormatArg& a : values) v.push_back(static_cast<s32>(static_cast<u32>(a.bits)));
  auto& out = g_ranges->ranges;
  // These three carry no declared register: the standard-layout snippet, the header and the final
  // assembly.
  if (format == kStandard || format == 0x820A66C8 || format == kAssembly) return;
  const bool pairs = format == 0x820A6E30 || format == 0x820A6E98 || format == 0x820A6F28 || format == 0x820A6FE8 ||
                     format == 0x820A7080 || format == 0x820A6C24;
  if (pairs) {
    // The format has the size first and the register second, the result has them the other way
    // round: the values 1, 6, 1, 7 become {6, 1} and {7, 1}.
    for (size_t i = 0; i + 1 < v.size(); i += 2) out.push_back({v[i + 1], v[i]});
  } else if (format == 0x820A6DD4) {
    // The first value is the index within ids 20 to 27 and would look like a register if it were
    // counted.
    out.push_back({v[1], 1});
  } else if (format == 0x820A6CD8) {
    // The format of id 19 carries six first registers and no sizes, so the sizes are fixed here;
    // they add up to 34.
    const s64 sizes[] = {1, 1, 8, 8, 8, 8};
    for (size_t i = 0; i < v.size(); ++i) out.push_back({v[i], sizes[i]});
  } else {
    // Formats with several values, such as the two of id 2, give one range of one register per
    // value.
    for (s64 r : v) out.push_back({r, 1});
  }
}

// Adds to the shared pixel fixture the extra snippets, descriptions with known contents and a way
// to call the generator as a virtual function.
class PackedConstantPixelGeneratorTest : public PixelGeneratorFixture {
 protected:
  // Gives the shared fixture this generator's emitters, so that its helpers for lists, body
  // entries and operation sets run them.
  PackedConstantPixelGeneratorTest()
      : PixelGeneratorFixture({G::EmitList3Entry, G::EmitList4Entry, G::EmitList5Entry, G::EmitBodyEntry,
                               G::EmitOperationList, G::kBlockSize}) {}
  void SetUp() override {
    // The base goes first, since the snippets are placed into the image it prepares.
    PixelGeneratorFixture::SetUp();
    orv::testing::PlaceExtraShaderSnippets(image_);
  }
  void TearDown() override {
    // Also covers a test that stops early: an observer left behind would write through g_ranges
    // into a Ranges that is gone.
    SetShaderAppendObserver(nullptr);
    PixelGeneratorFixture::TearDown();
  }

  orv::testing::ShaderDescriptionBuilder Builder(const std::vector<float>& floats) {
    orv::testing::ShaderDescriptionBuilder d(image_);
    // The arrays go into real allocations, because the words of an operation set are read within
    // the allocation that holds them and would otherwise count as none.
    d.ArrayBlocks([this](u32 bytes) { return Allocate(bytes); });
    d.Floats(floats);
    // Each word holds its own offset, so two fields swapped in the header cannot go unnoticed. The
    // one at 24 is a half word, like the load in Opening.
    d.Word(8, 0x8).Word(12, 0xC).Word(16, 0x10).Word(20, 0x14).Half(24, 0x18).Word(28, 0x1C).Word(32, 0x20);
    return d;
  }
  // Float x reads x + 0.5.
  u32 Description(std::initializer_list<std::pair<u32, u32>> block_words = {},
                  std::initializer_list<std::pair<u32, Words>> arrays = {}, u32 floats = 32) {
    std::vector<float> values;
    // The halves tell a float from an index in the text: three floats from index 1 print 1.5, 2.5
    // and 3.5.
    for (u32 x = 0; x < floats; ++x) values.push_back(static_cast<float>(x) + 0.5f);
    auto d = Builder(values);
    for (const auto& [offset, value] : block_words) d.BlockWord(offset, value);
    for (const auto& [n, words] : arrays) d.Array(n, words);
    return d.Build();
  }
  // Follows the same rule as the generator for a missing block or format, which prints 0; the
  // seven values after them are the offsets stored by Builder, in the order of the format.
  std::string Header(u32 description) {
    const u32 block = Load<u32>(description);
    const u32 format = Load<u32>(description + 4);
    return S(0x820A66C8, {X(block != 0 ? Load<u32>(block) : 0), X(format != 0 ? Load<u32>(format + 36) : 0), "20", "18",
                          "14", "1C", "8", "10", "C"});
  }

  // There is no member for list 2, because the generator takes that list and ignores it.
  struct Lists {
    Words l1, l3, l4, l5, l6;
    s32 limit3 = 0;
  };
  static Lists L1(Words w) {
    Lists l;
    l.l1 = std::move(w);
    return l;
  }
  static Lists L6(Words w) {
    Lists l;
    l.l6 = std::move(w);
    return l;
  }
  // Generate through the object's slot +4, as the game's callers reach it.
  std::string Generate(const Lists& l, u32 description, s32* count = nullptr) {
    // The entries lie at +0, +4 and +8: Generate is called through the second, and the register
    // count is looked up in the third.
    image_.WordAt(kPackedConstantPixelShaderGeneratorObject, image_.DispatchTable({0, 0x823BE398, 0x823BC728}));
    const u32 text = Cursor(kShaderSourceBufferSize);
    const auto n = [](const Words& w) { return static_cast<u32>(w.size()); };
    // The two zeros after list 1 are the count and address of list 2.
    const s32 c = GuestVirtualCall<s32>(kPackedConstantPixelShaderGeneratorObject, 4, n(l.l1), List(l.l1), 0u, 0u,
                                        n(l.l3), List(l.l3), n(l.l4), List(l.l4), n(l.l5), List(l.l5), l.limit3,
                                        n(l.l6), List(l.l6), description, text);
    if (count != nullptr) *count = c;
    return Text(text);
  }
};

// Every known id, one of each group at its largest.
std::vector<u32> KnownIds() {
  std::vector<u32> ids;
  // The last group ends at 102, so 140 takes in the ids behind it too.
  for (u32 id = 0; id < 140; ++id) {
    // An id without registers answers -1 and is left out; in list 1 it would pull the counter down
    // and spoil the tiling.
    if (G::GetFeatureRegisterCount(0, id) >= 0) ids.push_back(id);
  }
  return ids;
}

// Declaration and count are kept in separate places, and a mismatch would make the next feature
// overlap or leave a gap. This runs both for the same id and compares them.
TEST_F(PackedConstantPixelGeneratorTest, EveryFeatureRowDeclaresRangesThatAddUpToItsCount) {
  for (u32 id = 0; id < 140; ++id) {
    Ranges ranges;
    g_ranges = &ranges;
    SetShaderAppendObserver(Observe);
    const u32 cursor = Cursor();
    // Starting at 100 shows a format that is given an offset instead of r plus the offset.
    G::EmitFeatureDeclaration(id, 100, cursor);
    SetShaderAppendObserver(nullptr);
    const s32 count = G::GetFeatureRegisterCount(0, id);
    // The ranges tile [100, 100 + count) exactly.
    std::set<s64> covered;
    s64 total = 0;
    for (const auto& [first, size] : ranges.ranges) {
      // The insert fails for a register seen before, which is how an overlap is found.
      for (s64 r = first; r < first + size; ++r) EXPECT_TRUE(covered.insert(r).second) << id << " overlaps at " << r;
      total += size;
    }
    // No range means an id the generator does not know: the count must be -1 and the text just the
    // standard-register snippet.
    if (ranges.ranges.empty()) {
      EXPECT_EQ(count, -1) << id;
      EXPECT_EQ(Text(cursor), Std(id)) << "only the standard register for " << id;
    } else {
      // Without overlaps, a total equal to the count together with the right first and last
      // register leaves no room for a gap.
      EXPECT_EQ(total, count) << id;
      EXPECT_EQ(*covered.begin(), 100) << id;
      EXPECT_EQ(*covered.rbegin(), 100 + count - 1) << id;
    }
  }
  g_ranges = nullptr;
  EXPECT_EQ(G::GetFeatureRegisterCount(0, 14), 4);
  EXPECT_EQ(G::GetFeatureRegisterCount(0, 15), 12);
  EXPECT_EQ(G::GetFeatureRegisterCount(0, 19), 34);
  // Values at the edges of the signed and unsigned range, where a comparison with the wrong
  // signedness would let an id into a group.
  for (u32 id : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) EXPECT_EQ(G::GetFeatureRegisterCount(0, id), -1) << id;
}

TEST_F(PackedConstantPixelGeneratorTest, ListOneIsPackedFromRegisterZeroThroughGenerate) {
  // Every known id in one list: the declarations tile [0, total).
  Ranges ranges;
  g_ranges = &ranges;
  SetShaderAppendObserver(Observe);
  // The whole path runs under the observer; the header and assembly appends pass through it too
  // and are skipped there.
  Generate(L1(KnownIds()), Description());
  SetShaderAppendObserver(nullptr);
  g_ranges = nullptr;
  s64 total = 0;
  for (u32 id : KnownIds()) total += G::GetFeatureRegisterCount(0, id);
  std::set<s64> covered;
  for (const auto& [first, size] : ranges.ranges) {
    for (s64 r = first; r < first + size; ++r) EXPECT_TRUE(covered.insert(r).second) << "overlap at " << r;
  }
  // Compared with the sum of the counts; with the lowest and highest register below, this proves
  // that the registers from 0 to total - 1 are each taken once.
  EXPECT_EQ(static_cast<s64>(covered.size()), total);
  EXPECT_EQ(*covered.begin(), 0);
  EXPECT_EQ(*covered.rbegin(), total - 1);

  const u32 description = Description();
  // Id 2 takes registers 0 and 1, id 14 takes 2 to 5, and 29 declares two ranges of one register
  // at 6 and 7.
  EXPECT_EQ(Generate(L1({2, 14, 29}), description),
            Header(description) + Assembled(Std(2) + S(0x820A6B50, {"0", "1"}) + Std(14) + S(0x820A6A14, {"2"}) +
                                                S(0x820A6A3C, {"3"}) + S(0x820A6A64, {"4"}) + S(0x820A6A8C, {"5"}) +
                                                Std(29) + S(0x820A6E30, {"1", "6", "1", "7"}),
                                            "", "", "", "", ""));
  // An id without a count lowers the counter: 5 is declared at -1.
  EXPECT_EQ(Generate(L1({9, 5}), description),
            Header(description) + Assembled(Std(9) + Std(5) + S(0x820A6AD8, {"-1"}), "", "", "", "", ""));
  // Confirms the number that Std(9) prints above, the answer for an id without a standard
  // register.
  EXPECT_EQ(MapShaderCode(9), 212u);
}

// Adds the counts of this generator to the first registers of the standard layout. The two come
// from different functions, and together they must fill registers 0 to 211 once.
TEST_F(PackedConstantPixelGeneratorTest, StandardRegistersCoverTheLayoutOnceAtEachGroupsLargestMember) {
  // One id per group, at its largest member; every single id.
  std::vector<u32> ids = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 15, 19, 36, 45, 54, 63, 81, 102};
  for (u32 id = 20; id <= 27; ++id) ids.push_back(id);
  // 72 registers come from the single ids, 34 of them from id 19, and 140 from the six groups at
  // their largest: 16, 24, 32, 24, 24 and 20.
  std::vector<int> seen(212, 0);
  for (u32 id : ids) {
    const u32 first = GetFeatureStandardRegister(id);
    const s32 count = G::GetFeatureRegisterCount(0, id);
    // Has to stop the test: a count of -1 cast to unsigned would upset the loop below.
    ASSERT_GT(count, 0) << id;
    for (u32 r = first; r < first + static_cast<u32>(count); ++r) {
      ASSERT_LT(r, 212u) << id;
      ++seen[r];
    }
  }
  for (u32 r = 0; r < 212; ++r) EXPECT_EQ(seen[r], 1) << "register " << r;

  // Every other id answers 212: the gaps, the members below each group's
  // largest share its register, and values far out.
  const std::set<u32> valued = [] {
    // The ids that do have a standard register: the single ones, 20 to 27 and the whole of each
    // group, not just its largest member.
    std::set<u32> v = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 15, 19};
    for (u32 id = 20; id <= 27; ++id) v.insert(id);
    for (auto [a, b] : {std::pair{29u, 36u}, {38u, 45u}, {47u, 54u}, {56u, 63u}, {74u, 81u}, {83u, 102u}}) {
      for (u32 id = a; id <= b; ++id) v.insert(id);
    }
    return v;
  }();
  // Runs well past 102, so the gaps between the groups and the ids behind the last one are both
  // covered.
  for (u32 id = 0; id < 256; ++id) {
    if (!valued.contains(id)) {
      EXPECT_EQ(GetFeatureStandardRegister(id), 212u) << id;
    }
  }
  for (u32 id : {1000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFF00u}) {
    EXPECT_EQ(GetFeatureStandardRegister(id), 212u) << id;
  }
  // The members of a group differ in size but not in place: 29 and 36 both start at 34.
  for (u32 id = 29; id <= 36; ++id) EXPECT_EQ(GetFeatureStandardRegister(id), 34u) << id;
}

TEST_F(PackedConstantPixelGeneratorTest, DeclarationListsWithTheirCounters) {
  // The text is checked along with the counters left behind, because the next entry of the list
  // starts from them.
  struct Row {
    const char* what;
    int list;
    Words ids;
    s32 limit3;
    std::string text;
    u32 counter;
    u32 second;
  };
  // In the first row id 2 takes registers 0 and 1, so 3 and 5 get 2 and 3 and the counter ends at
  // 4. With the limit at 3, id 3 prints a 4 and id 5 a 2 as first value. In the list 5 row 5 and 2
  // use their own numbers, 22 follows at 6, and 36 prints its fixed 14 without moving a counter.
  const Row rows[] = {
      {"list 3, limit 3: (2, 3, 5)",
       3,
       {2, 3, 5},
       3,
       S(0x820A7280, {"0", "1"}) + S(0x820A73C4, {"4", "2", "2"}) + S(0x820A73C4, {"2", "3", "3"}),
       4,
       0},
      {"list 3: 14, 15, 17 unchanged, 16, 18, 19..28",
       3,
       {14, 15, 17, 16, 18, 19, 28, 29, 4, 0xFFFFFFFF},
       0,
       S(0x820A72C4) + S(0x820A72E0) + S(0x820A72F8) + S(0x820A731C, {"0"}) + S(0x820A7360, {"1", "2", "3"}) +
           S(0x820A733C, {"0", "4"}) + S(0x820A733C, {"9", "5"}),
       6,
       0},
      {"list 4 from 1",
       4,
       {1000000, 1000001, 1000002, 1000003, 1000004, 1000005},
       0,
       S(0x820A73E4, {"1"}) + S(0x820A7404, {"2"}) + S(0x820A7428) + S(0x820A7444, {"3"}) + S(0x820A746C, {"3"}),
       3,
       0},
      {"list 5: (5, 2, 22, 36)",
       5,
       {5, 2, 22, 36},
       0,
       S(0x820A71B8, {"5", "5"}) + S(0x820A71B8, {"2", "2"}) + S(0x820A720C, {"0", "6"}) + S(0x820A6DFC, {"14"}),
       7,
       1},
      {"list 5: 33, 34, 35, 37 and the gaps",
       5,
       {33, 34, 35, 37, 10, 21, 32, 38, 0xFFFFFFFF, 20},
       0,
       S(0x820A715C) + S(0x820A718C) + S(0x820A7120) + S(0x820A6CA4) + S(0x820A71E0, {"9", "9"}),
       10,
       0},
  };
  for (const Row& row : rows) {
    const ListRun run = RunListEntries(row.list, row.ids, row.limit3);
    EXPECT_EQ(run.text, row.text) << row.what;
    EXPECT_EQ(run.counter, row.counter) << row.what;
    EXPECT_EQ(run.second, row.second) << row.what;
  }
}

TEST_F(PackedConstantPixelGeneratorTest, HeaderLineAndEmptyLists) {
  // Without parameter block and vertex format: a = b = 0; the answer
  // counts the assembly only.
  auto d = Builder({});
  // Both addresses in the description are now 0, the case in which Opening must not read through
  // them.
  const u32 bare = d.NoParameterBlock().NoVertexFormat().Build();
  s32 count = 0;
  const std::string text = Generate({}, bare, &count);
  EXPECT_EQ(text, Header(bare) + Assembled("", "", "", "", "", ""));
  EXPECT_TRUE(text.starts_with(S(0x820A66C8, {"0", "0", "20", "18", "14", "1C", "8", "10", "C"})));
  // The answer must equal the length of the assembly alone; counting the header would make it
  // larger.
  EXPECT_EQ(count, static_cast<s32>(Assembled("", "", "", "", "", "").size()));

  auto with = Builder({});
  with.BlockWord(0, 0xABC);
  const u32 full = with.Build();
  // The header takes the word at +36 of the vertex format, so it is stored there once the
  // description exists.
  Store<u32>(Load<u32>(full + 4) + 36, 0x1234);
  EXPECT_TRUE(Generate({}, full).starts_with(S(0x820A66C8, {"ABC", "1234", "20", "18", "14", "1C", "8", "10", "C"})));
}

TEST_F(PackedConstantPixelGeneratorTest, AHeaderPastTheCallersAreaFailsTheBuildAndWritesNothingPastIt) {
  // Opened before anything is written, so that the failure is recorded in this scope and can be
  // asked for below.
  ShaderBuildScope build;
  const u32 size = 24;  // less than the header takes
  const u32 area = image_.Reserve(size + 16, 4);
  Store<u8>(area, 0);
  // The cursor is a word in the image that holds the address of the next character, here the start
  // of the area.
  const u32 text = image_.Words({area});
  // Registers the end of the area for this cursor. Without it the writer would have no limit to
  // compare with.
  const ShaderTextArea registered(text, area + size);
  // Sixteen marked bytes right behind the area: any write past the end changes one of them.
  for (u32 i = 0; i < 16; ++i) Store<u8>(area + size + i, 0xA5);
  image_.WordAt(kPackedConstantPixelShaderGeneratorObject, image_.DispatchTable({0, 0x823BE398, 0x823BC728}));
  const u32 empty = List({});
  GuestVirtualCall<s32>(kPackedConstantPixelShaderGeneratorObject, 4, 0u, empty, 0u, 0u, 0u, empty, 0u, empty, 0u,
                        empty, 0, 0u, empty, Description(), text);
  EXPECT_TRUE(build.failed());
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(Load<u8>(area + size + i), 0xA5) << i;
  // The cursor itself must not run past the end either, even though the text did not fit.
  EXPECT_LE(Load<u32>(text), area + size);
}

TEST_F(PackedConstantPixelGeneratorTest, BodyEntriesWithTheirWordsAndConditions) {
  struct Row {
    const char* what;
    Words words;
    std::vector<std::pair<u32, u32>> block;
    std::string c4;
    std::string c6;
    u32 index;
  };
  // The expected text of stage word 2, which entries 65, 66 and 67 print for their second
  // parameter.
  const std::string t4 = D(orv::testing::kPackedStageWordBase + 2);
  // The index is where the list stands after the entry, its last word: 4 for entry 40 with four
  // parameters, 1 for 44, which writes nothing but steps over its word. In the two rows for 40 the
  // third parameter picks the inserted text and a fourth other than 0 adds the tail. Ids that are
  // not handled leave the index at 0 and both texts empty.
  const Row rows[] = {
      {"37", {37, 5, 31}, {}, "", S(0x820A7910, {"5", "5"}), 1},
      {"40 (5, 6, 0, 7)",
       {40, 5, 6, 0, 7},
       {},
       "",
       S(0x820A79AC, {"5", "5", "6", ExtraText(0x820A78C4)}) + S(0x820A79E8, {"5", "5", "5", "5", "5"}),
       4},
      {"40 (5, 6, 1, 0)", {40, 5, 6, 1, 0}, {}, "", S(0x820A79AC, {"5", "5", "6", ExtraText(0x820A7804)}), 4},
      {"34 always", {34}, {}, "", S(0x820A76B8), 0},
      {"44 steps over its word", {44, 9}, {}, "", "", 1},
      {"104 writes nothing", {104, 9}, {}, "", "", 0},
      {"47 to block 4", {47}, {}, S(0x820A48B8), "", 0},
      {"65, p3 = 0", {65, 1, 2, 0}, {}, "", S(0x820A7FA8, {"1", "1", t4, "1", "1", "2"}) + S(0x820A7FA4), 3},
      {"66, p3 set",
       {66, 1, 2, 1},
       {},
       "",
       S(0x820A83E0, {"1", t4, "1", "1", "1", "1", "1", "1"}) + S(0x820A85E8, {"1"}) + S(0x820A80FC),
       3},
      {"67",
       {67, 1, 2, 0, 4},
       {},
       "",
       S(0x820A86C0, {"1", t4, "1", "1", "1", "1", "1", "4", "4", "1", "4"}) + S(0x820A83DC),
       4},
      {"71 steps over p2", {71, 3, 1}, {}, "", S(0x820A9508, {"3", "3"}), 2},
      {"72, p1 = 0", {72, 0}, {}, "", S(0x820A4BA8), 1},
      {"77, 0xB000", {77}, {{60, 0x0006B000}}, "", S(0x820A995C, {"1", T3(2)}), 0},
      {"77, floats", {77}, {{60, 0x00050000}}, "", S(0x820A9A30, {"5.5"}), 0},
      {"93", {93}, {{72, 0x01000000}}, "", S(0x820A9BB0, {"0.5", "1.5"}), 0},
      {"86 to 91 ignored", {88, 1, 2}, {}, "", "", 0},
      {"121 outside", {121, 1}, {}, "", "", 0},
      {"69, F = 0x12B",
       {69},
       {{64, 0x0000012B}},
       "",
       S(0x820A9634) + S(0x820A9740, {T3(0), "4", T3(2)}) + S(0x820A9740, {T3(1), "4", T3(3)}) +
           S(0x820A9740, {T3(2), "5", T3(0)}) + S(0x820A9790, {"0.5"}) + S(0x820A9840) + S(0x820A992C),
       0},
      {"69, F = 0x20000005",
       {69},
       {{64, 0x20000005}},
       "",
       S(0x820A95DC, {"0.5"}) + S(0x820A961C, {"0.5"}) + S(0x820A96D8) + S(0x820A9294),
       0},
  };
  for (const Row& row : rows) {
    // Six floats, 0.5 to 5.5. The word 0x00050000 in the second row of entry 77 names float 5 and
    // prints 5.5; entry 93 reads floats 0 and 1.
    auto d = Builder({0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f});
    for (const auto& [offset, value] : row.block) d.BlockWord(offset, value);
    orv::testing::ScopedLogCapture capture;
    const Body b = RunBody(row.words, d.Build());
    EXPECT_EQ(b.c4, row.c4) << row.what;
    EXPECT_EQ(b.c6, row.c6) << row.what;
    EXPECT_EQ(b.index, row.index) << row.what;
    // An ignored id is not an error here, so the log must stay empty for those rows as well.
    EXPECT_TRUE(capture.Messages().empty()) << row.what;
  }

  // Id 46: the value list, the operation set into block 4.
  const u32 description = Description({}, {{2, {0x00000031, 0x00032001, 0x00000071}}});
  // After the id come set 2, the value count 3 and the three values, so the index ends at 5.
  const Body b = RunBody({46, 2, 3, 7, 8, 9}, description);
  const std::string l =
      S(0x820A7A8C, {"7"}) + S(0x820A7A88) + S(0x820A7A8C, {"8"}) + S(0x820A7A88) + S(0x820A7A8C, {"9"});
  EXPECT_EQ(b.c6, S(0x820A7A98, {T2(2), T2(2), l}));
  // Entry 46 writes to both cursors: the value list above to block 6 and the complete operation
  // set to block 4.
  EXPECT_EQ(b.c4, S(0x820A4720,
                    {T2(2),
                     S(0x820A9E4C, {"0"}) + S(0x820A9E48) + S(0x820A9E4C, {"3"}) + S(0x820A9E48) + S(0x820A9E4C, {"7"}),
                     S(0x820A9CC8, {"3"}) + S(0x820A9D70) + Op(0) + S(0x820A9CC8, {"0"}) + S(0x820A9DF8, {"3"}) +
                         Op(0) + S(0x820A9CC8, {"7"}) + S(0x820A9D70) + Op(0)}));
  EXPECT_EQ(b.index, 5u);
}

// Runs operation sets on their own, without entry 46 around them.
TEST_F(PackedConstantPixelGeneratorTest, OperationSetTexts) {
  struct Row {
    const char* what;
    u32 set;
    Words words;
    std::string q;
    std::string p;
  };
  // A word holds the first operand's kind in bits 0 to 3 and its value from bit 4, the second kind
  // in bits 12 to 15 and its value from bit 16, and the operation in bits 24 to 27: 0x03000000
  // prints operation 3. Bit 28 adds an extra text whose format depends on the set, 0x820A9D10 in
  // set 2 and 0x820A9D2C in set 4. In the last row 0x00043093 marks slots 9 and 4; 9 is dropped,
  // and 5 and 0 come from the other two words.
  const Row rows[] = {
      {"no words", 1, {}, "", ""},
      {"the prefix once",
       0,
       {0x03000000, 0x05000000},
       "",
       S(0x820A9AD4) + S(0x820A9C60, {"0"}) + S(0x820A9D70) + Op(3) + S(0x820A9C60, {"0"}) + S(0x820A9D70) + Op(5)},
      {"X in set 2", 2, {0x10050000}, "", S(0x820A9C60, {"0"}) + S(0x820A9D70) + S(0x820A9D10, {"5"}) + Op(0)},
      {"X in set 4", 4, {0x10050000}, "", S(0x820A9C60, {"0"}) + S(0x820A9D70) + S(0x820A9D2C, {"5"}) + Op(0)},
      {"kind 6 reads three floats", 1, {0x00000016}, "", S(0x820A9C84, {"1.5", "2.5", "3.5"}) + S(0x820A9D70) + Op(0)},
      {"kinds 3, 4, 5 mark; a mark past the eight is ignored",
       1,
       {0x00043093, 0x0005505A, 0x000F2004},
       S(0x820A9E4C, {"0"}) + S(0x820A9E48) + S(0x820A9E4C, {"4"}) + S(0x820A9E48) + S(0x820A9E4C, {"5"}),
       S(0x820A9CE4, {"9"}) + S(0x820A9DB0, {"4"}) + Op(0) + S(0x820A9D54, {"5"}) + S(0x820A9DE0, {"5"}) + Op(0) +
           S(0x820A9D00, {"0"}) + S(0x820A9DF8, {"15"}) + Op(0)},
  };
  for (const Row& row : rows) {
    // The words go into the array of the set that is then run, so the same words can be tried in
    // different sets.
    const u32 description = Description({}, {{row.set, row.words}});
    EXPECT_EQ(RunOperations(description, row.set), S(0x820A4720, {T2(row.set), row.q, row.p})) << row.what;
  }
}

TEST_F(PackedConstantPixelGeneratorTest, MalformedOperationSetsReadNothingPastTheirBlock) {
  // The material block ends right before a no-access page: its words say
  // there are more, and its floats are indexed past their end.
  const std::vector<u8> words{0x00, 0x00, 0x00, 0x10, 0x00, 0xF0, 0x60, 0x06};
  const orv::testing::GuardedInput guarded(words, 4);
  const std::vector<u8> floats{0x3F, 0xC0, 0x00, 0x00};  // 1.5
  const orv::testing::GuardedInput table(floats, 4);
  const u32 description = Description();
  const u32 block = Load<u32>(description);
  // The address of the floats is at +8 of the block, the six word counts start at +12 and the six
  // word addresses at +36, so set 3 uses +24 and +48.
  Store<u32>(block + 8, table.address());
  // A count far larger than the memory behind it, so that the end of the allocation has to stop
  // the reading.
  Store<u32>(block + 12 + 4 * 3, 0x10000);
  Store<u32>(block + 36 + 4 * 3, guarded.address());
  // Installed before the first run, since the number of messages is compared at the end.
  orv::testing::ScopedLogCapture capture;
  // Neither lies in an allocation: the set has no words.
  EXPECT_EQ(RunOperations(description, 3), S(0x820A4720, {T2(3), "", ""}));
  // In allocations of their exact size: the words inside are read, the
  // floats past the table print 0.
  const u32 held = Allocate(16);
  // The second word has kind 6 for both operands and the value 0xF0, so it asks for floats from
  // index 240 in a table of four.
  const Words four = {0x00000010, 0x00F06F06, 0x00000020, 0x00000030};
  for (u32 i = 0; i < 4; ++i) Store<u32>(held + 4 * i, four[i]);
  const u32 held_floats = Allocate(16);
  for (u32 i = 0; i < 4; ++i) Store<float>(held_floats + 4 * i, 1.5f);
  Store<u32>(block + 8, held_floats);
  Store<u32>(block + 36 + 4 * 3, held);
  const std::string p = S(0x820A9C60, {"1"}) + S(0x820A9D70) + Op(0) + S(0x820A9C84, {"0", "0", "0"}) +
                        S(0x820A9D80, {"0"}) + Op(0) + S(0x820A9C60, {"2"}) + S(0x820A9D70) + Op(0) +
                        S(0x820A9C60, {"3"}) + S(0x820A9D70) + Op(0);
  EXPECT_EQ(RunOperations(description, 3), S(0x820A4720, {T2(3), "", p}));
  // Run again on the same data: the text must not change and no further message may be logged.
  EXPECT_EQ(RunOperations(description, 3), S(0x820A4720, {T2(3), "", p}));
  // Each kind of fault is logged once.
  EXPECT_EQ(capture.Messages().size(), 3u);
  // A set number past the six: no words and no table word.
  EXPECT_EQ(RunOperations(description, 9), S(0x820A4720, {"0", "", ""}));
}

// Entry 40 needs four words and finds two. Entry 46 announces three values and finds two, so its
// length depends on its own count. In both cases the entry before it stays in the text and the one
// cut short writes nothing.
TEST_F(PackedConstantPixelGeneratorTest, AnEntryWhoseWordsPassTheCountEndsTheBodyListSilently) {
  const u32 description = Description();
  orv::testing::ScopedLogCapture capture;
  EXPECT_EQ(Generate(L6({31, 40, 1, 2}), description),
            Header(description) + Assembled("", "", "", "", "", S(0x820A7498)));
  EXPECT_EQ(Generate(L6({32, 46, 1, 3, 7, 8}), description),
            Header(description) + Assembled("", "", "", "", "", S(0x820A7560)));
  EXPECT_TRUE(capture.Messages().empty());
}

std::filesystem::path Golden(const std::string& name) {
  return std::filesystem::path(SHADER_GEN_TESTDATA) / (name + ".golden");
}

// Written in front of the text and also part of the comparison, so a change to this line needs new
// golden files.
constexpr char kHowMade[] =
    "// written by packed_constant_pixel_generator_test with ORV_UPDATE_GOLDEN=1 from the tagged snippet image, "
    "reviewed by hand\n";

TEST_F(PackedConstantPixelGeneratorTest, WholeTextsThroughTheClassTableMatchTheirGoldenFiles) {
  // One long run through all the lists. Id 9 in list 1 has no count, so id 1 behind it is declared
  // one register lower than it would be otherwise.
  Lists all;
  all.l1 = {0, 2, 14, 15, 19, 20, 36, 45, 54, 63, 81, 102, 9, 1};
  all.l3 = {0, 1, 2, 3, 5, 14, 15, 16, 17, 18, 19, 28};
  all.l4 = {1000000, 1000001, 1000002, 1000003, 1000004};
  all.l5 = {0, 9, 11, 20, 22, 31, 33, 34, 35, 36, 37};
  // The words after 37, 40, 46, 65 and 72 are their parameters; a wrong width for one of them
  // would turn a parameter into an id and change the rest of the text.
  all.l6 = {31, 37, 5, 40, 1, 2, 1, 1, 46, 2, 2, 7, 8, 47, 65, 3, 1, 0, 69, 72, 1, 77, 93, 100, 120};
  all.limit3 = 2;
  const char* update = std::getenv("ORV_UPDATE_GOLDEN");
  // Only the exact value 1 rewrites the file; an empty or different value compares as usual.
  const bool updating = update != nullptr && std::string(update) == "1";
  orv::testing::ScopedLogCapture capture;
  const u32 description =
      Description({{60, 0x0001B000}, {64, 0x00000125}, {72, 0x00000103}}, {{2, {0x00000031, 0x01032016}}});
  const std::string name = "packed_constant_pixel_lists";
  const std::string text = Generate(all, description) + "\n";
  // The stream is a temporary, so it is closed at the end of the statement and the file is
  // complete when it is read back below.
  if (updating) std::ofstream(Golden(name), std::ios::binary) << kHowMade << text;
  std::ifstream in(Golden(name), std::ios::binary);
  ASSERT_TRUE(in.good()) << Golden(name);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(kHowMade + text, golden.str());
  EXPECT_TRUE(capture.Messages().empty());
}

// And the host draws with them: each text translated and linked.
TEST_F(PackedConstantPixelGeneratorTest, TheHlslTextsCompileWithGlslangPackTheirConstantsFromCZeroAndLinkOnTheHost) {
  // A missing compiler skips the test on a developer's machine but fails it under CI, where a skip
  // could go unseen.
  if (std::system("glslangValidator --version > /dev/null 2>&1") != 0) {
    if (std::getenv("CI") != nullptr) FAIL() << "glslangValidator is missing (Debian's glslang-tools)";
    GTEST_SKIP() << "glslangValidator is missing (Debian's glslang-tools)";
  }
  // May come back empty when there is no GL context. The compile and layout checks still run then,
  // and just the linking is left out.
  const std::unique_ptr<HostGlTestContext> gl = HostGlTestContextOrSkip();
  // Replaces the tagged snippets with HLSL, so the text is a real shader from here on.
  orv::testing::PlacePackedConstantPixelHlsl(image_);
  struct Case {
    const char* name;
    Words l1;
  };
  // The first case takes the groups at their largest, the second at their smallest. No id without
  // a count is in either, since it would shift the registers and leave an overlap.
  const Case cases[] = {
      {"one of each kind", {0, 2, 14, 15, 19, 20, 27, 36, 45, 54, 63, 81, 102, 1, 3, 12, 13}},
      {"small ranges", {29, 38, 47, 56, 74, 83, 4, 5, 6, 7, 8}},
  };
  // The process id keeps test runs at the same time from sharing a directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("orv_packed_glslang_" + std::to_string(static_cast<unsigned>(::getpid())));
  std::filesystem::create_directories(dir);
  for (const Case& c : cases) {
    Lists l;
    l.l1 = c.l1;
    l.l3 = {0, 1, 2, 3, 14, 18, 19};
    l.l4 = {1000000, 1000002, 1000004};
    l.l5 = {0, 11, 22, 36};
    l.l6 = {31, 37, 5, 40, 1, 2, 1, 1, 46, 2, 2, 7, 8, 47, 65, 3, 1, 0, 69, 77, 93, 100};
    const u32 description =
        Description({{60, 0x0001B000}, {64, 0x00000125}, {72, 0x00000103}}, {{2, {0x00000031, 0x01032016}}});
    const std::string text = Generate(l, description);
    const std::filesystem::path source = dir / "packed.hlsl";
    // A temporary stream again: the source is closed before the compiler starts.
    std::ofstream(source, std::ios::binary) << text;
    // Reads the text as HLSL for the fragment stage. Reflection of all block variables is asked
    // for so that constants the shader does not use are reported too; without it they would be
    // missing from the count below.
    const std::string command = "glslangValidator -D -V -S frag -e main -q --reflect-all-block-variables -o " +
                                (dir / "out.spv").string() + " " + source.string() + " > " +
                                (dir / "out.txt").string() + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream report_in(dir / "out.txt");
    std::stringstream report;
    report << report_in.rdbuf();
    // Ends the test here, as the reflection of a failed compile could not be used; the report and
    // the text are printed with it.
    ASSERT_EQ(status, 0) << c.name << "\n" << report.str() << "\n" << text;
    if (gl) {
      EXPECT_EQ(TranslateAndLinkWithPartner(*gl, HostShaderStage::kPixel, text, c.name), "");
    }

    // The declared sizes in registers by name, from the text.
    std::map<std::string, u32> sizes;
    // Takes name, optional array size and register from a declaration. The register may be
    // negative in the pattern, so a wrongly lowered one is still found.
    const std::regex declared(R"(float4 (p[0-9A-F]{4}\w*?)(\[(\d+)\])?:register\(c(-?\d+)\))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), declared); it != std::sregex_iterator(); ++it) {
      // A declaration without brackets takes one register; one with [8] takes eight.
      sizes[(*it)[1]] = (*it)[3].matched ? static_cast<u32>(std::stoul((*it)[3])) : 1;
    }
    // The reflection's offsets: each constant at 16 bytes per register.
    const std::regex uniform(R"(^(p[0-9A-F]{4}\w*?)(\[0\])?: offset (\d+),)");
    std::vector<std::pair<u32, u32>> ranges;  // first register, size
    std::string line;
    std::istringstream lines(report.str());
    while (std::getline(lines, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, uniform)) continue;
      const u32 offset = static_cast<u32>(std::stoul(m[3]));
      // A register is one float4 of 16 bytes, so a constant at c3 must be reported at offset 48.
      EXPECT_EQ(offset % 16, 0u) << m[1];
      ASSERT_TRUE(sizes.contains(m[1])) << m[1];
      ranges.push_back({offset / 16, sizes[m[1]]});
    }
    // Each declared constant has to appear in the report, or a gap could be the fault of a missing
    // line.
    EXPECT_EQ(ranges.size(), sizes.size()) << c.name << "\n" << report.str();
    // The report need not list the constants by register, and the walk below relies on rising
    // order.
    std::sort(ranges.begin(), ranges.end());
    u32 next = 0;
    for (const auto& [first, size] : ranges) {
      // A first register above next means a gap, one below it an overlap with the constant before.
      EXPECT_EQ(first, next) << c.name << ": a gap or an overlap at c" << first;
      next = first + size;
    }
    s32 total = 0;
    for (u32 id : c.l1) total += G::GetFeatureRegisterCount(0, id);
    // The end of the last constant must be the sum of the counts, which ties the compiler's layout
    // back to GetFeatureRegisterCount.
    EXPECT_EQ(next, static_cast<u32>(total)) << c.name;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
