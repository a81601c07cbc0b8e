/*
 * Exercises the sprite library on blocks built in guest memory, from key search through loading to
 * teardown. The fixture starts each test with a zeroed library and remembers the size of each
 * block it builds, so a test can load a block by address alone or pass a wrong size on purpose.
 * Expected values follow from the builder's formulas for texture width, data offset and sprite
 * parameters. The last checks compare heap use before and after Clear and the cutting of long
 * paths.
 */
#include "port/game/world/resources/sprite_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// One sprite to be written into a block; texture is the index within that block, stored at +36,
// and may be out of range on purpose.
struct SpriteEntry {
  u32 key;
  u32 texture;
};

class SpriteLibraryTest : public orv::testing::GuestTest {
 protected:
  // The library counts as empty only when its array addresses and counts are 0, so the fresh
  // allocation is cleared before use.
  void SetUp() override {
    GuestTest::SetUp();
    library_ = AllocateMemory(sizeof(SpriteLibrary));
    std::memset(Translate<u8>(library_), 0, sizeof(SpriteLibrary));
    SpriteLibrary::At(library_).sprites.growthStep = kSpritePairGrowthStep;
  }

  // A sprite block: header, sprite entries, then the texture table and the
  // texture headers (each `width` x 16 pixels, width 32 * (i + 1)).
  u32 Block(u32 textures, const std::vector<SpriteEntry>& sprites, u32* size = nullptr) {
    // Offsets are relative to the block. With four sprites and two textures the table starts at 12
    // + 4 * 40 = 172 and the headers at 172 + 2 * 8 = 188.
    u32 table_at = 12 + static_cast<u32>(sprites.size()) * kSpriteEntrySize;
    u32 headers_at = table_at + textures * kSpriteTextureEntrySize;
    u32 total = headers_at + textures * sizeof(GpuTextureHeader);
    u32 block = AllocateMemory(total);
    std::memset(Translate<u8>(block), 0, total);
    Store<u32>(block, static_cast<u32>(sprites.size()));
    Store<u32>(block + 4, textures);
    // The table field holds an absolute guest address, not an offset, as do the header words in
    // the table itself.
    Store<u32>(block + 8, block + table_at);
    for (size_t i = 0; i < sprites.size(); ++i) {
      u32 entry = block + 12 + static_cast<u32>(i) * kSpriteEntrySize;
      Store<u32>(entry, sprites[i].key);
      for (u32 p = 0; p < 8; ++p) {
        // Makes each parameter traceable to its entry: sprite 2, parameter 3 holds 2 * 10 + 3 =
        // 23.
        Store<f32>(entry + 4 + p * 4, static_cast<f32>(i * 10 + p));
      }
      Store<u32>(entry + 36, sprites[i].texture);
    }
    for (u32 t = 0; t < textures; ++t) {
      u32 header = block + headers_at + t * sizeof(GpuTextureHeader);
      GpuInitTextureHeader(32 * (t + 1), 16, 1, 0, 6, 0, 0, 0, 0, header, 0, 0);
      Store<u32>(block + table_at + t * 8, header);
      // Data offsets step by 0x1000, so texture 1 lies at 0x2000 within its file.
      Store<u32>(block + table_at + t * 8 + 4, 0x1000 * (t + 1));
    }
    if (size != nullptr) {
      *size = total;
    }
    // LoadBlock looks the size up here, so it works just for blocks made by this method.
    sizes_[block] = total;
    return block;
  }

  void LoadBlock(u32 block) { SpriteLibrary::Load(library_, block, sizes_[block]); }

  SpriteLibrary& Lib() { return SpriteLibrary::At(library_); }
  u32 TextureCount() { return (Lib().textures.last - Lib().textures.first) / 4; }
  u32 FileCount() { return (Lib().files.last - Lib().files.first) / 4; }
  SpriteTextureRecord& Texture(u32 i) {
    return *Translate<SpriteTextureRecord>(Load<u32>(Lib().textures.first + i * 4));
  }
  SpriteFileRecord& File(u32 i) { return *Translate<SpriteFileRecord>(Load<u32>(Lib().files.first + i * 4)); }
  // Turns the library's 0 for an unknown key into a null pointer, which the tests compare against.
  SpriteRecord* Sprite(u32 key) {
    u32 s = SpriteLibrary::FindSprite(library_, key);
    return s == 0 ? nullptr : Translate<SpriteRecord>(s);
  }
  void AddFile(u32 base, const std::string& path) {
    SpriteLibrary::AddFileRecord(library_, base, image_.Text(path), 77);
  }

