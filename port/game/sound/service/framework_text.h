#pragma once

// The framework's text routines: two print routines whose values arrive in
// registers and become one argument list, and the byte and text compares
// and the upper-casing that the image's tables reach.

#include "port/generated/default/orvendrake_pch.h"

namespace framework_text {

// How many values each print routine takes from registers: r6 to r10 for
// the bounded one, r5 to r10 for the unbounded one.
inline constexpr u32 kBoundedValues = 5;
inline constexpr u32 kUnboundedValues = 6;

// guest 0x823EBAB8
// (buffer, size, format, values...): vsnprintf over the values; at most
// size - 1 characters and a terminator, answering the whole length.
void FormatStringV(PPCContext& ctx, u8* base);
// guest 0x823EBB00
// (buffer, format, values...): the run time's unbounded formatter over the
// values; the buffer must hold the text.
void FormatStringVUnbounded(PPCContext& ctx, u8* base);

}  // namespace framework_text

// guest 0x823EB9D0
// The difference of the first pair of unsigned bytes that differ within
// count, else 0.
s32 CompareBytes(u32 a, u32 b, u32 count);
