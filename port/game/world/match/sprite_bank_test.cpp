/*
 * Checks the sprite bank from sprite creation to drawing and teardown. The fixture builds a small
 * sheet and a bank; tests then create sprites, queue records and flush, and look at the guest
 * structures, the heap's count of used blocks, the log or the recorded GPU calls. Records live in
 * blocks of 32, so the loops choose their counts to cross a block's end. The heap tests compare
 * counts taken before and after, so an allocation added between the two readings changes their
 * result.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/draw/sprite_batch.h"
#include "port/game/world/match/match_draw_test_support.h"

namespace {

using match_draw_test::DrawFixture;

// These serve as page keys: two definitions share the first, which lets the tests tell one page
// with two sprites from two pages.
constexpr u32 kTextureA = 0x7E000100;
constexpr u32 kTextureB = 0x7E000200;
constexpr u32 kTextureC = 0x7E000300;
// A 64 x 32 picture at the top-left quarter of a 128 x 64 texture.
constexpr f32 kQuarter[6] = {0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f};

class SpriteBankTest : public DrawFixture {
 protected:
  void SetUp() override {
    DrawFixture::SetUp();
    // The identifiers rise from entry to entry because the lookup expects a sorted table. The last
    // definition has a texture width of 0 to reach the case without an inset.
    sheet_ = Sheet(
        {{0x10, kTextureA, 128, 64, {kQuarter[0], kQuarter[1], kQuarter[2], kQuarter[3], kQuarter[4], kQuarter[5]}},
         {0x20, kTextureA, 128, 64, {0.5f, 0.5f, 1.0f, 0.5f, 0.5f, 1.0f}},
         {0x30, kTextureB, 32, 64, {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}},
         {0x40, kTextureC, 0, 64, {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}}});
    bank_ = NewBank();
  }

  Sprite& Of(u32 sprite) { return *Translate<Sprite>(sprite); }
  SpriteBank& Bank() { return *Translate<SpriteBank>(bank_); }
  // Sine 0, cosine 1 and scale 1 leave the quad unturned and at its own size, so its corner is
  // simply the position plus the sprite's left and top.
  static SpriteRecord At(f32 x, u32 colour = 0xFFFFFFFF) {
    SpriteRecord r{};
    r.x = x;
    r.y = 0.0f;
    r.sin = 0.0f;
    r.cos = 1.0f;
    r.colour = colour;
    r.scale = 1.0f;
    return r;
  }
  // Counts live heap blocks, so a test can see whether an operation allocated or gave back memory.
  u32 UsedBlocks() {
    HeapStatistics s{};
    AllocatorA().heap.GetStatistics(&s);
    return s.usedBlocks;
  }
  // What the flush sent since `first_draw` draws were recorded: each page
  // texture bound and each quad drawn, by its first corner.
  static std::vector<std::string> Draws(size_t first_draw) {
    std::vector<std::string> out;
    const std::vector<GpuDrawRecord> draws = GpuRecorder::Get().draws();
    size_t next = first_draw;
    for (const GpuCall& c : GpuRecorder::Get().calls()) {
      // Calls that set a null texture are skipped, leaving just the binds that go with a page.
      if (c.name == "GpuSetTexture" && c.args[2] != 0) {
        out.push_back(c.name);
      } else if (c.name == "GpuDrawPrimitiveFromMemory" && next < draws.size()) {
        // Vertex data is kept apart from the call list, so the n-th draw call is paired with the
        // n-th draw recorded since first_draw.
        const std::vector<u8>& v = draws[next++].vertices;
        auto f = [&](size_t at) {
          // The vertices are stored big-endian, so the float is put together from its bytes,
          // highest first.
          return std::bit_cast<f32>(u32{v[at]} << 24 | u32{v[at + 1]} << 16 | u32{v[at + 2]} << 8 | v[at + 3]);
        };
        out.push_back(fmt::format("Quad {} {} ", f(0), f(4)));
      }
    }
    return out;
  }

  u32 sheet_ = 0;
  u32 bank_ = 0;
};

TEST_F(SpriteBankTest, ASpriteTakesItsRectangleFromTheCornersInAnyOrderAndItsPivotToTheAnchor) {
  // Half of 128 x 64 is a picture of 64 x 32 texels; at 32 units wide the scale is 0.5, which
  // gives a height of 16 and a centred corner at -16, -8.
  const u32 a = SpriteBank::CreateSprite(bank_, sheet_, 0x10, 32.0f, 0);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(f32{Of(a).uMin}, 0.0f);
  EXPECT_EQ(f32{Of(a).uMax}, 0.5f);
  EXPECT_EQ(f32{Of(a).vMax}, 0.5f);
  EXPECT_EQ(f32{Of(a).quadWidth}, 32.0f) << "the width in design units";
  EXPECT_EQ(f32{Of(a).quadHeight}, 16.0f) << "the picture's proportions";
  EXPECT_EQ(f32{Of(a).aspect}, 2.0f);
  EXPECT_EQ(f32{Of(a).left}, -16.0f) << "no pivot: centred";
  EXPECT_EQ(f32{Of(a).top}, -8.0f);
  EXPECT_EQ(f32{Of(a).insetRect[0]}, 0.5f / 128.0f);

  // A pivot of 0, 1 is the left end of the lower edge: left is 0 and top is minus the full height
  // of 16.
  const u32 b = SpriteBank::CreateSprite(bank_, sheet_, 0x20, 32.0f, image_.Floats({0.0f, 1.0f}));
  ASSERT_NE(b, 0u);
  EXPECT_EQ(f32{Of(b).uMin}, 0.5f) << "corners listed in another order give the same rectangle";
  EXPECT_EQ(f32{Of(b).left}, 0.0f);
  EXPECT_EQ(f32{Of(b).top}, -16.0f);
  EXPECT_EQ(Of(a).page, Of(b).page) << "one texture, one page";

  const u32 c = SpriteBank::CreateSprite(bank_, sheet_, 0x40, 10.0f, 0);
  ASSERT_NE(c, 0u);
  EXPECT_NE(Of(c).page, Of(a).page);
  EXPECT_EQ(f32{Translate<SpritePage>(Of(c).page)->insetU}, 0.0f) << "a texture width of 0 gives no inset";
  EXPECT_EQ(f32{Translate<SpritePage>(Of(c).page)->insetV}, 0.5f / 64.0f);

  // 0x15 falls between two keys that exist, so a search that settles for the nearest entry would
  // fail here.
  EXPECT_EQ(SpriteBank::CreateSprite(bank_, sheet_, 0x15, 10.0f, 0), 0u) << "an identifier the sheet lacks";
  EXPECT_EQ(SpriteBank::CreateSprite(bank_, 0, 0x10, 10.0f, 0), 0u) << "no sheet";
}

TEST_F(SpriteBankTest, SheetDataOutsideItsAllocationsGivesNoSpriteAndSaysWhich) {
  struct Case {
    const char* name;
    u32 entries;  // 0 keeps the sheet's
    s32 count;
    bool stray_definition;
  };
  // The memory is readable but belongs to no heap block, so only the allocation check can refuse
  // it.
  const u32 stray = image_.Reserve(64);  // guest memory no allocation holds
  const Case cases[] = {
      {"table past its block", 0, 300, false},
      {"a count whose table size wraps 32 bits", 0, 0x20000000, false},
      {"table outside every block", stray, 3, false},
      {"definition outside every block", 0, 3, true},
  };
  for (const Case& c : cases) {
    const u32 sheet =
        Sheet({{0x10, kTextureA, 128, 64, {}}, {0x20, kTextureA, 128, 64, {}}, {0x30, kTextureA, 8, 8, {}}});
    const u32 table = sheet + offsetof(UiDataSet, textureIndex);
    if (c.entries != 0) {
      // The stray table is well formed with matching keys. Its definitions are 0, which would end
      // the lookup without a log line, so the expected line shows that the table itself was
      // refused.
      for (u32 i = 0; i < 3; ++i) {
        Store<u32>(stray + 8 * i, 0x10 * (i + 1));
        Store<u32>(stray + 8 * i + 4, 0);
      }
      Store<u32>(table, c.entries);
    }
    // 0x20000000 pairs of 8 bytes make 0x100000000 bytes, which is 0 in 32 bits and would pass a
    // narrow check.
    Store<s32>(table + 4, c.count);
    if (c.stray_definition) {
      // Offset 12 is the definition word of the second pair, the one for identifier 0x20 requested
      // below.
      Store<u32>(Load<u32>(table) + 12, stray);
    }
    orv::testing::ScopedLogCapture log;
    EXPECT_EQ(SpriteBank::CreateSprite(bank_, sheet, 0x20, 10.0f, 0), 0u) << c.name;
    EXPECT_TRUE(log.Contains("0x00000020")) << c.name << ": the line names the identifier";
  }
}

// A definition lies in the block of the sheet's table or is a block of its
// own, on its word: a stretch of another live allocation is not the sheet's.
TEST_F(SpriteBankTest, ADefinitionIsReadOnlyFromItsSheetsOwnBlocksOnItsWord) {
  // Held by the heap and large enough, this block can be refused only because the definition does
  // not start it.
  const u32 other = AllocateMemory(256);  // a live allocation not the sheet's
  ASSERT_NE(other, 0u);
  struct Case {
    const char* name;
    s32 at;  // offset from the table's block start; -1 inside `other`
    bool made;
  };
  const Case cases[] = {
      {"inside the table's block, after its pairs", 24, true},
      {"inside the table's block at +0xFF", 0xFF, false},
      {"inside the table's block two bytes off its word", 26, false},
      {"in the middle of another live allocation", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One pair, then room for a definition: the sheet read in place.
    const u32 sheet = Sheet({{0x10, kTextureA, 128, 64, {}}});
    const u32 table = sheet + offsetof(UiDataSet, textureIndex);
    // The block is roomy on purpose: even at offset 255 the 52 bytes end at 307, well inside 512,
    // so the two odd offsets fail on alignment and not on range.
    const u32 block = AllocateMemory(0x200);
    ASSERT_NE(block, 0u);
    // The pair is copied first, because the definition's old address is then read from the copy
    // before being replaced.
    std::memcpy(Translate<u8>(block), Translate<u8>(Load<u32>(table)), 8);
    Store<u32>(table, block);
    const u32 definition = c.at < 0 ? other + 8 : block + static_cast<u32>(c.at);
    std::memcpy(Translate<u8>(definition), Translate<u8>(Load<u32>(block + 4)), sizeof(SpriteDefinition));
    Store<u32>(block + 4, definition);
    orv::testing::ScopedLogCapture log;
    const u32 sprite = SpriteBank::CreateSprite(bank_, sheet, 0x10, 10.0f, 0);
    EXPECT_EQ(sprite != 0, c.made);
    // The log must name the definition, which rules out a refusal by one of the earlier checks.
    EXPECT_EQ(log.Contains("its definition"), !c.made);
  }
}

TEST_F(SpriteBankTest, ThirtyThreeRecordsReachASecondBlockAndTheNextFlushRewinds) {
  const u32 s = SpriteBank::CreateSprite(bank_, sheet_, 0x10, 32.0f, 0);
  const u32 first = Bank().firstBlock;
  ASSERT_NE(first, 0u);
  // The 32nd record fills the first block and opens the second; the 33rd then takes its first
  // slot, leaving one used.
  for (int i = 0; i < 33; ++i) {
    Sprite::QueueRecord(s, At(static_cast<f32>(i)), 0);
  }
  const u32 second = Translate<SpriteRecordBlock>(first)->next;
  ASSERT_NE(second, 0u);
  EXPECT_EQ(Bank().currentBlock, second);
  EXPECT_EQ(Bank().usedInBlock, 1);
  // The 4 skips the block's link word, which stands before the records.
  EXPECT_EQ(Of(s).recordTail[0], second + 4) << "the 33rd record is slot 0 of the second block";
  SpriteBank::Flush(bank_);
  EXPECT_EQ(Bank().currentBlock, first);
  EXPECT_EQ(Bank().usedInBlock, 0);
  Sprite::QueueRecord(s, At(1.0f), 0);
  EXPECT_EQ(Of(s).recordHead[0], first + 4) << "slot 0 of the first block again";

  // Up to 64 records need no third block.
  SpriteBank::Flush(bank_);
  // Two blocks exist by now. The 64 records fill both, and storing the last one takes a third at
  // once, although nothing is in it yet.
  const u32 blocks = UsedBlocks();
  for (int i = 0; i < 64; ++i) {
    Sprite::QueueRecord(s, At(0.0f), 1);
  }
  EXPECT_EQ(UsedBlocks(), blocks + 1) << "the 64th record opens a third block for the next";
}

TEST_F(SpriteBankTest, AFlushGoesLayerByLayerBindingEachPageOncePerLayerInFirstRecordOrder) {
  CreateDevice();
  const u32 a = SpriteBank::CreateSprite(bank_, sheet_, 0x10, 32.0f, 0);
  const u32 b = SpriteBank::CreateSprite(bank_, sheet_, 0x20, 32.0f, 0);
  const u32 c = SpriteBank::CreateSprite(bank_, sheet_, 0x30, 10.0f, 0);
  SpriteBatch::Begin(0, 0);
  // Clearing after Begin keeps the batch's own setup calls out of the comparison.
  GpuRecorder::Get().ClearCalls();
  const size_t first_draw = GpuRecorder::Get().draws().size();
  // Layer 2 is queued first to show that layers are drawn by number and not by time of queueing.
  // In layer 0, b comes before a because its first record does, and its later record joins the
  // earlier one.
  Sprite::QueueRecord(a, At(1.0f), 2);
  Sprite::QueueRecord(b, At(2.0f), 0);
  Sprite::QueueRecord(c, At(3.0f), 0);
  Sprite::QueueRecord(a, At(4.0f), 0);
  Sprite::QueueRecord(b, At(5.0f), 0);
  SpriteBank::Flush(bank_);
  const std::vector<std::string> draws = Draws(first_draw);
  // Three texture binds and five quads. Each quad is known by its left edge: a and b are 32 wide
  // and start 16 left of their position, so x = 2 gives -14; c is 10 wide, so x = 3 gives -2.
  ASSERT_EQ(draws.size(), 8u);
  // Layer 0: page A (b first, then a), then page B; then layer 2: page A.
  EXPECT_EQ(draws[0], "GpuSetTexture");
  EXPECT_NE(draws[1].find(" -14 "), std::string::npos) << draws[1];  // b at x 2
  EXPECT_NE(draws[2].find(" -11 "), std::string::npos) << draws[2];  // b at x 5
  EXPECT_NE(draws[3].find(" -12 "), std::string::npos) << draws[3];  // a at x 4
  EXPECT_EQ(draws[4], "GpuSetTexture");
  EXPECT_NE(draws[5].find(" -2 "), std::string::npos) << draws[5];  // c at x 3
  EXPECT_EQ(draws[6], "GpuSetTexture");
  EXPECT_NE(draws[7].find(" -15 "), std::string::npos) << draws[7];  // a at x 1, layer 2
  const auto textures = GpuRecorder::Get().CallsNamed("GpuSetTexture");
  // Counting from the end ignores null binds that come before the three page binds.
  ASSERT_GE(textures.size(), 3u);
  EXPECT_EQ(textures[textures.size() - 3].args[2], kTextureA);
  EXPECT_EQ(textures[textures.size() - 2].args[2], kTextureB);
  EXPECT_EQ(textures[textures.size() - 1].args[2], kTextureA);
  EXPECT_EQ(Of(a).recordHead[0] | Of(a).recordHead[2] | Of(b).recordHead[0], 0u) << "the chains are forgotten";
  SpriteBatch::End();
}

TEST_F(SpriteBankTest, FramesAfterTheFirstAllocateNothingPerRecord) {
  const u32 a = SpriteBank::CreateSprite(bank_, sheet_, 0x10, 32.0f, 0);
  const u32 c = SpriteBank::CreateSprite(bank_, sheet_, 0x30, 10.0f, 0);
  auto frame = [&] {
    for (int i = 0; i < 100; ++i) {
      // Alternating two sprites over three layers spreads the records over many chains, though
      // they all draw on the same blocks.
      Sprite::QueueRecord(i % 2 ? a : c, At(static_cast<f32>(i)), static_cast<u32>(i % 3));
    }
    SpriteBank::Flush(bank_);
  };
  // The first frame builds the chain: 100 records need four blocks of 32. Later frames refill
  // those four.
  frame();
  const u32 blocks = UsedBlocks();
  for (int f = 0; f < 5; ++f) {
    frame();
  }
  EXPECT_EQ(UsedBlocks(), blocks);
}

TEST_F(SpriteBankTest, ALayerPastTheThirdIsTheGamesAssertionAndQueuesNothing) {
  const u32 a = SpriteBank::CreateSprite(bank_, sheet_, 0x10, 32.0f, 0);
  // Valid layers are 0 to 2. The check comes before a slot is taken, so the used count shows that
  // nothing was stored.
  Sprite::QueueRecord(a, At(1.0f), 3);
  EXPECT_EQ(Bank().usedInBlock, 0);
  Sprite::QueueRecord(0, At(1.0f), 0);
  EXPECT_EQ(Bank().usedInBlock, 0) << "a null sprite queues nothing";
}

TEST_F(SpriteBankTest, WithoutMemoryForABlockRecordsAreDroppedWithOneLinePerFlush) {
  const u32 a = SpriteBank::CreateSprite(bank_, sheet_, 0x10, 32.0f, 0);
  std::vector<u32> taken;
  // Halving the size each time it no longer fits uses up the heap down to pieces of 16 bytes, so
  // that neither a page nor a record block can be had.
  for (u32 size = 1u << 24; size >= 16; size /= 2) {
    for (u32 b; (b = AllocateMemory(size)) != 0;) taken.push_back(b);
  }
  // No page for a new texture: no sprite.
  EXPECT_EQ(SpriteBank::CreateSprite(bank_, sheet_, 0x30, 10.0f, 0), 0u);
  orv::testing::ScopedLogCapture log;
  // The first 32 records fit the block made with the bank. The 32nd also asks for a second block
  // and fails, so the last 8 are dropped.
  for (int i = 0; i < 40; ++i) {
    Sprite::QueueRecord(a, At(static_cast<f32>(i)), 0);
  }
  EXPECT_EQ(Bank().currentBlock, 0u) << "the second block could not be had";
  u32 chained = 0;
  // The walk stops at the tail because its link is not ended until a flush; the limit of 100 keeps
  // a broken chain from running on.
  for (u32 r = Of(a).recordHead[0]; r != 0 && chained < 100; r = Translate<SpriteRecord>(r)->next) {
    ++chained;
    if (r == Of(a).recordTail[0]) break;
  }
  EXPECT_EQ(chained, 32u) << "the first block's records stay queued";
  auto told = [&] {
    size_t n = 0;
    for (const std::string& m : log.Messages()) {
      n += m.find("Sprite bank") != std::string::npos ? 1 : 0;
    }
    return n;
  };
  EXPECT_EQ(told(), 1u) << "one line for the flush's lost records";
  SpriteBank::Flush(bank_);
  Sprite::QueueRecord(a, At(0.0f), 0);
  EXPECT_EQ(Of(a).recordHead[0], Bank().firstBlock + 4) << "the flush rewinds to the first block";
  // One record is already queued, so 31 of these are stored and 9 are lost, which earns one more
  // log line.
  for (int i = 0; i < 40; ++i) {
    Sprite::QueueRecord(a, At(0.0f), 0);
  }
  EXPECT_EQ(told(), 2u) << "the next flush's loss is told again";
  for (u32 b : taken) FreeMemory(b);
}

TEST_F(SpriteBankTest, DestroyGivesBackEveryBlockPageAndSprite) {
  const u32 before = UsedBlocks();
  const u32 bank = NewBank();
  const u32 a = SpriteBank::CreateSprite(bank, sheet_, 0x10, 32.0f, 0);
  SpriteBank::CreateSprite(bank, sheet_, 0x30, 32.0f, 0);
  // Forty records open a second block, so Destroy has a chain to free and not just the first
  // block.
  for (int i = 0; i < 40; ++i) {
    Sprite::QueueRecord(a, At(0.0f), 0);
  }
  SpriteBank::Destroy(bank);
  // Destroy leaves the bank's own memory to the caller, so the count matches only after this.
  FreeMemory(bank);
  EXPECT_EQ(UsedBlocks(), before);
}

}  // namespace
