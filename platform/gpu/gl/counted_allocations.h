#pragma once

// The test program's count of the allocations made through the global
// operator new (its own replacement, counted_allocations.cpp), so that a
// test can see what a frame allocates.

#include "kit/core/types.h"

tol::u64 AllocationsSoFar();
