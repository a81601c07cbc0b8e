// The string natives: lengths in bytes, chopping (in place only for the
// script's own counted strings), characters from codes, splitting into an
// array, and the TEXT widget setters with their answers.
#include "port/game/script/natives/string_natives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/natives/text_buffer_natives.h"
#include "port/game/script/natives/ui_native_test_support.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_type.h"

namespace {

using native_test::Id;
using native_test::Int;

// The payload is the guest address of the text itself. The tests release no value made here, since
// it holds no count.
ScriptValue Static(u32 address) { return ScriptValue{address, ScriptType::StaticString}; }

// Fixture for the string natives. Call hands back a copy of the native's answer, while the count
// the native took stays with Record().result, so a test releases a string or array through the
// record, once, before it makes the next call.
class StringNativesTest : public native_test::UiNativeTest {
 protected:
  void SetUp() override {
    UiNativeTest::SetUp();
    RunStaticInitialisers();
  }
  // A counted string of the text, count 1, held by the test.
  ScriptValue Counted(const std::string& text) {
    // AddRefBlock takes the test's own count, and the test has to give it back with Release. The
    // value's payload points kTextOffset past the start of the block, at the text, so the block is
    // found again by subtracting the same offset.
    const u32 block = ScriptString::CreateFromHostText(text);
    ScriptString::AddRefBlock(block);
    return ScriptValue{block + ScriptString::kTextOffset, ScriptType::String};
  }
  static std::string TextOf(const ScriptValue& v) { return std::string(GuestTextAt(v.payload)); }
  // Reads the 16-bit count at the start of the block. It holds for counted strings only: in front
  // of a static text there is no such block, and the load would read unrelated bytes.
  static u16 CountOf(const ScriptValue& v) { return Load<u16>(v.payload - ScriptString::kTextOffset); }
};

// The last case tells bytes from characters: two characters of two bytes each in UTF-8 give 4, not
// 2.
TEST_F(StringNativesTest, LengthsCountBytes) {
  struct Case {
    const char* name;
    std::string text;
    s32 length;
  } cases[] = {{"empty", "", 0}, {"ascii", "abc", 3}, {"two two-byte characters", "\xC3\xA9\xC3\xA9", 4}};
  for (const Case& c : cases) {
    const ScriptValue r = Call(&NativeGetStringLength, {Static(image_.Text(c.text))});
    EXPECT_EQ(r.type, ScriptType::Int) << c.name;
    EXPECT_EQ(static_cast<s32>(r.payload), c.length) << c.name;
  }
  EXPECT_EQ(Call(&NativeGetStringLength, {Static(0)}).payload, 0u) << "a text of 0 is empty";
  // The payload is nonzero here, so the answer of 0 has to come from the value's type.
  EXPECT_EQ(Call(&NativeGetStringLength, {Int(0x1234)}).payload, 0u) << "a number is no address";
}

// The game cut the argument's text in place whatever its type; a static
// text lies in a loaded module's constants, which every later run of the
// module would then find shortened, so only counted strings are cut.
TEST_F(StringNativesTest, ChoppingCutsCountedStringsInPlaceAndCopiesConstants) {
  // Copying a ScriptValue does not change the count, so the sharer's count is added by hand. Two
  // values now name one block, and each needs its own Release.
  ScriptValue own = Counted("x");
  ScriptValue sharer = own;
  ScriptString::AddRefBlock(own.payload - ScriptString::kTextOffset);
  ScriptValue r = Call(&NativeChopString, {own});
  EXPECT_EQ(r.type, ScriptType::String);
  EXPECT_EQ(TextOf(r), "");
  EXPECT_EQ(CountOf(r), 1u) << "a new string held once";
  // Both values are read through the same payload as before the call, so the cut shows in the old
  // block, while r names a new one.
  EXPECT_EQ(TextOf(own), "") << "the argument's own string is shortened";
  EXPECT_EQ(TextOf(sharer), "") << "so is every value that shares it";
  Record().result.Release();
  sharer.Release();

  const u32 constant = image_.Text("abc");
  // The second run shows whether the first left the constant alone: had it been cut in place, run
  // 1 would start from "ab" and answer "a".
  for (int run = 0; run < 2; ++run) {
    r = Call(&NativeChopString, {Static(constant)});
    EXPECT_EQ(TextOf(r), "ab") << "run " << run;
    EXPECT_EQ(std::string(GuestTextAt(constant)), "abc") << "a static text may be a module's constant";
    Record().result.Release();
  }

  // With no last byte to drop, the length must not go below 0.
  r = Call(&NativeChopString, {Static(image_.Text(""))});
  EXPECT_EQ(r.type, ScriptType::String);
  EXPECT_EQ(TextOf(r), "") << "an empty text gives an empty string";
  Record().result.Release();
  own.Release();
}

// 0x141 & 0xFF is 0x41, the letter A. 0x100 & 0xFF is 0, which is the terminator itself, so the
// text ends at once, yet the answer is still a string and not nil.
TEST_F(StringNativesTest, ACharacterIsTheCodesLowByte) {
  ScriptValue r = Call(&NativeCharToString, {Int(0x141)});
  EXPECT_EQ(TextOf(r), "A");
  EXPECT_EQ(CountOf(r), 1u);
  Record().result.Release();
  r = Call(&NativeCharToString, {Int(0x100)});
  EXPECT_EQ(r.type, ScriptType::String);
  EXPECT_EQ(TextOf(r), "") << "a low byte of 0 gives the empty string";
  Record().result.Release();
}

// The array has n + 1 elements: element 0 holds how many characters were stored, the smaller of n
// and the text's length, and the characters follow from element 1. "abc" into 5 gives 6 elements:
// 3, then three strings, then two nils. "abc" into 2 gives 3 elements and drops the "c".
TEST_F(StringNativesTest, SplittingGivesTheCountThenOneStringACharacter) {
  struct Case {
    const char* name;
    std::string text;
    s32 n;
    s32 stored;
    std::vector<std::string> characters;  // elements 1 up; "" for nil
  } cases[] = {
      {"abc into 5", "abc", 5, 3, {"a", "b", "c", "", ""}},
      {"abc into 2", "abc", 2, 2, {"a", "b"}},
      {"nothing asked", "abc", 0, 0, {}},
      {"an empty text", "", 3, 0, {"", "", ""}},
  };
  for (const Case& c : cases) {
    const ScriptValue r = Call(&NativeSplitStringChars, {Static(image_.Text(c.text)), Int(c.n)});
    ASSERT_EQ(r.type, ScriptType::Array) << c.name;
    ASSERT_EQ(ScriptArray::Length(&r), c.n + 1) << c.name;
    const ScriptValue& count = *Translate<ScriptValue>(ScriptArray::ElementAddress(&r, 0));
    EXPECT_EQ(count.type, ScriptType::Int) << c.name;
    EXPECT_EQ(static_cast<s32>(count.payload), c.stored) << c.name;
    for (u32 i = 0; i < c.characters.size(); ++i) {
      const ScriptValue& e = *Translate<ScriptValue>(ScriptArray::ElementAddress(&r, static_cast<s32>(i) + 1));
      // An empty expectation stands for nil, so only the type is checked: a nil element has no
      // text address to read.
      if (c.characters[i].empty()) {
        EXPECT_EQ(e.type, ScriptType::Nil) << c.name << " element " << i + 1;
      } else {
        EXPECT_EQ(e.type, ScriptType::String) << c.name << " element " << i + 1;
        EXPECT_EQ(TextOf(e), c.characters[i]) << c.name << " element " << i + 1;
        EXPECT_EQ(CountOf(e), 1u) << "held by the array alone";
      }
    }
    // The strings have no holder but the array, so the array is the one thing released here.
    Record().result.Release();
  }
}

// Each setter here answers 0, but for a different reason, so the set-up of a case matters more
// than its number: it removes the other reasons for a 0 where it can.
TEST_F(StringNativesTest, TextWidgetSettersAnswerTheFitOfTextWidgetsOnly) {
  const u32 text_widget = Widget(0x7E57, kTagText);
  const u32 texture_widget = Widget(0x7E58, kTagTexture);
  const u32 font = image_.Reserve(32, 4);
  const u32 buffer = Call(&NativeCreateTextBuffer, {Int(16)}).payload;
  Call(&NativeSetBufferTextA, {ScriptValue{buffer, ScriptType::ObjectAddress}, Static(image_.Text("hi"))});
  // The third argument is the same for each call. The payload is read as signed, so a negative
  // answer would show as one.
  const auto set = [&](NativeFunction native, u32 id, ScriptValue text) {
    return static_cast<s32>(Call(native, {Id(id), text, Id(1)}).payload);
  };
  const ScriptValue hi = Static(image_.Text("hi"));
  const ScriptValue from_buffer{buffer, ScriptType::ObjectAddress};
  EXPECT_EQ(set(&NativeSetTextWidgetString, 0x7E57, hi), 0) << "a widget without a font";
  // The widget's own answer is passed on: a box it cannot resolve (no frame
  // widget here) does not fit. The widget's tests measure real boxes.
  Store<u32>(Kind(text_widget) + kTextKindFont, font);
  EXPECT_EQ(set(&NativeSetTextWidgetString, 0x7E57, hi), 0) << "no box to fit in";
  EXPECT_EQ(set(&NativeSetTextWidgetFromBuffer, 0x7E57, from_buffer), 0) << "no box to fit in";
  EXPECT_EQ(set(&NativeSetTextWidgetString, 0x7E57, Static(0)), 0) << "no text";
  // The texture widget gets a font as well, so that a missing font cannot be what refuses it; what
  // is left is its tag.
  Store<u32>(Kind(texture_widget) + kTextKindFont, font);
  EXPECT_EQ(set(&NativeSetTextWidgetString, 0x7E58, hi), 0) << "not a TEXT widget";
  EXPECT_EQ(set(&NativeSetTextWidgetFromBuffer, 0x7E58, from_buffer), 0) << "not a TEXT widget";
  EXPECT_EQ(set(&NativeSetTextWidgetString, 0xBAD, hi), 0) << "no widget";
  EXPECT_EQ(set(&NativeSetTextWidgetMeasured, 0x7E57, hi), 0) << "no box: no overflow";
  EXPECT_EQ(set(&NativeSetTextWidgetMeasured, 0x7E58, hi), 0);
  // The value still carries the old address after the buffer is destroyed, so the setter has to
  // notice that no live buffer is there.
  Call(&NativeDestroyTextBuffer, {from_buffer});
  EXPECT_EQ(set(&NativeSetTextWidgetFromBuffer, 0x7E57, from_buffer), 0) << "a destroyed buffer has no text";
}

}  // namespace
