#pragma once

// The platform mathematics library's orthographic projections, as the game
// calls them: row-vector 4x4 f32 matrices written to guest memory.

#include "kit/core/types.h"

namespace crt {

// Left-handed: depth 0 at near, 1 at far. Answers out.
tol::u32 MatrixOrthoLH(tol::u32 out, tol::f32 width, tol::f32 height, tol::f32 near_plane, tol::f32 far_plane);
// Right-handed: the viewer looks along -z. Answers out.
tol::u32 MatrixOrthoRH(tol::u32 out, tol::f32 width, tol::f32 height, tol::f32 near_plane, tol::f32 far_plane);
// Left-handed over the box from (left, bottom) to (right, top): x and y to
// -1..1, depth 0 at near, 1 at far. Answers out.
tol::u32 MatrixOrthoOffCenterLH(tol::u32 out, tol::f32 left, tol::f32 right, tol::f32 bottom, tol::f32 top,
                                tol::f32 near_plane, tol::f32 far_plane);

}  // namespace crt
