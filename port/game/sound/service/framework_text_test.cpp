/*
 * Calls the print, compare and upper-casing routines at their guest addresses, so the arguments
 * arrive in registers as a guest caller leaves them. The prints write to reserved guest memory and
 * are judged by both text and length, while the compares share one table of pairs.
 */
#include "port/game/sound/service/framework_text.h"

#include <gtest/gtest.h>

#include <string>

#include "port/game/sound/service/sound_framework.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class FrameworkTextTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(FrameworkTextTest, TheBoundedPrintCutsAtTheSizeAndAnswersTheWholeLength) {
  const std::string long_text(200, 'q');
  const u32 buffer = image_.Reserve(256);
  // The fill shows how far the print wrote: 127 characters and the terminator take bytes 0 to 127,
  // so byte 128 must still be 0xCC.
  tol::memory::Fill(buffer, 0xCC, 256);
  const s32 length = GuestCall<s32>(0x823EBAB8, buffer, 128u, image_.Text("%s"), image_.Text(long_text));
  EXPECT_EQ(length, 200);
  EXPECT_EQ(std::string(Translate<char>(buffer)), std::string(127, 'q'));
  EXPECT_EQ(Load<u8>(buffer + 128), 0xCCu);
}

TEST_F(FrameworkTextTest, ThePrintsTakeTheirValuesFromR6AndUnboundedFromR5) {
  const u32 buffer = image_.Reserve(128);
  const u32 format = image_.Text("%s-%d-%d-%d-%x");
  const s32 bounded = GuestCall<s32>(0x823EBAB8, buffer, 128u, format, image_.Text("bus"), 1u, 2u, 3u, 0xABu);
  EXPECT_EQ(bounded, 12);
  EXPECT_STREQ(Translate<char>(buffer), "bus-1-2-3-ab") << "five values from r6 to r10";

  const s32 unbounded = GuestCall<s32>(0x823EBB00, buffer, image_.Text("%s%u/%u/%u/%u/%d"), image_.Text("lvl"), 1u, 2u,
                                       3u, 4u, 0xFFFFFFFFu);
  EXPECT_STREQ(Translate<char>(buffer), "lvl1/2/3/4/-1") << "six values from r5 to r10";
  EXPECT_EQ(unbounded, 13);
}

TEST_F(FrameworkTextTest, ByteAndNoCaseComparesOnATableOfPairs) {
  struct Row {
    const char* a;
    const char* b;
    u32 count;
    s32 bytes;    // CompareBytes over count
    int no_case;  // the sign of the no-case compare
  };
  // Bytes count as unsigned, so 0xF0 against 0x10 gives 0xE0 and not a negative number. In "mix"
  // against "mixer" the fourth byte sets the terminator against 'e', which gives 0 - 'e'.
  const Row rows[] = {
      {"ab", "ac", 2, -1, -1},
      {"ab", "ac", 1, 0, -1},
      {"ab", "ab", 0, 0, 0},
      {"\xF0", "\x10", 1, 0xE0, 1},
      {"Reverb", "rEVERB", 6, 'R' - 'r', 0},
      {"mix", "mixer", 4, -'e', -1},
  };
  for (const Row& row : rows) {
    const u32 a = image_.Text(row.a);
    const u32 b = image_.Text(row.b);
    EXPECT_EQ(GuestCall<s32>(0x823EB9D0, a, b, row.count), row.bytes) << row.a << " / " << row.b;
    const s32 r = GuestCall<s32>(0x823EBA80, a, b);
    // Reduced to its sign, because the table fixes the exact difference just for the byte compare.
    EXPECT_EQ((r > 0) - (r < 0), row.no_case) << row.a << " / " << row.b;
  }
  const u32 text = image_.Text("Sfx_Bank1");
  EXPECT_EQ(GuestCall<u32>(0x823EBA28, text), text);
  EXPECT_STREQ(Translate<char>(text), "SFX_BANK1");
}

}  // namespace
