#pragma once

// The pieces' frames carried into their rotation: the rotation matrix of
// the piece's quaternion (its fourth row the identity's) and a node or
// beam matrix times it. The beam's update and the mirror faces' reactions
// work them out every frame from inputs that seldom change, so the last
// product at each node is kept with the bytes it came from, and inputs
// whose bytes are the same are answered by copying it.

#include "port/game/system/engine/quaternion.h"
#include "port/generated/default/orvendrake_pch.h"

// Writes the rotation matrix of `rotation` at rotation_out and node x that
// matrix at out (three 64-byte guest matrices on 16-byte boundaries that do
// not overlap; others take the plain form).
void RotatedNodeFrame(u32 out, u32 rotation_out, const GuestVector4& rotation, u32 node);

// The same without the kept products: MatrixFromQuaternion, the
// identity's fourth row and Matrix4x4Multiply.
void RotatedNodeFramePlain(u32 out, u32 rotation_out, const GuestVector4& rotation, u32 node);
