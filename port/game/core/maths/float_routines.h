#pragma once

// Small numeric routines of the engine. All arithmetic is single precision,
// each product, sum and difference rounded before it is used again, and
// nothing is fused.

#include <numbers>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// Constants of the game image whose addresses are not known; the values are
// the port's (a period of 2π from 0, a snap window of ±0.001 onto 0).
inline constexpr f32 kWrapPeriod = 2.0f * std::numbers::pi_v<f32>;
inline constexpr f32 kWrapLowerBound = 0.0f;
inline constexpr f32 kSnapWindowLow = -0.001f;
inline constexpr f32 kSnapWindowHigh = 0.001f;
inline constexpr f32 kSnapValue = 0.0f;

// Wraps a value by whole periods: subtracts the period while the value is
// not below it, then adds it while the value is below the lower bound.
f32 WrapByPeriod(f32 value);
f32 WrapByPeriodWith(f32 value, f32 period, f32 lower_bound);

// Writes each component of a three-float vector that lies strictly inside
// the window as the snap value; source and destination may be one vector.
// guest 0x82147768: the dead-zone filter of sound positions and velocities.
void SnapVectorToWindow(u32 source, u32 destination);
void SnapVectorToWindowWith(u32 source, u32 destination, f32 low, f32 high, f32 snap);

// destination = a + t·(b − a) for two-float vectors, x written first.
void Vector2Lerp(u32 destination, u32 a, u32 b, f32 t);

// The run-time library's single-precision square root and two-argument arc
// tangent (of y, then x).
f32 SquareRoot(f32 x);
f32 AngleOfVector2(f32 y, f32 x);

struct MatrixPair {
  be<f32> first[16];   // +0
  be<f32> second[16];  // +64

  // first = second · factor, except elements 7 and 10, which are copied.
  static void RescaleFirst(u32 pair, f32 factor);
};
static_assert(sizeof(MatrixPair) == 128);
static_assert(std::is_trivially_copyable_v<MatrixPair>);
