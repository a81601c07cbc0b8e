#pragma once

// The update-rate words that start-up derives before main: a copy of the
// image's update rate and the tick step vector (four copies of the unit
// value over that rate). The frame, state and scene code read them at
// these guest words.

#include <array>

#include "port/generated/default/orvendrake_pch.h"

// The image's update rate (steps per second), the initialisers' source.
inline constexpr u32 kImageTickRate = 0x8252CD78;
inline constexpr u32 kTickRateWord = 0x83081734;
inline constexpr u32 kTickStepVector = 0x83081740;
// The unit value of the image the steps are formed from.
inline constexpr u32 kTickUnitConstant = 0x820BF7A4;
// The placeholder the port's own image carries in the update-rate word.
inline constexpr u32 kPlaceholderTickRate = 60;

inline constexpr u32 kTickDurationWord = 0x8308172C;
inline constexpr u32 kTickDurationCopyWord = 0x83081730;

be<u32>& TickRate();
std::array<be<f32>, 4>& TickStepVector();

// guest 0x824DED70: the tick duration = the unit value over the image's
// update rate, divided in double precision.
void InitTickDuration();
// guest 0x824DEDA0: its copy.
void InitTickDurationCopy();
// guest 0x824DEDB8: the rate word = the image's update rate.
void InitTickRateCopy();
// guest 0x824DEDD0: every lane of the step vector = the unit value over the
// rate word, divided in double precision (a rate of 0 gives infinities).
void InitTickDurationVector();
