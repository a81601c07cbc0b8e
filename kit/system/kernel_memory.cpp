/*
 * Hands out guest address ranges from two allocators, one for physical and one for general virtual
 * memory, and answers size and address queries. Both release calls go through GiveBack, which
 * frees a range and then decommits its pages. A registrar ties both allocators to the state reset,
 * so they can be emptied or returned to a saved set of allocations.
 */
#include "kit/system/kernel_memory.h"

#include "kit/core/guest_layout.h"
#include "kit/core/guest_memory.h"
#include "kit/core/region_allocator.h"
#include "kit/core/state_reset.h"

namespace tol::kernel {

namespace {

constexpr u32 kPageSize = 0x1000;
constexpr u32 kLargePageSize = 0x10000;
constexpr u32 k16MbPageSize = 0x1000000;

tol::memory::RegionAllocator& PhysicalRange() {
  static tol::memory::RegionAllocator range(tol::layout::kPhysicalStart, tol::layout::kPhysicalEnd);
  return range;
}

tol::memory::RegionAllocator& VirtualRange() {
  static tol::memory::RegionAllocator range(tol::layout::kVirtualStart, tol::layout::kVirtualEnd);
  return range;
}

// The 16 MB bit wins when both bits are set; with neither, pages are 4 KiB.
u32 PageSizeOf(u32 protect) {
  if (protect & kPhysical16MbPages) {
    return k16MbPageSize;
  }
  return protect & kPhysicalLargePages ? kLargePageSize : kPageSize;
}

// A freed range reads as zero when it is handed out again.
void GiveBack(tol::memory::RegionAllocator& range, u32 address) {
  // The size has to be read before Free, since a freed block has none. An address that starts no
  // block ends here and nothing is decommitted.
  auto size = range.SizeOf(address);
  if (!size || !range.Free(address)) {
    return;
  }
  if (tol::memory::GuestMemory* memory = tol::memory::Current()) {
    memory->Decommit(address, *size);
  }
}

void ResetRanges() {
  PhysicalRange().Reset();
  VirtualRange().Reset();
}

std::function<void()> KeepRanges() {
  // The closure holds both allocation lists as they are now, so a later call brings back the
  // ranges of this moment.
  return [physical = PhysicalRange().Allocations(), virtual_ = VirtualRange().Allocations()] {
    PhysicalRange().SetAllocations(physical);
    VirtualRange().SetAllocations(virtual_);
  };
}

const tol::StateResetRegistrar kReset("kernel memory ranges", &ResetRanges, &KeepRanges);

}  // namespace

u32 MmAllocatePhysicalMemoryEx(u32 /*flags*/, u32 size, u32 protect, u32 /*min_address*/, u32 max_address,
                               u32 alignment) {
  const u32 page = PageSizeOf(protect);
  if (size == 0 || size > tol::layout::kPhysicalEnd - tol::layout::kPhysicalStart) {
    return 0;
  }
  // Alignment 0 ends up here too, so the power-of-two test below never sees it.
  if (alignment < page) {
    alignment = page;
  }
  // A power of two shares no bit with the number below it; 0x3000 & 0x2FFF leaves 0x2000 and is
  // refused.
  if ((alignment & (alignment - 1)) != 0) {
    return 0;
  }
  // The sum is made in 64 bits so that it cannot wrap. With 64 KiB pages, 0x5001000 + 0xFFFF =
  // 0x5010FFF, which is cut to 0x5010000.
  u32 rounded = static_cast<u32>((u64{size} + page - 1) & ~u64{page - 1});
  u32 address = PhysicalRange().Allocate(rounded, alignment);
  if (address == 0) {
    return 0;
  }
  // The limit applies to the offset of the block's last byte: one page at the start of the range
  // ends at 0xFFF, so a limit of 0xFFF still admits it.
  if (u64{address} - tol::layout::kPhysicalStart + rounded - 1 > max_address) {
    PhysicalRange().Free(address);
    return 0;
  }
  return address;
}

void MmFreePhysicalMemory(u32 /*type*/, u32 address) { GiveBack(PhysicalRange(), address); }

u32 MmQueryAllocationSize(u32 address) { return PhysicalRange().SizeOf(address).value_or(0); }

u32 MmGetPhysicalAddress(u32 address) {
  return (address & 0x1FFFFFFF) + (address >= tol::layout::kPhysicalEnd ? 0x1000u : 0u);
}

u32 ReserveVirtualRange(u32 size, u32 alignment) {
  if (size == 0) {
    return 0;
  }
  u32 rounded = static_cast<u32>((u64{size} + kPageSize - 1) & ~u64{kPageSize - 1});
  // 100 bytes with alignment 0 become one 0x1000 page on a 0x1000 boundary.
  return VirtualRange().Allocate(rounded, alignment < kPageSize ? kPageSize : alignment);
}

void ReleaseVirtualRange(u32 address) { GiveBack(VirtualRange(), address); }

}  // namespace tol::kernel
