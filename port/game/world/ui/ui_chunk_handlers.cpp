#include "port/game/world/ui/ui_chunk_handlers.h"

#include <string_view>

#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/text/ui_text.h"
#include "port/game/world/chunks/asset_chunks.h"
#include "port/game/world/ui/ui_chunk_tags.h"
#include "port/game/world/ui/ui_data_set.h"
#include "port/game/world/ui/ui_key_track.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_texture_index.h"
#include "port/generated/default/port_addresses.h"

namespace {

// The payload length in the chunk's frame, which the walk checked against
// the stream; 0 once a handler refused the chunk.
u32 PayloadLength(u32 payload) { return Load<u32>(payload - 8); }

void Refuse(u32 payload, std::string_view kind, std::string_view what, u32 value, u32 limit) {
  TOL_LOG_ERROR(GetCoreLogCategory(), "UI {} chunk at {:08X}: {} {} exceeds {}; the chunk is left out", kind, payload,
                what, value, limit);
  Store<u32>(payload - 8, 0);
}

// True when [address, address + size) lies inside the payload.
bool Inside(u32 payload, u32 length, u32 address, u32 size) {
  const u32 offset = address - payload;
  return address >= payload && offset <= length && size <= length - offset;
}

// At most this many records of `size` bytes fit after `header` bytes.
u32 Fitting(u32 length, u32 header, u32 size) { return length >= header ? (length - header) / size : 0; }

u32 CurrentSet(u32 payload, std::string_view kind) {
  const u32 set = CurrentUiDataSet().get();
  if (set == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "UI {} chunk at {:08X} arrived with no UI data set; left out", kind, payload);
    Store<u32>(payload - 8, 0);
  }
  return set;
}

// A table chunk {next, previous, count, records}: its records must fit.
bool TableFits(u32 payload, u32 length, u32 record_size, std::string_view kind) {
  if (length < kUiTableRecords) {
    Refuse(payload, kind, "header of", kUiTableRecords, length);
    return false;
  }
  const s32 count = Load<s32>(payload + 8);
  if (count > 0 && static_cast<u32>(count) > Fitting(length, kUiTableRecords, record_size)) {
    Refuse(payload, kind, "record count", static_cast<u32>(count), Fitting(length, kUiTableRecords, record_size));
    return false;
  }
  return true;
}

// The Load step of every UI chunk: its companion data is its relocation table.
void Relocate(u32 /*handler*/, u32 payload, u32 companion) {
  const u32 length = PayloadLength(payload);
  const u32 table_size = Load<u32>(companion - 16) - kCompanionHeaderSize;
  if (UiData::ApplyRelocationsWithin(payload, length, companion, table_size) == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "UI chunk at {:08X}: a relocation reaches past its {}-byte payload; the chunk is left out", payload,
                  length);
    Store<u32>(payload - 8, 0);
  }
}

void Unused(u32 /*handler*/) {}

// --- Layouts

// guest 0x824DC0A0
void FinishLayouts(u32 /*handler*/, u32 payload, u32 length) {
  if (length == 0) {
    return;
  }
  const u32 count = length >= 4 ? Load<u32>(payload) : 0xFFFFFFFF;
  if (count > Fitting(length, 4, 24)) {
    Refuse(payload, "layout", "record count", count, Fitting(length, 4, 24));
    return;
  }
  for (u32 i = 0; i < count; ++i) {
    const u32 record = payload + 4 + i * 24;
    const u32 widgets = Load<u32>(record + 4);
    if (widgets != 0 && (widgets > length / 4 || !Inside(payload, length, Load<u32>(record + 12), widgets * 4))) {
      Refuse(payload, "layout", "widget identifiers", widgets, length / 4);
      return;
    }
  }
  RegisterUiLayouts(payload);
}

// guest 0x824DC098
void ReleaseLayouts(u32 /*handler*/, u32 payload, u32 length) {
  if (length != 0) {
    UnregisterUiLayouts(payload);
  }
}

// --- Widget definitions

u32 KindRecordSize(u32 tag) { return UiKindRecordSize(tag); }

