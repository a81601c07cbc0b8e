#pragma once

#include <cmath>

// The renderer's matrix library: 4x4 single-precision matrices of 64 bytes,
// row-major, for row vectors (a point is v x M, translation in the fourth
// row), in a right-handed view space looking along -z. Matrices and vectors
// are 16-byte aligned: an address between boundaries is taken at the
// boundary below it, as the vector unit's loads and stores do.

#include "port/generated/default/orvendrake_pch.h"

// guest 0x824D8628: out = a x b; out may be a or b.
void Matrix4x4Multiply(u32 out, u32 a, u32 b);
// The same product element by element through single guest loads, the
// form Matrix4x4Multiply's four-lane rows are held to bit for bit.
void Matrix4x4MultiplyByElements(u32 out, u32 a, u32 b);
// The inverse by cofactors: the adjugate times the reciprocal of the
// determinant (an estimate refined once). A singular input is not
// detected: its inverse is not finite. out may be in.
void Matrix4x4Inverse(u32 out, u32 in);
// guest 0x824CF2F0: the view matrix from eye, target and up (x, y and z of
// each four-float vector). Answers out.
u32 MatrixLookAt(u32 out, u32 eye, u32 target, u32 up);
// guest 0x824CF1E0: the perspective projection (depth 0 at near, 1 at far).
void MatrixPerspectiveFov(u32 out, f32 fov_y, f32 aspect, f32 near_plane, f32 far_plane);
// The scaling matrix diag(sx, sy, sz, 1), as the platform's math library
// builds it.
void MatrixScaling(u32 out, f32 sx, f32 sy, f32 sz);

// guest 0x821181F8 (as a raw entry: the matrix comes by value): count
// four-float vectors, in + k*in_stride to out + k*out_stride, each times
// the matrix at `matrix` (v x M, w included). Each vector is read before any
// word of its own output is written, so out may be in with the same stride;
// output words are written one by one, so out needs only 4-byte alignment.
// Answers out.
u32 TransformStreamVec4(u32 out, u32 out_stride, u32 in, u32 in_stride, u32 count, u32 matrix);

// count three-float points, in + k*in_stride to out + k*out_stride, each
// taken as (x, y, z, 1) times a copy of the matrix at `matrix` and divided
// by the resulting w (a reciprocal refined twice, so w = 0 gives
// infinities and an infinite w zeros, without a fault). Only the three
// words of each output are written. Each point is read before its output
// is written, so out may be in with the same stride. Answers out.
u32 TransformStreamVec3(u32 out, u32 out_stride, u32 in, u32 in_stride, u32 count, u32 matrix);

// TransformStreamVec3's rule, bit for bit, for points a caller holds on the
// host: the matrix is copied once for many small batches that share it.
class PointTransform3 {
 public:
  explicit PointTransform3(u32 matrix);
  explicit PointTransform3(const f32 (&matrix)[16]);
  void Apply(f32 x, f32 y, f32 z, f32 out[3]) const;
  // Four points of one depth at once; the same bits as four Apply calls.
  void Apply4(const f32 (&xy)[4][2], f32 z, f32 (&out)[4][3]) const;

 private:
  alignas(16) f32 m_[16];
};

// The vector unit's flush of denormal inputs and results to signed zero.
f32 FlushDenormal(f32 value);

// 1 / sqrt(s) refined by one Newton-Raphson step, in the order the vector
// code evaluates it. Inline: the light set calls it for every slot.
inline f32 RefinedReciprocalSqrt(f32 s) {
  const f32 e = 1.0f / std::sqrt(s);
  const f32 t1 = 0.5f * s;
  const f32 t2 = e * e;
  const f32 t3 = t2 * t1;
  const f32 t4 = 1.5f - t3;
  return t4 * e;
}
