/*
 * Formats text on the host and copies the result into guest memory. FormatWithThousands first
 * prints the plain number into a guest stack frame through FormatBounded, then copies it backwards
 * into one of a ring of shared slots, adding commas on the way. The slot index is kept between
 * calls, so a returned address stays good only until the ring comes round again.
 */
#include "port/game/render/frame_extras/report_format.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

const GuestGlobal<std::array<std::array<char, kNumberTextSize>, kNumberTextSlots>> g_number_texts("ReportNumberTexts");
const GuestGlobal<be<u32>> g_number_slot("ReportNumberSlot");

}  // namespace

u32 FormatBounded(u32 buffer, u32 size, const char* format, ...) {
  if (size == 0) {
    return 0;
  }
  std::vector<char> host(size);
  va_list args;
  va_start(args, format);
  // vsnprintf answers the length the whole text would need, so n >= size means it was cut:
  // \"n=42!\" in 5 bytes gives n = 5 and a length of 4.
  const int n = std::vsnprintf(host.data(), size, format, args);
  va_end(args);
  if (n < 0) {
    Store<u8>(buffer, 0);
    return size - 1;
  }
  const u32 length = static_cast<u32>(n) < size ? static_cast<u32>(n) : size - 1;
  tol::memory::Write(buffer, host.data(), length);
  Store<u8>(buffer + length, 0);
  return static_cast<u32>(n) < size ? length : size - 1;
}

u32 TerminateTruncated(u32 buffer, u32 size, u32 length) {
  if (size != 0 && length == size) {
    Store<u8>(buffer + size - 1, 0);
    return size - 1;
  }
  return length;
}

u32 FormatWithThousands(u32 value) {
  GuestStackFrame frame(kNumberTextSize);
  const u32 scratch = frame.address();
  const u32 n = FormatBounded(scratch, kNumberTextSize, kReportIntegerFormat, static_cast<s32>(value));
  // The modulo keeps the index inside the slots whatever value the guest word holds.
  const u32 slot_index = g_number_slot.get() % kNumberTextSlots;
  g_number_slot.get() = (slot_index + 1) % kNumberTextSlots;
  const u32 slot = g_number_texts.address() + slot_index * kNumberTextSize;
  // From the end: the terminator, then the digits last to first with a
  // comma after every third while digits remain (never after a sign).
  u32 at = kNumberTextSize - 1;
  Store<u8>(slot + at, 0);
  u32 copied = 0;
  for (u32 i = n; i-- > 0;) {
    const u8 c = Load<u8>(scratch + i);
    if (at == 0) {
      break;
    }
    Store<u8>(slot + --at, c);
    ++copied;
    // For -123456 a comma follows the digits 456, but after 123 the next character is the sign, so
    // none is added and the result is -123,456.
    const bool more_digits = i > 0 && Load<u8>(scratch + i - 1) != '-';
    if (copied % 3 == 0 && more_digits && at > 0) {
      Store<u8>(slot + --at, ',');
    }
  }
  // The text starts wherever the copy stopped, not at the start of the slot: \"1,000\" begins at
  // offset 24 of 30.
  return slot + at;
}
