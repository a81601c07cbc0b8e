#pragma once

// The title's bitmap font, written for the title tool: an 8 x 16 cell a
// character, the letters of the texts the title draws. The tool draws them
// into the front end's font page; the tests read the page's glyphs back
// off the presented picture by them.

#include <array>
#include <optional>
#include <string_view>

#include "kit/core/types.h"

namespace orv::title {

inline constexpr tol::u32 kTitleGlyphWidth = 8;
inline constexpr tol::u32 kTitleGlyphHeight = 16;

// A glyph's rows from the top, bit 7 the leftmost texel; a set bit is ink.
using TitleGlyphRows = std::array<tol::u8, kTitleGlyphHeight>;

// The characters the font has, in the order they are kept.
std::string_view TitleFontCharacters();
// A character's glyph; none for a character the font does not have.
std::optional<TitleGlyphRows> TitleGlyph(char character);

}  // namespace orv::title
