#pragma once

// A debug circle of sixteen line segments in a plane of constant z.

#include <numbers>

#include "port/game/core/maths/float_constants.h"
#include "port/generated/default/orvendrake_pch.h"

// A constant of the game image whose address is not known; the value is the
// port's. The circle closes and starts at (x, y + r, z) with it and with the
// image's zero constant (float_constants.h): a start of 0 and one sixteenth
// of a turn per segment.
inline constexpr f32 kDebugCircleAngleStep = 2.0f * std::numbers::pi_v<f32> / 16.0f;

namespace DebugDraw {

void AddCircle(f32 x, f32 y, f32 z, f32 radius, u32 colour);

}  // namespace DebugDraw
