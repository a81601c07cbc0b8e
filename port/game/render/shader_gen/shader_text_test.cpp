/*
 * Tests the append functions, first on small buffers with exact limits and then through an emitter
 * that turns feature ids into snippets. The first group follows the cursor, the terminating zero
 * and the failure mark across nested areas and builds. The second group replaces real snippets
 * with placed test formats, so the finished text shows which snippets were appended, in which
 * order and with which values.
 */
#include "port/game/render/shader_gen/shader_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "port/game/render/shader_gen/shader_feature_record.h"
#include "port/generated/default/guest_assert.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/shader_description_builder.h"
#include "testing/shader_snippet_image.h"

namespace {

class ShaderTextTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(ShaderTextTest, AppendsKeepToTheirAreaWithTheZeroAndStopAfterTheFirstThatDoesNot) {
  const u32 buffer = image_.Reserve(16, 4);
  // The dots make every byte written by an append visible, including one past the area's end.
  std::memset(Translate<u8>(buffer), '.', 16);
  const u32 output = image_.Words({buffer, 0, 0});
  const auto& out = *Translate<ShaderTextBuffer>(output);
  ShaderBuildScope build;
  {
    const ShaderTextArea area(output, buffer + 8);
    EXPECT_TRUE(ShaderSourceAppend(output, "abcd"));
    // After "abcd" the cursor is at +4 with 4 bytes left, exactly enough for "ef7" and its zero.
    EXPECT_EQ(ShaderTextAppend(output, image_.Text("%s%d"), {image_.Text("ef"), 7}), 3) << "7 letters and the zero fit";
    EXPECT_FALSE(build.failed());
    EXPECT_EQ(std::string(Translate<const char>(buffer), 16), std::string("abcdef7\0........", 16));
    // One byte is left at +7, which the zero needs, so even a single letter is refused.
    EXPECT_EQ(ShaderTextAppend(output, image_.Text("h")), -1) << "one byte past the end";
    EXPECT_TRUE(build.failed());
    EXPECT_EQ(out.cursor, buffer + 7);
    EXPECT_EQ(Load<u8>(buffer + 7), 0u) << "the text still ends at the cursor";
    EXPECT_EQ(Load<u8>(buffer + 8), '.') << "nothing past the area";
  }
  // The wider area leaves 9 bytes of room, so the refusals that follow can come only from the
  // build's failure mark.
  const ShaderTextArea wider(output, buffer + 16);
  EXPECT_FALSE(ShaderSourceAppend(output, "")) << "a build cut short writes no more";
  EXPECT_EQ(ShaderTextAppend(output, image_.Text("x")), -1);
  EXPECT_EQ(out.cursor, buffer + 7);
}

TEST_F(ShaderTextTest, EachCursorWordKeepsToItsOwnAreaAndTheOuterAreaComesBack) {
  const u32 text = image_.Reserve(32, 4);
  const u32 block = image_.Reserve(32, 4);
  const u32 output = image_.Words({text, 0, 0});
  const u32 block_cursor = image_.Words({block});
  ShaderBuildScope build;
  // This end allows just 3 characters and a zero, so the 8-character append further down succeeds
  // only if the newer area takes precedence.
  const ShaderTextArea outer(output, text + 4);
  {
    const ShaderTextArea inner(block_cursor, block + 32);
    EXPECT_EQ(ShaderTextAppend(block_cursor, image_.Text("%08X"), {0xABCDu}), 8) << "the block's own end";
    const ShaderTextArea again(output, text + 32);
    EXPECT_TRUE(ShaderSourceAppend(output, "12345678")) << "the newest area of a cursor word holds";
  }
  EXPECT_FALSE(build.failed());
  // The cursor now stands at text + 8, beyond the outer end at text + 4. Room therefore answers 0,
  // and the append fails without storing even a zero.
  EXPECT_FALSE(ShaderSourceAppend(output, "9")) << "the outer end holds again";
  EXPECT_TRUE(build.failed());
  EXPECT_STREQ(Translate<const char>(block), "0000ABCD");
}

TEST_F(ShaderTextTest, ARefusedFormatFailsTheBuildAndABuildsMarkEndsWithIt) {
  const u32 buffer = image_.Reserve(32, 4);
  const u32 output = image_.Words({buffer, 0, 0});
  ShaderBuildScope outer;
  {
    ShaderBuildScope build;
    const ShaderTextArea area(output, buffer + 32);
    EXPECT_EQ(ShaderTextAppend(output, image_.Text("ab%n"), {buffer}), -1);
    EXPECT_TRUE(build.failed());
    // The cursor never moved, so the zero goes to the first byte and "ab" is not part of the text,
    // whether or not the formatter had written it.
    EXPECT_EQ(Load<u8>(buffer), 0u);
    EXPECT_EQ(Load<u32>(output), buffer);
  }
  EXPECT_FALSE(outer.failed()) << "the enclosing build's mark comes back";
}

}  // namespace

