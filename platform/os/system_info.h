#pragma once

// The platform layer's system queries and the title launch: time, language,
// command line, performance counter frequency.

#include "kit/core/byte_order.h"
#include "kit/core/types.h"

// Milliseconds of the system's time stamp.
tol::u32 PlatformReadTimeStampTicks();
// Stores the high-resolution counter's frequency; answers 1.
tol::u32 PlatformQueryPerformanceFrequency(tol::be<tol::u64>* frequency);
// Stores the high-resolution counter; answers 1.
tol::u32 PlatformGetTickCount(tol::be<tol::u64>* counter);
// Blocks the calling thread for at least `milliseconds`.
void PlatformSleep(tol::u32 milliseconds);
// The console's language number, 1 upwards.
tol::u32 PlatformGetLanguage();
// Guest address of the title's command-line text, which the title may
// write into.
tol::u32 PlatformGetCommandLine();
// Launches the image at guest text `path` (0: the platform's shell) and
// ends the title; never returns.
[[noreturn]] void PlatformLaunchImage(tol::u32 path, tol::u32 flags);
