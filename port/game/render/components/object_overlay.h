#pragma once

// The object overlay: one beam drawn along a world-space segment, the way
// game objects show links and paths. The beam is an oriented box around
// the segment, padded by radius_b's components, drawn with the playfield's
// overlay shaders in place of the quad renderer's; the pixel shader shapes
// the beam from both ends and their squared radii (c4, c5), the eye and
// params.w (c6), the screen size with near and far (c7) and the inverse
// projection and view (c8-c15). A segment of zero length or one along the
// world's third axis draws nothing. Every call leaves the world matrix the
// identity, the depth test on and the quad renderer's overrides 0.

#include "port/game/core/maths/quaternion.h"
#include "port/generated/default/orvendrake_pch.h"

namespace ObjectOverlay {
void Draw(u32 colour, const GuestVector4* a, const GuestVector4* b, const GuestVector4* radius_a,
          const GuestVector4* radius_b, const GuestVector4* params);
}  // namespace ObjectOverlay
