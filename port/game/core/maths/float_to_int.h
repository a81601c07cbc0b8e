#pragma once

// Float-to-integer conversion as the PowerPC's truncating conversion does
// it, where C++ leaves the result undefined. The one home of the 32-bit
// form: every caller that converts as the game's processor does uses it.

#include <cmath>
#include <limits>

#include "port/generated/default/orvendrake_pch.h"

// fctiwz: truncation toward zero into a signed 32-bit integer. A NaN and
// every value at or below -2^31 give -2^31; every value at or above
// 2147483647.0 gives 2^31 - 1 (a value between 2^31 - 1 and 2^31 truncates
// to it as well). Single-precision arguments convert exactly.
inline s32 TruncateToS32(f64 value) {
  if (std::isnan(value) || value <= -2147483648.0) {
    return std::numeric_limits<s32>::min();
  }
  if (value >= 2147483647.0) {
    return std::numeric_limits<s32>::max();
  }
  return static_cast<s32>(value);
}
