#pragma once

// The values the particle code shares. The game keeps them in its image's
// constant data; until those places are known they are the port's values
// (see docs/least-forms.md), and the ones the game keeps as writable floats
// are port globals.

#include <array>

#include "port/generated/default/orvendrake_pch.h"

namespace particle_constants {
inline constexpr f32 kFloatZero = 0.0f;
inline constexpr f32 kParticleUnit = 1.0f;
// 2^-32: a 32-bit draw into [0, 1).
inline constexpr f64 kRandomToUnit = 1.0 / 4294967296.0;
inline constexpr f32 kInitialPhaseRange = 1.0f;
inline constexpr f32 kParticleEpsilon = 1.0e-4f;
inline constexpr f32 kRotationEpsilonNeg = -1.0e-4f;
inline constexpr f32 kAgeScale = 32767.0f;
inline constexpr f32 kMaxCountScale = 1.0f;
inline constexpr f32 kRotationRateFactor = 1.0f;
inline constexpr f32 kRotationStepFactor = 1.0f;
inline constexpr f64 kRotationPeriod = 6.283185307179586;
inline constexpr f32 kInitialRotationRange = 6.2831855f;
inline constexpr f32 kAlphaScale = 255.0f;
inline constexpr f32 kPathTangentStep = 0.01f;
inline constexpr std::array<f32, 4> kEmitterInitVector = {0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr std::array<f32, 4> kPlaneMarkThreshold = {0.0f, 0.0f, 0.0f, 0.0f};
// The bounce moves by the distances' magnitudes: the mask clears the sign.
inline constexpr std::array<u32, 4> kPlaneBounceMask = {0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu};
inline constexpr f32 kScreenDirectionUnpackScale = 1.0f / 32767.0f;

// The velocity modifiers' point force: a particle whose squared distance
// from the centre is below the third word gets the random push instead, each
// draw mapped by the scale and centred by the offset, then scaled per lane.
inline constexpr std::array<f32, 4> kModifierNearDistance = {0.0f, 0.0f, 1.0e-4f, 0.0f};
inline constexpr f64 kModifierRandomScale = kRandomToUnit;
inline constexpr f32 kModifierRandomOffset = 0.5f;
inline constexpr std::array<f32, 4> kModifierRandomVector = {0.1f, 0.1f, 0.1f, 0.0f};
// The interval a point force's second parameter is kept out of.
inline constexpr f32 kModifierParameterLower = -1.0e-4f;
inline constexpr f32 kModifierParameterUpper = 1.0e-4f;

// Palettes: entry counts and seven ARGB words per row; palette 0 is white.
inline constexpr u32 kPaletteCount = 4;
inline constexpr u32 kPaletteRow = 7;
}  // namespace particle_constants

// The game's writable particle floats and switches.
struct ParticleGlobals {
  be<f32> randomRangeScale;  // a unit draw times this, minus 1, is centred
  be<f32> randomCentre;      // subtracted from unit draws of kinds 1 and 4
  be<f32> initialAgeRate;
  be<f32> globalTintLevel;
  u8 tintEnable;  // ParticleTintEnable
  u8 pad[3];
};
static_assert(sizeof(ParticleGlobals) == 20);
ParticleGlobals& GlobalParticleSettings();

// ParticlePalettes: the entry count of palette n and its entry j.
u32 ParticlePaletteCount(u32 palette);
u32 ParticlePaletteEntry(u32 palette, u32 entry);
