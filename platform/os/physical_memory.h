#pragma once

// The platform layer's physical memory: contiguous blocks from the kernel's
// physical allocator.

#include "kit/core/types.h"

// A block of `size` bytes aligned to `alignment` (0: the page size), at or
// below `max_address` (0xFFFFFFFF: anywhere), with the given protection
// word; 0 with the last error set when none is left.
tol::u32 PlatformAllocPhysical(tol::u32 size, tol::u32 max_address, tol::u32 alignment, tol::u32 protect);
void PlatformFreePhysical(tol::u32 block);
// While the flag is non-zero, physical allocations drop the large-page bit
// 0x20000000 from their protection words.
void PlatformSetPhysicalAllocFlag(tol::u32 flag);
