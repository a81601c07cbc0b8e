/*
 * Checks the guest C runtime's string, formatting and memory routines against exact results. Each
 * test places texts and buffers in guest memory, passes their guest addresses to the routine, then
 * reads the outcome back through Translate or Load. Buffers are first filled with a marker byte
 * where a test must show that nothing was written past a limit. The formatters come in two
 * families with different answers on overflow: those given a size and an array of values report
 * -1, while vsnprintf over a guest argument list reports the full length.
 */
#include "platform/crt/crt_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kit/core/guest_memory.h"
#include "platform/crt/crt_stdio.h"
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
  // Only the first call names the text. A first argument of 0 goes on from the position strtok
  // remembered, so these calls depend on their order.
  u32 a = crt::strtok(text, delims);
  u32 b = crt::strtok(0, delims);
  u32 c = crt::strtok(0, delims);
  EXPECT_STREQ(Translate<char>(a), "one");
  EXPECT_STREQ(Translate<char>(b), "two");
  EXPECT_STREQ(Translate<char>(c), "three");
  EXPECT_EQ(crt::strtok(0, delims), 0u);
  EXPECT_EQ(crt::strtok(0, delims), 0u) << "stays at the end";
  // Passing a text again starts a new scan, so this 0 comes from the empty text and not from the
  // finished scan before it.
  EXPECT_EQ(crt::strtok(image_.Text(""), delims), 0u) << "an empty text has no token";
}

TEST_F(CrtStringTest, NoCaseComparisonStopsAtTheCountOrTheTerminator) {
  u32 abcd = image_.Text("ABCD");
  u32 abc = image_.Text("abc");
  u32 ab = image_.Text("AB");
  // With a count of 3 the 'D' of the longer text is not compared. In the next check the third pair
  // is the terminator against 'c', which differs; a count of 0 compares nothing and gives
  // equality.
  EXPECT_EQ(CompareStringNoCaseN(abcd, abc, 3), 0);
  EXPECT_NE(CompareStringNoCaseN(ab, abc, 3), 0);
  EXPECT_EQ(CompareStringNoCaseN(ab, abc, 0), 0);
}

TEST_F(CrtStringTest, StrncpyPadsAndFormatterStaysInsideItsBuffer) {
  u32 dest = image_.Reserve(8);
  // The marker fill makes both padding and overrun visible: "ab" with a count of 5 must give two
  // letters and three zeros in bytes 0 to 4, and leave byte 5 at 0xCC.
  tol::memory::Fill(dest, 0xCC, 8);
  crt::strncpy(dest, image_.Text("ab"), 5);
  EXPECT_EQ(tol::memory::Load<tol::u8>(dest + 4), 0u);
  EXPECT_EQ(tol::memory::Load<tol::u8>(dest + 5), 0xCCu) << "nothing past the count";

  u32 buffer = image_.Reserve(16);
  tol::memory::Fill(buffer, 0xCC, 16);
  EXPECT_EQ(FormatStringV(buffer, 16, image_.Text("pk:%s %d%%"), image_.Text("abc")), 10);
  EXPECT_STREQ(Translate<char>(buffer), "pk:abc %d%") << "only %s and %% are converted";
  tol::memory::Fill(buffer, 0xCC, 16);
  // Six bytes hold five characters and the terminator, so "pk:longname" is cut to "pk:lo" and the
  // answer is -1 instead of a length.
  EXPECT_EQ(FormatStringV(buffer, 6, image_.Text("pk:%s"), image_.Text("longname")), -1);
  EXPECT_STREQ(Translate<char>(buffer), "pk:lo");
  EXPECT_EQ(tol::memory::Load<tol::u8>(buffer + 6), 0xCCu);

  const u32 texts[] = {image_.Text("menu"), image_.Text("_fr")};
  tol::memory::Fill(buffer, 0xCC, 16);
  // The answer leaves out the terminator: 4 + 3 + 4 characters make 11, so the text needs 12
  // bytes. That is why the size of 11 further down is one too small and keeps only ten characters.
  EXPECT_EQ(FormatStringTexts(buffer, 16, image_.Text("%s%s.lng"), texts, 2), 11);
  EXPECT_STREQ(Translate<char>(buffer), "menu_fr.lng") << "the texts in order";
  EXPECT_EQ(FormatStringTexts(buffer, 16, image_.Text("%s/%s/%s"), texts, 2), 12);
  EXPECT_STREQ(Translate<char>(buffer), "menu/_fr/_fr") << "conversions past the texts repeat the last";
  EXPECT_EQ(FormatStringTexts(buffer, 11, image_.Text("%s%s.lng"), texts, 2), -1);
  EXPECT_STREQ(Translate<char>(buffer), "menu_fr.ln") << "cut at the buffer, and reported";
}

