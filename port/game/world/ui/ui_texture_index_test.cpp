/*
 * Drives the UI texture index of a data set through chunk payloads built by hand in guest memory,
 * then reads the resulting records back by address. The fixture makes a new data set for each
 * test, and its helpers return guest addresses that are passed to the load, unload and lookup
 * calls. A texture takes the named record registered last, so a test that checks references calls
 * Named before LoadChunk. The last test reaches the same sprites through a texture widget bound to
 * the set.
 */
#include "port/game/world/ui/ui_texture_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gpu/gpu_runtime.h"
#include "port/game/world/ui/texture_lookup.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_test_support.h"

namespace {

using ui_test::UiTest;

class UiTextureIndexTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    set_ = NewDataSet();
    ClearChunkReadState(set_);
    // The index lies inside the set, so lookups through `set_` and through `index_` must see the
    // same sprites.
    index_ = set_ + offsetof(UiDataSet, textureIndex);
  }
  UiTextureIndex& I() { return *Translate<UiTextureIndex>(index_); }

  u32 Header(u32 width, u32 height) {
    const u32 h = image_.Reserve(kUiTextureHeaderSize, 4);
    GpuInitTextureHeader(width, height, 1, 0, 0x86, 0, 0, 0, 0, h, 0, 0);
    return h;
  }
  // A texture chunk payload: the given texture headers (data offsets 0,
  // 0x1000, ...) and sprites {key, texture index}.
  u32 Chunk(const std::vector<u32>& headers, const std::vector<std::pair<u32, u32>>& sprites) {
    // The extra 4 bytes keep the reservation above zero when there are no headers.
    const u32 table = image_.Reserve(8 * static_cast<u32>(headers.size()) + 4, 4);
    for (u32 k = 0; k < headers.size(); ++k) {
      Store<u32>(table + 8 * k, headers[k]);
      Store<u32>(table + 8 * k + 4, 0x1000 * k);
    }
    // Entry i starts at 12 + 40 * i, with its key at +0, first parameter at +4 and texture index
    // at +36; for entry 1 the index word is at 88. The first parameter differs per entry, so a
    // test can tell which entry a record came from.
    const u32 p = image_.Reserve(12 + 40 * static_cast<u32>(sprites.size()), 4);
    Store<u32>(p, static_cast<u32>(sprites.size()));
    Store<u32>(p + 4, static_cast<u32>(headers.size()));
    Store<u32>(p + 8, table);
    for (u32 i = 0; i < sprites.size(); ++i) {
      Store<u32>(p + 12 + 40 * i, sprites[i].first);
      Store<f32>(p + 12 + 40 * i + 4, 1.5f + static_cast<f32>(i));
      Store<u32>(p + 12 + 40 * i + 36, sprites[i].second);
    }
    return p;
  }
  u32 Named(u32 data, const std::string& name, u32 size) {
    UiTextureIndex::AddNamed(index_, data, image_.Text(name), size);
    // AddNamed returns nothing, so the new record's address is read from the last 4-byte slot;
    // `last` points one past it.
    return Load<u32>(u32{I().named.last} - 4);
  }
  u32 References(u32 named) { return Translate<UiNamedRecord>(named)->references; }
  // Both ends are byte addresses of 4-byte slots, and an array without storage (0, 0) counts as 0.
  u32 TextureCount() { return (I().textures.last - I().textures.first) / 4; }
  u32 NamedCount() { return (I().named.last - I().named.first) / 4; }

  u32 set_ = 0;
  u32 index_ = 0;
};

TEST_F(UiTextureIndexTest, NamedRecordsAreAddedAndErasedByName) {
  const std::string long_name(260, 'n');
  const u32 a = Named(0x5000, "first", 100);
  const u32 b = Named(0x6000, long_name, 200);
  EXPECT_EQ(Translate<UiNamedRecord>(a)->size, 100u);
  EXPECT_EQ(std::string(Translate<UiNamedRecord>(b)->name), long_name.substr(0, 199)) << "cut to fit its field";
  UiTextureIndex::EraseNamed(index_, image_.Text("firs"));
  EXPECT_EQ(NamedCount(), 2u) << "a prefix is not the name";
  UiTextureIndex::EraseNamed(index_, image_.Text("first"));
  EXPECT_EQ(NamedCount(), 1u);
  EXPECT_EQ(Load<u32>(I().named.first), b) << "the later slot moved down";
}