// True when [record, record + size) takes in a word that linking the table
// writes after the checks: the table's next and previous words (+0, +4,
// also written when later tables are linked or unlinked) and the data-set
// word (+12) of each of its `count` definitions. A kind record over one of
// them would read, once linked, other counts and addresses than the ones
// checked.
bool OverLinkedWords(u32 payload, u32 count, u32 record, u32 size) {
  const u64 start = record;
  const u64 end = start + size;
  if (start < u64{payload} + 8 && end > payload) {
    return true;
  }
  // The data-set words sit at payload + 24 + 16 i; the first one that ends
  // after the record's start is the only one that can overlap it.
  const u64 first = u64{payload} + kUiTableRecords + 12;
  const u64 i = start + 1 <= first + 4 ? 0 : (start - first - 4) / 16 + 1;
  return i < count && first + 16 * i < end;
}

void FinishDefinitions(u32 /*handler*/, u32 payload, u32 length) {
  if (length == 0) {
    return;
  }
  const u32 set = CurrentSet(payload, "definition");
  if (set == 0 || !TableFits(payload, length, 16, "definition")) {
    return;
  }
  const s32 count = Load<s32>(payload + 8);
  for (s32 i = 0; i < count; ++i) {
    const UiWidgetDefinition& d = *Translate<UiWidgetDefinition>(payload + kUiTableRecords + static_cast<u32>(i) * 16);
    const u32 kind = d.kindRecord;
    if (kind == 0) {
      continue;
    }
    if (!Inside(payload, length, kind, KindRecordSize(d.tag))) {
      Refuse(payload, "definition", "a kind record of", KindRecordSize(d.tag), length);
      return;
    }
    if (OverLinkedWords(payload, static_cast<u32>(count), kind, KindRecordSize(d.tag))) {
      TOL_LOG_ERROR(GetCoreLogCategory(),
                    "UI definition chunk at {:08X}: the kind record at {:08X} lies over the table's link words; "
                    "the chunk is left out",
                    payload, kind);
      Store<u32>(payload - 8, 0);
      return;
    }
    if ((kind & 3) != 0) {
      TOL_LOG_ERROR(GetCoreLogCategory(),
                    "UI definition chunk at {:08X}: the kind record at {:08X} is off its word; the chunk is left out",
                    payload, kind);
      Store<u32>(payload - 8, 0);
      return;
    }
    if (d.tag == kTagGroup) {
      const u32 children = Load<u32>(kind + kGroupChildCount);
      const u32 array = Load<u32>(kind + kGroupChildArray);
      if (children != 0 &&
          (children > length / 4 || !Inside(payload, length, array, children * 4) || (array & 3) != 0)) {
        Refuse(payload, "definition", "group children", children, length / 4);
        return;
      }
    }
  }
  LinkWidgetDefinitionTable(set + offsetof(UiDataSet, widgetDefinitions), payload);
}

void ReleaseDefinitions(u32 /*handler*/, u32 payload, u32 length) {
  if (const u32 set = CurrentUiDataSet().get(); length != 0 && set != 0) {
    UnlinkTable(set + offsetof(UiDataSet, widgetDefinitions), payload);
  }
}

// --- Key tracks

void FinishKeyTracks(u32 /*handler*/, u32 payload, u32 length) {
  if (length == 0) {
    return;
  }
  const u32 set = CurrentSet(payload, "key-track");
  if (set == 0) {
    return;
  }
  const s32 count = length >= 4 ? Load<s32>(payload) : -1;
  if (count < 0 || static_cast<u32>(count) > Fitting(length, 4, 20)) {
    Refuse(payload, "key-track", "record count", static_cast<u32>(count), Fitting(length, 4, 20));
    return;
  }
  // Every track's keys lie in the chunk, at least at the smallest key size;
  // the evaluators read them in place.
  for (s32 i = 0; i < count; ++i) {
    const UiKeyTrack& track = *Translate<UiKeyTrack>(payload + 4 + static_cast<u32>(i) * sizeof(UiKeyTrack));
    const u32 keys = track.count;
    if (keys != 0 && !Inside(payload, length, track.keys, keys * sizeof(UiKey40))) {
      TOL_LOG_ERROR(GetCoreLogCategory(),
                    "UI key-track chunk at {:08X}: track {} has {} keys at {:08X}, past its {}-byte payload; the "
                    "chunk is left out",
                    payload, i, keys, u32{track.keys}, length);
      Store<u32>(payload - 8, 0);
      return;
    }
  }
  UiRecordTable& tracks = DataSetAt(set).keyTracks;
  tracks.count = count;
  tracks.records = payload + 4;
}

