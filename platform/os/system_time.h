#pragma once

#include "kit/core/types.h"

// The system time as the platform keeps it: 100-ns units since 1601-01-01
// UTC.
tol::u64 PlatformGetSystemTime();

// Seconds from 1601-01-01 to the Unix epoch.
inline constexpr tol::u64 kSecondsFrom1601To1970 = 11'644'473'600ull;
