// A whole UI package: six zlib blocks inflated over several steps,
// published into the package's data set, a layout activated, ticked and
// drawn, its text decoded and measured, and everything unloaded again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gpu/gpu_types.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/ui/packed_block_resource.h"
#include "port/game/core/ui/texture_lookup.h"
#include "port/game/core/ui/ui_canvas.h"
#include "port/game/core/ui/ui_chunk_tags.h"
#include "port/game/core/ui/ui_layout_registry.h"
#include "port/game/core/ui/ui_tables.h"
#include "port/game/core/ui/ui_test_support.h"
#include "port/game/core/ui/ui_text.h"
#include "port/game/core/ui/ui_texture_index.h"
#include "testing/chunk_stream_builder.h"
#include "testing/packed_file_builder.h"

namespace {

using orv::testing::ChunkStreamBuilder;
using orv::testing::PackedFile;
using orv::testing::RelocatedPayload;
using orv::testing::ScopedLogCapture;
using ui_test::UiTest;

constexpr u32 kPackageId = 0x0BADF00D;
constexpr u32 kMainLayout = 0x4C415931;
constexpr u32 kSecondLayout = 0x4C415932;
constexpr u32 kFontKey = 0x0F0F;
constexpr u32 kTextKey = 0x7E57;
constexpr u32 kSpriteKey = 0x5001;
constexpr u32 kTrackKey = 0x9999;
// The widgets, by key: two texture widgets, a text widget, a group with a
// scissor child.
constexpr u32 kImage = 0x1001, kLabel = 0x1002, kGroup = 0x1003, kClip = 0x1004, kIcon = 0x1005;
const char kUtf8Text[] = "H\xC3\xA9llo \xE2\x82\xAC";  // "Héllo €"

// The addresses are offsets from the payload's start. A 12-byte header and five 16-byte entries
// put the first kind record at 92; it takes 40 bytes, so the next is at 132, then 28 bytes lead to
// 160 and 36 to 196. Changing the size of a record means moving each later offset in kinds and the
// child list's address as well.
RelocatedPayload Definitions() {
  RelocatedPayload p;
  p.out().U32(0).U32(0).U32(5);
  const u32 kinds[5] = {92, 132, 160, 200, 204};
  const u32 keys[5] = {kImage, kLabel, kGroup, kClip, kIcon};
  const u32 tags[5] = {kTagTexture, kTagText, kTagGroup, kTagScissor, kTagTexture};
  for (u32 i = 0; i < 5; ++i) {
    p.out().U32(keys[i]).U32(tags[i]);
    p.Address(kinds[i]);
    p.out().U32(0);
  }
  p.out().U32(kSpriteKey).U32(0).U32(kTrackKey).Zeros(28);  // 92: the image's kind record
  p.out().Zeros(28);                                // 132: the label's
  p.out().Zeros(28).U32(1);                         // 160: the group's, one child
  p.Address(196);
  p.out().U32(kClip);                               // 196: its children
  p.out().U32(0);                                   // 200: the clip's
  p.out().U32(kSpriteKey).U32(0).U32(kTrackKey).Zeros(28);  // 204: the icon's
  return p;
}

// Five words and two floats come before the widget keys, hence the address 28. The keys are stored
// in the order given.
RelocatedPayload Layout(u32 id, const std::vector<u32>& widgets) {
  RelocatedPayload p;
  p.out().U32(1).U32(id).U32(static_cast<u32>(widgets.size())).U32(2);
  p.Address(28);
  p.out().F32(640.0f).F32(360.0f);
  for (u32 w : widgets) p.out().U32(w);
  return p;
}

// A text table with the font (glyphs and one kerning pair) and the text.
RelocatedPayload Texts() {
  RelocatedPayload p;
  // The table has the shape BinarySearchTableChain reads: next table, a word it skips, the count,
  // then key and value pairs. The pairs must ascend by key, as 0x0F0F and 0x7E57 do. Two pairs
  // after 12 bytes end at 28, where the font starts.
  p.out().U32(0).U32(0).U32(2).U32(kFontKey);
  p.Address(28);
  p.out().U32(kTextKey);
  p.Address(196);
  p.out().U32(0).U16(6).U16(1);  // 28: the font
  p.Address(44);
  p.Address(188);
  // FindGlyph searches by halves, so the codes must ascend. Six glyphs of 24 bytes from 44 end at
  // 188, where the kerning pair begins.
  const std::pair<u16, s16> glyphs[6] = {{0x20, 5}, {0x48, 10}, {0x6C, 4}, {0x6F, 8}, {0xE9, 8}, {0x20AC, 12}};
  for (auto [code, advance] : glyphs) {  // 44: the glyphs
    p.out().U32(0).U16(code).Zeros(10).U16(static_cast<u16>(advance)).Zeros(6);
  }
  // The key holds the character in its upper half and the one before it in the lower, as
  // GetKerning builds it; for "ll" both halves are 0x6C.
  p.out().U32((0x6Cu << 16) | 0x6C).U32(static_cast<u32>(-1));  // 188: "ll" kerns by -1
  p.out().Text(kUtf8Text);                                      // 196
  return p;
}
// The advances of H, é, l, l, o, space and € with the one kerning step between the two l: 50 in
// all.
constexpr s32 kTextWidth = 10 + 8 + 4 + 4 - 1 + 8 + 5 + 12;

RelocatedPayload Textures() {
  RelocatedPayload p;
  p.out().U32(1).U32(1);
  p.Address(52);
  // The sprite record takes 40 bytes from 12, which puts the header and data offset pair at 52 and
  // the texture header at 60.
  p.out().U32(kSpriteKey).F32(0.25f).Zeros(28).U32(0);  // 12: the sprite
  p.Address(60);                                        // 52: {header, data offset}
  p.out().U32(0x2000);
  // Width and height are stored less one, the height 13 bits up, so 15 in both fields means 16 by
  // 16.
  p.out().U32(kGpuResourceTexture).U32(1).Zeros(20).U32(2).U32(0).U32(15 | (15 << 13)).Zeros(12);  // 60: 16 x 16
  return p;
}

// One track of one shown, opaque key.
RelocatedPayload KeyTracks() {
  RelocatedPayload p;
  p.out().U32(1).U32(kTrackKey);
  // The key's address is 24 because three words and 12 further bytes come before it.
  p.Address(24);
  p.out().U16(1).Zeros(10);
  p.out().U32(0).U32(0).Zeros(3).U8(0xFF).Zeros(18).U16(1).Zeros(8);  // 24: the key
  return p;
}

RelocatedPayload Resources() {
  RelocatedPayload p;
  // One table as KeyedRegistry::FindResource walks it: no next table, a count of 1 at offset 8,
  // and a single 32-byte record from 12 that starts with its key.
  p.out().U32(0).U32(0).U32(1).U32(0xF00D).Zeros(28);
  return p;
}

// The unpacked contents of the six blocks and the packed file built from them. A test can damage
// the file and leave the contents as they were.
struct Package {
  std::array<std::optional<std::vector<u8>>, 6> blocks;
  PackedFile file;
};

// Builds two chunk streams, each with a companion block for its relocations, plus a texture block
// and a filler block. The first stream carries the shared tables and the main layout, the second a
// resource table and the second layout, so a test can lose one stream and still look for the
// other's contents.
Package BuildPackage(bool bad_chunk_in_first_stream = false) {
  Package pkg;
  ChunkStreamBuilder first;
  for (const auto& [tag, payload] : std::vector<std::pair<u32, RelocatedPayload>>{
           {kUiDefinitionChunkTag, Definitions()},
           {kUiTextChunkTag, Texts()},
           {kUiKeyTrackChunkTag, KeyTracks()},
           {kUiTextureChunkTag, Textures()},
       }) {
    first.Add(tag, payload.payload(), payload.relocations());
  }
  if (bad_chunk_in_first_stream) {
    // It stands between the texture chunk and the main layout, so what was published shows whether
    // reading stopped here: the sprite is there, the layout is not.
    first.AddRaw(kUiLayoutChunkTag, 8, 0, 0x44332211);  // a size below the header
  }
  const RelocatedPayload main_layout = Layout(kMainLayout, {kLabel, kImage, kIcon, kGroup});
  first.Add(kUiLayoutChunkTag, main_layout.payload(), main_layout.relocations());
  ChunkStreamBuilder second;
  const RelocatedPayload resources = Resources();
  // The icon is defined in the first stream, so this layout draws on definitions from outside its
  // own stream.
  const RelocatedPayload second_layout = Layout(kSecondLayout, {kIcon});
  second.Add(kUiResourceChunkTag, resources.payload(), resources.relocations());
  second.Add(kUiLayoutChunkTag, second_layout.payload(), second_layout.relocations());
  std::vector<u8> texture_file(0x4000);
  // The added i >> 8 shifts the pattern by one every 256 bytes, so the pages differ: byte 0 is 0
  // and byte 256 is 1.
  for (u32 i = 0; i < texture_file.size(); ++i) texture_file[i] = static_cast<u8>(i * 31 + (i >> 8));
  // Enough random bytes that the named block takes several steps.
  std::vector<u8> extra(600000);
  u32 x = 12345;
  // The fixed seed repeats the same bytes in every run. Bits 16 to 23 are taken because the low
  // bits of such a generator repeat after a short period.
  for (u8& b : extra) b = static_cast<u8>((x = x * 1103515245 + 12345) >> 16);
  // The tests address blocks by these positions: 0 and 1 are the first stream and its companion, 2
  // is the texture data, 3 and 4 the second pair.
  pkg.blocks = {first.stream(), first.companion(), texture_file, second.stream(), second.companion(), extra};
  pkg.file = orv::testing::BuildPackedFile(pkg.blocks);
  return pkg;
}

// Holds one loaded package at a time. LoadPackage overwrites the addresses of the file and the
// resource, so Unload has to run before the next load or both allocations are lost.
class UiPackageTest : public UiTest {
 protected:
  void LoadPackage(const PackedFile& file) {
    file_ = InAllocatorA(file.bytes);
    resource_ = AllocateMemory(sizeof(PackedBlockResource));
    PackedBlockResource::Begin(resource_, file_, kPackageId, 1);
    PackedBlockResource::Append(resource_);
    steps_ = 0;
    // The limit of 1000 turns a load that never finishes into a failed expectation instead of a
    // hang.
    while (!PackedBlockResource::IsLoaded(resource_) && steps_ < 1000) {
      PackedBlockResource::Advance(resource_);
      ++steps_;
    }
    PackedBlockResource::Publish(resource_);
  }
  void Unload() {
    // The contents go first, then the list entry, then the memory; freeing the resource earlier
    // would leave the list pointing at freed memory.
    UnloadTextResources(resource_);
    PackedBlockResource::RemoveFromList(resource_);
    FreeMemory(resource_);
    FreeMemory(file_);
  }
  // The data set lies inside the resource, so this address is good only between LoadPackage and
  // Unload.
  u32 Set() const { return resource_ + offsetof(PackedBlockResource, dataSet); }
  static u32 FindLayout(u32 id) {
    const be<u32> key = id;
    return FindUiLayoutById(&key);
  }
  std::vector<u32> DrawLower() {
    // Cleared first, so the answer holds the draws of this pass alone.
    ui_test::Recorded().drawn.clear();
    DrawDefaultCanvasLowerList();
    return ui_test::Recorded().drawn;
  }

