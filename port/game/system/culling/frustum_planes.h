#pragma once

// The renderer's one view frustum: six planes the drawing code extracts
// from the view-projection matrix before it walks drawables, and the tests
// that tell a drawable's bounds can be skipped.

#include <array>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// (a, b, c, d): a point p is inside when a*x + b*y + c*z + d >= 0.
struct alignas(16) FrustumPlane {
  be<f32> a;
  be<f32> b;
  be<f32> c;
  be<f32> d;
};
static_assert(sizeof(FrustumPlane) == 16);

enum FrustumPlaneIndex : u32 {
  kLeftPlane,
  kRightPlane,
  kTopPlane,
  kBottomPlane,
  kNearPlane,
  kFarPlane,
  kFrustumPlaneCount
};

inline constexpr u32 kFrustumPlanesAddress = 0x8315ACF0;
struct alignas(16) FrustumPlanes {
  FrustumPlane planes[kFrustumPlaneCount];
};
static_assert(sizeof(FrustumPlanes) == 96);
static_assert(std::is_trivially_copyable_v<FrustumPlanes>);
FrustumPlanes& GlobalFrustumPlanes();

// Four host lanes of a vector register.
using FrustumLanes = std::array<f32, 4>;

// guest 0x824D59F0: the six normalised planes of the matrix that takes
// points to clip space (row vectors), written to the frustum block.
void FrustumPlanesFromMatrix(u32 matrix);

struct Frustum {
  static constexpr u32 kAccept = 0;
  static constexpr u32 kRefine = 1;
  static constexpr u32 kOutside = 2;
  // guest 0x824D5920: the sphere (centre, radius in lane 3) against the
  // planes: outside, accepted, or to be refined with the box.
  static u32 TestSphere(const FrustumLanes& sphere);
  // guest 0x824D5EC8: 0 when the drawable is certainly outside, else 1.
  // The box: rows 0..2 of the world matrix as axes, row 3 its centre.
  static u32 TestBounds(u32 world_matrix, const FrustumLanes& half_extents, const FrustumLanes& sphere);
};

struct OrientedBox {
  // guest 0x824D58A8: the point of the box nearest to the point (for unit,
  // orthogonal axes) as one vector at out.
  static void ClosestPoint(u32 box_matrix, u32 out, const FrustumLanes& half_extents, const FrustumLanes& point);
};
