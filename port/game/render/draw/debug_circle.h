#pragma once

// A debug circle of sixteen line segments in a plane of constant z.

#include <numbers>

#include "port/generated/default/orvendrake_pch.h"

// Constants of the game image whose addresses are not known; the values are
// the port's. The circle closes and starts at (x, y + r, z) with these: a
// start of 0 and one sixteenth of a turn per segment. The start constant is
// also the parameter readers' default value.
inline constexpr f32 kImageZeroConstant = 0.0f;
inline constexpr f32 kDebugCircleAngleStep = 2.0f * std::numbers::pi_v<f32> / 16.0f;

namespace DebugDraw {

void AddCircle(f32 x, f32 y, f32 z, f32 radius, u32 colour);

}  // namespace DebugDraw