  u32 file_ = 0;
  u32 resource_ = 0;
  u32 steps_ = 0;
};

TEST_F(UiPackageTest, APackageLoadsRunsItsLayoutAndUnloadsToTheAllocatorsStartingPoint) {
  // Taken before the load, so the comparison at the end also covers the copied file and the
  // resource itself.
  const ui_test::Usage before = ui_test::AllocatorUsage();
  const Package pkg = BuildPackage();
  LoadPackage(pkg.file);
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
  // Block 2 is the texture data in BuildPackage's order.
  const u32 texture_file = DataSetAt(Set()).blocks[2].address;
  const u32 header = Translate<UiSpriteRecord>(sprite)->texture;
  // The low 12 bits of the fetch word are masked off, so the addresses are compared by 4 KB page.
  // The 0x2000 is the data offset that Textures stores beside the header.
  EXPECT_EQ(Translate<GpuTextureHeader>(header)->fetch.words[1] & 0xFFFFF000u, (texture_file + 0x2000) & 0xFFFFF000u)
      << "the texture's data is the named block's";
  const u32 named = Load<u32>(DataSetAt(Set()).textureIndex.named.first);
  EXPECT_EQ(u32{Translate<UiNamedRecord>(named)->references}, 1u);

  // The layout's text, decoded and measured with the package's font.
  const u32 text = FindUiLayoutText(kMainLayout, kTextKey);
  // The font is a value in the same table as the text, so the text lookup with the font's key
  // answers the font's address.
  const u32 font = FindUiLayoutText(kMainLayout, kFontKey);
  ASSERT_NE(text, 0u);
  EXPECT_EQ(std::string(Translate<char>(text)), kUtf8Text);
  // One 16-bit unit per UTF-8 byte is always enough: the 10 bytes and their zero reserve 22 bytes,
  // while 7 characters and a zero use 16.
  const u32 wide = image_.Reserve(2 * sizeof(kUtf8Text), 2);
  Utf8ToUtf16(wide, text);
  std::vector<u16> characters;
  for (u32 at = wide; Load<u16>(at) != 0; at += 2) characters.push_back(Load<u16>(at));
  EXPECT_EQ(characters, (std::vector<u16>{0x48, 0xE9, 0x6C, 0x6C, 0x6F, 0x20, 0x20AC}));
  EXPECT_EQ(Font::MeasureLine(font, wide), kTextWidth);

  // Activated by identifier, ticked and drawn in the fixed order.
  ASSERT_EQ(ActivateUiLayoutById(kMainLayout, 1, 0), 1u);
  for (u32 key : {kImage, kLabel, kGroup, kIcon}) {
    ASSERT_NE(KeyedRegistry::Find(key), 0u) << key;
    // The class tables are reached through live widgets, so recording can start only after the
    // activation, and it must start before the first UpdateUi.
    ui_test::RecordTicksAndDraws(Translate<UiWidget>(KeyedRegistry::Find(key))->classTable);
  }
  EXPECT_EQ(Translate<UiWidget>(KeyedRegistry::Find(kImage))->inTickList, 0) << "a texture widget steps only when playing";
  // The icon is a texture widget too but is never played, which is why it is missing from the
  // expected ticks.
  UiWidget::Play(KeyedRegistry::Find(kImage), 0.0f, 0.0f, 4.0f, 0, 1);
  UpdateUi();
  EXPECT_EQ(ui_test::Recorded().ticked, (std::vector<u32>{kLabel, kGroup, kImage}))
      << "the least kinds in activation order, then the playing texture widget";
  const std::vector<u32> drawn = DrawLower();
  EXPECT_EQ(drawn, (std::vector<u32>{kIcon, kLabel, kImage})) << "equal keys: descending identifier; no group";
  // Setting the guest flag by hand asks the next draw for a sort.
  Store<u8>(kUiDrawListResortPending, 1);
  EXPECT_EQ(DrawLower(), drawn) << "re-sorting keeps the order insertion built";
  EXPECT_EQ(TextureWidget::SelectImageById(kImage, kSpriteKey), 1u);

  Unload();
  // The resource is freed by now, so these checks use global lookups and not Set().
  EXPECT_EQ(FindLayout(kMainLayout), 0u);
  EXPECT_EQ(KeyedRegistry::Find(kImage), 0u);
  EXPECT_EQ(KeyedRegistry::FindResource(0xF00D), 0u);
  EXPECT_EQ(Load<u32>(kUiResourceTableList), 0u);
  EXPECT_TRUE(DrawLower().empty()) << "the widgets left the canvas";
  EXPECT_EQ(ui_test::AllocatorUsage(), before) << ui_test::Describe(ui_test::AllocatorUsage());
}

TEST_F(UiPackageTest, ABadChunkSizeEndsItsStreamAndTheRestOfThePackageStillLoads) {
  const ui_test::Usage before = ui_test::AllocatorUsage();
  // The capture must exist before the load, which is when the message is logged.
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

TEST_F(UiPackageTest, DamagedBlocksLeaveOutOnlyWhatTheyCarry) {
  struct Case {
    const char* name;
    int block;
    // The callback gets the block's index. A case that edits places also calls WriteTable to carry
    // the entry into the file; the corrupt stream is changed in the packed bytes themselves and
    // needs no new entry.
    void (*damage)(PackedFile&, int);
  } cases[] = {
      {"a truncated stream", 0, [](PackedFile& f, int d) { f.places[d].packed -= 8; f.WriteTable(d); }},
      {"a corrupt stream", 0, [](PackedFile& f, int d) { f.bytes[f.places[d].offset + 6] ^= 0xFF; }},
      {"a block outside the file", 1, [](PackedFile& f, int d) { f.places[d].offset = 0xFFFFFF00; f.WriteTable(d); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so damage doesn't add up.
    Package pkg = BuildPackage();
    c.damage(pkg.file, c.block);
    const ui_test::Usage before = ui_test::AllocatorUsage();
    ScopedLogCapture log;
    LoadPackage(pkg.file);
    EXPECT_EQ(PackedBlockResource::IsLoaded(resource_), 1u) << "the resource finishes";
    EXPECT_EQ(u32{DataSetAt(Set()).blocks[c.block].address}, 0u);
    // This holds for the third case too, where the stream is whole and only its companion is lost.
    EXPECT_EQ(FindLayout(kMainLayout), 0u) << "the first pair publishes nothing";
    EXPECT_NE(FindLayout(kSecondLayout), 0u) << "the second pair is published";
    EXPECT_TRUE(log.Contains("Packed resource"));
    Unload();
    EXPECT_EQ(ui_test::AllocatorUsage(), before) << ui_test::Describe(ui_test::AllocatorUsage());
  }
}

}  // namespace
