#pragma once

// The pieces' frames: the rotation matrix of a piece's quaternion (its
// fourth row the identity's) with a node or beam matrix carried into it,
// the frame of a beam segment facing its direction and that of the beam's
// end effect facing the end normal. The beam's update, its segments, its
// end effect and the mirror faces' reactions share them.

#include "port/game/core/maths/quaternion.h"
#include "port/generated/default/orvendrake_pch.h"

// Writes the rotation matrix of `rotation` at rotation_out (the
// identity's fourth row) and node x that matrix at out: MatrixFromQuaternion
// and Matrix4x4Multiply.
void RotatedNodeFrame(u32 out, u32 rotation_out, const GuestVector4& rotation, u32 node);

// The rows of a beam segment's frame facing the direction (Gram-Schmidt
// from it: x across it, y along it, z up, each w 0); false, and the rows
// untouched, for a direction without length or one along z.
bool BeamSegmentRows(const GuestVector4& direction, GuestVector4 rows[3]);

// The rows of the end effect's frame from the end normal n: n x z (x where
// that vanishes), n and their cross product, made orthonormal in that
// order, each w 0; false, and the rows untouched, where a row has no
// length.
bool EndEffectRows(const GuestVector4& normal, GuestVector4 rows[3]);
