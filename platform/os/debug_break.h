#pragma once

#include "kit/core/types.h"

// The platform layer's debug break. The port runs without the console's
// debugger, so a break is logged and execution goes on.
void PlatformDebugBreak();
// Breaks taken since the process started (for tests).
tol::u32 PlatformDebugBreakCount();

// Writes the zero-terminated guest text at `text` (at most 16 KB of it) to
// the log as one info line; 0 writes nothing.
void PlatformOutputDebugString(tol::u32 text);
