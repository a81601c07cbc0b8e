#pragma once

// A test program's count of the allocations made through the global
// operator new and delete (its own replacements, counted_allocations.cpp,
// which a program links through orv_counted_allocations): what a frame
// allocates, and what the program holds at a moment. Aligned forms are
// left to the standard library and not counted.

#include "kit/core/types.h"

namespace orv::testing {

// The allocations made since the program started.
tol::u64 AllocationsSoFar();

// What the program's allocations hold now: the blocks not yet given back,
// and their bytes as the C library sized them.
struct HeldAllocations {
  tol::u64 blocks = 0;
  tol::u64 bytes = 0;
};
HeldAllocations AllocationsHeld();

}  // namespace orv::testing
