#pragma once

#include "kit/core/types.h"

// The kernel's fatal system stop, as the title calls it.
namespace tol::kernel {

// Ordinal of the export in xboxkrnl.exe.
inline constexpr u32 kOrdinalKeBugCheck = 0x5E;

// Stops the system: logs the code at critical level, flushes the logs and
// ends the process. Never returns.
[[noreturn]] void KeBugCheck(u32 code);

void RegisterKernelDebugExports();

}  // namespace tol::kernel
