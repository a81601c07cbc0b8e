#include "port/game/core/text/text_layout.h"

#include "port/game/script/vm/script_numeric.h"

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
    const s32 extent = AddWidth(AddWidth(width, Load<u16>(glyph + kGlyphImageWidth)), Load<s16>(glyph + kGlyphImageOffset));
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

// guest 0x8242A798
void ConvertUtf16ToUtf8(u32 destination, u32 source) {
  u32 out = destination;
  for (u32 i = 0;; ++i) {
    const u16 c = CharAt(source, i);
    if (c == 0) {
      break;
    }
    // Surrogates are encoded one by one, three bytes each.
    if (c < 0x80) {
      Store<u8>(out++, static_cast<u8>(c));
    } else if (c < 0x800) {
      Store<u8>(out++, static_cast<u8>(0xC0 | (c >> 6)));
      Store<u8>(out++, static_cast<u8>(0x80 | (c & 0x3F)));
    } else {
      Store<u8>(out++, static_cast<u8>(0xE0 | (c >> 12)));
      Store<u8>(out++, static_cast<u8>(0x80 | ((c >> 6) & 0x3F)));
      Store<u8>(out++, static_cast<u8>(0x80 | (c & 0x3F)));
    }
  }
  Store<u8>(out, 0);
}
GUEST_FUNCTION(0x8242A798, ConvertUtf16ToUtf8);