void ReleaseKeyTracks(u32 /*handler*/, u32 payload, u32 length) {
  const u32 set = CurrentUiDataSet().get();
  if (length == 0 || set == 0) {
    return;
  }
  UiRecordTable& tracks = DataSetAt(set).keyTracks;
  if (tracks.records == payload + 4) {
    tracks.count = 0;
    tracks.records = 0;
  }
}

// --- Text and resource tables

// A text value: 0, or the address of a text (or font) inside the payload
// whose reading ends at a zero byte before the payload's end. A font cannot
// be told from a text here; reads through fonts stay inside the chunk
// (Font::ReadableParts).
bool TextInside(u32 payload, u32 length, u32 value) {
  if (value == 0) {
    return true;
  }
  if (!Inside(payload, length, value, 1)) {
    return false;
  }
  for (u32 at = value; at < payload + length; ++at) {
    if (Load<u8>(at) == 0) {
      return true;
    }
  }
  return false;
}

void FinishTexts(u32 /*handler*/, u32 payload, u32 length) {
  if (length == 0) {
    return;
  }
  const u32 set = CurrentSet(payload, "text");
  if (set == 0 || !TableFits(payload, length, 8, "text")) {
    return;
  }
  const s32 count = Load<s32>(payload + 8);
  for (s32 i = 0; i < count; ++i) {
    const u32 value = Load<u32>(payload + kUiTableRecords + static_cast<u32>(i) * 8 + 4);
    if (!TextInside(payload, length, value)) {
      Refuse(payload, "text", "a text at offset", value - payload, length);
      return;
    }
  }
  PushTableFront(set + offsetof(UiDataSet, valueTables), payload);
  // Its fonts are read only inside it.
  Font::AddSource(payload, length);
}

void ReleaseTexts(u32 /*handler*/, u32 payload, u32 length) {
  if (const u32 set = CurrentUiDataSet().get(); length != 0 && set != 0) {
    UnlinkTable(set + offsetof(UiDataSet, valueTables), payload);
  }
  Font::RemoveSource(payload);
}

void FinishResources(u32 /*handler*/, u32 payload, u32 length) {
  if (length != 0 && TableFits(payload, length, 32, "resource")) {
    PushTableFront(kUiResourceTableList, payload);
    // Its records are the text widgets' fonts, read only inside it.
    Font::AddSource(payload, length);
  }
}

void ReleaseResources(u32 /*handler*/, u32 payload, u32 length) {
  if (length != 0) {
    UnlinkResourceTable(payload);
  }
  Font::RemoveSource(payload);
}

// --- Textures

// guest 0x824DA870
void FinishTextures(u32 /*handler*/, u32 payload, u32 length) {
  if (length == 0) {
    return;
  }
  const u32 set = CurrentSet(payload, "texture");
  if (set == 0) {
    return;
  }
  if (length < sizeof(UiTextureChunk)) {
    Refuse(payload, "texture", "header of", sizeof(UiTextureChunk), length);
    return;
  }
  const UiTextureChunk& chunk = *Translate<UiTextureChunk>(payload);
  const u32 sprites = chunk.spriteCount;
  const u32 textures = chunk.textureCount;
  if (sprites > Fitting(length, kUiSpriteEntries, kUiSpriteEntrySize)) {
    Refuse(payload, "texture", "sprite count", sprites, Fitting(length, kUiSpriteEntries, kUiSpriteEntrySize));
    return;
  }
  if (textures != 0 && (textures > length / kUiTextureEntrySize ||
                        !Inside(payload, length, chunk.textureTable, textures * kUiTextureEntrySize))) {
    Refuse(payload, "texture", "texture count", textures, length / kUiTextureEntrySize);
    return;
  }
  for (u32 k = 0; k < textures; ++k) {
    const u32 header = Load<u32>(chunk.textureTable + k * kUiTextureEntrySize);
    if (!Inside(payload, length, header, kUiTextureHeaderSize)) {
      Refuse(payload, "texture", "a texture header of", kUiTextureHeaderSize, length);
      return;
    }
    // The graphics side reads the header as a record of words.
    if ((header & 3) != 0) {
      TOL_LOG_ERROR(GetCoreLogCategory(),
                    "UI texture chunk at {:08X}: texture header {} at {:08X} is off its word; the chunk is left out",
                    payload, k, header);
      Store<u32>(payload - 8, 0);
      return;
    }
  }
  UiTextureIndex::LoadChunk(set + offsetof(UiDataSet, textureIndex), payload);
}

