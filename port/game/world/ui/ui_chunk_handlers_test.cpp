/*
 * Feeds hand-built chunk streams through the asset chunk dispatcher and checks what the UI
 * handlers register, refuse and withdraw. Builder functions lay out one payload per kind at fixed
 * offsets, with parameters that push a count or an address out of bounds; the fixture dispatches
 * the stream with its relocation companion and keeps each payload's address. Tests then look the
 * content up through the current data set or the global tables, and release the stream to see it
 * gone. The last test runs the registered static initialisers instead and checks the state they
 * leave.
 */
#include "port/game/world/ui/ui_chunk_handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/text/ui_text.h"
#include "port/game/world/chunks/asset_chunks.h"
#include "port/game/world/ui/frame_effects.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_chunk_tags.h"
#include "port/game/world/ui/ui_key_track.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_test_support.h"
#include "port/game/world/ui/ui_texture_index.h"
#include "port/game/world/ui/wobble_effect.h"
#include "port/generated/default/port_addresses.h"
#include "testing/chunk_stream_builder.h"
#include "testing/guest_test.h"

namespace {

using orv::testing::ChunkStreamBuilder;
using orv::testing::RelocatedPayload;
using orv::testing::ScopedLogCapture;
using ui_test::UiTest;

// Chunk payloads of each kind, their addresses as payload offsets.
RelocatedPayload Layouts(u32 id, u32 widget, u32 widget_count = 1, u32 array_at = 28) {
  // The payload is 32 bytes: the count at 0, one 24-byte record at 4 and one widget identifier at
  // 28. Within the record the identifier count is at +4 and the array address at +12, the words
  // the handler checks.
  RelocatedPayload p;
  p.out().U32(1).U32(id).U32(widget_count).U32(2);
  p.Address(array_at);
  p.out().F32(640.0f).F32(360.0f).U32(widget);
  return p;
}
// The payload is 68 bytes: a 12-byte table header, a 16-byte definition at 12 and the kind record
// at 28. The child array address falls at 60 and the single child identifier at 64, so two
// children already run past the end.
RelocatedPayload Definitions(u32 key, u32 tag, u32 kind_at = 28, u32 children = 0, u32 child_array_at = 64) {
  RelocatedPayload p;
  p.out().U32(0).U32(0).U32(1).U32(key).U32(tag);
  p.Address(kind_at);
  p.out().U32(0);                   // the set, filled when linked
  p.out().Zeros(28).U32(children);  // kind record at 28: child count at +28
  p.Address(child_array_at);
  p.out().U32(0x3333);  // the child identifiers at 64
  return p;
}
// There is room for one 20-byte track whatever the count says. Its key count is 0, so its zero key
// address is never checked.
RelocatedPayload KeyTracks(s32 count) {
  RelocatedPayload p;
  p.out().U32(static_cast<u32>(count)).U32(0x44).Zeros(16);
  return p;
}
// One track naming `keys` keys, with room for one 40-byte key after it.
RelocatedPayload KeyTrackOfKeys(u16 keys) {
  // The keys start at 24 and the payload ends at 64, so one 40-byte key fits exactly and two do
  // not.
  RelocatedPayload p;
  p.out().U32(1).U32(0x44);
  p.Address(24);
  p.out().U16(keys).Zeros(10).Zeros(40);
  return p;
}
// The value is written as a plain number without a relocation entry, so it reaches the handler
// unchanged. One record is present whatever count is given.
RelocatedPayload Table(u32 key, u32 value, u32 record_size, s32 count = 1) {
  RelocatedPayload p;
  p.out().U32(0).U32(0).U32(static_cast<u32>(count)).U32(key).U32(value).Zeros(record_size - 8);
  return p;
}
// A text table of one text at `text_at`, written there unless that lies
// past the payload; `terminated` false leaves its zero off.
RelocatedPayload Texts(u32 key, u32 text_at = 20, bool terminated = true) {
  // The header takes 12 bytes and the one record 8, which puts the text at 20. The variant without
  // a zero ends the payload right after two letters, so the search for the end runs out of bytes.
  RelocatedPayload p;
  p.out().U32(0).U32(0).U32(1).U32(key);
  p.Address(text_at);
  if (terminated) {
    p.out().Text("Press start");
  } else {
    p.out().U8('P').U8('S');
  }
  return p;
}
// One texture whose header lies at `header_at`, one sprite.
RelocatedPayload Textures(u32 sprites = 1, u32 table_at = 52, u32 header_at = 60) {
  // The payload is 112 bytes: a 12-byte header, one 40-byte sprite at 12, one 8-byte table entry
  // at 52 and a 52-byte texture header at 60 that reaches exactly to the end.
  RelocatedPayload p;
  p.out().U32(sprites).U32(1);
  p.Address(table_at);
  p.out().U32(0x5050).Zeros(32).U32(0);  // the sprite: key, 8 floats, texture 0
  p.Address(header_at);                  // the texture table at 52: {header, data offset}
  p.out().U32(0);
  // The size word holds each dimension less one, 7 for 8, with the second dimension 13 bits up.
  p.out().U32(3).U32(1).Zeros(20).U32(2).U32(0).U32(7 | (7 << 13)).Zeros(12);  // a header, 8 x 8
  return p;
}

class UiChunkHandlersTest : public UiTest {
 public:
  // Public because the refusal cases call it through a reference to this base fixture, where a
  // protected member would be out of reach for the derived test classes.
  UiDataSet& Set() { return DataSetAt(set_); }

