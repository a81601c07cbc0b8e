/*
 * Passes allocations and frees on to the kernel's physical allocator, adjusting the protection
 * word by a flag kept in a guest global, and reports a zero block through the thread's last error.
 */
#include "platform/os/physical_memory.h"

#include "kit/core/guest_globals.h"
#include "kit/system/kernel_memory.h"
#include "platform/os/last_error.h"

namespace {

using tol::u32;

tol::GuestGlobal<tol::be<u32>> g_physical_alloc_flag("PlatformPhysicalAllocFlag");

}  // namespace

u32 PlatformAllocPhysical(u32 size, u32 max_address, u32 alignment, u32 protect) {
  if (g_physical_alloc_flag.get() != 0) {
    protect &= ~tol::kernel::kPhysicalLargePages;
  }
  u32 block = tol::kernel::MmAllocatePhysicalMemoryEx(0, size, protect, 0, max_address, alignment);
  if (block == 0) {
    PlatformSetLastError(kErrorNotEnoughMemory);
  }
  return block;
}

void PlatformFreePhysical(u32 block) {
  // Block 0, the result of a failed allocation, is accepted and ignored.
  if (block != 0) {
    tol::kernel::MmFreePhysicalMemory(0, block);
  }
}

void PlatformSetPhysicalAllocFlag(u32 flag) { g_physical_alloc_flag.get() = flag; }
