/*
 * Decodes UTF-8 into 16-bit characters and measures a line of them with a font's advances and
 * kerning. MeasureLine asks FindGlyph and GetKerning for each character it counts, and both get
 * their table addresses and counts from ReadableParts. ReadableParts and ReadMetrics share the map
 * of loaded chunks, which AddSource and RemoveSource maintain, so a chunk has to be registered
 * before its fonts are read for the bounds to apply.
 */
#include "port/game/core/text/ui_text.h"

#include <functional>
#include <map>

#include "kit/core/state_reset.h"

namespace {

// Loaded text chunks: payload -> length.
std::map<u32, u32>& Sources() {
  // Built on first use, so that a call from another file's static initialiser finds a working map.
  static std::map<u32, u32> sources;
  return sources;
}

// The first callback empties the map; the second takes a copy of it and answers a function that
// puts the copy back.
const tol::StateResetRegistrar kReset(
    "font sources", [] { Sources().clear(); },
    []() -> std::function<void()> { return [kept = Sources()] { Sources() = kept; }; });

// Whether [address, address + size) lies in [begin, begin + length).
bool Within(u32 begin, u32 length, u32 address, u64 size) {
  // For an address below begin the subtraction wraps, but the first test already refuses that
  // case. Testing offset against length first keeps length - offset from wrapping. With length
  // 0x100 and offset 0xF8, 8 bytes fit and 16 do not. Size 0 passes even at the very end, so
  // callers ask for size 1 to learn whether an address is inside.
  const u32 offset = address - begin;
  return address >= begin && offset <= length && size <= length - offset;
}

}  // namespace

// Registering a payload again replaces its length.
void Font::AddSource(u32 payload, u32 length) { Sources()[payload] = length; }

void Font::RemoveSource(u32 payload) { Sources().erase(payload); }

Font::Readable Font::ReadableParts(u32 font) {
  Readable r;
  if (font == 0) {
    return r;
  }
  const auto& sources = Sources();
  // The chunk before the upper bound is the last one that starts at or below the font. It is the
  // only candidate as long as chunks do not overlap.
  auto it = sources.upper_bound(font);
  const bool loaded = it != sources.begin() && Within(std::prev(it)->first, std::prev(it)->second, font, 1);
  const u32 begin = loaded ? std::prev(it)->first : 0;
  const u32 length = loaded ? std::prev(it)->second : 0;
  if (loaded && !Within(begin, length, font, sizeof(Font))) {
    return r;  // a text near the chunk's end, not a font
  }
  r.glyphs = Load<u32>(font + offsetof(Font, glyphs));
  r.glyphCount = Load<u16>(font + offsetof(Font, glyphCount));
  r.pairs = Load<u32>(font + offsetof(Font, kernPairs));
  r.pairCount = Load<u16>(font + offsetof(Font, kernCount));
  // The product is taken in 64 bits and cannot overflow. Only the count is cleared, not the
  // address, so callers must go by the count. Glyphs and pairs are judged separately: a bad pair
  // array leaves the glyphs usable.
  if (loaded && !Within(begin, length, r.glyphs, u64{r.glyphCount} * sizeof(FontGlyph))) {
    r.glyphCount = 0;
  }
  if (loaded && !Within(begin, length, r.pairs, u64{r.pairCount} * sizeof(FontKernPair))) {
    r.pairCount = 0;
  }
  return r;
}

Font::Metrics Font::ReadMetrics(u32 font) {
  Metrics m;
  if (font == 0) {
    return m;
  }
  // The scale down ends at 28 + 4, beyond the 16-byte header, so a font near a chunk's end can
  // have readable glyphs and still no metrics.
  constexpr u32 kMetricsEnd = 32;
  const auto& sources = Sources();
  auto it = sources.upper_bound(font);
  if (it != sources.begin() && Within(std::prev(it)->first, std::prev(it)->second, font, 1) &&
      !Within(std::prev(it)->first, std::prev(it)->second, font, kMetricsEnd)) {
    return m;
  }
  m.lineHeight = Load<s32>(font + 20);
  m.scaleX = Load<f32>(font + 24);
  m.scaleY = Load<f32>(font + 28);
  m.readable = true;
  return m;
}

