#include "port/game/render/shader_gen/shader_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class ShaderTextTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(ShaderTextTest, AppendsKeepToTheirAreaWithTheZeroAndStopAfterTheFirstThatDoesNot) {
  const u32 buffer = image_.Reserve(16, 4);
  std::memset(Translate<u8>(buffer), '.', 16);
  const u32 output = image_.Words({buffer, 0, 0});
  const auto& out = *Translate<ShaderTextBuffer>(output);
  ShaderBuildScope build;
  {
    const ShaderTextArea area(output, buffer + 8);
    EXPECT_TRUE(ShaderSourceAppend(output, "abcd"));
    EXPECT_EQ(ShaderTextAppend(output, image_.Text("%s%d"), {image_.Text("ef"), 7}), 3) << "7 letters and the zero fit";
    EXPECT_FALSE(build.failed());
    EXPECT_EQ(std::string(Translate<const char>(buffer), 16), std::string("abcdef7\0........", 16));
    EXPECT_EQ(ShaderTextAppend(output, image_.Text("h")), -1) << "one byte past the end";
    EXPECT_TRUE(build.failed());
    EXPECT_EQ(out.cursor, buffer + 7);
    EXPECT_EQ(Load<u8>(buffer + 7), 0u) << "the text still ends at the cursor";
    EXPECT_EQ(Load<u8>(buffer + 8), '.') << "nothing past the area";
  }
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
  const ShaderTextArea outer(output, text + 4);
  {
    const ShaderTextArea inner(block_cursor, block + 32);
    EXPECT_EQ(ShaderTextAppend(block_cursor, image_.Text("%08X"), {0xABCDu}), 8) << "the block's own end";
    const ShaderTextArea again(output, text + 32);
    EXPECT_TRUE(ShaderSourceAppend(output, "12345678")) << "the newest area of a cursor word holds";
  }
  EXPECT_FALSE(build.failed());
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
    EXPECT_EQ(Load<u8>(buffer), 0u);
    EXPECT_EQ(Load<u32>(output), buffer);
  }
  EXPECT_FALSE(outer.failed()) << "the enclosing build's mark comes back";
}

}  // namespace
