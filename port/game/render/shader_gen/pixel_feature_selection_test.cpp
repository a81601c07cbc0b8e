/*
 * Checks the passes that turn a shader description into a pixel feature record, and the two
 * generation paths that run them and call the generator. The pass tests build a description, reset
 * a record, run one pass on it and compare the record's lists word for word. The path tests go
 * through RunPath, which puts a recording generator in the generator object's dispatch table, so
 * that both the lists handed over and the ids kept with the shader can be read. Records,
 * descriptions and text areas live in guest memory, so results are read back by guest address. The
 * last tests cover a full list, the record's reset and the forwarder.
 */
#include "port/game/render/shader_gen/pixel_feature_selection.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/shader_gen/pixel_shader_generator.h"
#include "port/game/render/shader_gen/shader_feature_record.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shader_gen/shader_text.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/pixel_shader_snippets.h"
#include "testing/shader_description_builder.h"

namespace {

using Words = std::vector<u32>;

// A view holds guest addresses for both parts: count is where the length lies, not the length
// itself, so it is loaded just as the words are.
Words Read(const IdListView& list) {
  Words words;
  for (u32 i = 0; i < Load<u32>(list.count); ++i) words.push_back(Load<u32>(list.array + 4 * i));
  return words;
}

// The lists the paths hand the generator, as they stood at the call.
std::array<Words, 6> g_handed;
// Like g_handed, this keeps what the latest call passed and is overwritten by the next one, so a
// test reads it before running another path.
s32 g_limit3 = 0;
// Stands in the generator's dispatch table. It copies the lists first and then runs the real
// Generate with the same arguments, so the path still gets its text and its kept ids.
s32 RecordingGenerate(u32 self, u32 c1, u32 l1, u32 c2, u32 l2, u32 c3, u32 l3, u32 c4, u32 l4, u32 c5, u32 l5,
                      s32 limit3, u32 c6, u32 l6, u32 d, u32 text) {
  // The limit sits between list 5 and the count of list 6 in the argument order. The pairs are
  // stored from index 0, so list 1 is g_handed[0] and list 6 is g_handed[5].
  const std::pair<u32, u32> lists[] = {{c1, l1}, {c2, l2}, {c3, l3}, {c4, l4}, {c5, l5}, {c6, l6}};
  for (u32 n = 0; n < 6; ++n) {
    g_handed[n].clear();
    for (u32 i = 0; i < lists[n].first; ++i) g_handed[n].push_back(Load<u32>(lists[n].second + 4 * i));
  }
  g_limit3 = limit3;
  return PixelShaderGenerator::Generate(self, c1, l1, c2, l2, c3, l3, c4, l4, c5, l5, limit3, c6, l6, d, text);
}

class PixelFeatureSelectionTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    orv::testing::PlacePixelShaderSnippets(image_);
  }
  void TearDown() override {
    // The blocks go back to the allocator before the base class takes the guest down.
    for (u32 block : blocks_) AllocatorA().Free(block);
    GuestTest::TearDown();
  }
  // Reserved memory alone is not a valid record: the passes append at the list counts and look at
  // the sampler kinds, so Reset has to run first.
  u32 Record() {
    const u32 record = image_.Reserve(sizeof(PixelFeatureRecord), 16);
    PixelFeatureRecord::Reset(record);
    return record;
  }
  static Words List(u32 record, u32 n) { return Read(PixelFeatureRecord::List(record, n)); }
  // Operation arrays are placed in real allocator blocks, which the fixture remembers and frees in
  // TearDown. An array outside any allocation is treated differently, as the last case of the
  // sampler test shows.
  orv::testing::ShaderDescriptionBuilder Builder() {
    orv::testing::ShaderDescriptionBuilder d(image_);
    d.ArrayBlocks([this](u32 bytes) {
      const u32 block = AllocatorA().AllocateAligned(bytes, 16, 0);
      blocks_.push_back(block);
      return block;
    });
    return d;
  }
  // What one run of a path leaves behind: the six lists at the call, the ids kept with the shader,
  // and the length the path wrote for them.
  struct Built {
    std::array<Words, 6> lists;
    Words kept;
    u32 idCount;
  };
  // Runs a whole path inside a build scope that must not fail, then collects the result. The kept
  // block is owned by the caller after the run, so it is copied and freed here.
  Built RunPath(void (*path)(u32, u32), u32 description) {
    const u32 generate = tol::runtime::RegisterHostFunction(GuestEntry<&RecordingGenerate>, 0, "RecordingGenerate");
    // Generate is reached through the table's second slot, so the recorder goes there; the first
    // slot is 0.
    image_.WordAt(kPixelShaderGeneratorObject, image_.DispatchTable({0, generate}));
    const u32 area = image_.Reserve(kShaderSourceBufferSize, 4);
    Store<u8>(area, 0);
    // The marker tells a slot the path never wrote from one it set to 0 or to a block. Neither of
    // the first two is read or freed below.
    const u32 slot = image_.Words({0xEEEEEEEE});
    // Three words: the text area, the number of kept ids, and the address of the slot that
    // receives the block of kept ids.
    const u32 buffer = image_.Words({area, 0, slot});
    {
      ShaderBuildScope build;
      // Gives the text its end, so appends are checked against the buffer's size. It is declared
      // after the build scope and so goes away before it.
      const ShaderTextArea bounds(buffer, area + kShaderSourceBufferSize);
      path(description, buffer);
      EXPECT_FALSE(build.failed());
    }
    Built b{g_handed, {}, Load<u32>(buffer + 4)};
    const u32 kept = Load<u32>(slot);
    if (kept != 0 && kept != 0xEEEEEEEE) {
      for (u32 i = 0; i < b.idCount; ++i) b.kept.push_back(Load<u32>(kept + 4 * i));
      AllocatorA().Free(kept);
    }
    // The object is shared guest state, so the table is taken out again before the next run.
    image_.WordAt(kPixelShaderGeneratorObject, 0);
    return b;
  }

  orv::testing::ImageBuilder image_;
  std::vector<u32> blocks_;
};

