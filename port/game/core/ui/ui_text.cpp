/*
 * Decodes UTF-8 guest text to 16-bit units and measures such a line with a font. MeasureLine takes
 * each character through FindGlyph for its advance and through GetKerning for the adjustment to
 * its predecessor. Both search by halves, so a font's glyphs and kerning pairs must be sorted by
 * unsigned key.
 */
#include "port/game/core/ui/ui_text.h"

// guest 0x8242A6F0
void Utf8ToUtf16(u32 destination, u32 source) {
  u32 in = source;
  u32 out = destination;
  for (;;) {
    const u8 a = Load<u8>(in);
    if (a == 0) {
      break;
    }
    u16 code;
    if (a < 0x80) {
      code = a;
      in += 1;
    } else if ((a & 0xE0) == 0xC0) {
      const u8 b1 = Load<u8>(in + 1);
      // The game took the terminating zero as a continuation byte and read
      // on past the text; the text ends at the zero instead.
      if (b1 == 0) {
        break;
      }
      // C3 A9 gives 0xC0 | 0x29 = 0xE9.
      code = static_cast<u16>(((a & 0x1F) << 6) | (b1 & 0x3F));
      in += 2;
    } else {
      const u8 b1 = Load<u8>(in + 1);
      // The third byte is read only if the second isn't the terminator, so the read stays inside
      // the text.
      const u8 b2 = b1 != 0 ? Load<u8>(in + 2) : 0;
      if (b1 == 0 || b2 == 0) {
        break;
      }
      // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
      code = static_cast<u16>(((a & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
      in += 3;
    }
    Store<u16>(out, code);
    out += 2;
  }
  Store<u16>(out, 0);
}
GUEST_FUNCTION(0x8242A6F0, Utf8ToUtf16);

// guest 0x8242AB78
u32 Font::FindGlyph(u32 font, u16 character) {
  if (font == 0) {
    return 0;
  }
  const Font& f = *Translate<Font>(font);
  const s32 count = f.glyphCount;
  if (count == 0) {
    return 0;
  }
  s32 low = 0;
  s32 high = count - 1;
  while (high >= low) {
    const s32 mid = low + (high - low) / 2;
    const u32 glyph = f.glyphs + static_cast<u32>(mid) * sizeof(FontGlyph);
    const u16 code = Translate<FontGlyph>(glyph)->character;
    if (code < character) {
      low = mid + 1;
    } else if (code > character) {
      high = mid - 1;
    } else {
      return glyph;
    }
  }
  const u32 last = f.glyphs + static_cast<u32>(count - 1) * sizeof(FontGlyph);
  return Translate<FontGlyph>(last)->character == kFontStandInCharacter ? last : 0;
}
GUEST_FUNCTION(0x8242AB78, Font::FindGlyph);

s32 Font::GetKerning(u32 font, u16 character, u16 previous) {
  const Font& f = *Translate<Font>(font);
  const u32 key = (u32{character} << 16) | previous;
  s32 low = 0;
  // With no pairs this is -1 and the loop is skipped.
  s32 high = s32{f.kernCount} - 1;
  while (high >= low) {
    const s32 mid = low + (high - low) / 2;
    const FontKernPair& pair = *Translate<FontKernPair>(f.kernPairs + static_cast<u32>(mid) * 8);
    if (pair.key < key) {
      low = mid + 1;
    } else if (pair.key > key) {
      high = mid - 1;
    } else {
      return pair.adjustment;
    }
  }
  return 0;
}

s32 Font::MeasureLine(u32 font, u32 text) {
  if (text == 0) {
    return 0;
  }
  s32 width = 0;
  // This value means no predecessor, so the first glyph isn't kerned.
  u16 previous = kFontStandInCharacter;
  for (u32 at = text;; at += 2) {
    const u16 c = Load<u16>(at);
    if (c == 0 || c == 10) {
      break;
    }
    if (c >= 1 && c <= 7) {
      // The predecessor stays, so glyphs on either side of a control code still kern.
      continue;  // control codes carry no glyph
    }
    const u32 glyph = FindGlyph(font, c);
    if (glyph == 0) {
      continue;
    }
    if (previous != kFontStandInCharacter) {
      width += GetKerning(font, c, previous);
    }
    width += Translate<FontGlyph>(glyph)->advance;
    previous = c;
  }
  return width;
}
