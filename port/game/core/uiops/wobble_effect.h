#pragma once

// The wobble effect's transform for one angle: a rotation by K sin a and a
// scale of L sin a and L cos a on the diagonal.

#include <array>

#include "port/generated/default/orvendrake_pch.h"

// Constants of the game image; the values are the port's.
inline constexpr f32 kWobbleRotationAmplitude = 0.05f;  // K
inline constexpr f32 kWobbleScaleAmplitude = 0.05f;     // L

// {row 0 column 0, row 0 column 1, row 1 column 0, row 1 column 1}.
std::array<f32, 4> WobbleTransform(f32 angle, f32 rotation_amplitude, f32 scale_amplitude);