 protected:
  // The handlers register into whichever set is current, so a fresh set is made current before any
  // stream is dispatched.
  void SetUp() override {
    UiTest::SetUp();
    set_ = NewDataSet();
    ClearChunkReadState(set_);
    CurrentUiDataSet().get() = set_;
  }
  struct Stream {
    ChunkSpan stream, companion;
    // The index follows the order in which the chunks were given to Load.
    u32 payload(u32 i) const { return payloads[i]; }
    std::vector<u32> payloads;
  };
  // Places both streams in guest memory, notes where each payload lies, then dispatches. The
  // returned spans are needed later to release the same chunks.
  Stream Load(const std::vector<std::pair<u32, RelocatedPayload>>& chunks) {
    ChunkStreamBuilder b;
    for (const auto& [tag, p] : chunks) b.Add(tag, p.payload(), p.relocations());
    Stream s;
    s.stream = {InAllocatorA(b.stream()), static_cast<u32>(b.stream().size())};
    s.companion = {InAllocatorA(b.companion()), static_cast<u32>(b.companion().size())};
    // A frame takes 16 bytes before its payload, and its word at +4 is the distance to the next
    // frame. The payload length is a separate word at +8, so a refusal that zeroes it leaves this
    // distance alone.
    for (u32 at = s.stream.address; at < s.stream.address + s.stream.size; at += Load32(at + 4)) {
      s.payloads.push_back(at + 16);
    }
    AssetChunks::DispatchAll(s.stream, s.companion);
    return s;
  }
  // The fixture's own Load hides the global template of that name inside the class, hence the
  // explicit qualification here and in the tests.
  static u32 Load32(u32 a) { return ::Load<u32>(a); }
  static UiLayout* FindLayout(u32 id) {
    const be<u32> key = id;
    const u32 l = FindUiLayoutById(&key);
    return l != 0 ? Translate<UiLayout>(l) : nullptr;
  }
  u32 set_ = 0;
};

// All six kinds travel in one stream, so payload indices 0 to 5 below follow the list given to
// Load. Each address is compared with its payload's start plus a builder offset, which proves that
// the word was relocated and that the data is used in place.
TEST_F(UiChunkHandlersTest, EveryKindRegistersIntoTheCurrentSetAndReleasesAgain) {
  UiTextureIndex::AddNamed(set_ + offsetof(UiDataSet, textureIndex), 0x40000000, image_.Text("file"), 0x1000);
  const Stream s = Load({{kUiLayoutChunkTag, Layouts(0x40, 0x4141)},
                         {kUiDefinitionChunkTag, Definitions(0x4141, kTagGroup, 28, 1)},
                         {kUiKeyTrackChunkTag, KeyTracks(1)},
                         {kUiTextChunkTag, Texts(0x77)},
                         {kUiResourceChunkTag, Table(0x88, 0x5678, 32)},
                         {kUiTextureChunkTag, Textures()}});
  UiLayout* layout = FindLayout(0x40);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(::Load<u32>(layout->EntryKeyWord(0)), 0x4141u) << "the identifier array was relocated";
  const u32 d = UiWidgetDefinitionTable::Find(set_ + offsetof(UiDataSet, widgetDefinitions), 0x4141);
  // The table header is 12 bytes long, so the first definition is found right behind it.
  ASSERT_EQ(d, s.payload(1) + 12);
  EXPECT_EQ(::Load<u32>(d + 8), s.payload(1) + 28) << "the kind record address";
  // The builder left this word 0; linking the table fills in the owning set.
  EXPECT_EQ(::Load<u32>(d + 12), set_);
  EXPECT_EQ(::Load<u32>(::Load<u32>(d + 8) + kGroupChildArray), s.payload(1) + 64);
  EXPECT_EQ(s32{Set().keyTracks.count}, 1);
  // Key tracks have no link words: the set points straight at the records behind the count.
  EXPECT_EQ(u32{Set().keyTracks.records}, s.payload(2) + 4);
  EXPECT_EQ(BinarySearchTableChain(set_ + offsetof(UiDataSet, valueTables), 0x77), s.payload(3) + 20)
      << "the text's address, relocated";
  // Resource tables hang on a global list rather than on the data set.
  EXPECT_EQ(::Load<u32>(kUiResourceTableList), s.payload(4));
  const u32 sprite = UiTextureIndex::FindSprite(set_ + offsetof(UiDataSet, textureIndex), 0x5050);
  ASSERT_NE(sprite, 0u);
  EXPECT_EQ(u32{Translate<UiSpriteRecord>(sprite)->textureWidth}, 8u);

  // The set must still be current here, because the release steps look it up again to find what to
  // withdraw.
  AssetChunks::ReleaseAll(s.stream);
  EXPECT_EQ(FindLayout(0x40), nullptr);
  EXPECT_EQ(u32{Set().widgetDefinitions.first}, 0u);
  EXPECT_EQ(u32{Set().keyTracks.records}, 0u);
  EXPECT_EQ(u32{Set().valueTables.first}, 0u);
  EXPECT_EQ(::Load<u32>(kUiResourceTableList), 0u);
  EXPECT_EQ(UiTextureIndex::FindSprite(set_ + offsetof(UiDataSet, textureIndex), 0x5050), 0u);
}

TEST_F(UiChunkHandlersTest, AChunkWhoseCountsOrAddressesLeaveItIsRefusedWhole) {
  struct Case {
    const char* name;
    u32 tag;
    RelocatedPayload payload;
    // Returns true when the chunk did leave something registered, so the test expects false both
    // after loading and after releasing.
    std::function<bool(UiChunkHandlersTest&)> registered;
  };
  auto no_layout = [](UiChunkHandlersTest&) { return FindLayout(0x40) != nullptr; };
  auto no_definition = [](UiChunkHandlersTest& t) { return t.Set().widgetDefinitions.first != 0; };
  auto no_sprite = [](UiChunkHandlersTest& t) { return t.Set().textureIndex.sprites.count != 0; };
  auto no_text = [](UiChunkHandlersTest& t) { return t.Set().valueTables.first != 0; };
  // Each payload breaks one rule and keeps to those checked before it. A texture header at 57, for
  // example, ends at 109 of 112 bytes and so fails only for its alignment, while one at 64 would
  // end at 116. For the sprite count, (112 - 12) / 40 leaves room for two, so three are refused.
  Case cases[] = {
      {"layout count", kUiLayoutChunkTag, Layouts(0x40, 1), no_layout},
      {"layout identifiers outside", kUiLayoutChunkTag, Layouts(0x40, 1, 2, 28), no_layout},
      {"definition kind record outside", kUiDefinitionChunkTag, Definitions(1, kTagGroup, 60), no_definition},
      {"group children outside", kUiDefinitionChunkTag, Definitions(1, kTagGroup, 28, 2, 64), no_definition},
      {"group children off their word", kUiDefinitionChunkTag, Definitions(1, kTagGroup, 28, 1, 62), no_definition},
      // Linking writes the table's link words and each definition's data-set
      // word after the checks; a kind record over them would be read changed.
      {"kind record over its own definition", kUiDefinitionChunkTag, Definitions(1, kTagGroup, 12), no_definition},
      {"kind record over the link words", kUiDefinitionChunkTag, Definitions(1, kTagGroup, 0), no_definition},
      {"kind record off its word", kUiDefinitionChunkTag, Definitions(1, kTagScissor, 30), no_definition},
      // The element drawer reads a texture kind record's blend mode and
      // pivot past its resolved words: 40 bytes at the chunk's end are short.
      {"texture kind record without what its drawer reads", kUiDefinitionChunkTag, Definitions(1, kTagTexture),
       no_definition},
      {"key-track count", kUiKeyTrackChunkTag, KeyTracks(2),
       [](UiChunkHandlersTest& t) { return t.Set().keyTracks.records != 0; }},
      {"key-track keys outside", kUiKeyTrackChunkTag, KeyTrackOfKeys(2),
       [](UiChunkHandlersTest& t) { return t.Set().keyTracks.records != 0; }},
      {"text count", kUiTextChunkTag, Table(1, 0, 8, 3), no_text},
      {"text outside", kUiTextChunkTag, Texts(1, 64), no_text},
      {"text without its end", kUiTextChunkTag, Texts(1, 20, false), no_text},
      {"resource count", kUiResourceChunkTag, Table(1, 2, 32, 2),
       [](UiChunkHandlersTest&) { return ::Load<u32>(kUiResourceTableList) != 0; }},
      {"sprite count", kUiTextureChunkTag, Textures(3), no_sprite},
      {"texture table outside", kUiTextureChunkTag, Textures(1, 108), no_sprite},
      {"texture header outside", kUiTextureChunkTag, Textures(1, 52, 64), no_sprite},
      {"texture header off its word", kUiTextureChunkTag, Textures(1, 52, 57), no_sprite},
  };
  // The first case's count: two records where one fits.
  ::orv::testing::ByteWriter& w = cases[0].payload.out();
  // The builder always writes a count of 1, so the word at offset 0 is overwritten; (32 - 4) / 24
  // gives room for one record.
  w.PatchU32(0, 2);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case keeps an earlier case's message from satisfying this one's
    // check.
    ScopedLogCapture log;
    const Stream s = Load({{c.tag, c.payload}});
    EXPECT_FALSE(c.registered(*this)) << "nothing registered";
    EXPECT_EQ(Load32(s.payload(0) - 8), 0u) << "the payload length is set to 0";
    EXPECT_TRUE(log.Contains("left out"));
    // Release must accept a chunk that never registered; the zero length tells it that there is
    // nothing to withdraw.
    AssetChunks::ReleaseAll(s.stream);
    EXPECT_FALSE(c.registered(*this));
  }
}

