/*
 * Checks which words the vertex feature passes put into a record's four lists, and what the two
 * generation paths make of them. Pass tests call one Select function on a cleared record and read
 * the lists back. Path tests go through RunPath, which puts a recording generator into the
 * generator object's class table, so the lists are seen as handed over while the real text is
 * still produced. The fixture's image builder supplies the guest memory for records, descriptions
 * and buffers. Expected lists are flat words: an opcode is followed directly by its parameters, so
 * a row has to be read with the generator's parameter counts in mind.
 */
#include "port/game/render/shader_gen/vertex_feature_selection.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/shader_gen/shader_feature_record.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shader_gen/shader_text.h"
#include "port/game/render/shader_gen/vertex_shader_generator.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/shader_description_builder.h"
#include "testing/vertex_shader_snippets.h"

namespace {

using Words = std::vector<u32>;
using Element = std::array<u8, 3>;

// The base of the opcodes in lists 2 and 3, equal to the generator's kOpcodeBase. An entry kOp +
// 10 is case 10 of its emitter. Plain kOp takes two more words, and kOp + 7 takes one in list 3.
constexpr u32 kOp = 100000000;

// Reads exactly as many words as the list's count says, so stale words behind the count never show
// up in a comparison.
std::vector<u32> Read(const IdListView& list) {
  std::vector<u32> words;
  for (u32 i = 0; i < Load<u32>(list.count); ++i) words.push_back(Load<u32>(list.array + 4 * i));
  return words;
}

// The lists the paths hand the generator, as they stood at the call.
std::array<Words, 4> g_handed;
// The copy has to be taken before the real Generate runs, because that writes list 1 back in
// canonical order. A path that hands over {0, 17, 1} would otherwise be recorded as {0, 1, 17},
// and the insertion order of the passes would be lost.
s32 RecordingGenerate(u32 self, u32 c1, u32 l1, u32 c2, u32 l2, u32 c3, u32 l3, u32 c4, u32 l4, u32 d, u32 cursor) {
  const std::pair<u32, u32> lists[] = {{c1, l1}, {c2, l2}, {c3, l3}, {c4, l4}};
  for (u32 n = 0; n < 4; ++n) {
    g_handed[n].clear();
    for (u32 i = 0; i < lists[n].first; ++i) g_handed[n].push_back(Load<u32>(lists[n].second + 4 * i));
  }
  return VertexShaderGenerator::Generate(self, c1, l1, c2, l2, c3, l3, c4, l4, d, cursor);
}

class VertexFeatureSelectionTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    orv::testing::PlaceVertexShaderSnippets(image_);
  }
  // Clear is needed before a pass runs, since the passes append to whatever the counts in the
  // record already say.
  u32 Record() {
    const u32 record = image_.Reserve(sizeof(ShaderFeatureRecord), 16);
    ShaderFeatureRecord::Clear(record);
    return record;
  }
  // A description with a vertex format of these elements; `slots` bytes of
  // the format's start other than 0xFF insert their feature ids.
  u32 Description(const std::vector<Element>& elements, bool slots,
                  std::initializer_list<std::pair<u32, u32>> words = {}) {
    orv::testing::ShaderDescriptionBuilder d(image_);
    d.Elements(elements);
    for (const auto& [offset, value] : words) d.Word(offset, value);
    const u32 description = d.Build();
    // The word at description + 4 is the address of the format. With its first eight bytes at 0xFF
    // the format pass inserts no feature ids, so list 1 shows only what the other passes inserted.
    if (!slots) {
      for (u32 e = 0; e < 8; ++e) Store<u8>(Load<u32>(description + 4) + e, 0xFF);
    }
    return description;
  }
  void PlaceRecordingGenerator() {
    const u32 generate = tol::runtime::RegisterHostFunction(GuestEntry<&RecordingGenerate>, 0, "RecordingGenerate");
    // The function goes into the second table word, offset +4, which is the slot CallGenerate
    // looks up. It must be registered as a host function first, because CallGenerate falls back to
    // the port's own Generate when the lookup of the target fails.
    image_.WordAt(kVertexShaderGeneratorObject, image_.DispatchTable({0, generate}));
  }
  struct Built {
    std::array<Words, 4> lists;
    Words kept;
    u32 idCount;
    std::string text;
  };
  // Runs one path on a three-word buffer: the text cursor, the id count and the address of a slot
  // for the kept list. Everything the rows compare is copied into Built, so the guest list can be
  // freed before returning.
  Built RunPath(void (*path)(u32, u32), u32 description) {
    PlaceRecordingGenerator();
    const u32 area = image_.Reserve(kShaderSourceBufferSize, 4);
    Store<u8>(area, 0);
    // The fill value tells a slot the path never wrote from one it set to zero. In both cases the
    // kept list stays empty in Built.
    const u32 slot = image_.Words({0xEEEEEEEE});
    const u32 buffer = image_.Words({area, 0, slot});
    {
      // The build scope and the text bounds must be alive while the path appends, and failed() has
      // to be asked before the scope closes.
      ShaderBuildScope build;
      const ShaderTextArea bounds(buffer, area + kShaderSourceBufferSize);
      path(description, buffer);
      EXPECT_FALSE(build.failed());
    }
    Built b{g_handed, {}, Load<u32>(buffer + 4), std::string(Translate<const char>(area))};
    const u32 kept = Load<u32>(slot);
    if (kept != 0 && kept != 0xEEEEEEEE) {
      // The count in the buffer includes the end word 74, so kept ids {0, 1} are read as three
      // words: 0, 1, 74.
      for (u32 i = 0; i < b.idCount; ++i) b.kept.push_back(Load<u32>(kept + 4 * i));
      // The kept list outlives the call and belongs to the caller, so each run gives it back to
      // allocator A.
      AllocatorA().Free(kept);
    }
    return b;
  }

  orv::testing::ImageBuilder image_;
};

