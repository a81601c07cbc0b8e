/*
 * Turns script numbers into text. FormatFloat produces its digits one at a time in the caller's
 * buffer and leaves only the exponent to PrintNumber, which also serves the two integer functions.
 * ToDisplayText instead prints into one shared guest buffer, so a later number replaces the text
 * of an earlier one.
 */
#include <array>
#include <cmath>
#include <cstring>

#include "port/game/core/maths/numeric_conversions.h"
#include "port/game/script/vm/script_value.h"

namespace {

using DisplayBuffer = std::array<char, ScriptFormat::kDisplayBufferSize>;
const GuestGlobal<DisplayBuffer> g_display_buffer("ScriptValue display buffer");

// Writes a formatted number and its terminator into `buffer` (kNumberTextSize
// bytes); answers the characters written.
template <typename T>
s32 PrintNumber(char* buffer, const char* format, T value) {
  // At most kNumberTextSize - 1 characters are stored, which keeps a byte for the terminator. The
  // count comes from the end of the stored text, so it stays right when the output is cut.
  auto out = fmt::format_to_n(buffer, ScriptFormat::kNumberTextSize - 1, fmt::runtime(format), value);
  size_t n = static_cast<size_t>(out.out - buffer);
  buffer[n] = '\0';
  return static_cast<s32>(n);
}

s32 CopyText(char* buffer, const char* text) {
  size_t n = std::strlen(text);
  std::memcpy(buffer, text, n + 1);
  return static_cast<s32>(n);
}

}  // namespace

s32 ScriptValue::FormatFloat(char* buffer, f64 value) {
  // Not numbers the digit loop can take apart.
  if (std::isnan(value)) {
    return CopyText(buffer, ScriptFormat::kNotANumber);
  }
  if (std::isinf(value)) {
    // The minus is written for either sign. For positive infinity the copy starts at the same byte
    // and overwrites it; for negative infinity it starts one further on and the count gains 1.
    buffer[0] = '-';
    return CopyText(value < 0.0 ? buffer + 1 : buffer, ScriptFormat::kInfinity) + (value < 0.0 ? 1 : 0);
  }

  s32 digits = 6;
  s32 point = 0;
  s32 exponent = 0;
  f32 m = 0.0f;
  // Negative zero also compares equal here, and m stays 0, so both zeros print as 0.0.
  if (value == 0.0) {
    digits = 2;
  } else {
    const f64 magnitude = std::fabs(value);
    const f32 log = static_cast<f32>(std::log10(magnitude));
    s32 e = TruncateToS32(log);
    // Truncation goes toward zero, so a negative logarithm needs one less to reach the decade
    // below: 0.5 has log10 of about -0.3, which truncates to 0 and becomes -1.
    if (log < 0.0f) {
      e -= 1;
    }
    // A mantissa whose leading digit rounds up to ten moves one decade up.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (e >= -3 && e <= 0) {
        digits = 6 - e;
        point = 0;
        exponent = 0;
        m = static_cast<f32>(ScriptFormat::kRoundingAddend + magnitude);
      } else {
        f32 q = static_cast<f32>(std::pow(10.0, static_cast<f64>(e)));
        f32 scaled = static_cast<f32>(value / q);
        if (q == 0.0f || !std::isfinite(q) || !std::isfinite(scaled)) {
          // Beyond single precision (only doubles get here).
          scaled = static_cast<f32>(value / std::pow(10.0, static_cast<f64>(e)));
        }
        m = ScriptFormat::kRoundingAddend + std::fabs(scaled);
        if (e >= 1 && e <= 5) {
          // The point follows the digit with this index. For 12345.5, e is 4 and the point comes
          // after the fifth digit; e = 5 needs a seventh digit to have one decimal.
          point = e;
          digits = e == 5 ? 7 : 6;
          exponent = 0;
        } else {
          point = 0;
          digits = 6;
          exponent = e;
        }
      }
      if (!(m >= 10.0f)) {
        break;
      }
      e += 1;
    }
  }

  char* out = buffer;
  if (value < 0.0) {
    *out++ = '-';
  }
  for (s32 i = 0; i < digits; ++i) {
    s32 t = TruncateToS32(m);
    // Single-precision noise can carry a later digit to ten.
    s32 digit = t < 0 ? 0 : (t > 9 ? 9 : t);
    *out++ = static_cast<char>('0' + digit);
    if (i == point) {
      *out++ = '.';
    }
    // Takes off t and not the clamped digit, so the remainder stays below one even where a ten was
    // written as 9.
    m = static_cast<f32>(static_cast<f32>(m - static_cast<f32>(static_cast<f64>(t))) * 10.0f);
  }
  if (exponent == 0) {
    *out = '\0';
    return static_cast<s32>(out - buffer);
  }
  *out++ = 'e';
  s32 n = static_cast<s32>(out - buffer);
  return n + PrintNumber(out, ScriptFormat::kExponent, exponent);
}

u32 ScriptValue::ToDisplayText(const ScriptValue* value) {
  char* buffer = g_display_buffer.get().data();
  auto print = [&](const char* format, auto number) {
    auto out = fmt::format_to_n(buffer, ScriptFormat::kDisplayBufferSize - 1, fmt::runtime(format), number);
    *out.out = '\0';
    return g_display_buffer.address();
  };
  // Only numbers are printed. Any other type answers its payload word, which for a string is
  // already the address of its text and for an empty nil is 0.
  switch (value->type) {
    case ScriptType::Float:
      return print(ScriptFormat::kFloatDisplay, static_cast<f64>(value->AsFloat()));
    case ScriptType::Int:
      return print(ScriptFormat::kIntegerDisplay, static_cast<s32>(value->payload));
    case ScriptType::UInt:
    case ScriptType::Handle:
      return print(ScriptFormat::kIdentifier, value->payload.value());
    default:
      return value->payload;
  }
}

s32 FormatIdentifierText(char* buffer, u32 value) { return PrintNumber(buffer, ScriptFormat::kIdentifier, value); }

s32 FormatIntegerText(char* buffer, u32 value) {
  return PrintNumber(buffer, ScriptFormat::kInteger, static_cast<s32>(value));
}