// The boundary case: the one key ends exactly at the payload's last byte, which must still count
// as inside.
TEST_F(UiChunkHandlersTest, ATrackWhoseKeysFitItsChunkRegisters) {
  const Stream s = Load({{kUiKeyTrackChunkTag, KeyTrackOfKeys(1)}});
  EXPECT_EQ(s32{Set().keyTracks.count}, 1);
  const UiKeyTrack& track = *Translate<UiKeyTrack>(Set().keyTracks.records);
  EXPECT_EQ(u32{track.keys}, s.payload(0) + 24) << "its keys, relocated";
  AssetChunks::ReleaseAll(s.stream);
  EXPECT_EQ(u32{Set().keyTracks.records}, 0u);
}

TEST_F(UiChunkHandlersTest, ARelocationOutsideThePayloadRefusesTheChunk) {
  ChunkStreamBuilder b;
  orv::testing::ByteWriter relocations;
  // The last whole word of 32 bytes starts at 28, so 30 is refused. The second entry, with tag 0,
  // would end the table.
  relocations.U16(1).U16(0).U32(30).U16(0).U16(0).U32(0);  // a word at 30 of a 32-byte payload
  b.Add(kUiLayoutChunkTag, Layouts(0x40, 1).payload(), relocations.bytes());
  ScopedLogCapture log;
  AssetChunks::DispatchAll({InAllocatorA(b.stream()), static_cast<u32>(b.stream().size())},
                           {InAllocatorA(b.companion()), static_cast<u32>(b.companion().size())});
  EXPECT_EQ(FindLayout(0x40), nullptr);
  EXPECT_TRUE(log.Contains("relocation"));
}

