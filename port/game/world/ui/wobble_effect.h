#pragma once

// The static wobble effect that the first frame-effect slot holds from
// start-up: a running angle stepped once per update, and the transform it
// gives: a rotation by K sin a and a scale of L sin a and L cos a on the
// diagonal.

#include <array>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct WobbleEffect {
  be<u32> classTable;  // +0
  be<f32> startAngle;  // +4
  be<f32> angle;       // +8

  // guest 0x82531F04: the one instance.
  static constexpr u32 kInstance = 0x82531F04;

  // The static initialiser: class table and the initial angle in both
  // angles; answers the instance.
  static u32 Construct();
  // Adds the step to the angle and wraps it once past the limit; answers
  // the new angle.
  static f32 Update(u32 effect);
  // The initial angle of the image.
  static f32 GetInitialAngle();
  // Writes the 2x2 wobble transform of the running angle into the upper
  // left of the 4x4 float matrix at `matrix` and steps the angle; mode 1
  // restarts from the start angle first.
  static void Evaluate(u32 effect, u32 matrix, s32 mode);
};
static_assert(sizeof(WobbleEffect) == 12);
static_assert(std::is_trivially_copyable_v<WobbleEffect>);

// Constants of the game image; the values are the port's.
inline constexpr f32 kWobbleInitialAngle = 0.0f;
inline constexpr f32 kWobbleAngleStep = 0.05f;
inline constexpr f32 kWobbleWrapLimit = 6.2831855f;
inline constexpr f32 kWobbleWrapAmount = 6.2831855f;
inline constexpr f32 kWobbleRotationAmplitude = 0.05f;  // K
inline constexpr f32 kWobbleScaleAmplitude = 0.05f;     // L

// {row 0 column 0, row 0 column 1, row 1 column 0, row 1 column 1}.
std::array<f32, 4> WobbleTransform(f32 angle, f32 rotation_amplitude, f32 scale_amplitude);