// In t each stage has four bits for its kind, stage 0 lowest; in u it has two bits. With t = 0x33
// and u = 0x9 there are two kind-3 stages, so list 1 gets 47 + 2 - 1 = 48, and the u values 1 and
// 2 appear in the entries 66, 0, 1, 0 and 66, 1, 2, 0. Kind-4 stages also number themselves: t =
// 0x44 gives 22 and 23 in list 5, and 0 and 1 at the end of their entries.
TEST_F(PixelFeatureSelectionTest, TheStagePassFollowsItsWorkedExamples) {
  struct Row {
    u32 t;
    u16 u;
    u32 k;
    Words list1;
    Words list3;
    Words list5;
    Words list6;
  };
  const Row rows[] = {
      {0, 0, 0, {7}, {}, {}, {63, 62}},
      {0x11, 0, 0, {7, 30}, {}, {}, {63, 62, 71, 0, 0, 71, 1, 0}},
      {0x33, 0x9, 0, {7, 48}, {}, {}, {63, 62, 66, 0, 1, 0, 66, 1, 2, 0}},
      {0x44, 0x7, 0, {7, 57}, {19, 20}, {22, 23}, {63, 62, 67, 0, 3, 0, 0, 67, 1, 1, 0, 1}},
      {0x6543, 0, 0, {7, 47, 56, 38, 74}, {19}, {22}, {63, 62, 66, 0, 0, 0, 67, 0, 0, 0, 0, 65, 0, 0, 0, 109, 0}},
      {0x11, 0, 0x10200, {7, 30, 13}, {}, {}, {63, 99, 62, 47, 72, 0, 71, 1, 0, 86, 1}},
      {0x11, 0, 0x1, {7, 30}, {}, {}, {63, 62, 98, 71, 0, 1, 71, 1, 1}},
      {0x44, 0x7, 0x10000, {7, 57}, {19, 20}, {22, 23}, {63, 62, 67, 0, 3, 0, 89, 0, 67, 1, 1, 0, 89, 1}},
      {0x1, 0, 0x4001, {7, 13, 19}, {}, {}, {63, 99, 62, 47, 84}},
      {0x1, 0, 0x20800, {7, 15, 29, 11}, {}, {}, {63, 62, 108, 106, 71, 0, 0, 69}},
      // Kinds 3, 4 and 5 are looked for among the first n stages only.
      {0x30, 0, 0, {7}, {}, {}, {63, 62}},
      {0x60, 0, 0, {7, 74}, {}, {}, {63, 62, 109, 0}},
      {0x20, 0, 0, {7, 29}, {}, {}, {63, 62, 71, 0, 0}},
      // 0x100000 takes out the 62 only.
      {0x3, 0, 0x100000, {7, 47}, {}, {}, {63, 66, 0, 0, 0}},
      // 0x4000 writes no stage entries, but counts the kind-4 stages.
      {0x44, 0, 0x4008, {7, 13, 19}, {19, 20}, {}, {63, 117, 62, 47, 83}},
  };
  for (const Row& row : rows) {
    auto d = Builder();
    d.Word(8, row.k).Word(20, row.t).Half(24, row.u);
    const u32 description = d.Build();
    const u32 record = Record();
    SelectPixelStageFeatures(description, record);
    // The numbers are printed in decimal, so t = 0x11 shows up as 17. The pair of t and k is
    // different in each row, which is enough to find the row.
    const std::string what = std::to_string(row.t) + "/" + std::to_string(row.k);
    EXPECT_EQ(List(record, 1), row.list1) << what;
    EXPECT_EQ(List(record, 3), row.list3) << what;
    EXPECT_EQ(List(record, 5), row.list5) << what;
    EXPECT_EQ(List(record, 6), row.list6) << what;
  }
  // A count already at 2 gives the next stage r = 2.
  auto d = Builder();
  d.Word(20, 0x4);
  const u32 description = d.Build();
  const u32 record = Record();
  // The new stage takes number 2, hence 22 + 2 = 24 in list 5 and the closing 2 of its entry. List
  // 3 is filled for the whole count of three, 19 to 21, not just for the new stage.
  Translate<PixelFeatureRecord>(record)->kind4StageCount = 2;
  SelectPixelStageFeatures(description, record);
  EXPECT_EQ(List(record, 5), (Words{24}));
  EXPECT_EQ(List(record, 3), (Words{19, 20, 21}));
  EXPECT_EQ(List(record, 6), (Words{63, 62, 67, 0, 0, 0, 2}));
  EXPECT_EQ(Translate<PixelFeatureRecord>(record)->wordA, 1u);
}