TEST_F(UiChunkHandlersTest, UnloadingAStreamWhoseCompanionIsEmptyReleasesNothing) {
  // Payloads no handler checked or relocated: a definition table that links
  // to a wild table, and a layout chunk counting far more layouts than it
  // holds.
  RelocatedPayload definitions = Definitions(0x4141, kTagGroup);
  std::vector<u8> wild_table = definitions.payload();
  // Guest words are big-endian, so byte 2 is the second lowest of the next word.
  wild_table[2] = 0x01;  // its next word: 0x00000100
  RelocatedPayload layouts = Layouts(0x40, 0x4141);
  std::vector<u8> huge_count = layouts.payload();
  // The highest byte of the count turns 1 into 0x7F000001.
  huge_count[0] = 0x7F;
  ChunkStreamBuilder b;
  b.Add(kUiDefinitionChunkTag, wild_table, definitions.relocations());
  b.Add(kUiLayoutChunkTag, huge_count, layouts.relocations());
  const ChunkSpan stream{InAllocatorA(b.stream()), static_cast<u32>(b.stream().size())};
  // One byte is allocated so that the span has a real address while its size is 0.
  const ChunkSpan empty{InAllocatorA({0}), 0};
  const ui_test::Usage before = ui_test::AllocatorUsage();
  ScopedLogCapture log;
  AssetChunks::DispatchAll(stream, empty);
  EXPECT_TRUE(log.Contains("Chunk data stream"));
  // The release must neither follow the wild next word nor walk the huge count; the unchanged
  // allocator usage shows that nothing was freed either.
  AssetChunks::ReleaseAll(stream);
  EXPECT_EQ(u32{Set().widgetDefinitions.first}, 0u);
  EXPECT_EQ(FindLayout(0x40), nullptr);
  EXPECT_EQ(ui_test::AllocatorUsage(), before) << ui_test::Describe(ui_test::AllocatorUsage());
}

