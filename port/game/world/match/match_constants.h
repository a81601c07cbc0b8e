#pragma once

// Values the match reads: constants of the game image, the tuning values of
// the node family's static parameter data and the game state's sound level.
// The image constants sit at their image addresses; the others have no
// known place yet and live in the port's globals block, zero until set.

#include "port/generated/default/orvendrake_pch.h"

namespace match_constant {
inline constexpr u32 kZero = 0x820E3A40;  // f32 0
inline constexpr u32 kOne = 0x820BF7A4;   // f32 1
}  // namespace match_constant

inline f32 MatchZero() { return Load<f32>(match_constant::kZero); }
inline f32 MatchOne() { return Load<f32>(match_constant::kOne); }

// The match's tuning values and the image constants the match alone names.
struct MatchTuning {
  be<f32> soundFadeTime;      // +0
  be<f32> chargeFadeOutTime;  // +4
  be<f32> shakeOnEvent2;      // +8
  be<f32> shakeOnEvent3;      // +12
  be<f32> shakeOnEvent5;      // +16
  be<f32> shakeOnFire;        // +20
  be<f32> startBonus;         // +24: added to a locked meter's first pending amount
  be<f32> snapEpsilon;        // +28: distance under which the meter display snaps
  be<f32> effectLift;         // +32: height of an attached effect over its owner
};
static_assert(sizeof(MatchTuning) == 36);

MatchTuning& GetMatchTuning();

// The game's sound level setting, a linear factor.
be<f32>& SoundLevel();