TEST_F(UiTextureIndexTest, ChunksLoadAndUnloadTheirTexturesAndSpritesWithOneReferenceEach) {
  // Taken before the first registration, so the closing comparison also covers the named record
  // and the array storage.
  const ui_test::Usage before = ui_test::AllocatorUsage();
  const u32 file = Named(0x40000000, "tex", 0x3000);
  // Four cases in one chunk: a key with the top bit set, key 5 twice with different textures, and
  // key 7 naming texture 2 where only 0 and 1 exist.
  const u32 first = Chunk({Header(64, 32), Header(16, 8)}, {{0x90000001, 1}, {5, 0}, {5, 1}, {7, 2}});
  UiTextureIndex::LoadChunk(index_, first);
  EXPECT_EQ(TextureCount(), 2u);
  EXPECT_EQ(References(file), 2u) << "two textures of one load share the last named record";
  const UiTextureRecord& t1 = *Translate<UiTextureRecord>(Load<u32>(u32{I().textures.first} + 4));
  EXPECT_EQ(u32{t1.width}, 16u);
  EXPECT_EQ(u32{t1.file}, file);
  // The record keeps the address of the offset word, not its value: the second 8-byte table entry,
  // then 4 bytes in.
  EXPECT_EQ(u32{t1.offsetAddress}, Load<u32>(first + 8) + 8 + 4);
  const u32 sprite = UiTextureIndex::FindSprite(index_, 0x90000001);
  ASSERT_NE(sprite, 0u);
  EXPECT_EQ(u32{Translate<UiSpriteRecord>(sprite)->textureWidth}, 16u);
  EXPECT_EQ(f32{Translate<UiSpriteRecord>(sprite)->parameters[0]}, 1.5f);
  EXPECT_EQ(u32{Translate<UiSpriteRecord>(UiTextureIndex::FindSprite(index_, 5))->textureIndex}, 0u)
      << "a key already present keeps its first sprite";
  EXPECT_EQ(UiTextureIndex::FindSprite(index_, 7), 0u) << "a sprite of a texture the chunk lacks is refused";
  EXPECT_EQ(KeyedTable::FindValue(set_, 5), UiTextureIndex::FindSprite(index_, 5));
  EXPECT_EQ(KeyedTable::FindValue(set_, 6), 0u);

  // No file is registered in between, so this texture binds to the same record and the count goes
  // from 2 to 3.
  const u32 second = Chunk({Header(8, 8)}, {{9, 0}});
  UiTextureIndex::LoadChunk(index_, second);
  EXPECT_EQ(References(file), 3u);
  UiTextureIndex::UnloadChunk(index_, first);
  EXPECT_EQ(TextureCount(), 1u) << "only the first chunk's textures leave";
  EXPECT_EQ(References(file), 1u) << "each unloaded texture drops its reference once";
  EXPECT_EQ(UiTextureIndex::FindSprite(index_, 5), 0u);
  EXPECT_NE(UiTextureIndex::FindSprite(index_, 9), 0u);
  // The named record outlives its last reference; only Clear below frees it.
  UiTextureIndex::UnloadChunk(index_, second);
  EXPECT_EQ(References(file), 0u);
  UiTextureIndex::Clear(index_);
  EXPECT_EQ(u32{I().sprites.entries}, 0u);
  EXPECT_EQ(u32{I().textures.first}, 0u);
  EXPECT_EQ(u32{I().named.first}, 0u);
  EXPECT_EQ(ui_test::AllocatorUsage(), before) << ui_test::Describe(ui_test::AllocatorUsage());
}

TEST_F(UiTextureIndexTest, ClearingFreesEverythingAChunkLeftBehind) {
  const ui_test::Usage before = ui_test::AllocatorUsage();
  Named(0x40000000, "tex", 0x1000);
  // No unload follows, so the sprites, including the repeated key 1, are still held when Clear
  // runs after ClearTextures.
  UiTextureIndex::LoadChunk(index_, Chunk({Header(8, 8), Header(4, 4)}, {{1, 0}, {2, 1}, {1, 1}}));
  UiTextureIndex::ClearTextures(index_);
  EXPECT_EQ(TextureCount(), 0u);
  UiTextureIndex::Clear(index_);
  EXPECT_EQ(UiTextureIndex::FindSprite(index_, 1), 0u);
  EXPECT_EQ(ui_test::AllocatorUsage(), before) << ui_test::Describe(ui_test::AllocatorUsage());
}

TEST_F(UiTextureIndexTest, TextureWidgetsSelectImagesOfTheirOwnSet) {
  // No named record exists here, so selecting an image must work for textures without a file.
  UiTextureIndex::LoadChunk(index_, Chunk({Header(8, 8)}, {{0xA0000000, 0}, {0x22, 0}}));
  // A key whose value is 0 selects nothing.
  SortedKeyTable::Insert(index_, 0x33, 0);
  const u32 widget = StandInWidget(0x77, 0, 0.0f, kTagTexture);
  const u32 image = image_.Reserve(40, 4);
  Translate<UiTextureWidget>(widget)->kindRecord = image;
  Translate<UiWidget>(widget)->definitionSet = set_;
  // Zeroed so that the checks below show which selection sets it.
  Translate<UiWidget>(widget)->changed = 0;
  EXPECT_EQ(TextureWidget::SelectImage(widget, 0x33), 0u);
  EXPECT_EQ(Translate<UiWidget>(widget)->changed, 0) << "nothing changes";
  EXPECT_EQ(TextureWidget::SelectImage(widget, 0x44), 0u) << "an absent key";
  // The table now holds 0x22, 0x33 and 0xA0000000; a signed comparison would put the last one
  // first and miss it.
  EXPECT_EQ(TextureWidget::SelectImageById(0x77, 0xA0000000), 1u) << "keys above 0x7FFFFFFF in unsigned order";
  EXPECT_EQ(Load<u32>(image), 0xA0000000u);
  // The image record receives the sprite record's address at +20, beside the key at +0.
  EXPECT_EQ(Load<u32>(image + 20), UiTextureIndex::FindSprite(index_, 0xA0000000));
  EXPECT_EQ(Translate<UiWidget>(widget)->changed, 1);
  StandInWidget(0x78, 0, 0.0f, kTagText);
  EXPECT_EQ(TextureWidget::SelectImageById(0x78, 0x22), 0u) << "a TEXT widget is not a texture widget";
  EXPECT_EQ(TextureWidget::SelectImageById(0x79, 0x22), 0u) << "no such widget";
  const u32 empty = NewDataSet();
  ClearChunkReadState(empty);
  EXPECT_EQ(KeyedTable::FindValue(empty, 0x22), 0u) << "an empty table";
}

}  // namespace