// Follows one format element through both paths. For mode word 8, list 1 arrives as {0, 31, 32, 3,
// 4, 33, 34, 1} and is kept as {0, 1, 3, 4, 31, 32, 33, 34, 74}. In list 4 the words 19, 8 are one
// entry: opcode 19 with the mode word as its parameter.
TEST_F(VertexFeatureSelectionTest, PathsFillTheListsTheirFlagsSelect) {
  const Element one{0, 0, 0xFF};
  struct Row {
    const char* what;
    void (*path)(u32, u32);
    u32 k;
    u32 w;
    Words list1, list2, list3, list4;
    Words kept;
  };
  const Row rows[] = {
      {"A, kind 0x80000003",
       GenerateVertexShaderSourceA,
       0x80000003,
       0,
       {0},
       {kOp, 2, 0},
       {kOp, 2, 0, kOp + 10},
       {38, 1, 0, 0, 0, 0, 41, 42},
       {0, 74}},
      {"A, kind 0x88000003",
       GenerateVertexShaderSourceA,
       0x88000003,
       0,
       {0, 1, 18},
       {kOp, 2, 0},
       {kOp, 2, 0, kOp + 2, kOp + 10},
       {38, 1, 0, 0, 0, 0, 41, 63, 64, 42},
       {0, 1, 18, 74}},
      {"B, no flags",
       GenerateVertexShaderSourceB,
       0,
       0,
       {0, 1},
       {kOp, 2, 0},
       {kOp, 2, 0, kOp + 3},
       {38, 1, 0, 0, 0, 0, 30, 41},
       {0, 1, 74}},
      {"B, 0x04000000",
       GenerateVertexShaderSourceB,
       0x04000000,
       0,
       {0, 1},
       {kOp, 2, 0},
       {kOp, 2, 0, kOp + 3},
       {38, 1, 0, 0, 0, 0, 30, 41},
       {0, 1, 74}},
      {"B, 0x200",
       GenerateVertexShaderSourceB,
       0x200,
       0,
       {0, 17, 1},
       {kOp, 2, 0},
       {kOp, 2, 0, kOp + 3, kOp + 6},
       {38, 1, 0, 0, 0, 0, 29, 41},
       {0, 1, 17, 74}},
      {"B, mode word 8",
       GenerateVertexShaderSourceB,
       0,
       8,
       {0, 31, 32, 3, 4, 33, 34, 1},
       {kOp, 2, 0, kOp + 1, kOp + 2, kOp + 11, kOp + 12},
       {kOp, 2, 0, kOp + 1, kOp + 2},
       {1, 0, 0, 0, 0, 2, 3, 4, 8, 10, 19, 8, 11, 13, 22, 21},
       {0, 1, 3, 4, 31, 32, 33, 34, 74}},
  };
  for (const Row& row : rows) {
    // k goes to offset 8 of the description and w, the mode word, to offset 28.
    const Built b = RunPath(row.path, Description({one}, false, {{8, row.k}, {28, row.w}}));
    EXPECT_EQ(b.lists[0], row.list1) << row.what;
    EXPECT_EQ(b.lists[1], row.list2) << row.what;
    EXPECT_EQ(b.lists[2], row.list3) << row.what;
    EXPECT_EQ(b.lists[3], row.list4) << row.what;
    EXPECT_EQ(b.kept, row.kept) << row.what;
    EXPECT_EQ(b.idCount, row.kept.size()) << row.what;
    // Id 0 comes first in canonical order, so its snippet must carry a running register total of
    // 0.
    EXPECT_NE(b.text.find(orv::testing::VertexSnippet(0x820B3008, {"0"})), std::string::npos) << row.what;
  }
}