// One array word can hold two operations: a kind in bits 0 to 3 with its index in bits 4 to 7, and
// a kind in bits 12 to 15 with its index in bits 16 to 19. Kind 6 makes a binding. In 0x10096026
// the first index 2 gives the bytes 2, 3, 4 and the second index 9 the low byte. The triple's
// middle word is n << 16 plus the word's position in the array.
TEST_F(PixelFeatureSelectionTest, TheSamplerPassListsBindingsKindsAndSamplers) {
  struct Row {
    const char* what;
    u32 k;
    u32 n;
    Words array;
    Words list2;
    Words list5;
    Words list6;
  };
  const Row rows[] = {
      {"a kind-1 sampler", 0, 0, {0x00000011}, {}, {1}, {40, 1, 1, 0, 1, 46, 0, 1, 1}},
      {"a binding", 0, 1, {0x00000016}, {104, 0x00010000, 1u << 24 | 2u << 16 | 3u << 8}, {}, {46, 1, 0}},
      {"kind 10 without 0x1000", 0, 0, {0x0000003A}, {}, {}, {78, 3, 46, 0, 1, 3}},
      {"kind 10 with 0x1000", 0x1000, 2, {0x0000003A}, {}, {14}, {37, 3, 46, 2, 1, 3}},
      {"a second kind and a second binding",
       0,
       3,
       {0x00052006, 0x0004600E},
       {104, 0x00030000, 0x00010200, 104, 0x00030001, 4},
       {5},
       // Element 5 of the format is unused: its usage index reads 0xFF.
       {40, 5, 127, 1, 0, 46, 3, 1, 5}},
      // Indexes past the eight samplers mark nothing; the binding stays.
      {"sampler indexes of 9",
       0,
       0,
       {0x00000091, 0x10096026},
       {104, 0x00000001, 2u << 24 | 3u << 16 | 4u << 8 | 9},
       {},
       {46, 0, 0}},
  };
  for (const Row& row : rows) {
    auto d = Builder();
    // Entry 40 carries the element's value split in two: element 1 has 2, which gives 1 and 0,
    // while the unused element's 0xFF gives 127 and 1. The entry's last word is 1 for kind 1 and 0
    // for kind 2.
    d.Word(8, row.k).Elements({{0, 0, 0}, {0, 2, 0}}).BlockWord(68, 1u << 21).Array(row.n, row.array);
    const u32 description = d.Build();
    const u32 record = Record();
    SelectPixelSamplerFeatures(description, row.n, record);
    EXPECT_EQ(List(record, 2), row.list2) << row.what;
    EXPECT_EQ(List(record, 5), row.list5) << row.what;
    EXPECT_EQ(List(record, 6), row.list6) << row.what;
    const auto& r = *Translate<PixelFeatureRecord>(record);
    // The row with indexes of 9 also has bit 28 set, which would flag a stage if the index were
    // below eight. The flags staying 0 shows that nothing is written past the array.
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(r.stageFlags[i], 0) << row.what;
    EXPECT_EQ(r.textureCoordinateCount, 0u) << row.what;
  }
  {
    SCOPED_TRACE("a kind already set, a stage flag and no vertex format");
    auto d = Builder();
    // 0x10032011 holds kind 1 for sampler 1 and kind 2 for sampler 3, and its bit 28 sets the flag
    // of stage 3.
    d.NoVertexFormat().Array(0, {0x10032011});
    const u32 description = d.Build();
    const u32 record = Record();
    Translate<PixelFeatureRecord>(record)->samplerKinds[1] = 4;
    SelectPixelSamplerFeatures(description, 0, record);
    // Sampler 1 was set: no entry, but the kind is overwritten and it is
    // still listed; sampler 3 (kind 2) gets u = 0 without a format.
    EXPECT_EQ(List(record, 6), (Words{40, 3, 0, 0, 0, 46, 0, 2, 1, 3}));
    const auto& r = *Translate<PixelFeatureRecord>(record);
    EXPECT_EQ(r.samplerKinds[1], 1);
    EXPECT_EQ(r.samplerKinds[3], 2);
    EXPECT_EQ(r.stageFlags[3], 1);
  }
  {
    SCOPED_TRACE("an array in no allocation, right before a no-access page");
    // Big-endian guest words 0x11 and 0x16. Read as an array they would give a sampler and a
    // binding, as in the first two rows above, so the empty results show that neither was taken.
    const std::vector<u8> bytes{0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x16};
    const orv::testing::GuardedInput loose(bytes);
    auto d = Builder();
    const u32 description = d.Build();
    Store<u32>(Load<u32>(description) + 12, 0x7FFFFFFF);
    Store<u32>(Load<u32>(description) + 36, loose.address());
    const u32 record = Record();
    SelectPixelSamplerFeatures(description, 0, record);
    EXPECT_EQ(List(record, 6), (Words{46, 0, 0}));
    EXPECT_EQ(List(record, 2), Words{});
  }
}