// guest 0x824DA880
void ReleaseTextures(u32 /*handler*/, u32 payload, u32 length) {
  if (const u32 set = CurrentUiDataSet().get(); length != 0 && set != 0) {
    UiTextureIndex::UnloadChunk(set + offsetof(UiDataSet, textureIndex), payload);
  }
}

#define UI_CHUNK_CLASS(name, finish, release)                                                   \
  const GuestClassTable<4> name(#name, {GUEST_CLASS_ENTRY(Unused), GUEST_CLASS_ENTRY(Relocate), \
                                        GUEST_CLASS_ENTRY(finish), GUEST_CLASS_ENTRY(release)})

UI_CHUNK_CLASS(kLayoutClass, FinishLayouts, ReleaseLayouts);
UI_CHUNK_CLASS(kDefinitionClass, FinishDefinitions, ReleaseDefinitions);
UI_CHUNK_CLASS(kKeyTrackClass, FinishKeyTracks, ReleaseKeyTracks);
UI_CHUNK_CLASS(kTextClass, FinishTexts, ReleaseTexts);
UI_CHUNK_CLASS(kResourceClass, FinishResources, ReleaseResources);
UI_CHUNK_CLASS(kTextureClass, FinishTextures, ReleaseTextures);

// Before main, after the asset chunk registry's own initialiser (a lower
// address) has built the registry's head.
const StaticInitialiserRegistrar kHandlersInit(orv::addr::kUiChunkHandlersEntry, &RegisterUiChunkHandlers);

}  // namespace

GUEST_FUNCTION(0x824DC0A0, FinishLayouts);
GUEST_FUNCTION(0x824DC098, ReleaseLayouts);
GUEST_FUNCTION(0x824DA870, FinishTextures);
GUEST_FUNCTION(0x824DA880, ReleaseTextures);

u32 UiData::ApplyRelocationsWithin(u32 base, u32 base_size, u32 table, u32 table_size) {
  for (u32 at = 0; at + 8 <= table_size; at += 8) {
    if (Load<u16>(table + at) == 0) {
      return 1;
    }
    const u32 offset = Load<u32>(table + at + 4);
    if (base_size < 4 || offset > base_size - 4) {
      return 0;
    }
    Store<u32>(base + offset, Load<u32>(base + offset) + base);
  }
  return 1;  // the table ends with its data
}

u32 UiLayoutChunkClass() { return kLayoutClass.address(); }
u32 UiDefinitionChunkClass() { return kDefinitionClass.address(); }
u32 UiKeyTrackChunkClass() { return kKeyTrackClass.address(); }
u32 UiTextChunkClass() { return kTextClass.address(); }
u32 UiResourceChunkClass() { return kResourceClass.address(); }
u32 UiTextureChunkClass() { return kTextureClass.address(); }

void RegisterUiChunkHandlers() {
  RegisterAssetChunkHandler(kUiLayoutChunkTag, UiLayoutChunkClass());
  RegisterAssetChunkHandler(kUiDefinitionChunkTag, UiDefinitionChunkClass());
  RegisterAssetChunkHandler(kUiKeyTrackChunkTag, UiKeyTrackChunkClass());
  RegisterAssetChunkHandler(kUiTextChunkTag, UiTextChunkClass());
  RegisterAssetChunkHandler(kUiResourceChunkTag, UiResourceChunkClass());
  RegisterAssetChunkHandler(kUiTextureChunkTag, UiTextureChunkClass());
}
GUEST_FUNCTION(orv::addr::kUiChunkHandlersEntry, RegisterUiChunkHandlers);
