/*
 * Builds user interface data in two ways. Build makes a packed file from two chunk streams, their
 * companions, a texture block and a noise block, with the payload functions supplying the chunks.
 * The other functions that take an image place single records straight into it and return their
 * guest addresses. The payloads give Address literal offsets from their own start, so a field
 * added or resized anywhere in a payload moves what follows and the later offsets must change with
 * it.
 */
#include "testing/ui_package_builder.h"

#include <algorithm>
#include <utility>

#include "platform/gpu/gpu_types.h"
#include "port/game/world/ui/ui_chunk_tags.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget.h"

namespace orv::testing::ui_package {

using tol::s32;
using tol::u16;
using tol::u32;
using tol::u8;

// Each line is 20 characters in 23 bytes, since é takes two bytes and € three, so the text has 800
// characters in 920 bytes. It contains the kerned pair "ll", and its plain "e" has no glyph in the
// fonts written by Texts and Resources.
std::string LongText() {
  std::string text;
  for (u32 line = 0; line < 40; ++line) text += "Hello H\xC3\xA9llo \xE2\x82\xAC ll oo\n";
  return text;
}

RelocatedPayload Definitions(bool text_heavy) {
  RelocatedPayload p;
  p.out().U32(0).U32(0).U32(5);
  // Offsets of the kind records. The head takes 12 bytes and the five entries 16 each, so the
  // first record starts at 12 + 5 * 16 = 92. The image's 40 bytes lead to 132, the label's 28 to
  // 160, the group's 36 and its one-word child list to 200, and the clip's single word to 204.
  const u32 kinds[5] = {92, 132, 160, 200, 204};
  const u32 keys[5] = {kImage, kLabel, kGroup, kClip, kIcon};
  const u32 tags[5] = {kTagTexture, kTagText, kTagGroup, kTagScissor, kTagTexture};
  for (u32 i = 0; i < 5; ++i) {
    p.out().U32(keys[i]).U32(tags[i]);
    p.Address(kinds[i]);
    p.out().U32(0);
  }
  p.out().U32(kSpriteKey).U32(0).U32(kKeyTrackKey).Zeros(28);  // 92: the image's kind record
  // Both branches must write 28 bytes, because the group's record is expected at 160 either way.
  if (text_heavy) {
    p.out().U32(kFontKey).U32(kTextKey).U32(kKeyTrackKey).Zeros(16);  // 132: the label's: font, text, track
  } else {
    p.out().Zeros(28);  // 132: the label's
  }
  p.out().Zeros(28).U32(1);  // 160: the group's, one child
  p.Address(196);
  p.out().U32(kClip);                                          // 196: its children
  p.out().U32(0);                                              // 200: the clip's
  p.out().U32(kSpriteKey).U32(0).U32(kKeyTrackKey).Zeros(48);  // 204: the icon's, with what its drawer reads
  return p;
}

// The widget keys follow a fixed head of 28 bytes: four words, the address and two floats. The
// list comes last, so its length moves nothing else.
RelocatedPayload Layout(u32 id, const std::vector<u32>& widgets) {
  RelocatedPayload p;
  p.out().U32(1).U32(id).U32(static_cast<u32>(widgets.size())).U32(2);
  p.Address(28);
  p.out().F32(640.0f).F32(360.0f);
  for (u32 w : widgets) p.out().U32(w);
  return p;
}

// The head ends at 28, and the font's two counts and two addresses fill 28 to 43. Six glyphs of 24
// bytes run from 44 to 187 and one kerning pair of 8 bytes from 188 to 195. The text is last, so
// the long and the short one can share the same offsets.
RelocatedPayload Texts(bool text_heavy) {
  RelocatedPayload p;
  p.out().U32(0).U32(0).U32(2).U32(kFontKey);
  p.Address(28);
  p.out().U32(kTextKey);
  p.Address(196);
  p.out().U32(0).U16(6).U16(1);  // 28: the font
  p.Address(44);
  p.Address(188);
  // The glyphs are listed by rising code, the order BuildFont gets by sorting. Only code and
  // advance are filled in, so these glyphs have widths to measure with but no image.
  const std::pair<u16, tol::s16> glyphs[6] = {{0x20, 5}, {0x48, 10}, {0x6C, 4}, {0x6F, 8}, {0xE9, 8}, {0x20AC, 12}};
  for (auto [code, advance] : glyphs) {  // 44: the glyphs
    p.out().U32(0).U16(code).Zeros(10).U16(static_cast<u16>(advance)).Zeros(6);
  }
  // The key has the character's code in the high half and the previous character's in the low
  // half, as in BuildFont.
  p.out().U32((0x6Cu << 16) | 0x6C).U32(static_cast<u32>(-1));     // 188: "ll" kerns by -1
  p.out().Text(text_heavy ? LongText() : std::string(kUtf8Text));  // 196
  return p;
}

RelocatedPayload Textures() {
  RelocatedPayload p;
  p.out().U32(1).U32(1);
  p.Address(52);
  p.out().U32(kSpriteKey).F32(0.25f).Zeros(28).U32(0);  // 12: the sprite
  p.Address(60);                                        // 52: {header, data offset}
  p.out().U32(0x2000);
  // The size word holds each side less one, the second side from bit 13 up, so 15 in both fields
  // means 16 by 16.
  p.out().U32(kGpuResourceTexture).U32(1).Zeros(20).U32(2).U32(0).U32(15 | (15 << 13)).Zeros(12);  // 60: 16 x 16
  return p;
}

// One track of one shown, opaque key.
RelocatedPayload KeyTracks() {
  // The key starts at 24, after 12 bytes of head and 12 of track, and is 40 bytes long.
  RelocatedPayload p;
  p.out().U32(1).U32(kKeyTrackKey);
  p.Address(24);
  p.out().U16(1).Zeros(10);
  p.out().U32(0).U32(0).Zeros(3).U8(0xFF).Zeros(18).U16(1).Zeros(8);  // 24: the key
  return p;
}

RelocatedPayload Resources(bool text_heavy) {
  RelocatedPayload p;
  if (!text_heavy) {
    p.out().U32(0).U32(0).U32(1).U32(kResourceKey).Zeros(28);
    return p;
  }
  // 12: the font (its key first), 44: the other resource, 76: the glyphs
  // on the sprite's page, each with an image.
  const std::pair<u16, u16> glyphs[6] = {{0x20, 5}, {0x48, 10}, {0x6C, 4}, {0x6F, 8}, {0xE9, 8}, {0x20AC, 12}};
  // Head 12 bytes, then two entries of 32, so the glyphs start at 12 + 2 * 32 = 76. The font entry
  // has the shape of BuildFont's record with the key in its first word; here it has six glyphs, no
  // kerning and a line height of 20.
  p.out().U32(0).U32(0).U32(2);
  p.out().U32(kFontKey).U16(6).U16(0);
  p.Address(76);
  p.out().U32(0).U32(0).U32(20).F32(1.0f).F32(1.0f);
  p.out().U32(kResourceKey).Zeros(28);
  for (u32 i = 0; i < 6; ++i) {
    const auto [code, advance] = glyphs[i];
    // The images are 2 by 2 texels side by side in the top row of the page: glyph 0 starts at x =
    // 0 and glyph 5 at x = 10, so all of them fit in the 16-texel width.
    p.out().U32(kSpriteKey).U16(code).U16(static_cast<u16>(2 * i)).U16(0).U16(2).U16(2).U16(0);
    p.out().U16(advance).U16(2).U16(1).U16(0);
  }
  return p;
}

Package Build(bool bad_chunk_in_first_stream, u32 noise, bool text_heavy) {
  Package pkg;
  ChunkStreamBuilder first;
  for (const auto& [tag, payload] : std::vector<std::pair<u32, RelocatedPayload>>{
           {kUiDefinitionChunkTag, Definitions(text_heavy)},
           {kUiTextChunkTag, Texts(text_heavy)},
           {kUiKeyTrackChunkTag, KeyTracks()},
           {kUiTextureChunkTag, Textures()},
       }) {
    first.Add(tag, payload.payload(), payload.relocations());
  }
  // The malformed chunk goes after the four sound ones and before the main layout, so a reader
  // that stops at it has seen the definitions, texts, tracks and textures but not that layout.
  if (bad_chunk_in_first_stream) {
    first.AddRaw(kUiLayoutChunkTag, 8, 0, 0x44332211);  // a size below the header
  }
  const RelocatedPayload main_layout = Layout(kMainLayout, {kLabel, kImage, kIcon, kGroup});
  first.Add(kUiLayoutChunkTag, main_layout.payload(), main_layout.relocations());
  ChunkStreamBuilder second;
  const RelocatedPayload resources = Resources(text_heavy);
  const RelocatedPayload second_layout = Layout(kSecondLayout, {kIcon});
  second.Add(kUiResourceChunkTag, resources.payload(), resources.relocations());
  second.Add(kUiLayoutChunkTag, second_layout.payload(), second_layout.relocations());
  std::vector<u8> texture_file(0x4000);
  // Adding i >> 8 keeps the 256-byte stretches different: i * 31 alone would repeat every 256
  // bytes, but byte 0 is 0 and byte 256 is 1.
  for (u32 i = 0; i < texture_file.size(); ++i) texture_file[i] = static_cast<u8>(i * 31 + (i >> 8));
  std::vector<u8> extra(noise);
  u32 x = 12345;
  // A fixed seed and wrapping unsigned arithmetic give the same bytes on each run, and a shorter
  // noise block is a prefix of a longer one. With noise 0 the block is still in the list, but
  // empty.
  for (u8& b : extra) b = static_cast<u8>((x = x * 1103515245 + 12345) >> 16);
  pkg.blocks = {first.stream(), first.companion(), texture_file, second.stream(), second.companion(), extra};
  pkg.file = BuildPackedFile(pkg.blocks);
  return pkg;
}

// Takes the description by value because it sorts the lists, which leaves the caller's order
// alone. Glyphs end up ordered by code and pairs by their packed key. Both counts are stored in 16
// bits, so neither list may exceed 65535 entries.
u32 BuildFont(ImageBuilder& image, FontDesc desc) {
  std::sort(desc.glyphs.begin(), desc.glyphs.end(), [](auto& a, auto& b) { return a.code < b.code; });
  auto key = [](const KerningDesc& k) { return (u32{k.code} << 16) | k.previous; };
  std::sort(desc.kerning.begin(), desc.kerning.end(), [&](auto& a, auto& b) { return key(a) < key(b); });
  // Reserving at least one byte lets an empty list have an address of its own; the count of 0 is
  // what tells a reader that nothing is there.
  const u32 glyphs = image.Reserve(std::max<u32>(1, static_cast<u32>(desc.glyphs.size()) * 24), 4);
  for (u32 i = 0; i < desc.glyphs.size(); ++i) {
    const GlyphDesc& g = desc.glyphs[i];
    const u32 at = glyphs + 24 * i;
    image.WordAt(at, g.page);
    image.HalfAt(at + 4, g.code);
    image.HalfAt(at + 6, g.texelX);
    image.HalfAt(at + 8, g.texelY);
    image.HalfAt(at + 10, g.width);
    image.HalfAt(at + 12, g.height);
    image.HalfAt(at + 14, static_cast<u16>(g.bearingX));
    image.HalfAt(at + 16, static_cast<u16>(g.advance));
    image.HalfAt(at + 18, static_cast<u16>(g.bearingY));
    image.HalfAt(at + 20, g.image ? 1 : 0);
    image.HalfAt(at + 22, 0);
  }
  const u32 pairs = image.Reserve(std::max<u32>(1, static_cast<u32>(desc.kerning.size()) * 8), 4);
  for (u32 i = 0; i < desc.kerning.size(); ++i) {
    image.WordAt(pairs + 8 * i, key(desc.kerning[i]));
    image.WordAt(pairs + 8 * i + 4, static_cast<u32>(desc.kerning[i].adjustment));
  }
  const u32 font = image.Reserve(32, 4);
  image.WordAt(font, 0);
  image.HalfAt(font + 4, static_cast<u16>(desc.glyphs.size()));
  image.HalfAt(font + 6, static_cast<u16>(desc.kerning.size()));
  image.WordAt(font + 8, glyphs);
  image.WordAt(font + 12, pairs);
  image.WordAt(font + 16, 0);
  image.WordAt(font + 20, static_cast<u32>(desc.lineHeight));
  image.FloatAt(font + 24, desc.scaleX);
  image.FloatAt(font + 28, desc.scaleY);
  return font;
}

u32 BuildTextStyle(ImageBuilder& image, const TextStyleDesc& desc) {
  const u32 style = image.Reserve(72, 4);
  // The clearing must come before the field writes, or it would wipe them. Words not set below,
  // such as +28 and +48, then read as zero.
  for (u32 at = 0; at < 72; at += 4) image.WordAt(style + at, 0);
  image.WordAt(style + 20, desc.font);
  image.WordAt(style + 24, desc.text);
  image.WordAt(style + 36, desc.mask);
  image.HalfAt(style + 40, desc.alignment);
  image.ByteAt(style + 42, desc.wrap ? 1 : 0);
  image.ByteAt(style + 43, desc.shrink ? 1 : 0);
  image.FloatAt(style + 44, desc.boxWidth);
  image.WordAt(style + 52, desc.blendMode);
  image.FloatAt(style + 60, desc.pivotX);
  image.FloatAt(style + 64, desc.pivotY);
  return style;
}

u32 BuildPage(ImageBuilder& image, u32 texture, s32 width, s32 height, float u0, float v0, float u1, float v1) {
  const u32 page = image.Reserve(52, 4);
  image.WordAt(page, 0);
  // The corners go round the rectangle, not row by row: for the unit square they are (0,0), (1,0),
  // (1,1), (0,1). Their 32 bytes fill +4 to +35, right up to the width.
  const float corners[8] = {u0, v0, u1, v0, u1, v1, u0, v1};
  for (u32 i = 0; i < 8; ++i) image.FloatAt(page + 4 + 4 * i, corners[i]);
  image.WordAt(page + 36, static_cast<u32>(width));
  image.WordAt(page + 40, static_cast<u32>(height));
  image.WordAt(page + 44, 0);
  image.WordAt(page + 48, texture);
  return page;
}

// Sorts its own copy of the pairs by their first word, then by the second. An empty list gives a
// set with address 0 and count 0, unlike BuildFont, which stores an address even for an empty
// list.
u32 BuildPageSet(ImageBuilder& image, std::vector<std::pair<u32, u32>> pages) {
  std::sort(pages.begin(), pages.end());
  const u32 entries = image.Reserve(std::max<u32>(8, static_cast<u32>(pages.size()) * 8), 4);
  for (u32 i = 0; i < pages.size(); ++i) {
    image.WordAt(entries + 8 * i, pages[i].first);
    image.WordAt(entries + 8 * i + 4, pages[i].second);
  }
  const u32 set = image.Reserve(760, 16);
  for (u32 at = 0; at < 760; at += 4) image.WordAt(set + at, 0);
  image.WordAt(set + 676, pages.empty() ? 0 : entries);
  image.WordAt(set + 680, static_cast<u32>(pages.size()));
  image.WordAt(set + 684, static_cast<u32>(pages.size()));
  return set;
}

// The codes need one halfword more for the closing zero, so an empty list gives a lone zero. A
// zero among the codes would end the text early for a reader that stops there.
u32 BuildText16(ImageBuilder& image, const std::vector<u16>& codes) {
  const u32 text = image.Reserve(static_cast<u32>(codes.size() + 1) * 2, 4);
  for (u32 i = 0; i < codes.size(); ++i) image.HalfAt(text + 2 * i, codes[i]);
  image.HalfAt(text + 2 * static_cast<u32>(codes.size()), 0);
  return text;
}

// The size is a record of its own that the parameters point to, so it is placed first. Position,
// scale, angle and tint are not used here; BuildParamWidget puts them in the widget's state.
u32 BuildRenderParams(ImageBuilder& image, const ParamWidgetDesc& desc) {
  const u32 size = image.Reserve(sizeof(UiBaseSize), 4);
  Translate<UiBaseSize>(size)->width = desc.width;
  Translate<UiBaseSize>(size)->height = desc.height;
  const u32 params = image.Reserve(sizeof(UiRenderParams), 4);
  UiRenderParams& r = *Translate<UiRenderParams>(params);
  r.baseSize = size;
  r.pivotX = desc.pivotX;
  r.pivotY = desc.pivotY;
  r.mask = desc.mask;
  r.blendMode = desc.blendMode;
  r.primaryFrame = desc.primaryFrame;
  r.secondaryFrame = desc.secondaryFrame;
  return params;
}

// Takes the same description as BuildRenderParams but fills the element definition's own record
// type, so a field added to one usually needs its match in the other.
u32 BuildElementDefinition(ImageBuilder& image, const ParamWidgetDesc& desc) {
  const u32 size = image.Reserve(sizeof(UiBaseSize), 4);
  Translate<UiBaseSize>(size)->width = desc.width;
  Translate<UiBaseSize>(size)->height = desc.height;
  const u32 definition = image.Reserve(sizeof(UiElementDefinition), 4);
  UiElementDefinition& d = *Translate<UiElementDefinition>(definition);
  d.sizeRecord = size;
  d.pivotX = desc.pivotX;
  d.pivotY = desc.pivotY;
  d.mask = desc.mask;
  d.blendMode = desc.blendMode;
  d.primaryFrame = desc.primaryFrame;
  d.secondaryFrame = desc.secondaryFrame;
  return definition;
}

// With both scales at 1 and the clip's right and bottom edges at the design size, a 640 by 360
// owner clips at 640 and 360, with no conversion between the two.
u32 BuildClipOwner(ImageBuilder& image, float width, float height) {
  const u32 owner = image.Reserve(sizeof(UiLayout), 16);
  UiLayout& o = *Translate<UiLayout>(owner);
  o.designWidth = width;
  o.designHeight = height;
  o.scaleX = 1.0f;
  o.scaleY = 1.0f;
  o.clipRight = width;
  o.clipBottom = height;
  return owner;
}

u32 BuildParamWidget(ImageBuilder& image, u32 class_table, const ParamWidgetDesc& desc) {
  const u32 params = BuildRenderParams(image, desc);
  // Room for the largest kind, so kind fields read as zero.
  const u32 widget = image.Reserve(480, 16);
  UiWidget& w = *Translate<UiWidget>(widget);
  w.classTable = class_table;
  w.kindObject = params;
  w.parent = desc.parent;
  w.layout = desc.layout;
  w.state.x = desc.x;
  w.state.y = desc.y;
  w.state.scaleX = desc.scaleX;
  w.state.scaleY = desc.scaleY;
  w.state.angle = desc.angle;
  // The description holds four tint components; the first three go to the tint and the fourth is
  // the opacity.
  for (u32 c = 0; c < 3; ++c) w.state.tint[c] = desc.tint[c];
  w.state.opacity = desc.tint[3];
  return widget;
}

}  // namespace orv::testing::ui_package
