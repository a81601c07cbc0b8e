#pragma once

// Constants of the game image that the object family reads: the float pool's
// zero and one, the ceiling of a part's length, the starting rotation and
// its start-up copy, and the identity matrix. The port's own image carries
// placeholder values; a loaded image brings its own.

#include "port/game/core/maths/static_vectors.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/generated/default/orvendrake_pch.h"

// The float pool's zero and one: defaults of float fields, the w of
// directions and points, blend weights.
u32 PoolZeroAddress();
u32 PoolOneAddress();
inline f32 PoolZero() { return Load<f32>(PoolZeroAddress()); }
inline f32 PoolOne() { return Load<f32>(PoolOneAddress()); }

// The longest a part's length may be set to.
u32 PartLengthCeilingAddress();
inline f32 PartLengthCeiling() { return Load<f32>(PartLengthCeilingAddress()); }

// The image's starting rotation (x, y, z, w) and the copy that start-up
// makes of it in the data section, which callers pass as no rotation. They
// are the scene objects' unit rotation and its copy.
inline constexpr u32 kIdentityQuaternion = kImageUnitRotation;
inline constexpr u32 kIdentityRotation = kUnitRotation;

// The global identity matrix copied as the start of rotation matrices.
inline constexpr u32 kIdentityMatrix = kIdentityMatrixAddress;
