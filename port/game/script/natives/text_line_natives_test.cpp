// Text lines and the font filter. The filter is checked against glibc's
// iconv: the expected text is the input converted to UTF-16BE, every unit
// the font lacks replaced by '?', and converted back.
#include "port/game/script/natives/text_line_natives.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "port/game/core/registry/keyed_registry.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/natives/ui_native_test_support.h"

namespace {

using native_test::Id;
using native_test::Int;

ScriptValue Static(u32 address) { return ScriptValue{address, ScriptType::StaticString}; }

// Converts through the host's library, independently of the decoder under test. The encodings used
// below name their byte order, so no byte order mark appears in the output.
std::string Iconv(const std::string& in, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // Four bytes for each input byte is ample: UTF-8 to UTF-16 at most doubles the size, and the way
  // back grows it by half at most.
  std::string out(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  EXPECT_NE(iconv(cd, &src, &src_left, &dst, &dst_left), static_cast<size_t>(-1)) << "valid text";
  iconv_close(cd);
  out.resize(out.size() - dst_left);
  return out;
}

constexpr u32 kFontKey = 0xF047;
constexpr u32 kWidgetKey = 0x5717;
// Distance between two glyph records; the character code lies at offset 4 of each.
constexpr u32 kGlyphSize = 24;

class TextLineNativesTest : public native_test::UiNativeTest {
 protected:
  void SetUp() override {
    UiNativeTest::SetUp();
    RunStaticInitialisers();
  }

  std::string Line(const std::string& text, s32 line) {
    const ScriptValue r = Call(&NativeGetTextLine, {Static(image_.Text(text)), Int(line)});
    EXPECT_EQ(r.type, ScriptType::String);
    EXPECT_EQ(Load<u16>(r.payload - ScriptString::kTextOffset), 1u) << "a new string held once";
    // The text is copied to the host before the release below gives up the string's single
    // reference.
    const std::string out(GuestTextAt(r.payload));
    Record().result.Release();
    return out;
  }

  // The widget's font: glyphs of these characters, and the stand-in glyph
  // when asked; registered as the resource under kFontKey.
  void Font(const std::set<u16>& characters, bool stand_in) {
    // The set yields its codes in ascending order and 0xFFFF goes last, so the glyph records stay
    // sorted by character.
    std::vector<u16> codes(characters.begin(), characters.end());
    if (stand_in) {
      codes.push_back(0xFFFF);
    }
    // Room for at least one glyph is reserved, so that an empty set still has a valid address.
    const u32 glyphs = image_.Reserve(std::max<u32>(1, static_cast<u32>(codes.size())) * kGlyphSize, 4);
    for (u32 i = 0; i < codes.size(); ++i) {
      Store<u16>(glyphs + i * kGlyphSize + 4, codes[i]);
    }
    // A table with a single record: the count at offset 8, then the font as that record, with its
    // key at 0, glyph count at 4 and glyph address at 8.
    const u32 table = image_.Reserve(kKeyedRecordTableRecords + 32, 4);
    Store<s32>(table + 8, 1);
    const u32 font = table + kKeyedRecordTableRecords;
    Store<u32>(font, kFontKey);
    Store<u16>(font + 4, static_cast<u16>(codes.size()));
    Store<u32>(font + 8, glyphs);
    Store<u32>(kKeyedTableChainHead, table);
    const u32 widget = Widget(kWidgetKey, kTagText);
    // The filter goes from the widget to its resource record, reads the key there and looks the
    // font up with it. This store is the link between the two.
    Store<u32>(Kind(widget), kFontKey);
  }

  std::string Filter(const std::string& text, u32 key = kWidgetKey) {
    const ScriptValue r = Call(&NativeFilterTextForFont, {Id(key), Static(image_.Text(text))});
    EXPECT_EQ(r.type, ScriptType::String);
    const std::string out(GuestTextAt(r.payload));
    Record().result.Release();
    return out;
  }
};

TEST_F(TextLineNativesTest, LinesAreCountedAndTakenByNewlines) {
  // Every newline opens another line, even at the end of the text, so "a\nb\n" has three. The
  // empty text is the exception with 0 rather than 1. A carriage return is an ordinary character.
  struct Count {
    const char* text;
    s32 lines;
  } counts[] = {{"a\nb", 2}, {"a\nb\n", 3}, {"", 0}, {"\n", 2}, {"a\r\nb", 2}};
  for (const Count& c : counts) {
    const ScriptValue r = Call(&NativeGetTextLine, {Static(image_.Text(c.text)), Int(-1)});
    EXPECT_EQ(r.type, ScriptType::Int);
    EXPECT_EQ(static_cast<s32>(r.payload), c.lines) << "lines of \"" << c.text << "\"";
  }
  struct Take {
    const char* text;
    s32 line;
    const char* expected;
  } takes[] = {
      {"a\nb", 0, "a"},
      {"a\nb", 1, "b"},
      {"a\nb", 2, ""},
      {"\nx", 0, ""},
      {"\nx", 1, "x"},
      {"a\r\nb", 0, "a\r"},
      {"one\ntwo\nthree", 2, "three"},
      {"", 0, ""},
  };
  for (const Take& t : takes) {
    EXPECT_EQ(Line(t.text, t.line), t.expected) << "line " << t.line << " of \"" << t.text << "\"";
  }
  const std::string long_line(5000, 'q');
  EXPECT_EQ(Line("x\n" + long_line, 1), long_line) << "a line of any length";
}

TEST_F(TextLineNativesTest, TheFilterMatchesIconvOnValidText) {
  // The question mark is itself among the known characters, as it is what replaces the others. The
  // letter z is left out, so "aéz" becomes "aé?".
  const std::set<u16> known = {u'a', u'b', u' ', 0x00E9, 0x4E2D, u'?'};
  Font(known, true);
  const std::string texts[] = {
      "ab ba",
      "a\xC3\xA9z",                // a, e acute, z
      "\xE4\xB8\xAD\xE6\x96\x87",  // two CJK characters, the first known
      "\xD0\x96\xC3\xA9\xE2\x82\xAC b",
      std::string(600, 'a') + "\xE2\x82\xAC",  // longer than the game's 255 units
  };
  for (const std::string& text : texts) {
    const std::string wide = Iconv(text, "UTF-8", "UTF-16BE");
    std::string filtered;
    for (size_t i = 0; i + 1 < wide.size(); i += 2) {
      // High byte first, as UTF-16BE orders them. The casts to u8 keep a byte of 0x80 or more from
      // being sign-extended into the other half.
      const u16 unit = static_cast<u16>((static_cast<u8>(wide[i]) << 8) | static_cast<u8>(wide[i + 1]));
      const u16 kept = known.count(unit) != 0 ? unit : u'?';
      filtered += static_cast<char>(kept >> 8);
      filtered += static_cast<char>(kept & 0xFF);
    }
    EXPECT_EQ(Filter(text), Iconv(filtered, "UTF-16BE", "UTF-8")) << text.substr(0, 20);
  }
}

TEST_F(TextLineNativesTest, TheFilterKeepsWhatItCannotJudge) {
  // The filter replaces a unit only when its lookup ends at the 0xFFFF glyph. This font has none,
  // so the unknown character is kept.
  Font({u'a'}, false);
  EXPECT_EQ(Filter("a\xC3\xA9"), "a\xC3\xA9") << "without a stand-in glyph the character stays";
  EXPECT_EQ(Filter("a\xC3\xA9", 0xBAD), "a\xC3\xA9") << "no widget: an unchanged copy";
  // The widget is still found, but no resource has this key, so the lookup fails one step later
  // than in the case before.
  Store<u32>(Kind(KeyedRegistry::Find(kWidgetKey)), 0x404);
  EXPECT_EQ(Filter("a\xC3\xA9"), "a\xC3\xA9") << "no font: an unchanged copy";
  // With the font back in place, the empty text is answered because it is empty and not for want
  // of a font.
  Store<u32>(Kind(KeyedRegistry::Find(kWidgetKey)), kFontKey);
  EXPECT_EQ(Filter(""), "");
}

TEST_F(TextLineNativesTest, TheFilterStopsAtASequenceTheTerminatorCutsShort) {
  Font({u'a', u'b'}, true);
  EXPECT_EQ(Filter("ab\xE4\xB8"), "ab") << "a three-byte lead with one byte left";
  EXPECT_EQ(Filter("ab\xC3"), "ab") << "a two-byte lead at the end";
  EXPECT_EQ(Filter("a\xE4"), "a");
}

}  // namespace
