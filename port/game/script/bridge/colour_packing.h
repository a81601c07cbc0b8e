#pragma once

// Four float channels packed into one ARGB word, and the tiny record
// operations the image's tables reach in the same stretch of code.

#include "port/generated/default/orvendrake_pch.h"

// The scale every channel is multiplied by before it is cut to a byte.
inline constexpr u32 kColorChannelScale = 0x820E3A78;

// guest 0x824CD518: c1 lands in the most significant byte, c4 in the least.
// A channel whose scaled value is negative or above 255 gives 255; a NaN 0.
u32 PackColorFromFloats(f32 c1, f32 c2, f32 c3, f32 c4);

// guest 0x824CDD60
void ClearU16Pair(u32 record);
// guest 0x824CDD70
void ClearU16PairB(u32 record);
// guest 0x824CDD80: the sixteen halfwords from +4, then the pair at +0.
void ClearU16Table(u32 record);
// guest 0x824CDDA8: the difference of the two values with their low two
// bits dropped.
s32 U16QuarterDifference(u32 a, u32 b);
// guest 0x824CE4D0: copies the four words from +16 to out; 1 when the words
// +20 and +24 differ.
u32 CopyRingState(u32 record, u32 out);
// guest 0x824CE510
void LatchWord(u32 record);