namespace {

using orv::testing::ShaderSnippetImage;

constexpr u32 kSnippetA = 0x820B3008;
constexpr u32 kSnippetB = 0x820B3040;
constexpr u32 kLongSnippet = 0x820B3100;
constexpr u32 kAssembly = 0x820B3200;
constexpr u32 kExpression = 0x820B4000;
constexpr u32 kFile = 0x820B4040;

class SnippetTraceTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The letters match what Emit passes: one integer for kSnippetA, a text address and a
    // floating-point value for kSnippetB.
    snippets_.Formats({{kSnippetA, "d"}, {kSnippetB, "sg"}});
    // At 100 characters this cannot fit the 64-byte block of the canary test, whatever the cursor
    // position.
    snippets_.Raw(kLongSnippet, std::string(100, '#'));
    snippets_.Assembly(kAssembly, 2);
    snippets_.Wide(kExpression, u"false");
    snippets_.Wide(kFile, u"ps_gen.cpp");
  }
  // An emitter of the shape every generator's has: one snippet per known
  // entry, the assertion report and nothing for an unknown one.
  void Emit(u32 cursor_word, u32 id) {
    switch (id) {
      case 3:
      case 4:
      case 5:
        ShaderTextAppend(cursor_word, kSnippetA, {id});
        break;
      case 7:
        ShaderTextAppend(cursor_word, kSnippetB, {image_.Text("uv"), 0.5});
        break;
      case 8:
        ShaderTextAppend(cursor_word, kLongSnippet);
        break;
      default:
        // Nothing is appended on this path and the emitter returns normally, so the ids after an
        // unknown one are still emitted.
        _wassert(kExpression, kFile, 123);
        break;
    }
  }

  orv::testing::ImageBuilder image_;
  ShaderSnippetImage snippets_{image_};
};