  orv::testing::ImageBuilder image_;
  u32 library_ = 0;
  std::map<u32, u32> sizes_;
};

// Only the key words are stored, because the search does not read values. The last case would fail
// with signed comparison, where 0x80000000 is negative and sorts below 1.
TEST_F(SpriteLibraryTest, SortedKeySearchComparesUnsigned) {
  struct Case {
    const char* what;
    std::vector<u32> keys;
    u32 key;
    s32 expected;
  } cases[] = {
      {"empty holder", {}, 1, -1},
      {"last of three", {1, 3, 5}, 5, 2},
      {"between two", {1, 3, 5}, 4, -1},
      {"first of three", {1, 3, 5}, 1, 0},
      {"high bit sorts above 1", {1, 0x80000000}, 0x80000000, 1},
  };
  for (const Case& c : cases) {
    // The extra 8 bytes keep the request above zero for the empty case.
    u32 array = AllocateMemory(8 * static_cast<u32>(c.keys.size()) + 8);
    for (size_t i = 0; i < c.keys.size(); ++i) {
      Store<u32>(array + static_cast<u32>(i) * 8, c.keys[i]);
    }
    u32 holder = AllocateMemory(8);
    Store<u32>(holder, array);
    Store<s32>(holder + 4, static_cast<s32>(c.keys.size()));
    EXPECT_EQ(FindSortedKeyIndex(holder, c.key), c.expected) << c.what;
  }
}

TEST_F(SpriteLibraryTest, TexturesBindToTheLastFileAndSpritesAreFoundByKey) {
  AddFile(0x40000000, "first.tex");
  AddFile(0x50000000, "scenes/level.tex");
  // Keys are out of order and 0x10 comes twice, so this covers both sorting and duplicates: four
  // entries leave three listed sprites.
  u32 block = Block(2, {{0x30, 1}, {0x10, 0}, {0x20, 1}, {0x10, 1}});
  LoadBlock(block);

  ASSERT_EQ(TextureCount(), 2u);
  EXPECT_EQ(Texture(0).file, Load<u32>(Lib().files.first + 4)) << "the file registered last";
  EXPECT_EQ(File(1).references, 2u) << "both textures use it";
  EXPECT_EQ(File(0).references, 0u);
  EXPECT_EQ(Texture(1).width, 64u);
  EXPECT_EQ(Texture(1).height, 16u);
  // Entry 1 begins 8 bytes into the table and its offset word 4 bytes later, hence 12.
  EXPECT_EQ(Texture(1).offsetAddress, Load<u32>(block + 8) + 12);
  u32 header = Texture(1).texture;
  // The low 12 bits of the word are masked off, so only the address part is compared.
  EXPECT_EQ(Translate<GpuTextureHeader>(header)->fetch.words[1] & 0xFFFFF000u, 0x50000000u + 0x2000u)
      << "the header is rebased onto the file's data";

  ASSERT_NE(Sprite(0x20), nullptr);
  EXPECT_EQ(Sprite(0x20)->texture, header);
  EXPECT_EQ(Sprite(0x20)->textureWidth, 64u);
  EXPECT_EQ(Sprite(0x20)->textureIndex, 1u);
  EXPECT_EQ(Sprite(0x20)->parameters[3], 23.0f);
  EXPECT_EQ(Sprite(0x10)->textureIndex, 0u) << "a repeated key keeps the record loaded first";
  EXPECT_EQ(Lib().sprites.count, 3);
  EXPECT_EQ(Sprite(0x40), nullptr);
}

TEST_F(SpriteLibraryTest, ATextureWithoutAFileKeepsItsHeaderAndEmptyBlocksChangeNothing) {
  // With no textures and no sprites both loops of Load run zero times.
  LoadBlock(Block(0, {}));
  EXPECT_EQ(TextureCount(), 0u);
  EXPECT_EQ(Lib().sprites.count, 0);

  u32 block = Block(1, {{7, 0}});
  u32 header = Load<u32>(Load<u32>(block + 8));
  // Read before loading, since Load changes headers in place when a file is registered.
  u32 word = Translate<GpuTextureHeader>(header)->fetch.words[1];
  LoadBlock(block);
  ASSERT_EQ(TextureCount(), 1u);
  EXPECT_EQ(Texture(0).file, 0u);
  EXPECT_EQ(Translate<GpuTextureHeader>(header)->fetch.words[1], word) << "no file: not rebased";
}

