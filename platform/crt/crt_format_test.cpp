/*
 * Checks the formatter against the host's snprintf and against fixed texts, through crt::snprintf,
 * crt::sprintf and the registered guest entry. Formats, texts and buffers are placed in guest
 * memory by the image builder, and results are read back through Translate. The cases cover
 * conversions, the refused %n, the size limit and the order in which slots are taken from
 * registers and stack.
 */
#include "platform/crt/crt_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "kit/core/function_table.h"
#include "kit/core/guest_memory.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using tol::s32;
using tol::u32;
using tol::u64;
using tol::memory::Load;
using tol::memory::Translate;

class CrtFormatTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

// The host C library's answer for the same format and values.
template <typename... Values>
std::string Host(const char* format, Values... values) {
  // Formats here must stay below 512 characters, since n is the full length even when snprintf
  // cuts the text.
  char text[512];
  const int n = std::snprintf(text, sizeof(text), format, values...);
  return std::string(text, static_cast<size_t>(n));
}

struct Row {
  std::string format;
  std::vector<crt::FormatArg> values;
  std::string expected;
};
// Hands the same values to both sides, so each must have the type the host's conversion expects;
// text addresses cannot go this way and are tested separately.
template <typename... Values>
Row Same(const char* format, Values... values) {
  return Row{format, {crt::FormatArg(values)...}, Host(format, values...)};
}

TEST_F(CrtFormatTest, ConversionsAgreeWithTheHostLibrary) {
  const u32 text = image_.Text("guest text");
  // Rows cover edge cases as well as plain ones: %hd of 70000 wraps to 4464, %.0d of 0 gives no
  // digits, and -2147483647 - 1 spells the lowest int without an overflowing literal.
  const Row rows[] = {
      Same("%d %i %d", 42, -7, -2147483647 - 1),
      Same("%u %u", 0u, 4294967295u),
      Same("%x %X %#x %#X %#o %o", 0xbeefu, 0xbeefu, 255u, 255u, 8u, 0u),
      Same("%08X|%-8x|%8x", 0xABCDu, 0x12u, 0x12u),
      Same("%+d % d %+05d %-+6d|", 5, 5, -5, 5),
      Same("%.3d %.0d| %5.3d %-5.3d|", 7, 0, 42, 42),
      Same("%c%c%5c%-3c|", 'o', 'k', 'x', 'y'),
      Same("%hd %hu %hhd %hhu", 70000, 70000u, 300, 300u),
      Same("%g %g %g %g %g", 0.5, 100000.0, 1000000.0, 1e-5, -0.0),
      Same("%f %.2f %10.3f %-10.1f| %+f % f", 3.14159, 2.675, -1.5, 1.25, 1.0, 1.0),
      Same("%e %E %.2e %G %#g %.3g", 12345.678, 0.00012, 1.0, 1e20, 2.0, 3.14159),
      Same("%08.3f %-08.2f|", -3.5, 3.5),
      Same("%lld %llx", 1234567890123ll, -9876543210ll),
      // The platform's own 64-bit length.
      Row{"%I64d|%I32d", {-9876543210ll, 5}, "-9876543210|5"},
      Same("%*d|%-*d|%.*f", 5, 1, 4, 2, 2, 1.23456),
      Same("100%% %d%%", 9),
      // Floats reach the formatter as doubles.
      Same("%g %f", static_cast<double>(1.1f), static_cast<double>(0.1f)),
  };
  for (const Row& row : rows) {
    const u32 buffer = image_.Reserve(256);
    const s32 n = crt::snprintf(buffer, 256, image_.Text(row.format), row.values);
    EXPECT_EQ(std::string(Translate<const char>(buffer)), row.expected) << row.format;
    // The count is checked apart from the text, as a wrong answer could come with correct
    // characters.
    EXPECT_EQ(n, static_cast<s32>(row.expected.size())) << row.format;
  }
  // Guest texts, with width and precision.
  const std::vector<crt::FormatArg> texts = {text, text, text, text};
  const u32 buffer = image_.Reserve(256);
  crt::snprintf(buffer, 256, image_.Text("[%s][%12s][%-12s][%.5s]"), texts);
  EXPECT_STREQ(Translate<const char>(buffer),
               Host("[%s][%12s][%-12s][%.5s]", "guest text", "guest text", "guest text", "guest text").c_str());
  // Address 0 stands for a null text, and the precision cuts its replacement too: %.3s leaves
  // "(nu".
  crt::snprintf(buffer, 256, image_.Text("%s|%.3s"), std::vector<crt::FormatArg>{0u, 0u});
  EXPECT_STREQ(Translate<const char>(buffer), "(null)|(nu");
}