// A text table of one value at 20: a font of two glyphs ('A' 10 wide, 'V'
// 12 wide) and one kerning pair (V after A: -3), its arrays where asked.
RelocatedPayload FontTable(u32 glyph_count, bool glyphs_inside, u32 pair_count, bool pairs_inside) {
  // The font header at 20 holds a zero word, two 16-bit counts and the two array addresses. Two
  // 24-byte glyphs follow at 36 and one 8-byte pair at 84, for 92 bytes in all. The leading zero
  // word also lets the font pass the text check, as an empty text.
  RelocatedPayload p;
  p.out().U32(0).U32(0).U32(1).U32(0xF0);
  p.Address(20);
  p.out().U32(0).U16(static_cast<u16>(glyph_count)).U16(static_cast<u16>(pair_count));  // 20: the font
  if (glyphs_inside) {
    p.Address(36);
  } else {
    // Written without a relocation entry, so it stays 0x1000 after loading instead of moving with
    // the payload.
    p.out().U32(0x1000);  // an address the file chose, far outside the chunk
  }
  if (pairs_inside) {
    p.Address(84);
  } else {
    p.out().U32(0x2000);
  }
  p.out().U32(0).U16('A').Zeros(10).U16(10).Zeros(6);  // 36: the glyphs
  p.out().U32(0).U16('V').Zeros(10).U16(12).Zeros(6);
  // A pair keeps the later character in the high half and the earlier one in the low half,
  // followed by the signed adjustment.
  p.out().U32((u32{'V'} << 16) | 'A').U32(static_cast<u32>(-3));  // 84: the pair
  return p;
}

// The same font as the resource table's one 32-byte record, keyed 0xF0.
RelocatedPayload ResourceFontTable(u32 glyph_count, bool glyphs_inside, u32 pair_count, bool pairs_inside) {
  // Here the record itself is the font header, with the table key in the word that is zero in a
  // text chunk's font. The record takes 32 bytes from 12, so the glyphs start at 44 and the pair
  // at 92.
  RelocatedPayload p;
  p.out().U32(0).U32(0).U32(1);
  p.out().U32(0xF0).U16(static_cast<u16>(glyph_count)).U16(static_cast<u16>(pair_count));  // 12: the font
  if (glyphs_inside) {
    p.Address(44);
  } else {
    p.out().U32(0x1000);
  }
  if (pairs_inside) {
    p.Address(92);
  } else {
    p.out().U32(0x2000);
  }
  p.out().Zeros(16);
  p.out().U32(0).U16('A').Zeros(10).U16(10).Zeros(6);  // 44: the glyphs
  p.out().U32(0).U16('V').Zeros(10).U16(12).Zeros(6);
  p.out().U32((u32{'V'} << 16) | 'A').U32(static_cast<u32>(-3));  // 92: the pair
  return p;
}

