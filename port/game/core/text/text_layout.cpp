#include "port/game/core/text/text_layout.h"

#include <bit>

#include "port/game/core/maths/numeric_conversions.h"

namespace {

u16 CharAt(u32 text, u32 index) { return Load<u16>(text + index * 2); }

}  // namespace

u32 TextLayout::GetFallbackGlyph(u32 font) {
  const Font::Readable f = Font::ReadableParts(font);
  if (f.glyphCount == 0) {
    return 0;
  }
  const u32 last = f.glyphs + (f.glyphCount - 1) * sizeof(FontGlyph);
  return Font::GlyphCharacter(last) == kFontStandInCharacter ? last : 0u;
}

s32 TextLayout::MeasureWidth(u32 font, u32 text) {
  if (font == 0 || text == 0) {
    return 0;
  }
  s32 widest = 0;
  s32 line = 0;
  u16 previous = 0xFFFF;  // none: -1 read as a signed 16-bit value
  for (u32 i = 0;; ++i) {
    const u16 c = CharAt(text, i);
    if (c == 0) {
      break;
    }
    if (c == kLineFeed) {
      // The previous character stays: the next line's first character is
      // kerned against the last one of this line.
      widest = line > widest ? line : widest;
      line = 0;
      continue;
    }
    if (c >= 1 && c <= 7) {
      continue;
    }
    const u32 glyph = Font::FindGlyph(font, c);
    if (glyph == 0) {
      continue;
    }
    if (static_cast<s16>(previous) != -1) {
      line = AddWidth(line, Font::GetKerning(font, c, previous));
    }
    previous = c;
    line = AddWidth(line, Font::GlyphAdvance(glyph));
  }
  return line > widest ? line : widest;
}

// guest 0x8242AD20
void TextLayout::BreakLines(u32 font, u32 source, u32 destination, f32 max_width, f32 scale) {
  for (u32 i = 0;; ++i) {
    const u16 c = CharAt(source, i);
    Store<u16>(destination + i * 2, c);
    if (c == 0) {
      break;
    }
  }

  const f32 limit = static_cast<f32>(TruncateToS32(max_width));
  s32 width = 0;        // of the line so far
  s32 break_width = 0;  // at the last break candidate
  u32 break_at = 0;     // the last break candidate
  u32 n = 0;            // characters passed
  for (u32 at = 0; CharAt(destination, at) != 0; ++at, ++n) {
    const u16 c = CharAt(destination, at);
    if (c == kLineFeed) {
      width = 0;
    }
    if (c <= kLastBreakCharacter) {
      break_width = width;
      break_at = at;
    }
    // Line feeds are looked up too: a font with a fallback glyph measures them.
    const u32 glyph = Font::FindGlyph(font, c);
    if (glyph == 0) {
      continue;
    }
    if (n > 0) {
      width = AddWidth(width, Font::GetKerning(font, c, CharAt(destination, at - 1)));
    }
    const s32 extent =
        AddWidth(AddWidth(width, Load<u16>(glyph + kGlyphImageWidth)), Load<s16>(glyph + kGlyphImageOffset));
    const f32 scaled = static_cast<f32>(extent) * scale;
    if (scaled < limit) {
      width = AddWidth(width, Font::GlyphAdvance(glyph));
      continue;
    }
    u32 split = break_at;
    if (break_width == 0) {
      // No candidate on this line: the overlong word stays whole.
      if (c > kLastBreakCharacter) {
        while (CharAt(destination, at) > kLastBreakCharacter) {
          ++at;
        }
      }
      split = at;
      break_at = at;
    }
    if (CharAt(destination, split) == 0) {
      return;  // the overlong word ends the text on the last line
    }
    Store<u16>(destination + split * 2, kLineFeed);
    at = split;  // the characters after the break are measured again
    width = 0;
    break_width = 0;
  }
}

GUEST_FUNCTION(0x8242AD20, TextLayout::BreakLines);

u32 EncodeUtf8(u8* destination, s32 code_point) {
  const u32 v = static_cast<u32>(code_point);
  if (code_point < 0x80) {
    destination[0] = static_cast<u8>(v);
    return 1;
  }
  const u32 bits = static_cast<u32>(std::bit_width(v));
  const u32 n = bits <= 11 ? 2 : 3 + (bits - 12) / 5;
  // n top bits set: 0xC0, 0xE0, 0xF0, 0xF8, 0xFC.
  const u8 lead = static_cast<u8>(0xFF00u >> n);
  destination[0] = static_cast<u8>(lead | (v >> (6 * (n - 1))));
  for (u32 k = n - 1; k-- > 0;) {
    *++destination = static_cast<u8>(0x80 | ((v >> (6 * k)) & 0x3F));
  }
  return n;
}

u32 Utf16ToUtf8(u32 destination, u32 size, u32 source) {
  if (size == 0) {
    return 0;
  }
  u32 written = 0;
  for (u32 i = 0;; ++i) {
    const u16 c = CharAt(source, i);
    if (c == 0) {
      break;
    }
    // Each unit on its own: surrogates are not combined.
    u8 bytes[6];
    const u32 n = EncodeUtf8(bytes, c);
    // A character that does not fit whole, with the terminator, ends the text.
    if (size - 1 - written < n) {
      break;
    }
    for (u32 k = 0; k < n; ++k) {
      Store<u8>(destination + written++, bytes[k]);
    }
  }
  Store<u8>(destination + written, 0);
  return written;
}

// guest 0x8242A798
void ConvertUtf16ToUtf8(u32 destination, u32 source) { Utf16ToUtf8(destination, kUnboundedText, source); }
GUEST_FUNCTION(0x8242A798, ConvertUtf16ToUtf8);
