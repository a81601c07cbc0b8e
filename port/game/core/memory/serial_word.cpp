/*
 * Builds a heap block's serial word from a shared big-endian counter, with the alignment code and
 * placement bit or-ed in above the serial.
 */
#include "port/game/core/memory/serial_word.h"

#include <atomic>
#include <bit>

u32 Log2OfPowerOfTwo(u32 x) { return x == 0 ? 0 : static_cast<u32>(std::bit_width(x)) - 1; }

namespace {
GuestGlobal<be<u32>> g_global_serial_counter("GlobalSerialCounter");
}  // namespace

GuestGlobal<be<u32>>& GlobalSerialCounter() { return g_global_serial_counter; }

u32 TakeAllocationSerial() {
  std::atomic_ref<u32> raw(*Translate<u32>(GlobalSerialCounter().address()));
  u32 old = raw.load(std::memory_order_relaxed);
  // A failed exchange reloads old, so the sum is redone on the fresh count and no step is lost.
  while (!raw.compare_exchange_weak(old, tol::ByteSwap(tol::ByteSwap(old) + 1), std::memory_order_relaxed)) {
  }
  // The counter itself runs on past 23 bits; 0x800000 gives serial 0.
  return tol::ByteSwap(old) & SerialWord::kSerialMask;
}

u32 SerialWord::ForAllocation(u32 alignment, bool from_top) {
  u32 word = TakeAllocationSerial();
  if (alignment >= 2) {
    word |= (Log2OfPowerOfTwo(alignment) << kAlignmentShift) & kAlignmentMask;
  }
  if (from_top) {
    word |= kFromTop;
  }
  return word;
}
