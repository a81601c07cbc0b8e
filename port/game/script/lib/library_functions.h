#pragma once

// Single-precision wrappers around the run-time library's text and
// mathematics routines, and the trivial callbacks of the image's callback
// tables. Nothing calls them directly: the image's function tables do.

#include "port/generated/default/orvendrake_pch.h"

s32 IntFromText(u32 text);
f32 FloatFromText(u32 text);
f32 ArcCosineF(f32 x);
f32 CosineF(f32 x);
f32 SineF(f32 x);
f32 AbsF(f32 x);
f32 SqrtF(f32 x);
f32 Log10F(f32 x);
f32 ReciprocalSqrtF(f32 x);
// Address of the first marker text in `text`, or 0.
u32 FindMarkerText(u32 text);

// The shared numerator of ReciprocalSqrtF and the marker FindMarkerText
// looks for; both lie in the image's constant data.
inline constexpr f32 kReciprocalSqrtNumerator = 1.0f;
u32 MarkerTextAddress();

// The callbacks, laid out in two tables of the shape {copy word, answer 1,
// answer 0, answer 1}; the first continues with the increment callback and
// one more answer-0 callback.
u32 CopyWordCallback(u32 first, u32 source, u32 destination);
u32 AnswerOneCallback();
u32 AnswerZeroCallback();
void IncrementWordCallback(u32 first, u32 second, u32 word);

inline constexpr u32 kCallbackSetASize = 6;
inline constexpr u32 kCallbackSetBSize = 4;
u32 CallbackSetA();
u32 CallbackSetB();
