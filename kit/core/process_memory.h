#pragma once

// What the host says of this process's memory.

#include "kit/core/types.h"

namespace tol {

// The process's resident memory in KiB, 0 where the host does not say.
u64 ResidentKilobytes();

// The bytes of the host heap the process's allocations hold now, in every
// thread's arena (the C library's count; the address sanitizer's own
// under it). Freed blocks the allocator keeps for reuse are not counted.
u64 HostHeapBytesInUse();

}  // namespace tol
