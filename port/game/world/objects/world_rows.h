#pragma once

// The rotation rows of a model's world matrix: its blended quaternion
// normalised and turned into three rows, each scaled. The frame update
// rebuilds every shown model's matrix twice a frame, mostly from the same
// quaternion and scale, so the last rows are kept with the bits they came
// from, and inputs whose bits are the same are answered by copying them.

#include "port/generated/default/orvendrake_pch.h"

// The rows for quaternion q (x, y, z, w) and scale (x, y, z), each row's
// fourth entry 0. The answer is kept by `place`, the model it is for.
void WorldRotationRows(u32 place, const f32 q[4], const f32 scale[3], f32 rows[3][4]);
// The same worked out every time.
void WorldRotationRowsPlain(const f32 q[4], const f32 scale[3], f32 rows[3][4]);
