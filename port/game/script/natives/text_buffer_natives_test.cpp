// Text buffers from creation to destruction: copies, placeholder templates,
// elapsed times and glyph lines, each cut at the buffer's capacity, and the
// live set that keeps writers off stale or forged addresses.
#include "port/game/script/natives/text_buffer_natives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/natives/live_objects.h"
#include "port/game/script/natives/ui_native_test_support.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_type.h"
#include "testing/guest_test.h"

namespace {

using native_test::Int;

ScriptValue Text(u32 address) { return ScriptValue{address, ScriptType::StaticString}; }
ScriptValue Object(u32 address) { return ScriptValue{address, ScriptType::ObjectAddress}; }

// Each test starts with the image's static initialisers run, so the formats and names the natives
// read from image addresses are in place before the first call.
class TextBufferNativesTest : public native_test::UiNativeTest {
 protected:
  void SetUp() override {
    UiNativeTest::SetUp();
    RunStaticInitialisers();
    // The frame loop does not run here, so the rate is stored by hand. Every elapsed time expected
    // below rests on it: 128 times 60 gives 7680 ticks a second.
    Store<u32>(kTickRateAddress, 60);
  }

  // The type is checked here and the address is not: a failed creation also answers an object
  // value, with payload 0, so a test that depends on success has to check for 0 itself.
  u32 NewBuffer(u32 capacity) {
    const ScriptValue made = Call(&NativeCreateTextBuffer, {Int(static_cast<s32>(capacity))});
    EXPECT_EQ(made.type, ScriptType::ObjectAddress);
    return made.payload;
  }
  // Follows the object's own character pointer, so it may be called only while the buffer is live;
  // after a destroy it would read freed memory.
  static std::string Contents(u32 buffer) { return std::string(GuestTextAt(Translate<TextBuffer>(buffer)->buffer)); }
  u32 T(const std::string& text) { return image_.Text(text); }
};

TEST_F(TextBufferNativesTest, ABufferLivesFromCreationToDestructionAndOnlyThenIsWritten) {
  // Taken before the first creation, so that the comparison at the end covers the buffer object
  // and its character block alike.
  const ui_test::Usage before = ui_test::AllocatorUsage();
  const u32 buffer = NewBuffer(32);
  ASSERT_NE(buffer, 0u);
  EXPECT_EQ(Translate<TextBuffer>(buffer)->capacity, 32u);
  EXPECT_EQ(Contents(buffer), "");
  Call(&NativeSetBufferTextA, {Object(buffer), Text(T("hello"))});
  EXPECT_EQ(Contents(buffer), "hello");
  // The new text is shorter than the old one on purpose: without a terminator after the copy the
  // buffer would read "byelo".
  Call(&NativeSetBufferTextB, {Object(buffer), Text(T("bye"))});
  EXPECT_EQ(Contents(buffer), "bye") << "the second number writes from byte 0 too";
  Call(&NativeSetBufferTextA, {Object(buffer), Text(0)});
  EXPECT_EQ(Contents(buffer), "bye") << "a text of 0 writes nothing";

  // Read while the buffer is still live, because the object may not be read after the destroy. In
  // the loop below this address plays the forged object: a real former block that was never in the
  // live set.
  const u32 characters = Translate<TextBuffer>(buffer)->buffer;
  Call(&NativeDestroyTextBuffer, {Object(buffer)});
  EXPECT_FALSE(LiveTextBuffers().Contains(buffer));
  // Writers and a second destroy on the stale value, a forged address and
  // 0 all do nothing.
  for (const u32 stale : {buffer, characters, 0u}) {
    Call(&NativeSetBufferTextA, {Object(stale), Text(T("late"))});
    Call(&NativeFormatElapsedTime, {Object(stale), Int(0)});
    Call(&NativeDestroyTextBuffer, {Object(stale)});
  }
  EXPECT_EQ(LiveTextBuffers().count, 0u);
  EXPECT_EQ(ui_test::AllocatorUsage(), before)
      << "the buffer and its characters are freed once: " << ui_test::Describe(ui_test::AllocatorUsage());
}

TEST_F(TextBufferNativesTest, WritersCutTheirTextAtTheCapacityLessTheTerminator) {
  // Six bytes leave room for five characters and the terminator.
  const u32 buffer = NewBuffer(6);
  Call(&NativeSetBufferTextA, {Object(buffer), Text(T("abcdefghij"))});
  EXPECT_EQ(Contents(buffer), "abcde");
  // The full expansion would be "xyzwxyzw"; the cut falls inside the second replacement, so a
  // replacement may be written in part.
  Call(&NativeFormatBufferText, {Object(buffer), Text(T("{0}{0}")), Text(T("xyzw"))});
  EXPECT_EQ(Contents(buffer), "xyzwx");
  // 7680 ticks are one second, in full "00:00:01.000"; its first five characters remain.
  Call(&NativeFormatElapsedTime, {Object(buffer), Int(7680)});
  EXPECT_EQ(Contents(buffer), "00:00");
}

TEST_F(TextBufferNativesTest, TemplatesReplaceSingleDigitPlaceholdersOnly) {
  const u32 buffer = NewBuffer(64);
  struct Case {
    const char* name;
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"two placeholders", "{0}+{1}", "a+b"},
      {"two digits are no placeholder", "{12}", "{12}"},
      {"a trailing opening brace and digit", "x{1", "x{1"},
      {"a lone brace", "{", "{"},
      {"a missing argument inserts nothing", "<{5}>", "<>"},
      {"a number argument inserts nothing", "<{2}>", "<>"},
      {"the same placeholder twice", "{1}{1}", "bb"},
  };
  for (const Case& c : cases) {
    // Placeholder d reads argument d + 2, so {0} is "a", {1} is "b" and {2} is the number 7. {5}
    // would be argument 7, while the call passes arguments 0 to 4. A missing argument and one that
    // is no text both remove the placeholder and insert nothing, whereas a malformed placeholder
    // such as {12} is copied as it stands.
    Call(&NativeFormatBufferText, {Object(buffer), Text(T(c.pattern)), Text(T("a")), Text(T("b")), Int(7)});
    EXPECT_EQ(Contents(buffer), c.expected) << c.name;
  }
  // The template may be the buffer's own text.
  Call(&NativeSetBufferTextA, {Object(buffer), Text(T("<{0}>"))});
  // Source and destination are the same block here. The text shrinks from five characters to four,
  // so the end of the old template must not show after the result.
  Call(&NativeFormatBufferText, {Object(buffer), Text(Translate<TextBuffer>(buffer)->buffer), Text(T("in"))});
  EXPECT_EQ(Contents(buffer), "<in>");
}

