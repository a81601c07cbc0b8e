#pragma once

// Where a point lies relative to the listener: its distance, direction
// ratios and azimuth in a listener space. The smoothed rate-of-approach
// factor of a moving object (NamedObject::UpdateDistanceFactor) is built
// beside it, in listener_geometry.cpp.

#include "port/generated/default/orvendrake_pch.h"

struct SoundGeometry {
  // guest 0x823E9208
  // The point at `point` in the space of `matrix` (rows of four floats):
  // its horizontal ratio, depth ratio, distance and angle into the four
  // result floats. The first argument is not read. Answers 0.
  static u32 PointAngles(u32 unused, u32 matrix, u32 point, u32 horizontal, u32 depth, u32 distance, u32 angle);
};

// The image's constants the two routines read.
inline constexpr u32 kDistanceChangeScale = 0x8252AB64;
inline constexpr u32 kDistanceFactorBase = 0x820E3BF8;
inline constexpr u32 kDistanceFactorTargetScale = 0x820E3BFC;
inline constexpr u32 kDistanceFactorSmoothing = 0x82001970;
inline constexpr u32 kPointAngleScale = 0x82532A38;
inline constexpr u32 kPointAngleMirror = 0x820E3B8C;
