#pragma once

#include "port/generated/default/orvendrake_pch.h"

// The serial word of a heap block (block-heap descriptors and inline-heap
// headers share its layout):
//   bits 0-22  allocation serial (low 23 bits of GlobalSerialCounter)
//   bit 23     placed from the top of the heap
//   bits 24-29 floor(log2(alignment)) of the request, 0 below alignment 2
//   bit 30     marked: exempt from leak reports
//   bit 31     free (inline heap only)
struct SerialWord {
  static constexpr u32 kSerialMask = 0x7FFFFF;
  static constexpr u32 kFromTop = 1u << 23;
  static constexpr u32 kAlignmentShift = 24;
  static constexpr u32 kAlignmentMask = 0x3Fu << kAlignmentShift;
  static constexpr u32 kMarked = 1u << 30;
  static constexpr u32 kFree = 1u << 31;

  static u32 Serial(u32 word) { return word & kSerialMask; }
  static bool FromTop(u32 word) { return (word & kFromTop) != 0; }
  static bool Marked(u32 word) { return (word & kMarked) != 0; }
  static bool Free(u32 word) { return (word & kFree) != 0; }
  static u32 AlignmentCode(u32 word) { return (word & kAlignmentMask) >> kAlignmentShift; }
  // The alignment a moving resize asks for again; a code past 31 cannot come
  // from an allocation and is taken as no alignment.
  static u32 Alignment(u32 word) {
    u32 code = AlignmentCode(word);
    return code < 32 ? 1u << code : 1u;
  }

  // A new block's word: a fresh serial and the request's alignment code.
  static u32 ForAllocation(u32 alignment, bool from_top);
};

// floor(log2(x)) for x >= 1, 0 for 0.
u32 Log2OfPowerOfTwo(u32 x);

// The counter every heap numbers its allocations with, in guest memory.
GuestGlobal<be<u32>>& GlobalSerialCounter();

// Takes the next allocation serial: the counter's low 23 bits, then the
// counter goes up by one. Both global allocators number from the same
// counter under their own locks, so the step is atomic.
u32 TakeAllocationSerial();
