/*
 * Checks how a three-component material parameter is resolved and how a chunk's resource offsets
 * are relocated, by building small chunks, instances and blocks in guest memory. The fixture first
 * writes the constant that fills the fourth component and sets aside an output slot. Its helpers
 * then return guest addresses, which the tests pass to the functions before reading the results
 * back as raw words. Refused indices and offsets are checked twice, by the value left behind and
 * by the captured log.
 */
#include "port/game/render/lighting/material_params.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "testing/guest_test.h"

namespace {

using orv::testing::ScopedLogCapture;

// Differs from 1 and from every table entry, so the fourth component shows which path produced it.
constexpr f32 kW = 7.5f;  // the image's constant, as the test writes it

u32 Bits(f32 f) { return std::bit_cast<u32>(f); }

class MaterialParamsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    Store<f32>(kMaterialVector3W, kW);
    out_ = AllocateMemory(16);
  }
  // A chunk with the mask and value words 0 to 4.
  static u32 Chunk(u32 mask, std::array<u32, 5> values, u32 resource = 0) {
    const u32 chunk = AllocateMemory(sizeof(MaterialParamChunk));
    MaterialParamChunk& c = *Translate<MaterialParamChunk>(chunk);
    // Clears the head words too, so a result depends only on the mask, values and resource given.
    c = {};
    c.resource = resource;
    c.overrideMask = mask;
    for (u32 k = 0; k < 5; ++k) c.values[k] = values[k];
    return chunk;
  }
  // An instance whose override table holds the floats, or none.
  static u32 Instance(const std::vector<f32>& table) {
    const u32 instance = AllocateMemory(80);
    u32 t = 0;
    if (!table.empty()) {
      t = AllocateMemory(4 * static_cast<u32>(table.size()));
      for (u32 i = 0; i < table.size(); ++i) Store<f32>(t + 4 * i, table[i]);
    }
    Store<u32>(instance + kMaterialInstanceTableOffset, t);
    return instance;
  }
  // Compares bit patterns, not floats, because some rows expect an index word such as 4 to come
  // through unconverted.
  std::array<u32, 4> Out() const {
    return {Load<u32>(out_), Load<u32>(out_ + 4), Load<u32>(out_ + 8), Load<u32>(out_ + 12)};
  }
  u32 out_ = 0;
};

TEST_F(MaterialParamsTest, GetVector3TakesEachMaskedValueFromTheInstanceTable) {
  const std::vector<f32> table = {10, 11, 12, 13};
  const u32 one = Bits(0.1f), two = Bits(0.2f), three = Bits(0.3f);
  struct Row {
    const char* name;
    u32 mask;
    std::array<u32, 5> values;
    bool with_table;
    std::array<u32, 4> expected;
  };
  // Mask 0x0E sets bits 1 to 3, so value 1 holding index 1 gives table[1], 11. In the last row
  // index 4 is one past the four entries, and 0x40000001 times 4 wraps in 32 bits to byte offset
  // 4, which would pass for entry 1 if only the wrapped offset were checked.
  const Row rows[] = {
      {"mask 0: the chunk's values", 0, {0, one, two, three, 0}, true, {one, two, three, Bits(kW)}},
      {"mask 0x0E: all three overridden", 0x0E, {0, 1, 2, 3, 0}, true, {Bits(11), Bits(12), Bits(13), Bits(kW)}},
      {"mask 0x08: the third alone", 0x08, {0, one, two, 3, 0}, true, {one, two, Bits(13), Bits(kW)}},
      {"mask 0x01: value 0 is never read", 0x01, {2, one, two, three, 0}, true, {one, two, three, Bits(kW)}},
      {"no table: the indices' bits", 0x0E, {0, 1, 2, 3, 0}, false, {1, 2, 3, Bits(kW)}},
      {"an index past the table: the chunk's word",
       0x0E,
       {0, 1, 4, 0x40000001, 0},
       true,
       {Bits(11), 4, 0x40000001, Bits(kW)}},
  };
  for (const Row& r : rows) {
    ScopedLogCapture log;
    MaterialParams::GetVector3(out_, Chunk(r.mask, r.values), Instance(r.with_table ? table : std::vector<f32>{}));
    EXPECT_EQ(Out(), r.expected) << r.name;
    // Only the last row expects 4 in its second word, so a log is required there and silence
    // everywhere else.
    EXPECT_EQ(log.Messages().empty(), r.expected[1] != 4u) << r.name << ": one line per refused index";
  }
}

