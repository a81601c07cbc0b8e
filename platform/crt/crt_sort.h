#pragma once

// The run time's qsort over guest memory, with a guest comparator.

#include "kit/core/types.h"

namespace crt {

// Sorts `count` elements of `size` bytes at `base` in place, in the order the
// comparator at guest code address `compare` gives: it is called with the
// guest addresses of two elements and answers a negative, zero or positive
// s32. Not stable. A range that would run past the end of the address space,
// or elements of size 0, leave the memory untouched.
void qsort(tol::u32 base, tol::u32 count, tol::u32 size, tol::u32 compare);

}  // namespace crt