bool Utf8ToUtf16Within(u32 destination, u32 source, u32 capacity) {
  u32 in = source;
  u32 out = destination;
  bool whole = true;
  for (u32 written = 0;; ++written) {
    // Keeps the last place for the terminator: capacity 4 stops once three characters are stored.
    // The text is still whole if the source ends exactly there.
    if (written + 1 >= capacity) {
      whole = Load<u8>(in) == 0;
      break;
    }
    const u8 a = Load<u8>(in);
    // A text that ends here, or in a sequence cut short by its zero, counts as whole; the answer
    // is false only when the capacity ran out.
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
      // C3 A9 gives (3 << 6) | 0x29 = 0xE9.
      code = static_cast<u16>(((a & 0x1F) << 6) | (b1 & 0x3F));
      in += 2;
    } else {
      const u8 b1 = Load<u8>(in + 1);
      // The third byte is loaded only when the second is not the terminator, so nothing behind the
      // text is read.
      const u8 b2 = b1 != 0 ? Load<u8>(in + 2) : 0;
      if (b1 == 0 || b2 == 0) {
        break;
      }
      code = static_cast<u16>(((a & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
      in += 3;
    }
    Store<u16>(out, code);
    out += 2;
  }
  Store<u16>(out, 0);
  return whole;
}

// guest 0x8242A6F0
void Utf8ToUtf16(u32 destination, u32 source) { Utf8ToUtf16Within(destination, source, 0xFFFFFFFFu); }
GUEST_FUNCTION(0x8242A6F0, Utf8ToUtf16);

// guest 0x8242AB78
u32 Font::FindGlyph(u32 font, u16 character) {
  // The game trusted the font's own counts and addresses.
  const Readable f = ReadableParts(font);
  const s32 count = static_cast<s32>(f.glyphCount);
  // Must come before the search, because the fallback below reads the record at count - 1.
  if (count == 0) {
    return 0;
  }
  s32 low = 0;
  s32 high = count - 1;
  while (high >= low) {
    const s32 mid = low + (high - low) / 2;
    const u32 glyph = f.glyphs + static_cast<u32>(mid) * sizeof(FontGlyph);
    const u16 code = GlyphCharacter(glyph);
    if (code < character) {
      low = mid + 1;
    } else if (code > character) {
      high = mid - 1;
    } else {
      return glyph;
    }
  }
  // Reached only when the search fails; the records ascend by code, so a glyph with code 0xFFFF
  // can only be the last.
  const u32 last = f.glyphs + static_cast<u32>(count - 1) * sizeof(FontGlyph);
  return GlyphCharacter(last) == kFontStandInCharacter ? last : 0;
}
GUEST_FUNCTION(0x8242AB78, Font::FindGlyph);

s32 Font::GetKerning(u32 font, u16 character, u16 previous) {
  const Readable f = ReadableParts(font);
  const u32 key = (u32{character} << 16) | previous;
  s32 low = 0;
  // Without pairs high starts at -1 and the loop does not run, so the pair address is not used.
  s32 high = static_cast<s32>(f.pairCount) - 1;
  while (high >= low) {
    const s32 mid = low + (high - low) / 2;
    const u32 pair = f.pairs + static_cast<u32>(mid) * sizeof(FontKernPair);
    const u32 k = Load<u32>(pair);
    if (k < key) {
      low = mid + 1;
    } else if (k > key) {
      high = mid - 1;
    } else {
      return Load<s32>(pair + 4);
    }
  }
  return 0;
}

s32 Font::MeasureLine(u32 font, u32 text) {
  if (text == 0) {
    return 0;
  }
  s32 width = 0;
  // Stands for no left neighbour yet, so the first character gets no kerning.
  u16 previous = kFontStandInCharacter;
  for (u32 at = text;; at += 2) {
    const u16 c = Load<u16>(at);
    if (c == 0 || c == 10) {
      break;
    }
    if (c >= 1 && c <= 7) {
      // Leaves previous alone, so the characters on both sides of a control code still kern with
      // each other.
      continue;  // control codes carry no glyph
    }
    const u32 glyph = FindGlyph(font, c);
    if (glyph == 0) {
      continue;
    }
    if (previous != kFontStandInCharacter) {
      width = AddWidth(width, GetKerning(font, c, previous));
    }
    width = AddWidth(width, GlyphAdvance(glyph));
    previous = c;
  }
  return width;
}