// Each row sets the flag words and the count n and compares what the path hands over and keeps.
// For the counts used here, none a multiple of 4, the group id is n / 4 + 83 with the fraction
// dropped: 5 gives 84 and 81 gives 103.
TEST_F(PixelFeatureSelectionTest, PathsFillTheListsTheirFlagsSelect) {
  struct Row {
    const char* what;
    void (*path)(u32, u32);
    u32 k;
    u32 t;
    u32 pf;
    u32 n;
    Words list1, list3, list4, list5, list6;
    Words kept;
  };
  const Row rows[] = {
      {"A, all 0",
       GeneratePixelShaderSourceA,
       0x80000003,
       0,
       0,
       0,
       {0},
       {},
       {},
       {},
       {46, 0, 0, 46, 2, 0, 80},
       {0, 106}},
      {"A, 0x88000003",
       GeneratePixelShaderSourceA,
       0x88000003,
       0,
       0,
       0,
       {0},
       {17},
       {},
       {},
       {46, 0, 0, 46, 2, 0, 80, 74},
       {0, 106}},
      {"B, all 0", GeneratePixelShaderSourceB, 0, 0, 0, 0, {0}, {}, {}, {33}, {76, 59}, {0, 106}},
      {"B, one active stage", GeneratePixelShaderSourceB, 0, 0x10, 0, 0, {0}, {}, {}, {33}, {76}, {0, 106}},
      {"B, 0x10", GeneratePixelShaderSourceB, 0x10, 0, 0, 0, {0}, {}, {}, {33}, {76, 105}, {0, 106}},
      {"B, 0x2 of PF and 0x200000",
       GeneratePixelShaderSourceB,
       0x200000,
       0,
       0x20000002,
       0,
       {0, 3, 12, 8},
       {14},
       {},
       {33, 2, 36},
       {38, 76, 59, 102, 103, 2, 114, 101},
       {0, 12, 3, 8, 106}},
      {"B, 0x04001000",
       GeneratePixelShaderSourceB,
       0x04001000,
       0,
       0,
       0,
       {0, 6, 3, 4},
       {0, 16},
       {1000002},
       {33},
       {32, 120, 76, 59},
       {0, 3, 4, 6, 106}},
      {"B, a count of 5", GeneratePixelShaderSourceB, 0, 0, 0, 5, {84, 0}, {}, {}, {33}, {76, 59}, {0, 84, 106}},
      // The group id passes 102 and is dropped by the generator.
      {"B, a count of 81", GeneratePixelShaderSourceB, 0, 0, 0, 81, {103, 0}, {}, {}, {33}, {76, 59}, {0, 106}},
      {"B, a count of 0x7FFFFFFF",
       GeneratePixelShaderSourceB,
       0,
       0,
       0,
       0x7FFFFFFF,
       {0x1FFFFFFF + 83, 0},
       {},
       {},
       {33},
       {76, 59},
       {0, 106}},
  };
  for (const Row& row : rows) {
    auto d = Builder();
    d.Word(8, row.k).Word(20, row.t).Word(32, row.n).BlockWord(68, row.pf);
    const Built b = RunPath(row.path, d.Build());
    // The lists are indexed from 0 here, so lists[2] is list 3. List 2 is not in the rows; the
    // bindings case below checks it.
    EXPECT_EQ(b.lists[0], row.list1) << row.what;
    EXPECT_EQ(b.lists[2], row.list3) << row.what;
    EXPECT_EQ(b.lists[3], row.list4) << row.what;
    EXPECT_EQ(b.lists[4], row.list5) << row.what;
    EXPECT_EQ(b.lists[5], row.list6) << row.what;
    // The kept ids come in the generator's order, not in that of the call: 84, 0 is kept as 0, 84,
    // 106. The closing 106 is in none of the lists handed over, yet it counts in idCount.
    EXPECT_EQ(b.kept, row.kept) << row.what;
    EXPECT_EQ(b.idCount, row.kept.size()) << row.what;
  }
  {
    SCOPED_TRACE("the texture coordinates go to list 3 and to the generator");
    auto d = Builder();
    // The three texture coordinates have the indexes 0, 2 and 1, but list 3 gets 3, 4, 5 in rising
    // order. The same count of three reaches the generator as its limit.
    d.Word(8, 0x80000003).Elements({{0, 0, 0}, {0, 2, 0}, {0, 1, 0}});
    const Built b = RunPath(GeneratePixelShaderSourceA, d.Build());
    EXPECT_EQ(b.lists[2], (Words{3, 4, 5}));
    EXPECT_EQ(g_limit3, 3);
  }
  {
    SCOPED_TRACE("bindings are kept after list 1");
    auto d = Builder();
    // Only 0x16 makes a binding. Its triple is kept whole between list 1's ids and the closing
    // 106.
    d.Word(8, 0x2).Array(0, {0x00000016, 0x00000011});
    const Built b = RunPath(GeneratePixelShaderSourceB, d.Build());
    EXPECT_EQ(b.lists[1], (Words{104, 0x00000000, 1u << 24 | 2u << 16 | 3u << 8}));
    EXPECT_EQ(b.kept, (Words{0, 104, 0x00000000, 1u << 24 | 2u << 16 | 3u << 8, 106}));
  }
}

