#pragma once

// String routines of the compiler's run time, over guest memory: the game
// calls them with guest addresses.

#include <cstddef>
#include <optional>
#include <string>

#include "kit/core/types.h"

namespace crt {

// The tokenizer: writes terminators into the text in place and keeps its
// position per thread. Answers the token's guest address or 0.
tol::u32 strtok(tol::u32 text, tol::u32 delimiters);
tol::u32 strlen(tol::u32 text);
// Copies at most `count` bytes, padding with zeros after a shorter source.
tol::u32 strncpy(tol::u32 dest, tol::u32 source, tol::u32 count);
// Byte-wise comparison up to the terminator.
tol::s32 strcmp(tol::u32 a, tol::u32 b);

// The memory routines, over guest addresses. A range that would run past
// the end of the address space is not touched: memset, memmove and memcpy
// then answer dest as usual and memchr finds nothing.
tol::u32 memset(tol::u32 dest, tol::u32 value, tol::u32 count);
// The first byte equal to the low 8 bits of value, or 0.
tol::u32 memchr(tol::u32 pointer, tol::u32 value, tol::u32 count);
// Overlap-safe.
tol::u32 memmove(tol::u32 dest, tol::u32 source, tol::u32 count);
// Overlapping ranges are copied as memmove copies them.
tol::u32 memcpy(tol::u32 dest, tol::u32 source, tol::u32 count);
// One printf conversion of an integer (d, i, u, x, X or o) as the run-time
// library writes it: the flags, width, precision and h/hh length.
struct IntegerConversion {
  bool left = false, plus = false, space = false, alternate = false, zero = false;
  std::size_t width = 0;
  std::optional<std::size_t> precision;
  int length = 0;  // 0 none, 1 h, 2 hh
  char conversion = 'd';
};
std::string FormatInteger(const IntegerConversion& spec, tol::s32 value);

// The run time's formatter (crt_format.h) for integer values into a buffer
// of `size` bytes, always terminated when size is not 0: %d, %i, %u, %x, %X
// and %c with their flags, width and precision, and %%. The conversions
// take `values` in order; those past the last value take 0. Any other
// conversion is copied as it stands. Answers the length written, or -1 when
// the text did not fit.
tol::s32 sprintf(tol::u32 buffer, tol::u32 size, tol::u32 format, const tol::s32* values, tol::u32 count);

}  // namespace crt

// Compares at most `count` characters ignoring ASCII case: <0, 0, >0.
tol::s32 CompareStringNoCaseN(tol::u32 a, tol::u32 b, tol::u32 count);
// The same up to the terminators.
tol::s32 CompareStringNoCase(tol::u32 a, tol::u32 b);
// Turns 'a' to 'z' into upper case up to the terminator; answers the text.
tol::u32 StringToUpperInPlace(tol::u32 text);

// Formats `format` into `buffer` of `size` bytes, always terminated when
// size is not 0, by the run time's formatter (crt_format.h). Only %s
// (taking `text`, nothing for 0) and %% are converted; any other conversion
// is copied as it stands. Answers the length written, or -1 when the text
// did not fit.
tol::s32 FormatStringV(tol::u32 buffer, tol::u32 size, tol::u32 format, tol::u32 text);
// The same with `count` texts, taken by the %s conversions in order; the
// conversions past the last text take the last one again.
tol::s32 FormatStringTexts(tol::u32 buffer, tol::u32 size, tol::u32 format, const tol::u32* texts, tol::u32 count);
