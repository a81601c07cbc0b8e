#pragma once

#include "kit/core/types.h"

// The console's time bases, all taken from the one guest tick count
// (tol::chrono::Clock, 50 MHz) so that they agree with each other.
namespace tol::kernel {

u64 KeQueryPerformanceFrequency();
u64 KeQueryPerformanceCounter();
// The system's millisecond time stamp (the tick count of the time-stamp
// bundle), wrapping at 32 bits as the console's does.
u32 KeQueryTimeStampMillis();

}  // namespace tol::kernel
