#pragma once

// Transform records to node matrices: a 48-byte record is a translation, a
// rotation quaternion and a scale (four floats each; the fourth elements
// of the translation and the scale are ignored). Its matrix is the
// rotation with each row scaled by its scale component, fourth element
// included, and the translation as the fourth row. The quaternion is not
// normalised.

#include "port/game/render/matrix/matrix_math.h"
#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kPoseEntrySize = 48;
inline constexpr u32 kNodeTransformRecordSize = kPoseEntrySize;
inline constexpr u32 kBoneMatrixSize = kMatrixSize;

// One matrix from a translation, a rotation and a scale vector, by the
// same conversion.
void PoseToMatrix(u32 translation, u32 rotation, u32 scale, u32 matrix);
// `count` records into `count` matrices, strictly in order; both arrays
// are 16-byte aligned. count 0 reads and writes nothing.
void BuildMatricesFromQuaternions(u32 entries, u32 matrices, u32 count);
