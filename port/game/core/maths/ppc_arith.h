#pragma once

// Integer operations as the PowerPC performs them, where C++ leaves the
// result undefined.

#include <cmath>
#include <limits>

#include "port/generated/default/orvendrake_pch.h"

// slw: the count is taken modulo 64; counts 32 to 63 shift everything out.
constexpr u32 ShiftLeftWord(u32 value, u32 count) {
  count &= 63;
  return count >= 32 ? 0u : value << count;
}

// fctidz: truncation toward zero into a signed 64-bit integer that saturates
// at its limits; a NaN gives the most negative value.
inline s64 TruncateToS64(f64 value) {
  if (std::isnan(value)) {
    return std::numeric_limits<s64>::min();
  }
  if (value >= 9223372036854775808.0) {
    return std::numeric_limits<s64>::max();
  }
  if (value <= -9223372036854775808.0) {
    return std::numeric_limits<s64>::min();
  }
  return static_cast<s64>(value);
}

// The low word of fctidz's result, for code that keeps only that half.
inline u32 TruncateLowWord(f64 value) { return static_cast<u32>(TruncateToS64(value)); }