// Covers two degrees of refusal: a bad texture index costs only that sprite, while counts or a
// table that do not fit reject the whole block.
TEST_F(SpriteLibraryTest, MalformedBlocksAreRefused) {
  u32 size = 0;
  u32 block = Block(2, {{1, 0}, {2, 1}, {3, 2}, {4, 9}}, &size);
  // Sprites naming a texture past the block's count are left out.
  SpriteLibrary::Load(library_, block, size);
  EXPECT_NE(Sprite(1), nullptr);
  EXPECT_NE(Sprite(2), nullptr);
  EXPECT_EQ(Sprite(3), nullptr) << "texture index 2 of 2";
  EXPECT_EQ(Sprite(4), nullptr) << "texture index 9 of 2";
  // The cases below expect counts of 0, so what the first block added has to go.
  SpriteLibrary::Clear(library_);

  // Each case overwrites one header word at offset, or, when shortened, leaves the block intact
  // and passes 8 bytes, less than the 12-byte header. The last case leaves 8 bytes after the table
  // address where two entries need 16.
  struct Case {
    const char* what;
    u32 offset;
    std::function<u32(u32 bad, u32 size)> value;
    bool shortened;
  } cases[] = {
      {"shorter than the header", 0, [](u32, u32) { return 0u; }, true},
      {"sprite count past the end", 0, [](u32, u32) { return 0x10000000u; }, false},
      {"texture count past the end", 4, [](u32, u32) { return 0x10000000u; }, false},
      {"texture table before the block", 8, [](u32 bad, u32) { return bad - 64; }, false},
      {"texture table past the end", 8, [](u32 bad, u32 n) { return bad + n - 8; }, false},
  };
  for (const Case& c : cases) {
    u32 bad = Block(2, {{1, 0}, {2, 1}, {3, 0}, {4, 1}}, &size);
    if (!c.shortened) {
      Store<u32>(bad + c.offset, c.value(bad, size));
    }
    SpriteLibrary::Load(library_, bad, c.shortened ? 8 : size);
    EXPECT_EQ(TextureCount(), 0u) << c.what;
    EXPECT_EQ(Lib().sprites.count, 0) << c.what;
  }
}

TEST_F(SpriteLibraryTest, ClearFreesEveryRecordAndRemovedFilesLeaveNoLinks) {
  HeapStatistics before{};
  AllocatorA().GetStatistics(&before);
  u32 block = Block(2, {{1, 0}, {2, 1}});
  // Read again after the block is built, because the test does not free the block and it must
  // count in the baseline.
  AllocatorA().GetStatistics(&before);

  // Order matters: a.tex is the newest file when the block loads, so both textures bind to it, and
  // b.tex comes too late to get any.
  AddFile(0x40000000, "a.tex");
  LoadBlock(block);
  AddFile(0x48000000, "b.tex");
  SpriteLibrary::RemoveFileRecord(library_, image_.Text("a.tex"));
  ASSERT_EQ(FileCount(), 1u);
  EXPECT_STREQ(File(0).path, "b.tex");
  EXPECT_EQ(Texture(0).file, 0u) << "the texture no longer points at the freed record";
  // An unknown path matches no record and leaves the list alone.
  SpriteLibrary::RemoveFileRecord(library_, image_.Text("none.tex"));
  EXPECT_EQ(FileCount(), 1u);

  SpriteLibrary::Clear(library_);
  EXPECT_EQ(Sprite(1), nullptr);
  EXPECT_EQ(Sprite(2), nullptr);
  EXPECT_EQ(Lib().sprites.array, 0u);
  EXPECT_EQ(Lib().sprites.count, 0);
  EXPECT_EQ(Lib().textures.first, 0u);
  EXPECT_EQ(Lib().files.first, 0u);
  HeapStatistics after{};
  AllocatorA().GetStatistics(&after);
  EXPECT_EQ(after.usedBytes, before.usedBytes) << "sprite, texture and file records all went back";
}

// Of 300 characters the record keeps 199; strlen stops there because the terminator takes the last
// byte of the 200-byte field.
TEST_F(SpriteLibraryTest, LongPathsAreCutToTheRecord) {
  AddFile(1, std::string(300, 'p'));
  EXPECT_EQ(std::strlen(File(0).path), kSpriteFilePathSize - 1);
}

}  // namespace
