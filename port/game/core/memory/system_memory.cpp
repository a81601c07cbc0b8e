#include "port/game/core/memory/system_memory.h"

#include "platform/os/physical_memory.h"
#include "platform/os/process_heap.h"

namespace {

// The protection word for physical memory by bits 28-29 of the word. The
// game image holds a table of four; its address is not known, and every
// protection the platform's physical allocator takes gives read-write memory.
constexpr u32 kPhysicalProtection[4] = {0x20000004, 0x20000004, 0x20000004, 0x20000404};

constexpr u32 kPhysical = 1u << 31;
constexpr u32 kZeroFill = 1u << 30;

}  // namespace

u32 DecodeAllocAlignment(be<u32>* word) {
  const u32 w = *word;
  const u32 code = (w >> 24) & 0xF;
  if (w & kPhysical) {
    if (code == 0) {
      return 4096;
    }
    return code == 1 ? 4 : 1u << code;
  }
  static constexpr u32 kNormal[5] = {16, 4, 8, 4, 16};
  return code < 5 ? kNormal[code] : 4;
}

u32 AllocateSystemMemory(u32 size, u32 word) {
  if ((word & kPhysical) == 0) {
    return PlatformHeapAlloc(PlatformGetProcessHeap(), (word & kZeroFill) ? kHeapZeroMemory : 0, size);
  }
  u32 code = (word >> 24) & 0xF;
  if (code == 0) {
    code = 12;
  }
  const u32 block = PlatformAllocPhysical(size, 0xFFFFFFFF, 1u << code, kPhysicalProtection[(word >> 28) & 3]);
  if (block != 0 && (word & kZeroFill)) {
    tol::memory::Fill(block, 0, size);
  }
  return block;
}

void FreeSystemMemory(u32 block, u32 word) {
  if ((word & kPhysical) == 0) {
    PlatformHeapFree(PlatformGetProcessHeap(), 0, block);
  } else if (block != 0) {
    PlatformFreePhysical(block);
  }
}