// Fonts come in text chunks and in resource chunks (the text widgets'),
// and either is read only inside its chunk.
TEST_F(UiChunkHandlersTest, AFontInATextOrResourceChunkIsReadOnlyInsideIt) {
  // Text to be measured is a run of 16-bit units ending in a zero unit, unlike the byte texts in
  // the chunks.
  const u32 text = image_.Reserve(8, 2);
  Store<u16>(text, 'A');
  Store<u16>(text + 2, 'V');
  Store<u16>(text + 4, 0);
  struct Case {
    const char* name;
    bool glyphs_inside;
    u32 glyph_count;
    bool pairs_inside;
    u32 pair_count;
    // Whether the glyph for 'A' should be found. Pairs that cannot be read leave this true, since
    // losing the kerning must not cost the glyphs.
    bool glyphs;
    // The expected line width: 10 + 12 - 3 = 19 with kerning, 22 when the pairs are unreadable and
    // 0 when the glyphs are.
    s32 width;
  } cases[] = {
      {"a font inside its chunk", true, 2, true, 1, true, 10 + 12 - 3},
      {"glyphs at an address outside the chunk", false, 2, true, 1, false, 0},
      {"more glyphs than the chunk holds", true, 0x4000, true, 1, false, 0},
      {"kerning pairs outside the chunk", true, 2, false, 1, true, 10 + 12},
      {"more kerning pairs than the chunk holds", true, 2, true, 0x8000, true, 10 + 12},
  };
  for (const bool resource : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(resource ? "resource chunk: " : "text chunk: ") + c.name);
      const Stream s =
          resource ? Load({{kUiResourceChunkTag,
                            ResourceFontTable(c.glyph_count, c.glyphs_inside, c.pair_count, c.pairs_inside)}})
                   : Load({{kUiTextChunkTag, FontTable(c.glyph_count, c.glyphs_inside, c.pair_count, c.pairs_inside)}});
      // A resource lookup returns the record, which is the font; a text lookup returns the
      // record's value, which is the font's address.
      const u32 font = resource ? KeyedRegistry::FindResource(0xF0)
                                : BinarySearchTableChain(set_ + offsetof(UiDataSet, valueTables), 0xF0);
      // The table links even when the font's arrays lie elsewhere: loading does not check them, so
      // the bounds have to hold when the font is read.
      ASSERT_EQ(font, s.payload(0) + (resource ? 12 : 20)) << "the table is linked";
      EXPECT_EQ(Font::FindGlyph(font, 'A') != 0, c.glyphs);
      EXPECT_EQ(Font::MeasureLine(font, text), c.width);
      AssetChunks::ReleaseAll(s.stream);
    }
  }
  // A text at the chunk's very end read as a font: its header would leave the chunk.
  RelocatedPayload p;
  p.out().U32(0).U32(0).U32(1).U32(0xF1);
  p.Address(20);
  // Four zero bytes pass as an empty text and the chunk registers, but a font header needs 16
  // bytes from here and only 4 remain.
  p.out().U8(0).U8(0).U8(0).U8(0);
  const Stream s = Load({{kUiTextChunkTag, p}});
  const u32 tail = BinarySearchTableChain(set_ + offsetof(UiDataSet, valueTables), 0xF1);
  ASSERT_NE(tail, 0u);
  EXPECT_EQ(Font::FindGlyph(tail, 'A'), 0u);
  EXPECT_EQ(Font::GetKerning(tail, 'V', 'A'), 0);
}

TEST_F(UiChunkHandlersTest, DefinitionsNeedACurrentDataSet) {
  CurrentUiDataSet().get() = 0;
  ScopedLogCapture log;
  const Stream s = Load({{kUiDefinitionChunkTag, Definitions(1, kTagText)}});
  // Set() still reaches the fixture's own set, which must stay untouched although it is no longer
  // the current one.
  EXPECT_EQ(u32{Set().widgetDefinitions.first}, 0u);
  EXPECT_TRUE(log.Contains("no UI data set"));
  // There is still no current set at this point, so the release has to return without one.
  AssetChunks::ReleaseAll(s.stream);
}