TEST_F(VertexFeatureSelectionTest, TheKeptListHoldsOnlyTheIdsTheGeneratorKept) {
  // The stage pass inserts ids the generator drops (36 to 61); the kept
  // list holds the canonical ids and its end, nothing unwritten.
  const u32 description = Description({{0, 0, 0xFF}}, false, {{8, 0x1}, {12, 0x20}, {20, 0x00012345}});
  // A halfword store, so only the two bytes at offset 24 change and the rest of that word stays as
  // built.
  Store<u16>(description + 24, 0xFFFF);
  const Built b = RunPath(GenerateVertexShaderSourceB, description);
  // Ids 55, 45 and 36 have no canonical position. Six ids are handed over, three survive, and the
  // count of 4 is those three plus the end word.
  EXPECT_EQ(b.lists[0], (Words{0, 1, 19, 55, 45, 36}));
  EXPECT_EQ(b.kept, (Words{0, 1, 19, 74}));
  EXPECT_EQ(b.idCount, 4u);
}

// In the first row list 4 splits into 1,0,0,0,0 then 1,0,1,0,0 then 0,1,0,0,0,3. A third element
// byte of 0xFF gives opcode 1 with four words; the value 3 gives opcode 0 with five, the 3 being
// the last. In the second row the repeated pair (2, 3) adds no second list-4 entry, so its third
// byte 7 appears nowhere.
TEST_F(VertexFeatureSelectionTest, TheFormatPassDeclaresEachDistinctElementOnce) {
  struct Row {
    std::vector<Element> elements;
    Words list1, list2, list3, list4;
  };
  const Row rows[] = {
      {{{0, 0, 0xFF}, {1, 0, 0xFF}, {0, 1, 3}},
       {5, 6, 7},
       {kOp, 4, 0},
       {kOp, 4, 0},
       {1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3}},
      // The second element shares (b0, b1) with the first.
      {{{2, 3, 0xFF}, {2, 3, 7}}, {5, 6}, {kOp, 4, 0, kOp, 2, 1}, {kOp, 4, 0, kOp, 4, 1}, {1, 1, 2, 1, 1}},
      {{}, {}, {}, {}, {}},
  };
  for (const Row& row : rows) {
    const u32 record = Record();
    SelectVertexFormatFeatures(record, Description(row.elements, true));
    EXPECT_EQ(Read(ShaderFeatureRecord::List(record, 1)), row.list1);
    EXPECT_EQ(Read(ShaderFeatureRecord::List(record, 2)), row.list2);
    EXPECT_EQ(Read(ShaderFeatureRecord::List(record, 3)), row.list3);
    EXPECT_EQ(Read(ShaderFeatureRecord::List(record, 4)), row.list4);
  }
}

