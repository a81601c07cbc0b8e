#include "tools/title/front_end.h"

#include <bit>
#include <string_view>
#include <vector>

#include "platform/gpu/gpu_types.h"
#include "port/game/core/ui/ui_chunk_tags.h"
#include "port/game/core/ui/ui_tables.h"
#include "testing/chunk_stream_builder.h"
#include "tools/chunkfile/chunk_file_builder.h"
#include "tools/package/package_builder.h"

namespace orv::title::front_end {

namespace {

using tol::u16;
using tol::u32;
using tol::u8;

// A UI chunk's payload: its address words hold offsets from the payload's
// start, listed in the relocation table its companion carries.
using Payload = orv::testing::RelocatedPayload;

// The payload padded to whole words, as a chunk holds it.
std::vector<u8> Padded(const Payload& p) {
  std::vector<u8> bytes = p.payload();
  bytes.resize((bytes.size() + 3) & ~size_t{3}, 0);
  return bytes;
}

// The definition table {next, previous, count, records of {key, tag, kind
// record, 0}}, then the kind records in the same order.
Payload Definitions() {
  Payload p;
  p.U32(0).U32(0).U32(kWidgetCount);
  constexpr u32 kRecords = 12 + kWidgetCount * 16;
  // The group's record is followed by its one child's key.
  u32 record = kRecords;
  for (const Widget& w : kWidgets) {
    p.U32(w.key).U32(w.tag).Address(record).U32(0);
    record += UiKindRecordSize(w.tag) + (w.tag == kTagGroup ? 4 : 0);
  }
  const u32 group_record = kRecords;
  // The group: its track, then its children.
  p.U32(kGroupTrack).Zeros(kGroupChildCount - 4).U32(1).Address(group_record + kGroupKindRecordSize);
  p.U32(kLogo);
  // The logo: its sprite, no second sprite, its track.
  p.U32(kLogoSprite).U32(0).U32(kLogoTrack).Zeros(28);
  // The prompt: no font of its own, its text, its track, no links.
  p.U32(0).U32(kPromptTextKey).U32(kPromptTrack).Zeros(32);
  // The message box: its track, no registry objects.
  p.U32(kMessageTrack).Zeros(UiKindRecordSize(kTagMessage) - 4);
  // The pointer zone: its track.
  p.U32(kPointerTrack).Zeros(UiKindRecordSize(kTagPointer) - 4);
  return p;
}

Payload Layout() {
  Payload p;
  constexpr u32 kCount = sizeof(kLayoutWidgets) / sizeof(kLayoutWidgets[0]);
  p.U32(1).U32(kLayoutId).U32(kCount).U32(2).Address(28).F32(kScreenWidth).F32(kScreenHeight);
  for (u32 w : kLayoutWidgets) p.U32(w);
  return p;
}

// The track table {count, records of {key, keys, count, 10 bytes}} sorted
// by key, then the 40-byte keys {id, frame, colour, x, y, scale x, scale y,
// 2 bytes, shown, 2 floats}.
Payload KeyTracks() {
  struct Key {
    u32 id, frame;
    float x, y;
  };
  struct Track {
    u32 key;
    std::vector<Key> keys;
  };
  const Track tracks[] = {
      {kGroupTrack, {{kGroupKey, 0, 0.0f, 0.0f}}},
      {kLogoTrack, {{kLogoFirstKey, 0, kLogoStartX, kLogoY}, {kLogoLastKey, kLogoLastFrame, kLogoEndX, kLogoY}}},
      {kMessageTrack, {{kMessageKey, 0, kMessageX, kMessageY}}},
      {kPointerTrack, {{kPointerKey, 0, kPointerX, kPointerY}}},
      {kPromptTrack, {{kPromptKey, 0, kPromptX, kPromptY}}},
  };
  static_assert(kGroupTrack < kLogoTrack && kLogoTrack < kMessageTrack && kMessageTrack < kPointerTrack &&
                kPointerTrack < kPromptTrack);
  constexpr u32 kTrackCount = sizeof(tracks) / sizeof(tracks[0]);
  Payload p;
  p.U32(kTrackCount);
  u32 keys = 4 + 20 * kTrackCount;
  for (const Track& t : tracks) {
    p.U32(t.key).Address(keys).U16(static_cast<u16>(t.keys.size())).Zeros(10);
    keys += 40 * static_cast<u32>(t.keys.size());
  }
  for (const Track& t : tracks) {
    for (const Key& k : t.keys) {
      p.U32(k.id).U32(k.frame).U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFF);
      p.F32(k.x).F32(k.y).F32(1.0f).F32(1.0f).Zeros(2).U16(1).F32(0.0f).F32(0.0f);
    }
  }
  return p;
}

// One 16 x 16 texture whose data lies in the bundle's texture file, and the
// logo's sprite on it.
constexpr u32 kTextureDataOffset = 0x2000;
constexpr u32 kTextureFileSize = 0x4000;
Payload Textures() {
  Payload p;
  p.U32(1).U32(1).Address(52);
  p.U32(kLogoSprite).F32(0.25f).Zeros(28).U32(0);
  p.Address(60).U32(kTextureDataOffset);
  p.U32(kGpuResourceTexture).U32(1).Zeros(20).U32(2).U32(0).U32(15 | (15 << 13)).Zeros(12);
  return p;
}

// A text table {next, previous, count, {key, text}}: the bank's holds the
// prompt's text, the bundle's language half none.
Payload Texts(bool with_prompt) {
  Payload p;
  p.U32(0).U32(0);
  if (with_prompt) {
    p.U32(1).U32(kPromptTextKey).Address(20).Text(kPromptText);
  } else {
    p.U32(0);
  }
  return p;
}

// The bank's layout: no widgets, so no widget list.
Payload TextLayout() {
  Payload p;
  p.U32(1).U32(kTextLayoutId).U32(0).U32(2).U32(0).F32(kScreenWidth).F32(kScreenHeight);
  return p;
}

// The bank: its chunk stream and companion in the first two blocks.
std::vector<u8> TextBankBytes() {
  tools::AssetChunkFileBuilder chunks;
  for (const auto& [tag, payload] :
       {std::pair{kUiTextChunkTag, Texts(true)}, std::pair{kUiLayoutChunkTag, TextLayout()}}) {
    chunks.Add(tag, Padded(payload), payload.relocations());
  }
  return tools::PackedBlockFile({chunks.primary(), chunks.companion()});
}

std::vector<u8> TextureFile() {
  std::vector<u8> file(kTextureFileSize);
  for (u32 i = 0; i < file.size(); ++i) file[i] = static_cast<u8>(i * 31 + (i >> 8));
  return file;
}

std::string Name(std::string_view suffix, std::string_view extension) {
  return std::string(kBundle) + std::string(suffix) + std::string(extension);
}

}  // namespace

std::vector<File> BundleFiles() {
  tools::AssetChunkFileBuilder main;
  for (const auto& [tag, payload] : {std::pair{kUiDefinitionChunkTag, Definitions()},
                                     std::pair{kUiKeyTrackChunkTag, KeyTracks()},
                                     std::pair{kUiTextureChunkTag, Textures()},
                                     std::pair{kUiLayoutChunkTag, Layout()}}) {
    main.Add(tag, Padded(payload), payload.relocations());
  }
  tools::AssetChunkFileBuilder language;
  const Payload texts = Texts(false);
  language.Add(kUiTextChunkTag, Padded(texts), texts.relocations());
  return {{Name("", ".sca"), main.primary()},
          {Name("", ".scb"), main.companion()},
          {Name("", ".tex"), TextureFile()},
          {Name(kLanguageSuffix, ".sca"), language.primary()},
          {Name(kLanguageSuffix, ".scb"), language.companion()},
          {Name(kLanguageSuffix, ".tex"), TextureFile()},
          {TextBankFile(), TextBankBytes()}};
}

std::string TextBankFile() { return std::string(kTextBank) + kLanguageSuffix + ".lng"; }

}  // namespace orv::title::front_end
