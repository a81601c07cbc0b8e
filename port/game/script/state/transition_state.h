#pragma once

// The transition step of a pair of 20-byte records kept side by side (the
// controllers' vibration envelopes read them in place): both records take a
// mode's start state and level, and one duration scaled from the game's
// rate setting.

#include "port/game/core/input/vibration.h"
#include "port/generated/default/orvendrake_pch.h"

using TransitionRecord = VibrationEnvelope;

namespace TransitionState {

// The rate setting the duration is scaled from.
inline constexpr u32 kRateSetting = 0x83081734;
// The start levels of the first and second record, by mode (image floats).
inline constexpr u32 kModeZeroFirstLevel = 0x820E3A8C;
inline constexpr u32 kModeZeroSecondLevel = 0x8252C92C;
inline constexpr u32 kModeOneFirstLevel = 0x820E3BE0;
inline constexpr u32 kModeOneSecondLevel = 0x820E3A60;
inline constexpr u32 kModeTwoLevel = 0x820BF7A4;
// The state word of modes 1 and 2; mode 0's is 0.
inline constexpr u32 kRunningState = 2;

// guest 0x824A0798: modes 0 to 2 set both records' state and level, higher
// modes leave them; every mode then gives both the duration (the rate
// setting times `scale`, truncated), the caller's word and, with `flag`, the
// rate setting itself. The second record is written before the first, and
// a null first record leaves both untouched. The fourth argument is not
// read.
void Step(u32 first, u32 second, u32 mode, u32 unused, u32 caller_word, u8 flag, f64 scale);

}  // namespace TransitionState