// List 2 holds kOp, 2, 0 in memory but counts only kOp. The pass must therefore append a whole new
// triple, giving {kOp, kOp, 2, 0}. List 3 starts in the same state with kOp + 7, 0.
TEST_F(VertexFeatureSelectionTest, SearchesLookOnlyAtTheListsWordsNotPastTheirCount) {
  // Stale words past a count of 1 would complete the triple (and the
  // pair) if a search started where its last word lies past the count.
  const u32 record = Record();
  const IdListView list2 = ShaderFeatureRecord::List(record, 2);
  const IdListView list3 = ShaderFeatureRecord::List(record, 3);
  for (u32 i = 0; i < 3; ++i) Store<u32>(list2.array + 4 * i, Words{kOp, 2, 0}[i]);
  Store<u32>(list2.count, 1);
  for (u32 i = 0; i < 2; ++i) Store<u32>(list3.array + 4 * i, Words{kOp + 7, 0}[i]);
  Store<u32>(list3.count, 1);
  // The lowest hex digit of the word at offset 20 is 4, which makes the kind-4 pass look for the
  // pair kOp + 7, 0 in list 3.
  const u32 description = Description({{0, 0, 0xFF}}, false, {{20, 0x4}});
  for (int round = 0; round < 2; ++round) {
    // The second round finds everything in place and adds nothing.
    SelectVertexKind4StageFeatures(record, description);
    SelectVertexFormatFeatures(record, description);
    EXPECT_EQ(Read(list2), (Words{kOp, kOp, 2, 0})) << round;
    EXPECT_EQ(Read(list3), (Words{kOp + 7, kOp + 7, 0, kOp, 2, 0})) << round;
  }
}

TEST_F(VertexFeatureSelectionTest, WithoutAFormatTheFormatPassAddsNothingAndSaysSo) {
  orv::testing::ShaderDescriptionBuilder d(image_);
  const u32 description = d.NoVertexFormat().Build();
  const u32 record = Record();
  // The capture starts just before the pass, so the message it finds was logged by the pass and
  // not while the description was built.
  orv::testing::ScopedLogCapture capture;
  SelectVertexFormatFeatures(record, description);
  for (u32 n = 1; n <= 4; ++n) EXPECT_EQ(Load<u32>(ShaderFeatureRecord::List(record, n).count), 0u) << n;
  EXPECT_TRUE(capture.Contains("A vertex shader description has no vertex format; it declares no inputs"));
}

// The word at offset 20 holds one hex digit per stage. In 0x00040004 the digits 0 and 4, counted
// from the low end, are 4, yet the entries are numbered 0 and 1: the number counts matching stages
// and not their positions. 0x12356701 has no digit 4, so that pass adds nothing. The other stage
// pass still adds kOp + 9 and opcodes 53 and 57 when no stage contributes.
TEST_F(VertexFeatureSelectionTest, StagePassesCountTheirStagesKinds) {
  struct Row {
    const char* what;
    void (*pass)(u32, u32);
    u32 t;
    u16 u;
    Words list1, list3, list4;
  };
  const Row rows[] = {
      {"stages",
       SelectVertexStageFeatures,
       0x00012345,
       0xFFFF,
       {55, 45, 36},
       {kOp + 9},
       {53, 54, 0, 3, 55, 0, 3, 56, 0, 56, 1, 57}},
      {"stages, none", SelectVertexStageFeatures, 0x66600000, 0, {}, {kOp + 9}, {53, 57}},
      {"kind-4 stages",
       SelectVertexKind4StageFeatures,
       0x00040004,
       0,
       {22, 23},
       {kOp + 7, 0, kOp + 7, 1},
       {31, 0, 31, 1}},
      {"kind-4 stages, none", SelectVertexKind4StageFeatures, 0x12356701, 0, {}, {}, {}},
  };
  for (const Row& row : rows) {
    const u32 description = Description({}, false, {{20, row.t}});
    Store<u16>(description + 24, row.u);
    const u32 record = Record();
    row.pass(record, description);
    EXPECT_EQ(Read(ShaderFeatureRecord::List(record, 1)), row.list1) << row.what;
    EXPECT_EQ(Read(ShaderFeatureRecord::List(record, 3)), row.list3) << row.what;
    EXPECT_EQ(Read(ShaderFeatureRecord::List(record, 4)), row.list4) << row.what;
  }
}

