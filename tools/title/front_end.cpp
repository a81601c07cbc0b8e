#include "tools/title/front_end.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/gpu/gpu_types.h"
#include "port/game/world/ui/ui_chunk_tags.h"
#include "port/game/world/ui/ui_tables.h"
#include "testing/chunk_stream_builder.h"
#include "tools/chunkfile/chunk_file_builder.h"
#include "tools/package/package_builder.h"
#include "tools/title/title_font.h"

namespace orv::title::front_end {

std::vector<tol::u8> Padded(const Payload& p) {
  std::vector<tol::u8> bytes = p.payload();
  bytes.resize((bytes.size() + 3) & ~size_t{3}, 0);
  return bytes;
}

void TextureHeader(Payload& p, tol::u32 width, tol::u32 height) {
  // Rows packed (no pitch), one level; the texels are four bytes each.
  p.U32(kGpuResourceTexture).U32(1).Zeros(20).U32(gpu_fetch::kTypeTexture).U32(gpu_fetch::kFormat8888);
  p.U32((width - 1) | ((height - 1) << 13)).Zeros(12);
}

namespace {

using tol::u16;
using tol::u32;
using tol::u8;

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
  // The logo: its sprite, no second sprite, its track, no links; past the
  // resolved words no blend mode and its pivot at its top-left corner.
  p.U32(kLogoSprite).U32(0).U32(kLogoTrack).Zeros(UiKindRecordSize(kTagTexture) - 12);
  // The prompt: its font, its text, its track, no links; past the resolved
  // words its style: centred, neither wrapped nor shrunk, no blend mode,
  // the pivot at the box's top-left corner.
  p.U32(kPromptFont).U32(kPromptTextKey).U32(kPromptTrack).Zeros(28);
  p.U16(1).U8(0).U8(0).F32(0.0f).Zeros(20);
  static_assert(UiKindRecordSize(kTagText) == 68);
  // The message box: its track, no registry objects.
  p.U32(kMessageTrack).Zeros(UiKindRecordSize(kTagMessage) - 4);
  // The pointer zone: its track.
  p.U32(kPointerTrack).Zeros(UiKindRecordSize(kTagPointer) - 4);
  // The footer's bar, as the logo: its sprite, its track, no links.
  p.U32(kFooterSprite).U32(0).U32(kFooterTrack).Zeros(UiKindRecordSize(kTagTexture) - 12);
  return p;
}

// The layout table {count, 24-byte records of {id, widget count, fit mode,
// widgets, design width, design height}}, then the widget lists: the
// screen's layout drawn over the whole screen (mode 2), the footer's
// letterboxed to its band.
Payload Layout() {
  Payload p;
  constexpr u32 kCount = sizeof(kLayoutWidgets) / sizeof(kLayoutWidgets[0]);
  constexpr u32 kFooterCount = sizeof(kFooterLayoutWidgets) / sizeof(kFooterLayoutWidgets[0]);
  constexpr u32 kLists = 4 + 2 * 24;
  p.U32(2);
  p.U32(kLayoutId).U32(kCount).U32(2).Address(kLists).F32(kScreenWidth).F32(kScreenHeight);
  p.U32(kFooterLayoutId).U32(kFooterCount).U32(kFitWidthClipRows).Address(kLists + 4 * kCount);
  p.F32(kScreenWidth).F32(kFooterLayoutHeight);
  for (u32 w : kLayoutWidgets) p.U32(w);
  for (u32 w : kFooterLayoutWidgets) p.U32(w);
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
      {kFooterTrack, {{kFooterKey, 0, kFooterX, kFooterY}}},
      {kGroupTrack, {{kGroupKey, 0, 0.0f, 0.0f}}},
      {kLogoTrack, {{kLogoFirstKey, 0, kLogoStartX, kLogoY}, {kLogoLastKey, kLogoLastFrame, kLogoEndX, kLogoY}}},
      {kMessageTrack, {{kMessageKey, 0, kMessageX, kMessageY}}},
      {kPointerTrack, {{kPointerKey, 0, kPointerX, kPointerY}}},
      {kPromptTrack, {{kPromptKey, 0, kPromptX, kPromptY}}},
  };
  static_assert(kFooterTrack < kGroupTrack && kGroupTrack < kLogoTrack && kLogoTrack < kMessageTrack &&
                kMessageTrack < kPointerTrack && kPointerTrack < kPromptTrack);
  constexpr u32 kTrackCount = sizeof(tracks) / sizeof(tracks[0]);
  Payload p;
  p.U32(kTrackCount);
  u32 keys = 4 + 20 * kTrackCount;
  for (const Track& t : tracks) {
    p.U32(t.key).Address(keys).U16(static_cast<u16>(t.keys.size())).Zeros(2);
    // A texture widget's image size lies in its track's record.
    const bool logo = t.key == kLogoTrack;
    const bool footer = t.key == kFooterTrack;
    p.F32(logo ? kLogoWidth : footer ? kFooterWidth : 0.0f).F32(logo ? kLogoHeight : footer ? kFooterHeight : 0.0f);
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

// The texture file: the bundle's textures lie past its first 8 KiB, the
// logo's first, the font page's after it, the footer's last. A header's
// data address is kept in 4 KiB units, so each texture's data starts on
// such a boundary.
constexpr u32 kTextureDataOffset = 0x2000;
constexpr u32 kTextureFileSize = 0x5000;
constexpr u32 NextDataOffset(u32 offset, u32 bytes) {
  return (offset + bytes + gpu_fetch::kDataAlignment - 1) & ~(gpu_fetch::kDataAlignment - 1);
}
constexpr u32 kFontPageDataOffset = NextDataOffset(kTextureDataOffset, kLogoTextureWidth* kLogoTextureHeight * 4);
constexpr u32 kFooterDataOffset = NextDataOffset(kFontPageDataOffset, kFontPageWidth* kFontPageHeight * 4);
static_assert(kFooterDataOffset + kFooterTextureWidth * kFooterTextureHeight * 4 <= kTextureFileSize);
static_assert(kGlyphWidth == kTitleGlyphWidth && kGlyphHeight == kTitleGlyphHeight,
              "the font page's cells are the title font's");

// A sprite covering the whole of texture `texture`: its key, its corners'
// (u, v) clockwise from the top left, the texture's index in the chunk.
void WholeSprite(Payload& p, u32 key, u32 texture) {
  p.U32(key).F32(0.0f).F32(0.0f).F32(1.0f).F32(0.0f).F32(1.0f).F32(1.0f).F32(0.0f).F32(1.0f).U32(texture);
}

// Three textures and a sprite on each: the logo's, the font's page and
// the footer's.
Payload Textures() {
  constexpr u32 kSprites = 3;
  constexpr u32 kTextures = 3;
  constexpr u32 kTable = 12 + 40 * kSprites;
  constexpr u32 kHeaders = kTable + 8 * kTextures;
  constexpr u32 kHeaderSize = 52;
  Payload p;
  p.U32(kSprites).U32(kTextures).Address(kTable);
  WholeSprite(p, kLogoSprite, 0);
  WholeSprite(p, kFontPage, 1);
  WholeSprite(p, kFooterSprite, 2);
  p.Address(kHeaders).U32(kTextureDataOffset);
  p.Address(kHeaders + kHeaderSize).U32(kFontPageDataOffset);
  p.Address(kHeaders + 2 * kHeaderSize).U32(kFooterDataOffset);
  TextureHeader(p, kLogoTextureWidth, kLogoTextureHeight);
  TextureHeader(p, kFontPageWidth, kFontPageHeight);
  TextureHeader(p, kFooterTextureWidth, kFooterTextureHeight);
  return p;
}

// The font's glyphs, sorted by character: the prompt's characters once
// each, the space only moving the pen.
std::string FontCharacters() {
  std::string chars(kPromptText);
  std::sort(chars.begin(), chars.end());
  chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
  return chars;
}

// A resource table {next, previous, count, 32-byte records} holding the
// font {key, glyph count, kerning count, glyphs, kerning, 0, line height,
// scales from font units to fractions of the layout}, then its 24-byte
// glyphs {page, character, texel x, texel y, width, height, bearing x,
// advance, bearing y, has an image, 0}.
Payload Fonts() {
  const std::string chars = FontCharacters();
  constexpr u32 kGlyphs = 12 + 32;
  Payload p;
  p.U32(0).U32(0).U32(1);
  p.U32(kPromptFont).U16(static_cast<u16>(chars.size())).U16(0).Address(kGlyphs).U32(0).U32(0);
  p.U32(kGlyphHeight).F32(1.0f / 400.0f).F32(1.0f / 320.0f);
  u32 cell = 0;
  for (char c : chars) {
    const bool image = c != ' ';
    p.U32(kFontPage).U16(static_cast<u16>(c)).U16(static_cast<u16>(image ? cell * kGlyphWidth : 0)).U16(0);
    p.U16(static_cast<u16>(image ? kGlyphWidth : 0)).U16(static_cast<u16>(image ? kGlyphHeight : 0));
    p.U16(0).U16(static_cast<u16>(kGlyphAdvance)).U16(static_cast<u16>(kGlyphHeight - 4)).U16(image ? 1 : 0).U16(0);
    cell += image ? 1 : 0;
  }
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

// The font page: each glyph of the prompt's font drawn from the title's
// bitmap font into its cell, white ink on white of no alpha (so that a
// glyph's filtered edge fades to the picture behind it, not to black).
void DrawFontPage(std::vector<u8>& file) {
  std::string glyphs = FontCharacters();
  std::erase(glyphs, ' ');
  for (u32 y = 0; y < kFontPageHeight; ++y) {
    for (u32 x = 0; x < kFontPageWidth; ++x) {
      const u32 cell = x / kGlyphWidth;
      bool ink = false;
      if (cell < glyphs.size()) {
        if (const std::optional<TitleGlyphRows> rows = TitleGlyph(glyphs[cell])) {
          ink = (((*rows)[y] >> (kGlyphWidth - 1 - x % kGlyphWidth)) & 1) != 0;
        }
      }
      const u32 argb = ink ? 0xFFFFFFFFu : 0x00FFFFFFu;
      u8* texel = file.data() + kFontPageDataOffset + (y * kFontPageWidth + x) * 4;
      for (u32 b = 0; b < 4; ++b) texel[b] = static_cast<u8>(argb >> (24 - 8 * b));
    }
  }
}

void DrawFooter(std::vector<u8>& file) {
  for (u32 y = 0; y < kFooterTextureHeight; ++y) {
    for (u32 x = 0; x < kFooterTextureWidth; ++x) {
      u8* texel = file.data() + kFooterDataOffset + (y * kFooterTextureWidth + x) * 4;
      for (u32 b = 0; b < 4; ++b) texel[b] = static_cast<u8>(FooterTexel(x) >> (24 - 8 * b));
    }
  }
}

std::vector<u8> TextureFile() {
  std::vector<u8> file(kTextureFileSize);
  for (u32 i = 0; i < file.size(); ++i) file[i] = static_cast<u8>(i * 31 + (i >> 8));
  DrawFontPage(file);
  DrawFooter(file);
  return file;
}

std::string Name(std::string_view suffix, std::string_view extension) {
  return std::string(kBundle) + std::string(suffix) + std::string(extension);
}

}  // namespace

std::vector<File> BundleFiles() {
  tools::AssetChunkFileBuilder main;
  for (const auto& [tag, payload] :
       {std::pair{kUiDefinitionChunkTag, Definitions()}, std::pair{kUiKeyTrackChunkTag, KeyTracks()},
        std::pair{kUiTextureChunkTag, Textures()}, std::pair{kUiResourceChunkTag, Fonts()},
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

u32 PromptGlyphQuads() {
  const std::string_view text(kPromptText);
  return static_cast<u32>(text.size() - std::count(text.begin(), text.end(), ' '));
}

std::string TextBankFile() { return fmt::format("{}{}.lng", kTextBank, kLanguageSuffix); }

}  // namespace orv::title::front_end
