#pragma once

// Text laid out into lines and glyphs and queued as one textured quad per
// visible glyph, with kerning, alignment, shrink-to-fit and word wrapping.

#include "port/generated/default/orvendrake_pch.h"

// The fields of a text widget's style record.
inline constexpr u32 kTextStyleFont = 20;
inline constexpr u32 kTextStyleText = 24;  // the selected UTF-8 text
inline constexpr u32 kTextStyleMask = 36;
inline constexpr u32 kTextStyleAlignment = 40;  // u16: 0 left, 1 centre, 2 right
inline constexpr u32 kTextStyleWrap = 42;       // u8
inline constexpr u32 kTextStyleShrink = 43;     // u8
inline constexpr u32 kTextStyleBoxWidth = 44;
inline constexpr u32 kTextStyleBlendMode = 52;
inline constexpr u32 kTextStylePivotX = 60;
inline constexpr u32 kTextStylePivotY = 64;

// The fields of a glyph record beyond its code and advance.
inline constexpr u32 kGlyphPageKey = 0;
inline constexpr u32 kGlyphTexelX = 6;
inline constexpr u32 kGlyphTexelY = 8;
inline constexpr u32 kGlyphHeight = 12;
inline constexpr u32 kGlyphBearingY = 18;
inline constexpr u32 kGlyphHasImage = 20;

// Wrapped text goes into a work buffer of this many bytes; a longer text is
// drawn as it stands.
inline constexpr u32 kTextWrapBufferBytes = 8192;

// The text's line-feed and the codes that switch joined glyphs on.
inline constexpr u16 kTextJoinFirst = 2;
inline constexpr u16 kTextJoinLast = 4;

namespace DrawQueue {
// Queues the zero-terminated 16-bit text at `text` in the style's font,
// placed by `matrix`, on `widget`'s region. A glyph whose page the widget's
// data set lacks ends the text there.
void AddText(u32 style, u32 text, const f32 (&matrix)[16], u32 widget);
}  // namespace DrawQueue
