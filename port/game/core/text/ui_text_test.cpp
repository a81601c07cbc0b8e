#include "port/game/core/text/ui_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// Its helpers reserve from one image builder. Decode also guards the end of the destination, so
// each decoding case checks the bounds as well as the characters.
class UiTextTest : public orv::testing::GuestTest {
 protected:
  // Decodes `utf8` and answers the 16-bit characters up to and with the 0.
  std::vector<u16> Decode(const std::string& utf8) {
    // The extra byte takes in the string's own terminating zero, which the decoder needs to stop.
    const u32 source = image_.Bytes(utf8.data(), static_cast<u32>(utf8.size() + 1));
    // Room for one character per byte, the terminator and the guard behind them.
    const u32 destination = image_.Reserve(static_cast<u32>(2 * (utf8.size() + 2)), 2);
    // A guard past what the decoder may write.
    Store<u16>(destination + static_cast<u32>(2 * (utf8.size() + 1)), 0xBEEF);
    Utf8ToUtf16(destination, source);
    std::vector<u16> out;
    for (u32 at = destination;; at += 2) {
      out.push_back(Load<u16>(at));
      if (out.back() == 0) break;
    }
    EXPECT_EQ(Load<u16>(destination + static_cast<u32>(2 * (utf8.size() + 1))), 0xBEEF) << "written past the buffer";
    return out;
  }

  // A font of glyphs {code, advance} (sorted) and kerning pairs.
  u32 Font(const std::vector<std::pair<u16, s16>>& glyphs, const std::vector<std::pair<u32, s32>>& kerns) {
    // The glyphs are stored in the order given, without sorting, so the caller must list them by
    // ascending code. The 4 spare bytes give an empty list a real address.
    const u32 glyph_array = image_.Reserve(static_cast<u32>(glyphs.size() * sizeof(FontGlyph)) + 4, 4);
    for (size_t i = 0; i < glyphs.size(); ++i) {
      FontGlyph& g = *Translate<FontGlyph>(glyph_array + static_cast<u32>(i * sizeof(FontGlyph)));
      g.character = glyphs[i].first;
      g.advance = glyphs[i].second;
    }
    const u32 kern_array = image_.Reserve(static_cast<u32>(kerns.size() * 8) + 4, 4);
    for (size_t i = 0; i < kerns.size(); ++i) {
      Store<u32>(kern_array + static_cast<u32>(i * 8), kerns[i].first);
      Store<s32>(kern_array + static_cast<u32>(i * 8) + 4, kerns[i].second);
    }
    // The helper's name hides the struct, hence the leading colons here. In front of a :: only
    // types and namespaces are looked up, so the tests can still write Font::FindGlyph.
    const u32 font = image_.Reserve(sizeof(::Font), 4);
    ::Font& f = *Translate<::Font>(font);
    f.glyphCount = static_cast<u16>(glyphs.size());
    f.kernCount = static_cast<u16>(kerns.size());
    f.glyphs = glyph_array;
    f.kernPairs = kern_array;
    return font;
  }

  u32 Text16(const std::vector<u16>& characters) {
    const u32 text = image_.Reserve(static_cast<u32>(2 * characters.size() + 2), 2);
    for (size_t i = 0; i < characters.size(); ++i) Store<u16>(text + static_cast<u32>(2 * i), characters[i]);
    // Adds the terminator, so callers leave it out of their lists.
    Store<u16>(text + static_cast<u32>(2 * characters.size()), 0);
    return text;
  }

  // Gives 0 for no glyph instead of translating address 0, so a failed lookup shows as a mismatch
  // in the test.
  u16 GlyphCode(u32 glyph) { return glyph == 0 ? 0 : u16{Translate<FontGlyph>(glyph)->character}; }

  ImageBuilder image_;
};

