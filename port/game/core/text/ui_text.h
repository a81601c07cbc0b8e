#pragma once

// On-screen text: the game's UTF-8 texts become zero-terminated strings of
// big-endian 16-bit character codes; fonts answer glyphs and kerning, and a
// line's width is measured with both.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct Font {
  be<u32> unused;      // +0
  be<u16> glyphCount;  // +4
  be<u16> kernCount;   // +6
  be<u32> glyphs;      // +8: glyph records sorted by character code
  be<u32> kernPairs;   // +12: pairs sorted by key

  // guest 0x8242AB78: the glyph of the character, the font's stand-in glyph
  // (a last glyph with code 0xFFFF) when it has none, else 0; 0 for font 0.
  static u32 FindGlyph(u32 font, u16 character);
  // The width in pixels of the text up to its first line feed; 0 for text 0.
  static s32 MeasureLine(u32 font, u32 text);
  // The adjustment of the pair (previous, character), 0 when absent.
  static s32 GetKerning(u32 font, u16 character, u16 previous);

  // What of a font may be read. Fonts come in text chunks beside texts
  // and in resource chunks, and nothing tells them apart when the chunk is
  // checked, so a font that lies in a loaded chunk is read only inside
  // that chunk: a header, glyph array or pair array that leaves it counts
  // as absent. A font in no such chunk (one the port builds itself) is
  // read as it is. Every field is read at any alignment.
  struct Readable {
    u32 glyphs = 0;
    u32 glyphCount = 0;
    u32 pairs = 0;
    u32 pairCount = 0;
  };
  static Readable ReadableParts(u32 font);
  // The line height (+20, font units) and the scales from font units to
  // layout units across (+24) and down (+28), under the same rule: a font
  // whose 32 bytes leave its loaded chunk has none (`readable` false).
  struct Metrics {
    s32 lineHeight = 0;
    f32 scaleX = 0.0f;
    f32 scaleY = 0.0f;
    bool readable = false;
  };
  static Metrics ReadMetrics(u32 font);
  // A glyph record's character code and advance width.
  static u16 GlyphCharacter(u32 glyph) { return Load<u16>(glyph + 4); }
  static s16 GlyphAdvance(u32 glyph) { return Load<s16>(glyph + 16); }

  // The text chunks fonts are read from, for as long as their tables are
  // linked.
  static void AddSource(u32 payload, u32 length);
  static void RemoveSource(u32 payload);
};
static_assert(sizeof(Font) == 16);

// Widths add as the console's 32-bit registers do, modulo 2^32: a font's
// advances and adjustments come from the file and may be anything.
inline s32 AddWidth(s32 width, s32 amount) {
  return static_cast<s32>(static_cast<u32>(width) + static_cast<u32>(amount));
}
static_assert(std::is_trivially_copyable_v<Font>);

struct FontGlyph {
  be<u32> unused0;    // +0
  be<u16> character;  // +4
  u8 unused6[10];     // +6
  be<s16> advance;    // +16: pixels
  u8 unused18[6];     // +18
};
static_assert(sizeof(FontGlyph) == 24 && offsetof(FontGlyph, advance) == 16);

struct FontKernPair {
  be<u32> key;         // (character << 16) | previous character
  be<s32> adjustment;  // pixels
};
static_assert(sizeof(FontKernPair) == 8);

inline constexpr u16 kFontStandInCharacter = 0xFFFF;

// guest 0x8242A6F0: decodes the zero-terminated UTF-8 text at `source` into
// 16-bit characters at `destination` with a terminating 0. The destination
// holds at least the source's length plus one characters. Sequences of four
// bytes decode as three-byte ones; a sequence cut short by the terminating
// zero ends the text there.
void Utf8ToUtf16(u32 destination, u32 source);
// The same into a destination of `capacity` 16-bit characters (at least
// 1): false when the text was cut to capacity - 1 characters.
bool Utf8ToUtf16Within(u32 destination, u32 source, u32 capacity);
