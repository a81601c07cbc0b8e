#pragma once

// Text layout over fonts: the fallback glyph, the width of a text's widest
// line, the greedy line breaker that turns break characters into line feeds
// so that no line is wider than a limit, and the encoding of 16-bit texts
// back into UTF-8. Texts are zero-terminated big-endian u16 characters.

#include "port/game/core/text/ui_text.h"
#include "port/generated/default/orvendrake_pch.h"

// Glyph fields the breaker reads besides the code and the advance.
inline constexpr u32 kGlyphImageWidth = 10;   // u16
inline constexpr u32 kGlyphImageOffset = 14;  // s16

inline constexpr u16 kLineFeed = 10;
// Characters up to this code are where the breaker may break.
inline constexpr u16 kLastBreakCharacter = 32;

namespace TextLayout {
// The width of the widest line; 0 for font 0, text 0 or an empty text.
// Characters 1 to 7 take no room and are no kerning neighbours.
s32 MeasureWidth(u32 font, u32 text);
// guest 0x8242AD20: copies the source into the destination (which holds at
// least as many characters) and replaces break characters by line feeds
// wherever a line would reach the maximum width times the scale.
void BreakLines(u32 font, u32 source, u32 destination, f32 max_width, f32 scale);
// The font's fallback glyph: its last glyph record when that one has the
// code 0xFFFF, else 0 (also for a font without glyphs). Font::GetFallbackGlyph.
u32 GetFallbackGlyph(u32 font);
}  // namespace TextLayout

// The UTF-8 bytes of a code point, RFC 2279's scheme (up to six bytes for
// 31-bit values); answers how many were written (1 to 6).
u32 EncodeUtf8(u8* destination, s32 code_point);
// The zero-terminated UTF-16 text at `source` as UTF-8 with its terminating
// zero, each 16-bit unit on its own, never writing more than `size` bytes:
// a character that does not fit whole ends the text early. Answers the
// bytes written before the terminator (nothing is written when `size` is 0).
u32 Utf16ToUtf8(u32 destination, u32 size, u32 source);
inline constexpr u32 kUnboundedText = 0xFFFFFFFFu;
// guest 0x8242A798: Utf16ToUtf8 for callers that give no size; they provide
// 3 bytes per character plus one.
void ConvertUtf16ToUtf8(u32 destination, u32 source);