TEST_F(CrtStringTest, SprintfConvertsIntegersWithFlagsAndWidth) {
  struct Row {
    const char* format;
    std::vector<tol::s32> values;
    const char* expected;
  };
  // The sign counts towards a zero-padded width, so -42 in five places is "-0042". A conversion
  // with no value left prints 0. Unsupported conversions are copied as they stand and use up no
  // value, which is why the 8 reaches the %d after "%s %q". The smallest integer is written as a
  // subtraction because 2147483648 does not fit an int.
  const Row rows[] = {
      {"piece_%d_%d", {3, 17}, "piece_3_17"},
      {"%02d%02d", {4, 9}, "0409"},
      {"[%3d|%-3d]", {7, 7}, "[  7|7  ]"},
      {"%d %i", {-12, 0}, "-12 0"},
      {"%05d", {-42}, "-0042"},
      {"%u %x %X", {-1, 255, 0xBEEF}, "4294967295 ff BEEF"},
      {"%c%c", {'o', 'k'}, "ok"},
      {"100%% %d", {5}, "100% 5"},
      {"%d and %d", {1}, "1 and 0"},
      {"%s %q %d", {8}, "%s %q 8"},
      {"%d", {-2147483647 - 1}, "-2147483648"},
  };
  for (const Row& row : rows) {
    const u32 buffer = image_.Reserve(64);
    const tol::s32 written =
        crt::sprintf(buffer, 64, image_.Text(row.format), row.values.data(), static_cast<u32>(row.values.size()));
    EXPECT_STREQ(Translate<char>(buffer), row.expected) << row.format;
    EXPECT_EQ(written, static_cast<tol::s32>(std::strlen(row.expected))) << row.format;
  }
}

TEST_F(CrtStringTest, SprintfStopsAtTheBufferAndSaysSo) {
  const u32 buffer = image_.Reserve(16);
  for (u32 i = 0; i < 16; ++i) {
    tol::memory::Store<tol::u8>(buffer + i, 0xEE);
  }
  const tol::s32 values[] = {123456, 7};
  // The full text would be "n123456_7". Six bytes leave room for "n1234" and its terminator, so
  // the cut falls inside the first number.
  EXPECT_EQ(crt::sprintf(buffer, 6, image_.Text("n%d_%d"), values, 2), -1);
  EXPECT_STREQ(Translate<char>(buffer), "n1234");
  EXPECT_EQ(tol::memory::Load<tol::u8>(buffer + 6), 0xEE) << "nothing past the buffer";
  // Even a lone character cannot fit in zero bytes, so this counts as overflow. The 'n' from the
  // call before must survive, which means that not even a terminator is stored.
  EXPECT_EQ(crt::sprintf(buffer, 0, image_.Text("x"), values, 2), -1);
  EXPECT_EQ(tol::memory::Load<tol::u8>(buffer), 'n') << "a zero-sized buffer is not written";
  // A width far past the buffer fills only the buffer.
  EXPECT_EQ(crt::sprintf(buffer, 8, image_.Text("%999999999d"), values, 1), -1);
  EXPECT_STREQ(Translate<char>(buffer), "       ");
}

}  // namespace

namespace {

class CrtMemoryTest : public orv::testing::GuestTest {};

TEST_F(CrtMemoryTest, MemoryRoutinesWorkAcrossTheHighRangeBoundaryAndRefuseWraps) {
  using tol::memory::Load;
  using tol::memory::Store;
  // Four bytes on each side of the boundary where the host shift begins.
  constexpr u32 kBefore = 0xE0000000u - 4;
  // The range runs from 0xDFFFFFFC to 0xE0000003, so a routine that translated only its start
  // address and then ran on in host memory would miss the upper four bytes.
  crt::memset(kBefore, 0xAB, 8);
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(Load<tol::u8>(kBefore + i), 0xAB) << i;
  }
  Store<tol::u8>(kBefore + 6, 0x41);
  // Only the low byte of the value searched for counts, so 0x141 finds 0x41. The second search
  // covers offsets 0 to 5 and stops just short of the match at 6.
  EXPECT_EQ(crt::memchr(kBefore, 0x141, 8), kBefore + 6);
  EXPECT_EQ(crt::memchr(kBefore, 0x41, 6), 0u);

  for (u32 i = 0; i < 8; ++i) {
    Store<tol::u8>(kBefore + i, static_cast<tol::u8>(i));
  }
  crt::memmove(kBefore + 2, kBefore, 6);  // overlapping, across the boundary
  // A plain forward copy would read bytes it had already overwritten and give 0, 1, 0, 1, 0, 1, 0,
  // 1.
  const tol::u8 moved[8] = {0, 1, 0, 1, 2, 3, 4, 5};
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(Load<tol::u8>(kBefore + i), moved[i]) << i;
  }
  crt::memcpy(kBefore, kBefore + 2, 6);
  EXPECT_EQ(Load<tol::u8>(kBefore + 5), 5);

  EXPECT_EQ(crt::memset(0xFFFFFFF8u, 1, 16), 0xFFFFFFF8u);
  EXPECT_EQ(Load<tol::u8>(0xFFFFFFF8u), 0) << "a range past 2^32 is not touched";
  // The byte at this address was just read as 0, so a search for 0 would succeed on the first
  // byte. The answer 0 therefore shows that the wrapping range was refused, not searched in vain.
  EXPECT_EQ(crt::memchr(0xFFFFFFF8u, 0, 16), 0u);
  EXPECT_EQ(crt::memmove(0x10000u, 0xFFFFFFF8u, 16), 0x10000u);
}

}  // namespace