TEST_F(MaterialParamsTest, ABoundResourceGivesOnes) {
  // The mask and table are both usable here, so the ones show that a nonzero resource outranks the
  // overrides and the fourth-component constant.
  MaterialParams::GetVector3(out_, Chunk(0x0E, {0, 1, 2, 3, 0}, 0x1234), Instance({10, 11, 12, 13}));
  const u32 one = Bits(1.0f);
  EXPECT_EQ(Out(), (std::array<u32, 4>{one, one, one, one}));
}

TEST_F(MaterialParamsTest, RelocationTurnsOffsetsIntoAddressesInsideTheBlock) {
  // One loaded block: the chunk at 0, its resource record at 0x40, the
  // record's inner offset pointing at 0x50.
  const u32 block = AllocateMemory(0x60);
  for (u32 b = 0; b < 0x60; b += 4) Store<u32>(block + b, 0);
  const auto chunk_resource = [&] { return Load<u32>(block + 40); };

  // The chunk is 68 bytes long, so the record at 0x40 shares the word of values[4], and its inner
  // offset at 0x44 lies just past the chunk.
  Store<u32>(block + 40, 0x40);
  Store<u32>(block + 0x44, 0x50);
  MaterialParams::RelocateResourceIfPresent(block, block);
  EXPECT_EQ(chunk_resource(), block + 0x40);
  EXPECT_EQ(Load<u32>(block + 0x44), block + 0x50);

  // Zeros stay 0.
  Store<u32>(block + 40, 0x40);
  // Both offsets are written afresh because the call above replaced them with addresses.
  Store<u32>(block + 0x44, 0);
  MaterialParams::RelocateResource(block, block);
  EXPECT_EQ(chunk_resource(), block + 0x40);
  EXPECT_EQ(Load<u32>(block + 0x44), 0u);
  Store<u32>(block + 40, 0);
  MaterialParams::RelocateResource(block, block);
  EXPECT_EQ(chunk_resource(), 0u);

  MaterialParams::RelocateResourceIfPresent(0, block);  // nothing for no chunk

  struct Row {
    const char* name;
    u32 resource, inner;
    u32 expected_resource, expected_inner;
  };
  // The record takes 8 bytes, so one at 0x5C would end at 0x64, beyond 0x60. 0x42 is inside but
  // not a multiple of four. A bad inner offset clears only itself and the record's address stays.
  const Row rows[] = {
      {"a record past the block", 0x5C, 0, 0, 0},
      {"a record far outside", 0x7FFF0000, 0, 0, 0},
      {"a record off its word", 0x42, 0, 0, 0},
      {"an inner offset past the block", 0x40, 0x60, block + 0x40, 0},
  };
  for (const Row& r : rows) {
    Store<u32>(block + 40, r.resource);
    Store<u32>(block + 0x44, 0);
    Store<u32>(block + 0x40 + 4, r.inner);
    ScopedLogCapture log;
    // The block as loaded: the allocation may round its size up.
    MaterialParams::RelocateResourceWithin(block, block, {block, 0x60});
    EXPECT_EQ(chunk_resource(), r.expected_resource) << r.name;
    EXPECT_EQ(Load<u32>(block + 0x44), r.expected_inner) << r.name;
    // Exactly one message: a refused record does not also report its inner offset.
    EXPECT_EQ(log.Messages().size(), 1u) << r.name;
  }
}

}  // namespace
