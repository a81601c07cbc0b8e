#pragma once

// Pose entries to bone matrices: a 48-byte entry is a translation, a unit
// quaternion and a scale (four floats each); its matrix is the rotation
// with each row scaled by its scale component, and the translation as the
// fourth row.

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kPoseEntrySize = 48;
inline constexpr u32 kBoneMatrixSize = 64;

// One matrix from a translation, a rotation and a scale vector.
void PoseToMatrix(u32 translation, u32 rotation, u32 scale, u32 matrix);
// `count` entries into `count` matrices; both arrays are 16-byte aligned.
void BuildMatricesFromQuaternions(u32 entries, u32 matrices, u32 count);
