#pragma once

// Vector routines of the beam code on 16-byte guest vectors (x, y, z, w),
// single precision at every step; dot3 is x·x' + y·y' + z·z'. The cell
// tests that use them are BoardField's (board_field.h).

#include "port/game/core/maths/quaternion.h"
#include "port/generated/default/orvendrake_pch.h"

// The point of the segment from a along the probe-stretched d that is
// nearest to p: a itself when p lies behind a (or the parameter is not a
// number), the far end when p lies beyond it.
void ClosestPointOnSegment(GuestVector4* out, const GuestVector4* a, const GuestVector4* d, const GuestVector4* p);

// Where the ray from o along d meets the plane through p with normal n; 0
// and out untouched when the ray runs parallel to the plane.
u32 IntersectRayPlane(GuestVector4* out, const GuestVector4* o, const GuestVector4* d, const GuestVector4* p,
                      const GuestVector4* n);

// The squared distance of a from the line through b along v, in x and y.
f32 PerpendicularDistanceSquared2D(const GuestVector4* a, const GuestVector4* v, const GuestVector4* b);

// dot3 of two guest vectors, each product and sum rounded to single.
f32 Dot3(const GuestVector4& a, const GuestVector4& b);
