#pragma once

// What the host says of this process's memory.

#include "kit/core/types.h"

namespace tol {

// The process's resident memory in KiB, 0 where the host does not say.
u64 ResidentKilobytes();

}  // namespace tol