TEST_F(CrtFormatTest, CountIsRefusedAndTheTextBeforeItKept) {
  const u32 buffer = image_.Reserve(32);
  const u32 target = image_.Words({0x11111111});
  // The 5 feeds %d and the address feeds %n, so a formatter that honoured %n would overwrite the
  // pattern in target.
  const std::vector<crt::FormatArg> values = {5, target};
  EXPECT_EQ(crt::snprintf(buffer, 32, image_.Text("n=%d%n tail"), values), -1);
  EXPECT_STREQ(Translate<const char>(buffer), "n=5");
  EXPECT_EQ(Load<u32>(target), 0x11111111u) << "nothing is written through the value";
  // The unbounded form has ample room here, so -1 can only come from the refusal.
  EXPECT_EQ(crt::sprintf(buffer, image_.Text("%n"), values), -1);
}

TEST_F(CrtFormatTest, TheBoundedFormStopsAtItsAreaAndATextCopiesOnlyTheRoomLeft) {
  const u32 buffer = image_.Reserve(16);
  // Marks all 16 bytes while only 8 are offered below, so a write past the area shows up at buffer
  // + 8.
  tol::memory::Fill(buffer, 0xEE, 16);
  const u32 text = image_.Text("a very long guest text");
  // Of 8 bytes one is for the zero: '<' takes one character and the text gets the remaining 6.
  EXPECT_EQ(crt::snprintf(buffer, 8, image_.Text("<%s>"), std::vector<crt::FormatArg>{text}), -1);
  EXPECT_STREQ(Translate<const char>(buffer), "<a very");
  EXPECT_EQ(Load<tol::u8>(buffer + 8), 0xEE) << "nothing past the area";
  // Six spaces and the digit make 7 characters, 8 bytes with the zero; %8d is one too many.
  EXPECT_EQ(crt::snprintf(buffer, 8, image_.Text("%7d"), std::vector<crt::FormatArg>{1}), 7) << "exactly fits";
  EXPECT_EQ(crt::snprintf(buffer, 8, image_.Text("%8d"), std::vector<crt::FormatArg>{1}), -1);
  EXPECT_EQ(crt::snprintf(buffer, 0, image_.Text("x"), {}), -1);
  // The space is left from the %8d call; a stored 'x' or a terminating zero would have replaced
  // it.
  EXPECT_EQ(Load<tol::u8>(buffer), ' ') << "a zero-sized area is not written";
}

TEST_F(CrtFormatTest, TheGuestSprintfTakesItsValuesFromRegistersAndTheArgumentArea) {
  tol::PPCFunc* sprintf_entry = tol::runtime::LookupFunction(0x82118738);
  ASSERT_NE(sprintf_entry, nullptr);
  tol::cpu::GuestStackFrame frame(0x100);
  tol::PPCContext& ctx = context();
  const u64 saved_r1 = ctx.r[1].u64;
  // Slots past r10 are found through r1, so it has to point at this frame before the call.
  ctx.r[1].u64 = frame.address();
  const u32 buffer = image_.Reserve(128);
  // Eight slots in r3..r10: buffer, format, then six values; two more in the argument area.
  ctx.r[3].u64 = buffer;
  ctx.r[4].u64 = image_.Text("%d %s %g %x %c %u|%d %g");
  ctx.r[5].u64 = 0xFFFFFFFFFFFFFFF9ull;  // -7 as the register holds it
  ctx.r[6].u64 = image_.Text("txt");
  // The formatter reads a double's bits from the general register of its slot, not from a
  // floating-point register.
  ctx.r[7].u64 = std::bit_cast<u64>(0.25);
  ctx.r[8].u64 = 0xCAFEu;
  ctx.r[9].u64 = 'z';
  ctx.r[10].u64 = 12;
  // The area has a place for every slot, those of r3 to r10 included, so slot 8 lies 64 bytes in.
  tol::memory::Store<u64>(frame.address() + tol::cpu::kStackArgAreaOffset + 8 * 8, 99);
  tol::memory::Store<u64>(frame.address() + tol::cpu::kStackArgAreaOffset + 9 * 8, std::bit_cast<u64>(-1.5));
  sprintf_entry(ctx, tol::memory::Base());
  EXPECT_STREQ(Translate<const char>(buffer), "-7 txt 0.25 cafe z 12|99 -1.5");
  EXPECT_EQ(ctx.r[3].s64, 29);
  // Put back before the frame is destroyed, so the context does not keep pointing at it.
  ctx.r[1].u64 = saved_r1;
}

}  // namespace