TEST_F(TextBufferNativesTest, ElapsedTimesCountOneTwoThousandEightHundredAndEightyTicksASecond) {
  const u32 buffer = NewBuffer(32);
  // 128 times the rate of 60 stored in SetUp; a change to either value breaks the table below.
  constexpr u32 kSecond = 7680;
  struct Case {
    u32 ticks;
    const char* expected;
  } cases[] = {
      {0, "00:00:00.000"},
      {kSecond, "00:00:01.000"},
      {kSecond / 2, "00:00:00.500"},
      {kSecond * 61 + kSecond / 4, "00:01:01.250"},
      {kSecond * 3600 * 2 + kSecond * 59, "02:00:59.000"},
      {kSecond * 3600 * 99 + kSecond * 3599, "99:59:59.000"},
  };
  for (const Case& c : cases) {
    // The largest case is 7680 * 359999 = 2764792320 ticks, above the signed 32-bit maximum. It
    // travels as a negative Int, so the expected 99:59:59 holds only if the native takes the
    // payload as unsigned.
    Call(&NativeFormatElapsedTime, {Object(buffer), Int(static_cast<s32>(c.ticks))});
    EXPECT_EQ(Contents(buffer), c.expected) << c.ticks << " ticks";
  }
  // 100 hours do not fit a 32-bit tick count at 60 a frame; a slower rate
  // reaches them.
  Store<u32>(kTickRateAddress, 1);
  // At a rate of 1 a second has 128 ticks, so this is exactly 100 hours, the first time past the
  // limit. Minutes, seconds and milliseconds are raised to their largest values too, not just the
  // hours.
  Call(&NativeFormatElapsedTime, {Object(buffer), Int(static_cast<s32>(128u * 3600 * 100))});
  EXPECT_EQ(Contents(buffer), "99:59:59.999") << "100 hours are shown as the largest time";
  Store<u32>(kTickRateAddress, 0);
  // The tick count is not 0, so the zeros come from the rate and not from the count.
  Call(&NativeFormatElapsedTime, {Object(buffer), Int(12345)});
  EXPECT_EQ(Contents(buffer), "00:00:00.000") << "a rate of 0 divides to 0";
}

