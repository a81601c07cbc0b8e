// A whole UI package: six zlib blocks inflated over several steps,
// published into the package's data set, a layout activated, ticked and
// drawn, its text decoded and measured, and everything unloaded again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gpu/gpu_types.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/text/ui_text.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/world/ui/packed_block_resource.h"
#include "port/game/world/ui/texture_lookup.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_chunk_tags.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_test_support.h"
#include "port/game/world/ui/ui_texture_index.h"
#include "port/game/world/ui/ui_widget.h"
#include "testing/chunk_stream_builder.h"
#include "testing/packed_file_builder.h"
#include "testing/ui_package_builder.h"

namespace {

using orv::testing::PackedFile;
using orv::testing::ScopedLogCapture;
using ui_test::UiTest;
using namespace orv::testing::ui_package;

Package BuildPackage(bool bad_chunk_in_first_stream = false) { return Build(bad_chunk_in_first_stream); }

// Tests call LoadPackage, look at the result through Set() or the registries, and then call
// Unload; the damage cases repeat that round in a loop. The members are plain guest addresses and
// this class has no destructor to free them, so a test that skips Unload leaves the package live
// and fails its own comparison of allocator usage.
class UiPackageTest : public UiTest {
 protected:
  void LoadPackage(const PackedFile& file) {
    file_ = InAllocatorA(file.bytes);
    resource_ = AllocateMemory(sizeof(PackedBlockResource));
    PackedBlockResource::Begin(resource_, file_, kPackageId, 1);
    PackedBlockResource::Append(resource_);
    steps_ = 0;
    // One Advance does a slice of the work, so the loop stands in for the game's frames. The cap
    // turns a resource that never finishes into a failed expectation instead of a hang.
    while (!PackedBlockResource::IsLoaded(resource_) && steps_ < 1000) {
      PackedBlockResource::Advance(resource_);
      ++steps_;
    }
    PackedBlockResource::Publish(resource_);
  }
  void Unload() {
    // The contents go first, because the data set that lists them lies inside the record freed two
    // steps later.
    UnloadTextResources(resource_);
    PackedBlockResource::RemoveFromList(resource_);
    FreeMemory(resource_);
    FreeMemory(file_);
  }
  // The data set is embedded in the resource record, so this address is good only between
  // LoadPackage and Unload.
  u32 Set() const { return resource_ + offsetof(PackedBlockResource, dataSet); }
  static u32 FindLayout(u32 id) {
    const be<u32> key = id;
    return FindUiLayoutById(&key);
  }
  std::vector<u32> DrawLower() {
    ui_test::Recorded().drawn.clear();
    DrawDefaultCanvasLowerList();
    return ui_test::Recorded().drawn;
  }

