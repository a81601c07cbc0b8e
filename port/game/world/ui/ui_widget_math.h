#pragma once

// The widget code's small matrix and vector routines: 4x4 row-major
// matrices of big-endian floats in the row-vector convention (a point is a
// row vector multiplied on the left; row 3 holds the translation). Every
// address only needs to be a multiple of 4.

#include "port/generated/default/orvendrake_pch.h"

// guest 0x824274E0: destination = a x b; the destination may be a or b.
// Answers the destination.
u32 Matrix4x4MultiplyCopy(u32 destination, u32 a, u32 b);

// guest 0x824275E8: destination = source x matrix; the destination may be
// the source. Answers the destination.
u32 TransformVec4(u32 destination, u32 matrix, u32 source);

// guest 0x82122318: `count` row vectors read every `source_stride` bytes,
// each multiplied by the matrix and written every `destination_stride`
// bytes, as the vector unit does it: denormal inputs and results count as
// zero. Each vector is read before it is written, so equal runs work.
void TransformVec4Strided(u32 destination, u32 destination_stride, u32 source, u32 source_stride, u32 matrix,
                          u32 count);

namespace ui_widget_math_testing {
// Makes the strided transform flush after every step even where no flush
// can change a bit, so tests can run both ways on the same values.
void SetFlushEveryStep(bool every_step);
}  // namespace ui_widget_math_testing
