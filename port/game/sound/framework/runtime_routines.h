#pragma once

// The framework's forwarders to the run-time library, which no code calls
// directly: the image's function pointers reach them. Each forwards to the
// standard routine, some fixing or narrowing one argument. Beside them, the
// framework's three default operations that do nothing and answer 0.

#include "port/generated/default/orvendrake_pch.h"

// memset(dest, 0, count).
u32 RuntimeZero(u32 dest, u32 count);
// memchr for the low 8 bits of value.
u32 RuntimeFindByte(u32 pointer, u32 value, u32 count);
// The calling thread's next rand().
u32 RuntimeRandom();
// memmove of exactly 12 bytes (three floats).
u32 RuntimeMove12(u32 dest, u32 source);
u32 RuntimeCopy(u32 dest, u32 source, u32 count);
u32 RuntimeCopyString(u32 dest, u32 source, u32 count);
// Copies up to and including the terminator; answers dest.
u32 RuntimeStringCopy(u32 dest, u32 source);
u32 RuntimeStringLength(u32 text);
// At the first differing byte, or where a ends, a's byte minus b's
// (unsigned bytes); 0 when both end together.
s32 RuntimeStringCompare(u32 a, u32 b);

namespace FrameworkDefaultOperation {
u32 AnswerZeroA(u32 object);
u32 AnswerZeroB(u32 object);
u32 AnswerZeroC(u32 object);
}  // namespace FrameworkDefaultOperation