// Opcodes 19 and 20 are followed by the whole mode word, as in 20, 0x104 or 19, 0x1FFF. The
// feature 35 rows differ only in bit 0x200 of the word at offset 16. Among the feature 17 rows,
// 0x04000000 in k suppresses id 1 and its kOp + 3, and mode word 1 leaves the ids in list 1 but no
// entries in the other lists.
TEST_F(VertexFeatureSelectionTest, ModeWordAndFeaturePassesFollowTheirBits) {
  struct Row {
    const char* what;
    void (*pass)(u32, u32);
    u32 k, s, w, pf;
    Words list1, list2, list3, list4;
  };
  const Row rows[] = {
      {"mode word 0",
       SelectVertexModeWordFeatures,
       0,
       0,
       0,
       0,
       {31, 32, 3, 4, 33, 34},
       {kOp + 1, kOp + 11, kOp + 12},
       {kOp + 1, kOp + 2},
       {2, 3, 8, 10, 20, 0, 11, 13, 22, 21}},
      {"mode word, all",
       SelectVertexModeWordFeatures,
       0x000D5481,
       0,
       0x1FFF,
       0,
       {31, 32, 3, 4, 33, 34, 1},
       {kOp + 1, kOp + 2, kOp + 4, kOp + 5, kOp + 11, kOp + 12, kOp + 10, kOp + 13},
       {kOp + 1, kOp + 2, kOp + 3, kOp + 4, kOp + 5},
       {2, 3, 4, 6, 7, 8, 9, 28, 19, 0x1FFF, 12, 22, 17, 11, 14, 21, 25, 26, 27}},
      {"mode word, lit by 0x100",
       SelectVertexModeWordFeatures,
       0,
       0,
       0x104,
       0,
       {31, 32, 3, 4, 33, 34, 2},
       {kOp + 1, kOp + 3, kOp + 11, kOp + 12},
       {kOp + 1, kOp + 2},
       {2, 3, 5, 8, 10, 20, 0x104, 11, 22, 18, 15, 21}},
      {"feature 35", SelectVertexFeature35, 0, 0x206, 0, 0, {35}, {kOp + 8}, {}, {32, 33, 34, 35, 36, 37}},
      {"feature 35, off", SelectVertexFeature35, 0, 0x6, 0, 0, {}, {}, {}, {}},
      {"feature 17, 0x4000", SelectVertexFeature17, 0x4000, 0, 0, 0, {17, 1}, {}, {kOp + 3, kOp + 6}, {29}},
      {"feature 17, 0x04000200", SelectVertexFeature17, 0x04000200, 0, 0, 0, {17}, {}, {kOp + 6}, {29}},
      {"feature 17, mode word", SelectVertexFeature17, 0x200, 0, 1, 0, {17, 1}, {}, {}, {}},
      {"feature 17, 0x400", SelectVertexFeature17, 0x400, 0, 0, 0, {1}, {}, {kOp + 3}, {30}},
      {"feature 17, parameter flag", SelectVertexFeature17, 0, 0, 0, 1, {1}, {}, {kOp + 3}, {30}},
      {"feature 17, nothing", SelectVertexFeature17, 0x04000400, 0, 0, 1, {}, {}, {}, {}},
  };
  for (const Row& row : rows) {
    orv::testing::ShaderDescriptionBuilder d(image_);
    d.Word(8, row.k).Word(16, row.s).Word(28, row.w).BlockWord(68, row.pf);
    const u32 description = d.Build();
    const u32 record = Record();
    // Each row gets a fresh record, so a list shows the work of this one pass and its order of
    // insertion.
    row.pass(record, description);
    EXPECT_EQ(Read(ShaderFeatureRecord::List(record, 1)), row.list1) << row.what;
    EXPECT_EQ(Read(ShaderFeatureRecord::List(record, 2)), row.list2) << row.what;
    EXPECT_EQ(Read(ShaderFeatureRecord::List(record, 3)), row.list3) << row.what;
    EXPECT_EQ(Read(ShaderFeatureRecord::List(record, 4)), row.list4) << row.what;
  }
}

TEST_F(VertexFeatureSelectionTest, TheSecondAccessorAnswersTheVertexGenerator) {
  // Two guest addresses must answer the same object, so guest code reaches one class table
  // whichever accessor it calls.
  EXPECT_EQ(GuestCall<u32>(0x823C5B98), kVertexShaderGeneratorObject);
  EXPECT_EQ(GuestCall<u32>(0x823C3010), kVertexShaderGeneratorObject);
}

}  // namespace