TEST_F(UiTextTest, DecodesUtf8IntoSixteenBitCharacters) {
  struct Case {
    const char* name;
    std::string utf8;
    std::vector<u16> expected;
  };
  // A byte from 0x80 to 0xBF takes the three-byte path: 80 81 82 gives (0 << 12) | (1 << 6) | 2 =
  // 0x42, and Z is then read on its own. In the last two rows the A before the cut sequence is
  // kept.
  const Case cases[] = {
      {"one and two bytes", "\x41\xC3\xA9", {0x0041, 0x00E9, 0}},
      {"three bytes", "\xE2\x82\xAC", {0x20AC, 0}},
      {"a stray continuation byte leads three bytes", "\x80\x81\x82Z", {0x0042, 0x005A, 0}},
      // F0 9F 98 give (0x1F << 6) | 0x18; the fourth byte then leads a
      // sequence that the terminating zero cuts short.
      {"four bytes decode as three, the fourth leads", "\xF0\x9F\x98\x80", {0x07D8, 0}},
      {"empty", "", {0}},
      {"a two-byte sequence cut by the end", "A\xC3", {0x0041, 0}},
      {"a three-byte sequence cut by the end", "A\xE2\x82", {0x0041, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.utf8), c.expected) << c.name;
  }
}

TEST_F(UiTextTest, GlyphLookupFallsBackToTheStandInGlyphOnly) {
  const u32 with_stand_in = Font({{0x20, 4}, {0x41, 8}, {0x42, 9}, {0xFFFF, 5}}, {});
  // The last glyph here is an ordinary one, so a failed search must not answer it.
  const u32 without = Font({{0x20, 4}, {0x41, 8}, {0x7FFF, 1}}, {});
  EXPECT_EQ(GlyphCode(Font::FindGlyph(with_stand_in, 0x42)), 0x42);
  EXPECT_EQ(GlyphCode(Font::FindGlyph(with_stand_in, 0x43)), 0xFFFF) << "a missing character gets the stand-in";
  EXPECT_EQ(Font::FindGlyph(without, 0x43), 0u) << "no stand-in glyph";
  // The same last glyph is found when its own code is asked for.
  EXPECT_EQ(GlyphCode(Font::FindGlyph(without, 0x7FFF)), 0x7FFF);
  EXPECT_EQ(Font::FindGlyph(0, 0x41), 0u) << "no font";
  EXPECT_EQ(Font::FindGlyph(Font({}, {}), 0x41), 0u) << "no glyphs";
}

TEST_F(UiTextTest, LineWidthAddsAdvancesAndKerningUpToTheLineFeed) {
  // 'A' then 'V' kerns by -2; a negative advance narrows the line.
  const u32 font = Font({{0x41, 10}, {0x56, 9}, {0x57, -3}}, {{(0x41u << 16) | 0x56, 1}, {(0x56u << 16) | 0x41, -2}});
  struct Case {
    const char* name;
    std::vector<u16> text;
    s32 width;
  };
  // The high half of a key is the right character, so V then A uses the pair worth 1 and gives 20,
  // while A then V uses the one worth -2 and gives 17. In the rows with 3 and 0x58 between them, A
  // stays the left neighbour and the width is 17 again.
  const Case cases[] = {
      {"kerned pair", {0x41, 0x56}, 10 + 9 - 2},
      {"the first character gets no kerning", {0x56, 0x41}, 9 + 10 + 1},
      {"stops at the first line feed", {0x41, 10, 0x56}, 10},
      {"control codes 1 to 7 add nothing and keep the previous", {0x41, 3, 0x56}, 10 + 9 - 2},
      {"a character without a glyph keeps the previous", {0x41, 0x58, 0x56}, 10 + 9 - 2},
      {"a negative advance", {0x41, 0x57}, 10 - 3},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Font::MeasureLine(font, Text16(c.text)), c.width) << c.name;
  }
  EXPECT_EQ(Font::MeasureLine(font, 0), 0) << "no text";
  // The key 0x00410041 lies below both stored keys, so the search runs out on the low side.
  EXPECT_EQ(Font::GetKerning(font, 0x41, 0x41), 0) << "an absent pair";
  EXPECT_EQ(Font::GetKerning(Font({{0x41, 1}}, {}), 0x56, 0x41), 0) << "no pairs";
}

}  // namespace

namespace {

TEST_F(UiTextTest, WidthsAddModuloTwoToThe32AsTheConsolesRegistersDo) {
  // A loaded font's adjustments may be anything; the sum wraps, as the
  // game's 32-bit adds did, instead of overflowing.
  const u32 font = Font({{'A', 10}, {'V', 12}}, {{(u32{'V'} << 16) | 'A', 0x7FFFFFFF}});
  // 10 + 0x7FFFFFFF wraps to 0x80000009, and the advance of 12 makes it 0x80000015, a negative
  // width.
  EXPECT_EQ(Font::MeasureLine(font, Text16({'A', 'V'})), static_cast<s32>(0x80000015u));
}

}  // namespace
