#include "platform/crt/crt_string.h"

#include <gtest/gtest.h>

#include "kit/core/guest_memory.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using tol::u32;
using tol::memory::Translate;

class CrtStringTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(CrtStringTest, StrtokSplitsInPlaceAcrossRunsOfDelimiters) {
  u32 text = image_.Text("  one two  three ");
  u32 delims = image_.Text(" ");
  u32 a = crt::strtok(text, delims);
  u32 b = crt::strtok(0, delims);
  u32 c = crt::strtok(0, delims);
  EXPECT_STREQ(Translate<char>(a), "one");
  EXPECT_STREQ(Translate<char>(b), "two");
  EXPECT_STREQ(Translate<char>(c), "three");
  EXPECT_EQ(crt::strtok(0, delims), 0u);
  EXPECT_EQ(crt::strtok(0, delims), 0u) << "stays at the end";
  EXPECT_EQ(crt::strtok(image_.Text(""), delims), 0u) << "an empty text has no token";
}

TEST_F(CrtStringTest, NoCaseComparisonStopsAtTheCountOrTheTerminator) {
  u32 abcd = image_.Text("ABCD");
  u32 abc = image_.Text("abc");
  u32 ab = image_.Text("AB");
  EXPECT_EQ(CompareStringNoCaseN(abcd, abc, 3), 0);
  EXPECT_NE(CompareStringNoCaseN(ab, abc, 3), 0);
  EXPECT_EQ(CompareStringNoCaseN(ab, abc, 0), 0);
}

TEST_F(CrtStringTest, StrncpyPadsAndFormatterStaysInsideItsBuffer) {
  u32 dest = image_.Reserve(8);
  tol::memory::Fill(dest, 0xCC, 8);
  crt::strncpy(dest, image_.Text("ab"), 5);
  EXPECT_EQ(tol::memory::Load<tol::u8>(dest + 4), 0u);
  EXPECT_EQ(tol::memory::Load<tol::u8>(dest + 5), 0xCCu) << "nothing past the count";

  u32 buffer = image_.Reserve(16);
  tol::memory::Fill(buffer, 0xCC, 16);
  EXPECT_EQ(FormatStringV(buffer, 16, image_.Text("pk:%s %d%%"), image_.Text("abc")), 10);
  EXPECT_STREQ(Translate<char>(buffer), "pk:abc %d%") << "only %s and %% are converted";
  tol::memory::Fill(buffer, 0xCC, 16);
  EXPECT_EQ(FormatStringV(buffer, 6, image_.Text("pk:%s"), image_.Text("longname")), -1);
  EXPECT_STREQ(Translate<char>(buffer), "pk:lo");
  EXPECT_EQ(tol::memory::Load<tol::u8>(buffer + 6), 0xCCu);

  const u32 texts[] = {image_.Text("menu"), image_.Text("_fr")};
  tol::memory::Fill(buffer, 0xCC, 16);
  EXPECT_EQ(FormatStringTexts(buffer, 16, image_.Text("%s%s.lng"), texts, 2), 11);
  EXPECT_STREQ(Translate<char>(buffer), "menu_fr.lng") << "the texts in order";
  EXPECT_EQ(FormatStringTexts(buffer, 16, image_.Text("%s/%s/%s"), texts, 2), 12);
  EXPECT_STREQ(Translate<char>(buffer), "menu/_fr/_fr") << "conversions past the texts repeat the last";
  EXPECT_EQ(FormatStringTexts(buffer, 11, image_.Text("%s%s.lng"), texts, 2), -1);
  EXPECT_STREQ(Translate<char>(buffer), "menu_fr.ln") << "cut at the buffer, and reported";
}

}  // namespace