TEST_F(UiChunkHandlersTest, RelocationsStayInsideTheTableAndThePayload) {
  const u32 base = image_.Words({0, 10, 20, 30});
  // The upper half of each first word is the tag, here 1. The table holds three entries, but the
  // call below passes 16 bytes, which covers two.
  const u32 table = image_.Words({0x00010000, 4, 0x00010000, 12, 0x00010000, 8});
  EXPECT_EQ(UiData::ApplyRelocationsWithin(base, 16, table, 16), 1u) << "the table ends with its data";
  EXPECT_EQ(::Load<u32>(base + 4), base + 10);
  // Offset 12 is the last one allowed for a 16-byte payload, as its word ends exactly at 16.
  EXPECT_EQ(::Load<u32>(base + 12), base + 30);
  EXPECT_EQ(::Load<u32>(base + 8), 20u) << "the third entry lies past the table's 16 bytes";
  // The second entry has tag 0, so its offset 4 is ignored and the entry for offset 8 is never
  // reached.
  const u32 ended = image_.Words({0x00010000, 0, 0, 4, 0x00010000, 8});
  EXPECT_EQ(UiData::ApplyRelocationsWithin(base, 16, ended, 24), 1u);
  EXPECT_EQ(::Load<u32>(base + 8), 20u) << "a tag-0 entry ends the table";
  // The word would start one byte after the last allowed offset, 12.
  const u32 bad = image_.Words({0x00010000, 13});
  EXPECT_EQ(UiData::ApplyRelocationsWithin(base, 16, bad, 8), 0u) << "a word past the payload";
}

// Without the UI fixture: what the game's start-up leaves behind.
class UiStartupTest : public orv::testing::GuestTest {};

TEST_F(UiStartupTest, TheStaticInitialisersRegisterEveryUiChunkKindAndClearTheUiStatics) {
  // Non-zero values go in first, so the zeros expected at the end can come only from the
  // initialisers.
  Store<u32>(kUiTickListFirst, 0xDEAD);
  Store<u32>(kFrameEffectSlots + 4, 0xDEAD);
  Store<u8>(kCanvasSuppression, 1);
  const std::vector<u32> listed = StaticInitialiserAddresses();
  // An initialiser has to be both listed and callable by its guest address; the run below would
  // silently skip one without a function.
  for (u32 address : {0x824304F0u, orv::addr::kUiResourceStaticsEntry, orv::addr::kWobbleEffectConstructEntry,
                      orv::addr::kKeyedRegistryRootEntry, orv::addr::kUiChunkHandlersEntry}) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), address), listed.end()) << std::hex << address;
    EXPECT_NE(tol::runtime::LookupFunction(address), nullptr) << "the title's start-up calls " << std::hex << address;
  }
  // As the title's start-up runs them: by guest address, in table order.
  for (u32 address : listed) {
    if (tol::runtime::LookupFunction(address) != nullptr) {
      GuestCall(address);
    }
  }
  for (u32 tag : {kUiLayoutChunkTag, kUiDefinitionChunkTag, kUiKeyTrackChunkTag, kUiTextChunkTag, kUiResourceChunkTag,
                  kUiTextureChunkTag}) {
    const u32 handler = FindAssetChunkHandler(tag);
    ASSERT_NE(handler, 0u) << "no handler for chunk code " << std::hex << tag;
  }
  // A handler's first word is its class table, which shows that the tag leads to the right kind
  // and not merely to some handler.
  EXPECT_EQ(Load<u32>(FindAssetChunkHandler(kUiLayoutChunkTag)), UiLayoutChunkClass());
  EXPECT_EQ(Load<u32>(FindAssetChunkHandler(kUiTextureChunkTag)), UiTextureChunkClass());
  EXPECT_EQ(Load<u32>(kUiTickListFirst), 0u) << "the tick list starts empty";
  EXPECT_EQ(Load<u8>(kCanvasSuppression), 0) << "the default canvas is drawn";
  // The first slot holds the wobble effect, and the second loses the value stored above.
  EXPECT_EQ(Load<u32>(kFrameEffectSlots), WobbleEffect::kInstance);
  EXPECT_EQ(Load<u32>(kFrameEffectSlots + 4), 0u);
  EXPECT_NE(u32{Translate<WobbleEffect>(WobbleEffect::kInstance)->classTable}, 0u) << "the wobble effect is built";
  EXPECT_EQ(u32{KeyedRegistryRoot()}, 0u);
}

}  // namespace