  u32 file_ = 0;
  u32 resource_ = 0;
  u32 steps_ = 0;
};

TEST_F(UiPackageTest, ATextHeavyPageLaysItsLabelOutInThePackagesFontThroughTheQueue) {
  const ui_test::Usage before = ui_test::AllocatorUsage();
  const Package pkg = Build(false, 2000, true);
  LoadPackage(pkg.file);
  ASSERT_EQ(ActivateUiLayoutById(kMainLayout, 1, 0), 1u);
  const u32 label = KeyedRegistry::Find(kLabel);
  ASSERT_NE(label, 0u);
  const u32 kind = Translate<UiTextWidget>(label)->kindRecord;
  EXPECT_EQ(Load<u32>(kind + kTextKindFont), KeyedRegistry::FindResource(kFontKey)) << "the resources' font";
  EXPECT_EQ(std::string(Translate<char>(Load<u32>(kind + kTextKindSelectedRecord))), LongText());
  DrawQueue::CreateVertexBuffers();
  DrawQueue::BeginFrame();
  DrawDefaultCanvasLowerList();
  // Each of the 40 lines: 18 of its characters have glyphs ('e' has none);
  // and the image widget's one quad of its sprite, on the same texture.
  u32 glyphs = 0;
  // Font and sprite share one texture, so items are picked by it and both widgets' quads land in
  // the sum. An item can batch several quads, hence its count is added instead of 1: 40 * 18 = 720
  // glyphs and 1 image quad make 721.
  for (u32 i = 0; i < DrawQueue::Count(); ++i) {
    const DrawQueueItem& item = DrawQueue::Item(i);
    if (item.texture ==
        Translate<UiSpriteRecord>(UiTextureIndex::FindSprite(Set() + offsetof(UiDataSet, textureIndex), kSpriteKey))
            ->texture) {
      glyphs += item.count;
    }
  }
  EXPECT_EQ(glyphs, 40u * 18u + 1u);
  DrawQueue::Flush();
  DeactivateAllUiLayouts();
  Unload();
  EXPECT_EQ(ui_test::AllocatorUsage(), before) << ui_test::Describe(ui_test::AllocatorUsage());
}

TEST_F(UiPackageTest, APackageLoadsRunsItsLayoutAndUnloadsToTheAllocatorsStartingPoint) {
  const ui_test::Usage before = ui_test::AllocatorUsage();
  const Package pkg = BuildPackage();
  LoadPackage(pkg.file);
  // One step for each of the six blocks would end at 6, so a larger number shows that the work is
  // cut finer than whole blocks.
  EXPECT_GT(steps_, 6u) << "inflated over several steps";
  ASSERT_EQ(DataSetAt(Set()).published, 1);
  EXPECT_EQ(CurrentUiDataSet().get().value(), 0u);

  // Tables, layouts and textures are in the package's data set.
  ASSERT_NE(FindLayout(kMainLayout), 0u);
  ASSERT_NE(FindLayout(kSecondLayout), 0u);
  EXPECT_EQ(u32{Translate<UiLayout>(FindLayout(kMainLayout))->definitionSet}, Set());
  EXPECT_NE(UiWidgetDefinitionTable::Find(Set() + offsetof(UiDataSet, widgetDefinitions), kGroup), 0u);
  EXPECT_EQ(s32{DataSetAt(Set()).keyTracks.count}, 1);
  EXPECT_NE(KeyedRegistry::FindResource(0xF00D), 0u) << "the second stream's resource table";
  const u32 index = Set() + offsetof(UiDataSet, textureIndex);
  const u32 sprite = UiTextureIndex::FindSprite(index, kSpriteKey);
  ASSERT_NE(sprite, 0u);
  EXPECT_EQ(u32{Translate<UiSpriteRecord>(sprite)->textureWidth}, 16u);
  // Block 2 is the texture file and the sprite's pixels start 0x2000 into it. The fetch word keeps
  // the address in its upper 20 bits, so both sides drop the low 12: a block at 0x40001000 must
  // give 0x40003000.
  const u32 texture_file = DataSetAt(Set()).blocks[2].address;
  const u32 header = Translate<UiSpriteRecord>(sprite)->texture;
  EXPECT_EQ(Translate<GpuTextureHeader>(header)->fetch.words[1] & 0xFFFFF000u, (texture_file + 0x2000) & 0xFFFFF000u)
      << "the texture's data is the named block's";
  const u32 named = Load<u32>(DataSetAt(Set()).textureIndex.named.first);
  EXPECT_EQ(u32{Translate<UiNamedRecord>(named)->references}, 1u);

  // The layout's text, decoded and measured with the package's font.
  const u32 text = FindUiLayoutText(kMainLayout, kTextKey);
  const u32 font = FindUiLayoutText(kMainLayout, kFontKey);
  ASSERT_NE(text, 0u);
  EXPECT_EQ(std::string(Translate<char>(text)), kUtf8Text);
  // A UTF-8 byte never yields more than one UTF-16 unit, so two bytes per source byte, terminator
  // included, are enough. Here 10 bytes become 7 units: the two bytes of the accented letter give
  // 0xE9 and the last three give 0x20AC.
  const u32 wide = image_.Reserve(2 * sizeof(kUtf8Text), 2);
  Utf8ToUtf16(wide, text);
  std::vector<u16> characters;
  for (u32 at = wide; Load<u16>(at) != 0; at += 2) characters.push_back(Load<u16>(at));
  EXPECT_EQ(characters, (std::vector<u16>{0x48, 0xE9, 0x6C, 0x6C, 0x6F, 0x20, 0x20AC}));
  EXPECT_EQ(Font::MeasureLine(font, wide), kTextWidth);

  // Activated by identifier, ticked and drawn in the fixed order.
  ASSERT_EQ(ActivateUiLayoutById(kMainLayout, 1, 0), 1u);
  // The hooks go into the class tables of live widgets, so this comes after activation and before
  // the first tick or draw to be recorded.
  for (u32 key : {kImage, kLabel, kGroup, kIcon}) {
    ASSERT_NE(KeyedRegistry::Find(key), 0u) << key;
    ui_test::RecordTicksAndDraws(Translate<UiWidget>(KeyedRegistry::Find(key))->classTable);
  }
  EXPECT_EQ(Translate<UiWidget>(KeyedRegistry::Find(kImage))->inTickList, 0)
      << "a texture widget steps only when playing";
  // Play is what puts the image into the tick list; without it the UpdateUi below would record
  // nothing.
  UiWidget::Play(KeyedRegistry::Find(kImage), 0.0f, 0.0f, 4.0f, 0, 1);
  UpdateUi();
  EXPECT_EQ(ui_test::Recorded().ticked, (std::vector<u32>{kImage})) << "only the playing texture widget steps";
  const std::vector<u32> drawn = DrawLower();
  EXPECT_EQ(drawn, (std::vector<u32>{kIcon, kImage}))
      << "equal keys: descending identifier; no group, and no text widget without a track to show it";
  Store<u8>(kUiDrawListResortPending, 1);
  EXPECT_EQ(DrawLower(), drawn) << "re-sorting keeps the order insertion built";
  EXPECT_EQ(TextureWidget::SelectImageById(kImage, kSpriteKey), 1u);

  // The layout is still active here, unlike in the test above, so unloading itself has to take
  // down the package's live widgets.
  Unload();
  EXPECT_EQ(FindLayout(kMainLayout), 0u);
  EXPECT_EQ(KeyedRegistry::Find(kImage), 0u);
  EXPECT_EQ(KeyedRegistry::FindResource(0xF00D), 0u);
  EXPECT_EQ(Load<u32>(kUiResourceTableList), 0u);
  EXPECT_TRUE(DrawLower().empty()) << "the widgets left the canvas";
  EXPECT_EQ(ui_test::AllocatorUsage(), before) << ui_test::Describe(ui_test::AllocatorUsage());
}

TEST_F(UiPackageTest, ABadChunkSizeEndsItsStreamAndTheRestOfThePackageStillLoads) {
  const ui_test::Usage before = ui_test::AllocatorUsage();
  ScopedLogCapture log;
  LoadPackage(BuildPackage(true).file);
  EXPECT_TRUE(log.Contains("Chunk stream"));
  EXPECT_NE(UiTextureIndex::FindSprite(Set() + offsetof(UiDataSet, textureIndex), kSpriteKey), 0u)
      << "the chunks before the bad one were published";
  EXPECT_EQ(FindLayout(kMainLayout), 0u) << "the chunk after it was not";
  EXPECT_NE(FindLayout(kSecondLayout), 0u) << "the second stream is unaffected";
  EXPECT_EQ(ActivateUiLayoutById(kMainLayout, 1, 0), 0u);
  EXPECT_EQ(ActivateUiLayoutById(kSecondLayout, 1, 0), 1u);
  Unload();
  EXPECT_EQ(ui_test::AllocatorUsage(), before) << ui_test::Describe(ui_test::AllocatorUsage());
}

TEST_F(UiPackageTest, AStreamWhoseCompanionBlockIsDamagedIsNeitherPublishedNorReleased) {
  // Block 3 inflates, block 4's stream is corrupt; block 3's resource table
  // links to a wild table, which only a release of unchecked chunks follows.
  Package pkg = BuildPackage();
  std::vector<u8>& second = *pkg.blocks[3];
  // Byte 18 is the third byte of the word after the 16-byte chunk header; in big-endian order it
  // counts 0x100s, so 0x01 there makes 0x00000100.
  second[16 + 2] = 0x01;  // the first chunk's payload: next word 0x00000100
  // The edit is to the unpacked block, so the file has to be packed anew to carry it. The flip
  // below is made after that, in the packed bytes, which leaves block 4 unable to inflate.
  PackedFile file = orv::testing::BuildPackedFile(pkg.blocks);
  file.bytes[file.places[4].offset + 6] ^= 0xFF;
  const ui_test::Usage before = ui_test::AllocatorUsage();
  ScopedLogCapture log;
  LoadPackage(file);
  // Published means that publishing ran, not that all pairs took part; the block addresses tell
  // which did.
  ASSERT_EQ(DataSetAt(Set()).published, 1);
  EXPECT_EQ(u32{DataSetAt(Set()).blocks[4].address}, 0u) << "the damaged block is left out";
  EXPECT_NE(u32{DataSetAt(Set()).blocks[3].address}, 0u);
  EXPECT_NE(FindLayout(kMainLayout), 0u) << "the first pair is published";
  EXPECT_EQ(FindLayout(kSecondLayout), 0u) << "the second is not";
  Unload();
  EXPECT_EQ(Load<u32>(kUiResourceTableList), 0u);
  EXPECT_EQ(ui_test::AllocatorUsage(), before) << ui_test::Describe(ui_test::AllocatorUsage());
}

TEST_F(UiPackageTest, DamagedBlocksLeaveOutOnlyWhatTheyCarry) {
  struct Case {
    const char* name;
    int block;
    void (*damage)(PackedFile&, int);
  } cases[] = {
      {"a truncated stream", 0,
       [](PackedFile& f, int d) {
         // The places array is the builder's own record; WriteTable puts the changed entry into
         // the file's bytes, where the loader reads it.
         f.places[d].packed -= 8;
         f.WriteTable(d);
       }},
      {"a corrupt stream", 0, [](PackedFile& f, int d) { f.bytes[f.places[d].offset + 6] ^= 0xFF; }},
      {"a block outside the file", 1,
       [](PackedFile& f, int d) {
         // In 32 bits this offset plus a size of 0x100 wraps to 0, so a bound check on the sum
         // alone would let the block through.
         f.places[d].offset = 0xFFFFFF00;
         f.WriteTable(d);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Package pkg = BuildPackage();
    c.damage(pkg.file, c.block);
    const ui_test::Usage before = ui_test::AllocatorUsage();
    ScopedLogCapture log;
    LoadPackage(pkg.file);
    EXPECT_EQ(PackedBlockResource::IsLoaded(resource_), 1u) << "the resource finishes";
    EXPECT_EQ(u32{DataSetAt(Set()).blocks[c.block].address}, 0u);
    // Blocks 0 and 1 form the first pair, and the cases hit one or the other: losing either half
    // holds back both.
    EXPECT_EQ(FindLayout(kMainLayout), 0u) << "the first pair publishes nothing";
    EXPECT_NE(FindLayout(kSecondLayout), 0u) << "the second pair is published";
    EXPECT_TRUE(log.Contains("Packed resource"));
    Unload();
    EXPECT_EQ(ui_test::AllocatorUsage(), before) << ui_test::Describe(ui_test::AllocatorUsage());
  }
}

}  // namespace
