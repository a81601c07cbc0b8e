#pragma once

// Number conversions as the game's processor and run-time library make
// them: float-to-integer truncation saturates (TruncateToS32, NaN giving
// the most negative value), and texts are read as the standard library's
// atoi and atof read them.

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/maths/ppc_arith.h"
#include "port/generated/default/orvendrake_pch.h"

// The low 32 bits of the 64-bit truncation: -1.0 gives 0xFFFFFFFF, NaN 0.
inline u32 TruncateToU32(f64 value) { return static_cast<u32>(static_cast<u64>(TruncateToS64(value))); }

inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// atoi: leading white space, an optional sign, decimal digits; no digits
// give 0; values beyond the signed 32-bit range saturate.
inline s32 TextToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  s64 value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 0x80000000ll) {
      value = 0x80000000ll;  // saturated; further digits change nothing
    }
  }
  if (negative) {
    return static_cast<s32>(-value);
  }
  return value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<s32>(value);
}

// atof in the C locale; no number gives 0.0.
inline f64 TextToFloat(std::string_view text) {
  std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}