TEST_F(SnippetTraceTest, ListsBecomeATraceOfSnippetsAndAnUnknownEntryOnlyReportsItself) {
  // Usage indexes 0, 2 and 1: list 3 is (3, 4, 5).
  const u32 description =
      orv::testing::ShaderDescriptionBuilder(image_).Elements({{1, 0, 0}, {1, 2, 0}, {1, 1, 0}}).Build();
  const u32 record = image_.Reserve(sizeof(PixelFeatureRecord), 16);
  PixelFeatureRecord::Reset(record);
  PixelFeatureRecord::SetUpTextureCoordinates(record, description);
  // Id 99 has no case in Emit, and 7 is added after it to prove that emission carries on. The list
  // becomes 3, 4, 5, 99, 7 and the trace holds 3, 4, 5, 7.
  IdSet::InsertIfAbsent(PixelFeatureRecord::List(record, 3), 99);
  IdSet::InsertIfAbsent(PixelFeatureRecord::List(record, 3), 7);
  PixelFeatureRecord::InsertList1(record, 0);

  GuestStackFrame text(kShaderSourceBufferSize);
  // Two 64-byte blocks are followed by the cursor word at offset 128, for 132 bytes in all.
  GuestStackFrame blocks(2 * 64 + 4);
  // The three words follow ShaderTextBuffer: cursor, count, and the address of a separate zeroed
  // word that serves as the result slot.
  const u32 buffer = image_.Words({text.address(), 0, image_.Words({0})});
  const u32 block_cursor = blocks.address() + 128;
  orv::testing::ScopedLogCapture capture;
  tol::SetCategoryLevel("cpu", spdlog::level::trace);
  {
    ShaderBuildScope build;
    const ShaderTextArea area(buffer, text.address() + kShaderSourceBufferSize);
    // The second block is never appended to, so without this zero the assembly would format
    // whatever the stack frame held.
    for (u32 b = 0; b < 2; ++b) Store<u8>(blocks.address() + 64 * b, 0);
    {
      Store<u32>(block_cursor, blocks.address());
      // The block has its own cursor word, so its 64-byte limit applies alongside the main
      // buffer's without replacing it.
      const ShaderTextArea block(block_cursor, blocks.address() + 64);
      const IdListView list3 = PixelFeatureRecord::List(record, 3);
      for (u32 i = 0; i < Load<u32>(list3.count); ++i) Emit(block_cursor, Load<u32>(list3.array + 4 * i));
    }
    const s32 n = ShaderTextAppend(buffer, kAssembly, {blocks.address(), blocks.address() + 64});
    // The buffer was empty before this append, so the start address plus the returned count is the
    // whole cursor position.
    EXPECT_EQ(Load<u32>(buffer), text.address() + static_cast<u32>(n)) << "the cursor moves by the count";
    // The list is kept while the build is still open, so a failure marked during this step would
    // show in the check that follows.
    PersistedFeatureList::KeepPixel(record, buffer);
    EXPECT_FALSE(build.failed());
  }
  tol::SetCategoryLevel("cpu", spdlog::level::info);
  const std::string trace = ShaderSnippetImage::Tag(kSnippetA, {"3"}) + ShaderSnippetImage::Tag(kSnippetA, {"4"}) +
                            ShaderSnippetImage::Tag(kSnippetA, {"5"}) +
                            ShaderSnippetImage::Tag(kSnippetB, {"uv", "0.5"});
  EXPECT_EQ(std::string(Translate<const char>(text.address())),
            ShaderSnippetImage::Tag(kAssembly, {"[" + trace + "][]"}))
      << "an empty block gives an empty string";
  EXPECT_TRUE(capture.Contains("(service trap) Assertion failed: false, file ps_gen.cpp, line 123"));
  EXPECT_TRUE(capture.Contains("tw/td trap hit (type 22)"));
  EXPECT_EQ(Translate<ShaderTextBuffer>(buffer)->bindingCount, 2u) << "list 1 and the terminator";
}

TEST_F(SnippetTraceTest, ALongSnippetStopsAtItsBlockLeavesTheCanaryAndFailsTheBuild) {
  GuestStackFrame frame(64 + 16);
  const u32 block = frame.address();
  // Four different values fill the 16 bytes directly after the block, so an overrun of even one
  // byte alters a known word.
  for (u32 i = 0; i < 4; ++i) Store<u32>(block + 64 + 4 * i, 0xC0FFEE00u + i);
  const u32 cursor_word = image_.Words({block});
  Store<u8>(block, 0);
  ShaderBuildScope build;
  const ShaderTextArea area(cursor_word, block + 64);
  Emit(cursor_word, 3);
  EXPECT_FALSE(build.failed());
  // The snippet needs 101 bytes with its zero, more than the entire block, so the append answers
  // -1 and the cursor stays after the first tag.
  Emit(cursor_word, 8);
  EXPECT_TRUE(build.failed());
  // This snippet is short enough for the remaining space; it is dropped because the build is
  // already marked failed.
  Emit(cursor_word, 4);
  // The zero stored at the unmoved cursor cuts off any part of the long snippet, leaving only the
  // first tag readable.
  EXPECT_EQ(std::string(Translate<const char>(block)), ShaderSnippetImage::Tag(kSnippetA, {"3"}))
      << "nothing after the snippet that did not fit";
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(Load<u32>(block + 64 + 4 * i), 0xC0FFEE00u + i) << "canary " << i;
}

}  // namespace