// A guest argument list of 8-byte slots, integers in their low words and
// doubles in whole slots.
class GuestListTest : public CrtStringTest {
 protected:
  u32 List(const std::vector<tol::u64>& slots) {
    // The extra eight bytes keep the reservation from being empty when a row has no arguments.
    const u32 list = image_.Reserve(static_cast<u32>(slots.size() * 8 + 8), 8);
    for (size_t i = 0; i < slots.size(); ++i) {
      tol::memory::Store<tol::u64>(list + static_cast<u32>(i * 8), slots[i]);
    }
    return list;
  }
  // Copies the bits of the double into an integer slot; a cast would convert the value, turning
  // 1.5 into 1.
  static tol::u64 Double(double v) {
    tol::u64 bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return bits;
  }
};

TEST_F(GuestListTest, TheFormatterConvertsTheRunTimesConversionsFromTheList) {
  const u32 name = image_.Text("bank");
  struct Row {
    const char* format;
    std::vector<tol::u64> slots;
    const char* expected;
  };
  // Integer conversions use the low word unless a length says otherwise: 0x1FFFFFFFE prints as -2,
  // while %lld takes the whole slot. %hd narrows 0x18000 to 0x8000, which is -32768, and %hhu
  // narrows 0x1FF to 255. The star in %*d takes its width from the list before the value.
  const Row rows[] = {
      {"%s_%d", {name, 7}, "bank_7"},
      {"%s%02d", {name, 3}, "bank03"},
      {"%-5s|", {name}, "bank |"},
      {"%.2s", {name}, "ba"},
      {"%d %i", {0xFFFFFFFFu, 0x1FFFFFFFEull}, "-1 -2"},
      {"%u %x %X %o", {0xFFFFFFFFu, 255, 0xABCDu, 8}, "4294967295 ff ABCD 10"},
      {"%08x", {0xBEEF}, "0000beef"},
      {"%hd %hhu", {0x18000, 0x1FF}, "-32768 255"},
      {"%lld", {0xFFFFFFFFFFFFFFFEull}, "-2"},
      {"%c%c", {'o', 'k'}, "ok"},
      {"%*d|", {4, 9}, "   9|"},
      {"%.3f %g", {Double(1.5), Double(0.25)}, "1.500 0.25"},
      {"%p", {0x82001234u}, "82001234"},
      {"100%%", {}, "100%"},
      {"%s", {0}, "(null)"},
      {"%n%q", {0x90000000u}, "%n%q"},
      {"end %", {}, "end %"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(crt::FormatGuestList(image_.Text(row.format), List(row.slots)), row.expected) << row.format;
  }
}

TEST_F(GuestListTest, TheBoundedFormatterKeepsWhatFitsAndAnswersTheWholeLength) {
  const std::string long_text(200, 'x');
  const u32 list = List({image_.Text(long_text)});
  const u32 buffer = image_.Reserve(160);
  tol::memory::Fill(buffer, 0xCC, 160);
  // 127 characters and a terminator fill the 128 bytes, yet the answer is the untruncated 200, so
  // a caller detects a cut by comparing the answer with the size.
  EXPECT_EQ(crt::vsnprintf(buffer, 128, image_.Text("%s"), list), 200);
  EXPECT_EQ(std::string(Translate<char>(buffer)), std::string(127, 'x'));
  EXPECT_EQ(tol::memory::Load<tol::u8>(buffer + 128), 0xCCu) << "nothing past the size";
  EXPECT_EQ(crt::vsnprintf(buffer, 0, image_.Text("%s"), list), 200) << "size 0 writes nothing";
  EXPECT_EQ(tol::memory::Load<tol::u8>(buffer), 'x');
  EXPECT_EQ(crt::vsprintf(buffer, image_.Text("%s!"), List({image_.Text("abc")})), 4);
  EXPECT_STREQ(Translate<char>(buffer), "abc!");
}

TEST_F(CrtStringTest, NoCaseComparisonAndUpperCaseInPlace) {
  struct Row {
    const char* a;
    const char* b;
    int sign;
  };
  // The pair "_a" and "Za" fixes the direction of case folding. '_' is 0x5F, which lies below 'z'
  // (0x7A) but above 'Z' (0x5A), so the expected -1 holds only when letters are folded to lower
  // case.
  const Row rows[] = {
      {"Volume", "vOLUME", 0}, {"abc", "abd", -1}, {"abc", "ab", 1}, {"", "", 0}, {"_a", "Za", -1},
  };
  for (const Row& row : rows) {
    const tol::s32 r = CompareStringNoCase(image_.Text(row.a), image_.Text(row.b));
    // Reduces the result to -1, 0 or 1, so the test depends on the sign and not on the size of the
    // difference.
    EXPECT_EQ((r > 0) - (r < 0), row.sign) << row.a << " / " << row.b;
  }
  const u32 text = image_.Text("mix_Bus 2");
  EXPECT_EQ(StringToUpperInPlace(text), text);
  EXPECT_STREQ(Translate<char>(text), "MIX_BUS 2");
}
