#pragma once

// A small whole UI package, built with the chunk and packed-file builders:
// widget definitions (two texture widgets, a text widget, a group with a
// scissor child, a second texture widget), a text table with a font and a
// UTF-8 text, key tracks, a texture with one sprite and a layout in the
// first chunk stream; a resource table and a second layout in the second;
// a texture file and a block of noise as the two named blocks. The UI
// package tests load it whole and the fuzz targets start from it.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/types.h"
#include "testing/chunk_stream_builder.h"
#include "testing/image_builder.h"
#include "testing/packed_file_builder.h"

namespace orv::testing::ui_package {

inline constexpr tol::u32 kPackageId = 0x0BADF00D;
inline constexpr tol::u32 kMainLayout = 0x4C415931;
inline constexpr tol::u32 kSecondLayout = 0x4C415932;
inline constexpr tol::u32 kFontKey = 0x0F0F;
inline constexpr tol::u32 kTextKey = 0x7E57;
inline constexpr tol::u32 kSpriteKey = 0x5001;
inline constexpr tol::u32 kResourceKey = 0xF00D;
inline constexpr tol::u32 kKeyTrackKey = 0x9999;
// The widgets, by key.
inline constexpr tol::u32 kImage = 0x1001, kLabel = 0x1002, kGroup = 0x1003, kClip = 0x1004, kIcon = 0x1005;
inline constexpr char kUtf8Text[] = "H\xC3\xA9llo \xE2\x82\xAC";  // "Héllo €"
// Many lines of the font's characters, two- and three-byte ones among them.
std::string LongText();
// The text's width in the package's font: advances and one kerning pair.
inline constexpr tol::s32 kTextWidth = 10 + 8 + 4 + 4 - 1 + 8 + 5 + 12;

// With `text_heavy` the label names the font and the text, the text is
// kLongText and the resources hold the font, whose glyphs lie on the
// package's sprite, so the label lays out and queues many glyphs.
RelocatedPayload Definitions(bool text_heavy = false);
RelocatedPayload Layout(tol::u32 id, const std::vector<tol::u32>& widgets);
RelocatedPayload Texts(bool text_heavy = false);
RelocatedPayload Textures();
RelocatedPayload KeyTracks();
RelocatedPayload Resources(bool text_heavy = false);

struct Package {
  std::array<std::optional<std::vector<tol::u8>>, 6> blocks;
  PackedFile file;
};

// The package; with `bad_chunk_in_first_stream` a chunk whose size is below
// the header's sits before the first stream's layout. `noise` bytes of
// random data make the second named block (enough that it takes several
// steps to inflate).
Package Build(bool bad_chunk_in_first_stream = false, tol::u32 noise = 600000, bool text_heavy = false);

// Fonts, text styles and glyph pages placed straight into guest memory, for
// the text drawing's tests and benchmarks.
struct GlyphDesc {
  tol::u16 code = 0;
  tol::s16 advance = 0;
  tol::u32 page = 0;  // the page key
  tol::u16 texelX = 0, texelY = 0;
  tol::u16 width = 0, height = 0;
  tol::s16 bearingX = 0, bearingY = 0;
  bool image = true;  // false: the glyph only moves the pen
};
struct KerningDesc {
  tol::u16 code = 0;
  tol::u16 previous = 0;
  tol::s32 adjustment = 0;
};
struct FontDesc {
  std::vector<GlyphDesc> glyphs;  // sorted by code here
  std::vector<KerningDesc> kerning;
  tol::s32 lineHeight = 0;
  float scaleX = 1.0f, scaleY = 1.0f;
};
// The 32-byte font record with its glyph and kerning arrays.
tol::u32 BuildFont(ImageBuilder& image, FontDesc desc);

struct TextStyleDesc {
  tol::u32 font = 0;
  tol::u32 text = 0;  // the selected UTF-8 text
  tol::u32 mask = 0;
  tol::u16 alignment = 0;
  bool wrap = false;
  bool shrink = false;
  float boxWidth = 0.0f;
  tol::u32 blendMode = 0;
  float pivotX = 0.0f, pivotY = 0.0f;
};
tol::u32 BuildTextStyle(ImageBuilder& image, const TextStyleDesc& desc);

// A glyph page: a sprite frame over the texture's [u0, u1] x [v0, v1].
tol::u32 BuildPage(ImageBuilder& image, tol::u32 texture, tol::s32 width, tol::s32 height, float u0 = 0.0f,
                   float v0 = 0.0f, float u1 = 1.0f, float v1 = 1.0f);
// A data set whose texture index (+676) holds the pages by key.
tol::u32 BuildPageSet(ImageBuilder& image, std::vector<std::pair<tol::u32, tol::u32>> pages);

// A zero-terminated text of 16-bit code units.
tol::u32 BuildText16(ImageBuilder& image, const std::vector<tol::u16>& codes);

// A widget whose render parameters are its kind object: give it the base
// class table (UiWidgetClassTable()), whose image operation answers that.
struct ParamWidgetDesc {
  float x = 0.0f, y = 0.0f, scaleX = 1.0f, scaleY = 1.0f, angle = 0.0f;
  tol::u8 tint[4] = {255, 255, 255, 255};  // red, green, blue, alpha
  float width = 1.0f, height = 1.0f;       // the base size
  float pivotX = 0.0f, pivotY = 0.0f;
  tol::u32 mask = 0, blendMode = 0;
  tol::u32 primaryFrame = 0, secondaryFrame = 0;
  tol::u32 parent = 0, layout = 0;
};
tol::u32 BuildParamWidget(ImageBuilder& image, tol::u32 class_table, const ParamWidgetDesc& desc);
// Only its render parameters record (with its base size).
tol::u32 BuildRenderParams(ImageBuilder& image, const ParamWidgetDesc& desc);
// The same fields as the element drawer reads them (a texture kind record).
tol::u32 BuildElementDefinition(ImageBuilder& image, const ParamWidgetDesc& desc);
// A clip owner: reference size, screen scale 1, offset 0, clip (0, 0,
// width, height).
tol::u32 BuildClipOwner(ImageBuilder& image, float width, float height);

}  // namespace orv::testing::ui_package