TEST_F(TextBufferNativesTest, GlyphLinesJoinGlyphsAndBankTextsAndEndAfterTheLastText) {
  const u32 set = DataSet({{100, T("Jump")}, {200, T("Back")}});
  Layout(NameId("GlyphTextBank"), set);
  // The native looks the layout up by the name in the image, while the test registers it under a
  // literal; the texts are found only while the two agree.
  EXPECT_EQ(GuestTextAt(kGlyphTextLayoutName), "GlyphTextBank");
  const u32 buffer = NewBuffer(64);
  // Builds a script array of the given integers, runs the native on it and returns what the buffer
  // then holds. Element 0 belongs to no pair, so each list starts with a value that the line does
  // not show.
  const auto line = [&](const std::vector<s32>& elements) {
    GuestStackFrame frame(sizeof(ScriptValue) * 2);
    ScriptValue* array = frame.as<ScriptValue>();
    *array = ScriptValue{};
    ScriptTypeDescriptor::CreateValue(ScriptArray::Descriptor(), array, static_cast<s32>(elements.size()));
    for (u32 i = 0; i < elements.size(); ++i) {
      const ScriptValue v = Int(elements[i]);
      ScriptArray::SetByIndex(ScriptArray::Descriptor(), array, static_cast<s32>(i), &v);
    }
    Call(&NativeBuildGlyphTextLine, {Object(buffer), *array});
    // Released only after the call, since the record's argument refers to the same array.
    array->Release();
    return Contents(buffer);
  };
  // The pairs are (1, 100) and (9, 200). The two spaces are the characters that end an item; those
  // after the last text are dropped, so the line ends with "Back".
  EXPECT_EQ(line({4, 1, 100, 9, 200}), "\xEF\x80\x80Jump  Back") << "glyph U+F000, code 9 gives none";
  // Code 0 gives U+F005 while code 1 gives U+F000: the characters do not follow the order of the
  // codes.
  EXPECT_EQ(line({2, 0, 300}), "\xEF\x80\x85?") << "an unknown text is the default item text";
  EXPECT_EQ(line({1, 6}), "\xEF\x80\x86?") << "a missing text element reads as identifier 0";
  EXPECT_EQ(line({9}), "") << "one element: an empty line";

  // Not an array: the trap, and the line stays empty.
  orv::testing::ScopedLogCapture log;
  // The call before left the buffer empty, so this shows that no text was added, not that an old
  // text was cleared.
  Call(&NativeBuildGlyphTextLine, {Object(buffer), Int(5)});
  EXPECT_EQ(Contents(buffer), "");
}

TEST_F(TextBufferNativesTest, GlyphLinesStopAtTheirFixedBoundAndTheBufferAtItsCapacity) {
  // One item is a three-byte glyph, 300 letters and two closing characters, 305 bytes.
  const std::string long_text(300, 'w');
  const u32 set = DataSet({{1, T(long_text)}});
  Layout(NameId("GlyphTextBank"), set);
  // Far larger than the 1024 bytes in which the line is composed, so the cut seen below is the
  // line's own and not the buffer's.
  const u32 buffer = NewBuffer(4096);
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* array = frame.as<ScriptValue>();
  *array = ScriptValue{};
  // Element 0 and ten pairs.
  ScriptTypeDescriptor::CreateValue(ScriptArray::Descriptor(), array, 21);
  for (s32 i = 1; i < 21; ++i) {
    const ScriptValue v = Int(1);  // glyph code 1 and text 1 alike
    ScriptArray::SetByIndex(ScriptArray::Descriptor(), array, i, &v);
  }
  Call(&NativeBuildGlyphTextLine, {Object(buffer), *array});
  const std::string made = Contents(buffer);
  // Three whole items take 915 bytes; the cut at 1023 falls among the letters of the fourth.
  EXPECT_EQ(made.size(), kGlyphLineSize - 1) << "ten items of 305 bytes are cut at the line's bound";
  EXPECT_EQ(made.substr(0, 3), "\xEF\x80\x80");

  const u32 small = NewBuffer(8);
  Call(&NativeBuildGlyphTextLine, {Object(small), *array});
  // Capacity counts bytes, not characters: of the seven available the glyph takes three, which
  // leaves four letters.
  EXPECT_EQ(Contents(small), "\xEF\x80\x80wwww");
  array->Release();
}

TEST_F(TextBufferNativesTest, AFailedCharacterBlockLeavesNoBufferBehind) {
  const ui_test::Usage before = ui_test::AllocatorUsage();
  orv::testing::ScopedLogCapture log;
  // As an unsigned size -16 is 0xFFFFFFF0, more than can be allocated, so creation fails at the
  // characters after the object already exists. The answer keeps its object type with payload 0.
  const ScriptValue made = Call(&NativeCreateTextBuffer, {Int(-16)});
  EXPECT_EQ(made.type, ScriptType::ObjectAddress);
  EXPECT_EQ(made.payload, 0u);
  EXPECT_EQ(LiveTextBuffers().count, 0u);
  EXPECT_EQ(ui_test::AllocatorUsage(), before) << "the object is freed again";
}

}  // namespace
