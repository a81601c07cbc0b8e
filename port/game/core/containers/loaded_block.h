#pragma once

// The bounds of a loaded block: the allocation of the global allocators
// that holds an address. Routines that work in place on loaded data (byte
// swaps, relocations) keep their reads and writes inside it.

#include "port/generated/default/orvendrake_pch.h"

struct HoldingAllocation {
  u32 start = 0;
  u32 size = 0;

  u64 end() const { return u64{start} + size; }
  // True when the `length` bytes at `address` lie inside the allocation.
  bool Holds(u32 address, u32 length) const { return address >= start && u64{address} + length <= end(); }
};

// The allocation in use, of allocator A or B, whose bytes include `address`,
// or the kernel's physical block that starts there; false when no
// allocation holds it.
bool FindHoldingAllocation(u32 address, HoldingAllocation* out);

// The size of the allocation of allocator A or B that starts at `block`:
// the bounds of a loaded file, which the file layer reads into a block of
// its own. False when no allocation starts there.
bool LoadedBlockSize(u32 block, u32* size);
