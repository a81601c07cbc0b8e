#pragma once

// The pieces' frames: the rotation matrix of a piece's quaternion (its
// fourth row the identity's) with a node or beam matrix carried into it,
// the frame of a beam segment facing its direction and that of the beam's
// end effect facing the end normal. The beam's update, its segments, its
// end effect and the mirror faces' reactions work them out every frame
// from inputs that seldom change, so the last answers are kept with the
// bytes they came from, and inputs whose bytes are the same are answered
// by copying them.

#include "port/game/system/engine/quaternion.h"
#include "port/generated/default/orvendrake_pch.h"

// Writes the rotation matrix of `rotation` at rotation_out and node x that
// matrix at out (three 64-byte guest matrices on 16-byte boundaries that do
// not overlap; others take the plain form).
void RotatedNodeFrame(u32 out, u32 rotation_out, const GuestVector4& rotation, u32 node);

// The same without the kept products: MatrixFromQuaternion, the
// identity's fourth row and Matrix4x4Multiply.
void RotatedNodeFramePlain(u32 out, u32 rotation_out, const GuestVector4& rotation, u32 node);

// The rows of a beam segment's frame facing the direction (Gram-Schmidt
// from it: x across it, y along it, z up, each w 0); false, and the rows
// untouched, for a direction without length or one along z. The answer is
// kept by `place`, the guest address the rows are for.
bool BeamSegmentRows(u32 place, const GuestVector4& direction, GuestVector4 rows[3]);
// The same worked out every time.
bool BeamSegmentRowsPlain(const GuestVector4& direction, GuestVector4 rows[3]);

// The rows of the end effect's frame from the end normal n: n x z (x where
// that vanishes), n and their cross product, made orthonormal in that
// order, each w 0; false, and the rows untouched, where a row has no
// length. Kept by `place`.
bool EndEffectRows(u32 place, const GuestVector4& normal, GuestVector4 rows[3]);
// The same worked out every time.
bool EndEffectRowsPlain(const GuestVector4& normal, GuestVector4 rows[3]);
