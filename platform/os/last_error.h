#pragma once

#include "kit/core/types.h"

// The platform layer's per-thread last error, as its calls leave it.
inline constexpr tol::u32 kErrorNotEnoughMemory = 8;
inline constexpr tol::u32 kErrorInvalidParameter = 87;

tol::u32 PlatformGetLastError();
void PlatformSetLastError(tol::u32 error);