TEST_F(PixelFeatureSelectionTest, AListPastItsCapacityFailsTheBuildAndWritesNothingPastIt) {
  auto d = Builder();
  d.Word(20, 0x11);
  const u32 description = d.Build();
  const u32 record = Record();
  auto& r = *Translate<PixelFeatureRecord>(record);
  // Leaves room for two words, while t = 0x11 needs eight in list 6: 63, 62 and two entries of
  // three words.
  r.count6 = kPixelFeatureListCapacity - 2;
  bool failed = false;
  {
    ShaderBuildScope build;
    SelectPixelStageFeatures(description, record);
    // The failure has to be read while the build scope is still alive.
    failed = build.failed();
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(r.count6, kPixelFeatureListCapacity);
  EXPECT_EQ(r.count1, 2u) << "list 6's array ends where list 1's count lies";
}

TEST_F(PixelFeatureSelectionTest, ResetAndTheForwarderAnswerAsTheGeneratorsDo) {
  const u32 record = image_.Reserve(sizeof(PixelFeatureRecord), 16);
  // A filled record shows which fields Reset really writes: the counts, kinds and flags must
  // change, while the list arrays must keep the 0x33 bytes.
  std::memset(Translate<u8>(record), 0x33, sizeof(PixelFeatureRecord));
  PixelFeatureRecord::Reset(record);
  const auto& r = *Translate<PixelFeatureRecord>(record);
  EXPECT_EQ(r.wordA, 0u);
  EXPECT_EQ(r.samplerKinds[7], 0xFF);
  EXPECT_EQ(r.stageFlags[7], 0);
  for (u32 n = 1; n <= 6; ++n) EXPECT_EQ(Load<u32>(PixelFeatureRecord::List(record, n).count), 0u) << n;
  EXPECT_EQ(Load<u32>(record + offsetof(PixelFeatureRecord, list1)), 0x33333333u) << "the arrays stay";
  // The expected answer is the generator object's address, which is none of the four arguments.
  EXPECT_EQ(ForwardPixelGeneratorSlot16(1, 2, 3, 4), kPixelShaderGeneratorObject);
}

}  // namespace
