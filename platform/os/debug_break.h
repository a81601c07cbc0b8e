#pragma once

#include "kit/core/types.h"

// The platform layer's debug break. The port runs without the console's
// debugger, so a break is logged and execution goes on.
void PlatformDebugBreak();
// Breaks taken since the process started (for tests).
tol::u32 PlatformDebugBreakCount();
