/*
 * Checks width measuring, fallback glyphs, line breaking and UTF-8 encoding against hand-computed
 * results and, for encoding, against iconv as well. The fixture writes fonts and texts as raw
 * records into guest memory, so the tests hand guest addresses around and read results back
 * through Load. Layout texts pass through the game's own decoder first, so a change in Utf8ToUtf16
 * can show up here too. The fonts lie in no chunk registered by these tests, so lookups take their
 * counts and addresses as they stand.
 */
#include "port/game/core/text/text_layout.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "port/game/core/text/ui_text.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// The glyph fields that measuring and breaking read. MakeFont puts them at their offsets in a
// 24-byte record and writes none of its other bytes.
struct GlyphSpec {
  u16 code;
  u16 width;
  s16 offset;
  s16 advance;
};

// Holds the image builder from which a test's fonts and texts are reserved. GoogleTest makes a new
// fixture for each test, so nothing carries over between them.
class TextLayoutTest : public orv::testing::GuestTest {
 protected:
  // A font of glyphs sorted by code and kerning pairs {right, left, adjustment}.
  u32 MakeFont(std::vector<GlyphSpec> glyphs, std::vector<std::tuple<u16, u16, s32>> kerning = {}) {
    // Glyph lookup is a binary search by code, so the records must ascend. Sorting also puts a
    // 0xFFFF glyph last, the one place where it counts as the fallback.
    std::sort(glyphs.begin(), glyphs.end(), [](auto& a, auto& b) { return a.code < b.code; });
    // One record more than needed, so that a font without glyphs still gets a real table address.
    const u32 table = image_.Reserve(static_cast<u32>(glyphs.size()) * 24 + 24, 4);
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const u32 g = table + static_cast<u32>(i) * 24;
      Store<u16>(g + 4, glyphs[i].code);
      Store<u16>(g + kGlyphImageWidth, glyphs[i].width);
      Store<s16>(g + kGlyphImageOffset, glyphs[i].offset);
      Store<s16>(g + 16, glyphs[i].advance);
    }
    // The map orders the pairs by key, as the binary search in GetKerning needs. The right
    // character is the high half: {'B', 'A', -2} gets the key 0x00420041. A pair given twice keeps
    // its last adjustment.
    std::map<u32, s32> pairs;
    for (auto [right, left, adjustment] : kerning) pairs[(u32{right} << 16) | left] = adjustment;
    const u32 kern = image_.Reserve(static_cast<u32>(pairs.size()) * 8 + 8, 4);
    u32 at = kern;
    for (auto [key, adjustment] : pairs) {
      Store<u32>(at, key);
      Store<s32>(at + 4, adjustment);
      at += 8;
    }
    const u32 font = image_.Reserve(16, 4);
    Store<u16>(font + 4, static_cast<u16>(glyphs.size()));
    Store<u16>(font + 6, static_cast<u16>(pairs.size()));
    Store<u32>(font + 8, table);
    // A font without pairs gets table address 0 along with count 0, which covers the case of no
    // kerning table at all.
    Store<u32>(font + 12, pairs.empty() ? 0u : kern);
    return font;
  }
  // Letters a..z and A..Z of width 10, advance 10; the space of width and advance 4.
  u32 PlainFont() {
    // The lower case letters go in before the upper case ones although their codes are higher;
    // MakeFont sorts them.
    std::vector<GlyphSpec> glyphs{{' ', 4, 0, 4}};
    for (char c = 'a'; c <= 'z'; ++c) glyphs.push_back({static_cast<u16>(c), 10, 0, 10});
    for (char c = 'A'; c <= 'Z'; ++c) glyphs.push_back({static_cast<u16>(c), 10, 0, 10});
    return MakeFont(glyphs);
  }
  // A 16-bit text made from UTF-8 with the game's decoder, in a buffer with room to spare.
  u32 Text(const std::string& utf8) {
    const u32 source = image_.Text(utf8);
    // A UTF-8 byte yields at most one 16-bit character, so two bytes per source byte plus a
    // terminator are enough.
    const u32 text = image_.Reserve(static_cast<u32>(utf8.size()) * 2 + 16, 2);
    Utf8ToUtf16(text, source);
    return text;
  }
  std::u16string Read(u32 text) {
    std::u16string s;
    for (u32 i = 0; Load<u16>(text + i * 2) != 0; ++i) s.push_back(Load<u16>(text + i * 2));
    return s;
  }
  std::u16string Broken(u32 font, const std::string& utf8, f32 limit, f32 scale = 1.0f) {
    const u32 source = Text(utf8);
    // The same size as the source buffer will do, since breaking replaces characters and inserts
    // none.
    const u32 destination = image_.Reserve(static_cast<u32>(utf8.size()) * 2 + 16, 2);
    TextLayout::BreakLines(font, source, destination, limit, scale);
    // Compared with a fresh decoding of the same UTF-8, because by now the breaker has already run
    // over the source.
    EXPECT_EQ(Read(source), Read(Text(utf8))) << "the source is left alone";
    return Read(destination);
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(TextLayoutTest, KerningAppliesToTheOrderedPairOnly) {
  const u32 font = MakeFont({{'A', 8, 0, 7}, {'B', 9, 0, 11}}, {{'B', 'A', -2}});
  EXPECT_EQ(Font::GetKerning(font, 'B', 'A'), -2);
  EXPECT_EQ(Font::GetKerning(font, 'A', 'B'), 0);
  // The pair's key has the right character first, so in "AB" it is B that looks up (B, A) and gets
  // -2: 16 in all.
  EXPECT_EQ(TextLayout::MeasureWidth(font, Text("AB")), 7 + 11 - 2);
  EXPECT_EQ(TextLayout::MeasureWidth(font, Text("BA")), 11 + 7) << "a pair (right A, left B) is absent";
  const u32 no_kerning = MakeFont({{'A', 8, 0, 7}, {'B', 9, 0, 11}});
  EXPECT_EQ(TextLayout::MeasureWidth(no_kerning, Text("AB")), 18) << "no kerning table";
}

TEST_F(TextLayoutTest, WidthIsTheWidestLine) {
  const u32 font = MakeFont({{'A', 8, 0, 7}, {'B', 9, 0, 11}}, {{'B', 'A', -2}, {'A', 'B', -3}});
  // The first line is 7 wide and the second 20, so the second is the answer. The pair (B, B) is
  // absent and adds nothing.
  EXPECT_EQ(TextLayout::MeasureWidth(font, Text("A\nBB")), -2 + 11 + 11) << "the second line's B is kerned against A";
  // Here the first line wins: the A after the line feed comes to 7 - 3 = 4.
  EXPECT_EQ(TextLayout::MeasureWidth(font, Text("BB\nA")), 22);
  EXPECT_EQ(TextLayout::MeasureWidth(font, Text("BB\n")), 22) << "a trailing line feed changes nothing";
  // The first character of a line is kerned against the last of the line before.
  EXPECT_EQ(TextLayout::MeasureWidth(font, Text("B\nAA")), 7 - 3 + 7);
  // Characters 1 to 7 take no room and are no kerning neighbours.
  EXPECT_EQ(TextLayout::MeasureWidth(font, Text("A\x01\x07"
                                                "B")),
            7 + 11 - 2);
  // This font has no fallback glyph, so x is skipped and A remains the left neighbour of B, which
  // keeps the -2.
  EXPECT_EQ(TextLayout::MeasureWidth(font, Text("AxB")), 7 + 11 - 2) << "characters without a glyph cost nothing";
  EXPECT_EQ(TextLayout::MeasureWidth(font, Text("")), 0);
  EXPECT_EQ(TextLayout::MeasureWidth(font, 0), 0);
  EXPECT_EQ(TextLayout::MeasureWidth(0, Text("AB")), 0);
}

TEST_F(TextLayoutTest, FallbackGlyphIsALastGlyphWithCodeFFFF) {
  const u32 with = MakeFont({{'A', 8, 0, 7}, {0xFFFF, 5, 0, 5}});
  // The word at +8 is the glyph table's address; the second record, 24 bytes in, is the 0xFFFF
  // one.
  EXPECT_EQ(TextLayout::GetFallbackGlyph(with), Load<u32>(with + 8) + 24);
  EXPECT_EQ(TextLayout::GetFallbackGlyph(MakeFont({{'A', 8, 0, 7}, {'B', 5, 0, 5}})), 0u);
  EXPECT_EQ(TextLayout::GetFallbackGlyph(MakeFont({})), 0u) << "a font without glyphs";
  // Measuring uses it for characters the font lacks.
  EXPECT_EQ(TextLayout::MeasureWidth(with, Text("AZ")), 12);
}

TEST_F(TextLayoutTest, GreedyBreaking) {
  const u32 font = PlainFont();
  struct Row {
    const char* text;
    f32 limit;
    f32 scale;
    const char* expected;
  };
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  // In the first row "aa bb " advances 20 + 4 + 20 + 4 = 48, and the next c would bring the extent
  // to 58, so the space before cc becomes the line feed. At scale 2 "aa" measures 40 and stays
  // below 50, but "aa bb" measures 88, so both spaces break.
  const Row rows[] = {
      {"aa bb cc", 50, 1, "aa bb\ncc"},
      {"aa bb cc", 50, 2, "aa\nbb\ncc"},    // the scale applies to the widths
      {"aa bb cc", 1000, 1, "aa bb cc"},    // fits as it is
      {"aaaaaaaaaa", 30, 1, "aaaaaaaaaa"},  // one overlong word stays unbroken
      {"aaaaaa bb", 30, 1, "aaaaaa\nbb"},   // broken after the overlong word, not before
      {"aa bb cc", 0, 1, "aa\nbb\ncc"},     // limit 0: one word a line
      {"a  b", 0, 1, "a\n\nb"},             // every break character overflows
      {"a  b", nan, 1, "a\n\nb"},           // a NaN limit: every character overflows
      {"aa bb cc", 3e9f, 1, "aa bb cc"},    // past 2^31 the limit saturates
      {"aaaa\naaaa", 45, 1, "aaaa\naaaa"},  // a line feed starts the width afresh
      {"", 10, 1, ""},
  };
  for (const Row& r : rows) {
    std::u16string expected;
    // The expected texts are plain ASCII, so widening char by char gives the right 16-bit codes
    // without using the decoder under the fixture.
    for (const char* c = r.expected; *c; ++c) expected.push_back(static_cast<char16_t>(*c));
    EXPECT_EQ(Broken(font, r.text, r.limit, r.scale), expected) << '"' << r.text << "\" at " << r.limit;
  }
}

TEST_F(TextLayoutTest, BreakingMeasuresImageExtentAndKerning) {
  // The fit test counts the glyph's image (width and offset), the advance moves on.
  const u32 font = MakeFont({{' ', 0, 0, 4}, {'a', 10, 0, 10}, {'w', 30, -5, 10}});
  EXPECT_EQ(Broken(font, "a w", 30), u"a\nw") << "extent 14 + 30 - 5 = 39 does not fit 30";
  // The same extent of 39 is below 40. The advances alone add up to just 24, so a breaker that
  // ignored the image would have passed the row above unbroken.
  EXPECT_EQ(Broken(font, "a w", 40), u"a w");
  // A kerning pair can bring a word back under the limit.
  const u32 kerned = MakeFont({{' ', 0, 0, 4}, {'a', 10, 0, 10}}, {{'a', ' ', -4}});
  EXPECT_EQ(Broken(kerned, "a a", 24), u"a a") << "10 + 4 - 4 + 10 = 20";
  // The limit is exclusive: 10 + 4 + 10 = 24 breaks at 24, and the next row fits at 25.
  EXPECT_EQ(Broken(PlainFont(), "a a", 24), u"a\na") << "an extent of 24 is not below 24";
  EXPECT_EQ(Broken(PlainFont(), "a a", 25), u"a a");
}

TEST_F(TextLayoutTest, Utf8EncodingRoundTripsThroughTheDecoder) {
  struct Row {
    std::u16string text;
    std::vector<u8> bytes;
  };
  // The rows sit at the changes of length, such as 0x07FF with two bytes next to 0x0800 with
  // three. For 0x20AC the bits split into 0010, 000010 and 101100, which gives E2, 82 and AC.
  const Row rows[] = {
      {u"A", {0x41}},
      {u"\u00E9", {0xC3, 0xA9}},
      {u"\u20AC", {0xE2, 0x82, 0xAC}},
      {u"\u07FF\u0800", {0xDF, 0xBF, 0xE0, 0xA0, 0x80}},
      {std::u16string(1, char16_t{0xD83D}), {0xED, 0xA0, 0xBD}},  // a lone surrogate, three bytes
      {u"", {}},
  };
  for (const Row& r : rows) {
    const u32 text = image_.Reserve(static_cast<u32>(r.text.size()) * 2 + 2, 2);
    // Runs one past the last character to store the terminating zero.
    for (size_t i = 0; i <= r.text.size(); ++i)
      Store<u16>(text + static_cast<u32>(i) * 2, i < r.text.size() ? r.text[i] : 0);
    const u32 out = image_.Reserve(static_cast<u32>(r.text.size()) * 3 + 4, 1);
    // A nonzero byte where the terminator belongs, so that the check below fails if the conversion
    // does not write one; the reserved memory might already be zero there.
    Store<u8>(out + static_cast<u32>(r.bytes.size()), 0x77);
    ConvertUtf16ToUtf8(out, text);
    for (size_t i = 0; i < r.bytes.size(); ++i) EXPECT_EQ(Load<u8>(out + static_cast<u32>(i)), r.bytes[i]);
    EXPECT_EQ(Load<u8>(out + static_cast<u32>(r.bytes.size())), 0) << "terminated";
    const u32 back = image_.Reserve(static_cast<u32>(r.text.size()) * 2 + 2, 2);
    if (r.text.size() == 1 && r.text[0] >= 0xD800) continue;  // the decoder reads lone surrogates as they are
    Utf8ToUtf16(back, out);
    EXPECT_EQ(Read(back), r.text);
  }
}

TEST_F(TextLayoutTest, EncodeUtf8GivesOneToSixBytesByTheValuesWidth) {
  struct Row {
    s32 v;
    std::vector<u8> bytes;
  };
  // The rows step over the limits of 7, 11, 16, 21, 26 and 31 payload bits. 0x7FF fills 11 bits
  // and takes two bytes, while 0x800 needs a twelfth and takes three.
  const Row rows[] = {
      {0x00, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0xC2, 0x80}},
      {0x7FF, {0xDF, 0xBF}},
      {0x800, {0xE0, 0xA0, 0x80}},
      {0xFFFF, {0xEF, 0xBF, 0xBF}},
      {0x10000, {0xF0, 0x90, 0x80, 0x80}},
      {0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
      {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
      {0x4000000, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
      {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
  };
  for (const Row& r : rows) {
    u8 out[8] = {};
    // An assertion, so that a wrong length ends the test before the bytes are compared by the
    // expected length.
    ASSERT_EQ(EncodeUtf8(out, r.v), r.bytes.size()) << std::hex << r.v;
    EXPECT_EQ(std::vector<u8>(out, out + r.bytes.size()), r.bytes) << std::hex << r.v;
  }
}

TEST_F(TextLayoutTest, EncodeUtf8AgreesWithIconvOverTheBasicPlane) {
  iconv_t cd = iconv_open("UTF-8", "UTF-32LE");
  // iconv_open reports failure as -1 cast to its handle type, not as null.
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (u32 v = 1; v <= 0xFFFF; ++v) {
    // Surrogates are not valid UTF-32 characters and iconv refuses them; the round trip test
    // covers how one is encoded.
    if (v >= 0xD800 && v <= 0xDFFF) continue;
    // Little-endian UTF-32; the upper two bytes stay 0 because the values end at 0xFFFF.
    u8 in[4] = {static_cast<u8>(v), static_cast<u8>(v >> 8), 0, 0};
    char expected[8] = {};
    char* src = reinterpret_cast<char*>(in);
    char* dst = expected;
    // iconv advances the pointers and lowers the counts it is given, so they are set up anew for
    // every value, and the drop in out_left is the encoded length.
    size_t in_left = 4, out_left = sizeof(expected);
    ASSERT_NE(iconv(cd, &src, &in_left, &dst, &out_left), static_cast<size_t>(-1)) << v;
    const size_t length = sizeof(expected) - out_left;
    u8 out[8] = {};
    ASSERT_EQ(EncodeUtf8(out, static_cast<s32>(v)), length) << v;
    ASSERT_EQ(std::memcmp(out, expected, length), 0) << v;
  }
  iconv_close(cd);
}

TEST_F(TextLayoutTest, BoundedConversionNeverWritesPastItsSize) {
  // A, e-acute, euro: 41 | C3 A9 | E2 82 AC, then the terminator.
  const u32 text = image_.Reserve(8, 2);
  const u16 units[] = {0x0041, 0x00E9, 0x20AC, 0};
  for (u32 i = 0; i < 4; ++i) Store<u16>(text + i * 2, units[i]);
  struct Row {
    u32 size;
    std::vector<u8> bytes;  // with the terminator
  };
  // Size 3 stops after A, since 1 + 2 bytes would leave no room for the terminator. Size 6 stops
  // after the e-acute, since the euro would need 3 + 3 + 1 = 7.
  const Row rows[] = {
      {0, {}},
      {1, {0x00}},
      {2, {0x41, 0x00}},
      {3, {0x41, 0x00}},  // e-acute needs two bytes and the terminator one
      {4, {0x41, 0xC3, 0xA9, 0x00}},
      {6, {0x41, 0xC3, 0xA9, 0x00}},
      {7, {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0x00}},
      {kUnboundedText, {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0x00}},
  };
  for (const Row& r : rows) {
    const u32 out = image_.Reserve(16, 1);
    // 0xEE occurs in none of the expected texts, so an untouched byte can be told from a written
    // one.
    tol::memory::Fill(out, 0xEE, 16);
    const u32 written = Utf16ToUtf8(out, r.size, text);
    // The answer leaves out the terminator, and size 0 also gives 0 although no terminator is
    // written.
    EXPECT_EQ(written, r.bytes.empty() ? 0u : r.bytes.size() - 1) << r.size;
    for (u32 i = 0; i < r.bytes.size(); ++i) EXPECT_EQ(Load<u8>(out + i), r.bytes[i]) << r.size << " byte " << i;
    // Looks right behind the expected text, not behind the size: at size 6 this is byte 4, which
    // shows that no part of the euro was left there. At size 0 it is the first byte.
    EXPECT_EQ(Load<u8>(out + static_cast<u32>(r.bytes.size())), 0xEE) << r.size << ": nothing past the text";
  }
}

}  // namespace
