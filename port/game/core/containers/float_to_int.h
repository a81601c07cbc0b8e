#pragma once

// Float-to-integer conversion as the PowerPC's truncating conversion does
// it, where C++ leaves the result undefined.

#include <cmath>
#include <limits>

#include "port/generated/default/orvendrake_pch.h"

// fctiwz: truncation toward zero into a signed 32-bit integer that saturates
// at its limits; a NaN gives the most negative value.
inline s32 TruncateToS32(f64 value) {
  if (std::isnan(value) || value <= -2147483648.0) {
    return std::numeric_limits<s32>::min();
  }
  if (value >= 2147483648.0) {
    return std::numeric_limits<s32>::max();
  }
  return static_cast<s32>(value);
}
