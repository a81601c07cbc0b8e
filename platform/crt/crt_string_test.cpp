#include "platform/crt/crt_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

TEST_F(CrtStringTest, SprintfConvertsIntegersWithFlagsAndWidth) {
  struct Row {
    const char* format;
    std::vector<tol::s32> values;
    const char* expected;
  };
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
    const tol::s32 written = crt::sprintf(buffer, 64, image_.Text(row.format), row.values.data(),
                                          static_cast<u32>(row.values.size()));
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
  EXPECT_EQ(crt::sprintf(buffer, 6, image_.Text("n%d_%d"), values, 2), -1);
  EXPECT_STREQ(Translate<char>(buffer), "n1234");
  EXPECT_EQ(tol::memory::Load<tol::u8>(buffer + 6), 0xEE) << "nothing past the buffer";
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
  crt::memset(kBefore, 0xAB, 8);
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(Load<tol::u8>(kBefore + i), 0xAB) << i;
  }
  Store<tol::u8>(kBefore + 6, 0x41);
  EXPECT_EQ(crt::memchr(kBefore, 0x141, 8), kBefore + 6);
  EXPECT_EQ(crt::memchr(kBefore, 0x41, 6), 0u);

  for (u32 i = 0; i < 8; ++i) {
    Store<tol::u8>(kBefore + i, static_cast<tol::u8>(i));
  }
  crt::memmove(kBefore + 2, kBefore, 6);  // overlapping, across the boundary
  const tol::u8 moved[8] = {0, 1, 0, 1, 2, 3, 4, 5};
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(Load<tol::u8>(kBefore + i), moved[i]) << i;
  }
  crt::memcpy(kBefore, kBefore + 2, 6);
  EXPECT_EQ(Load<tol::u8>(kBefore + 5), 5);

  EXPECT_EQ(crt::memset(0xFFFFFFF8u, 1, 16), 0xFFFFFFF8u);
  EXPECT_EQ(Load<tol::u8>(0xFFFFFFF8u), 0) << "a range past 2^32 is not touched";
  EXPECT_EQ(crt::memchr(0xFFFFFFF8u, 0, 16), 0u);
  EXPECT_EQ(crt::memmove(0x10000u, 0xFFFFFFF8u, 16), 0x10000u);
}

}  // namespace
