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

// The sides' values: the lanes' charge markers and buttons, the action's
// tuning and the aim cursor's rates. None has a known place yet; all are
// zero until set.
struct SideTuning {
  // Lanes.
  be<f32> chargeTime;             // +0: hold that places the second variant
  be<f32> minusOne;               // +4: an idle lane
  be<f32> chargeBlocked;          // +8: a lane waiting for its button's release
  be<s32> firstLaneChannels[4];   // +12
  be<s32> secondLaneChannels[4];  // +28
  // The side action.
  be<f32> chargeDuration;    // +44
  be<f32> stickScale;        // +48
  be<f32> stickScaleAlt;     // +52
  be<f32> accelDelay;        // +56
  be<f32> accelRamp;         // +60
  be<f32> accelMax;          // +64
  be<f32> deadZone;          // +68
  be<f32> moveThreshold;     // +72
  be<f32> selectGlideScale;  // +76
  u8 accelOff;               // +80
  u8 pad81[3];
  // The aim cursor.
  be<f32> centreFactor;       // +84
  be<f32> diameterFactor;     // +88
  be<f32> fireGlideScale;     // +92
  be<f32> anchorFirst;        // +96
  be<f32> anchorSecond;       // +100
  be<f32> smoothStepA;        // +104
  be<f32> showRate;           // +108
  be<f32> hideRate;           // +112
  be<f32> defaultChargeRate;  // +116
  be<f32> fireRate;           // +120
  be<f32> fireDelay;          // +124
  be<f32> firePhaseScale;     // +128
  be<f32> fireBounce;         // +132
  be<f32> turnRate;           // +136
  be<f32> spinBoost;          // +140
  be<f32> fullTurn;           // +144
  be<f32> fadeRate;           // +148
};
static_assert(sizeof(SideTuning) == 152);

SideTuning& GetSideTuning();
