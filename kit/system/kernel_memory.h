#pragma once

// The kernel's memory exports: physical allocations in the kit's physical
// range (0xA0000000 up), and the ranges of the general virtual range that
// the kit hands to the platform layer's heaps.

#include "kit/core/types.h"

namespace tol::kernel {

// Protection bits that choose the page size of a physical allocation.
inline constexpr u32 kPhysical16MbPages = 0x80000000;
inline constexpr u32 kPhysicalLargePages = 0x20000000;  // 64 KiB

// A physical block of at least `size` bytes, aligned to `alignment` (0 or
// any smaller value: the page size), at or below physical offset
// `max_address`; 0 when none is left. Sizes are rounded up to whole pages;
// a new block reads as zero. Every protection gives read-write memory.
u32 MmAllocatePhysicalMemoryEx(u32 flags, u32 size, u32 protect, u32 min_address, u32 max_address, u32 alignment);
void MmFreePhysicalMemory(u32 type, u32 address);
// Size of the physical block that starts at `address`, 0 when there is none.
u32 MmQueryAllocationSize(u32 address);
// The physical address behind a guest address: its low 29 bits, plus
// 0x1000 from 0xE0000000 on (that range sits one page further on).
u32 MmGetPhysicalAddress(u32 address);

// A page-aligned range of the general virtual range, 0 when none is left.
u32 ReserveVirtualRange(u32 size, u32 alignment);
void ReleaseVirtualRange(u32 address);

}  // namespace tol::kernel
