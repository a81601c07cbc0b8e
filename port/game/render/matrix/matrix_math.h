#pragma once

#include <cmath>

// The renderer's matrix library: 4x4 single-precision matrices of 64 bytes,
// row-major, for row vectors (a point is v x M, translation in the fourth
// row), in a right-handed view space looking along -z. Matrices and vectors
// are 16-byte aligned: an address between boundaries is taken at the
// boundary below it, as the vector unit's loads and stores do.

#include "port/game/render/matrix/vector_lanes.h"
#include "port/generated/default/orvendrake_pch.h"

// Bytes of one guest matrix: sixteen floats.
inline constexpr u32 kMatrixSize = 64;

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

namespace point_transform {

using vector_lanes::LaneBits;
using vector_lanes::Lanes;

// The reciprocal of w the per-point rule divides by: the exact reciprocal
// refined twice; where the first step is not a number (w zero or
// infinite) the estimate itself.
[[gnu::always_inline]] inline Lanes Reciprocal4(Lanes w) {
  const Lanes e = 1.0f / w;
  const Lanes e1 = e + e * (1.0f - w * e);
  const Lanes e2 = e1 + e1 * (1.0f - w * e1);
  const LaneBits not_a_number = reinterpret_cast<LaneBits>(e1 != e1);
  return std::bit_cast<Lanes>((std::bit_cast<LaneBits>(e) & not_a_number) |
                              (std::bit_cast<LaneBits>(e2) & ~not_a_number));
}

// Lanes 0 to 3 of (x, y, z, 1) times the matrix before the divide, four
// points one lane each, the matrix's elements broadcast.
[[gnu::always_inline]] inline void Product4(const f32 (&m)[16], Lanes x, Lanes y, Lanes z, Lanes (&c)[4]) {
#pragma GCC unroll 4
  for (u32 j = 0; j < 4; ++j) {
    c[j] = (x * m[j] + y * m[4 + j]) + (z * m[8 + j] + m[12 + j]);
  }
}

}  // namespace point_transform

// TransformStreamVec3's rule, bit for bit, for points a caller holds on the
// host: the matrix is copied once for many small batches that share it.
class PointTransform3 {
 public:
  explicit PointTransform3(u32 matrix);
  explicit PointTransform3(const f32 (&matrix)[16]);
  void Apply(f32 x, f32 y, f32 z, f32 out[3]) const;
  // Four points of one depth at once; the same bits as four Apply calls.
  void Apply4(const f32 (&xy)[4][2], f32 z, f32 (&out)[4][3]) const;
  // Apply4 inline, x and y of the four points as lanes, lane j of out[i]
  // word i of point j. The reciprocal of the last w is kept: the corners
  // of a flat text share one w, and the reciprocal depends on w alone, so
  // the bits stay Apply4's.
  [[gnu::always_inline]] void Apply4Kept(vector_lanes::Lanes x, vector_lanes::Lanes y, f32 z,
                                         vector_lanes::Lanes (&out)[3]) {
    using vector_lanes::Lanes;
    Lanes c[4];
    point_transform::Product4(m_, x, y, Lanes{z, z, z, z}, c);
    Divide(c, out);
  }
  // Apply4Kept at the depth last given to SetDepth, whose part of the
  // product is taken once.
  void SetDepth(f32 z) {
    for (u32 j = 0; j < 4; ++j) depth_[j] = z * m_[8 + j] + m_[12 + j];
  }
  [[gnu::always_inline]] void Apply4AtDepth(vector_lanes::Lanes x, vector_lanes::Lanes y,
                                            vector_lanes::Lanes (&out)[3]) {
    vector_lanes::Lanes c[4];
#pragma GCC unroll 4
    for (u32 j = 0; j < 4; ++j) c[j] = (x * m_[j] + y * m_[4 + j]) + depth_[j];
    Divide(c, out);
  }

 private:
  [[gnu::always_inline]] void Divide(const vector_lanes::Lanes (&c)[4], vector_lanes::Lanes (&out)[3]) {
    const vector_lanes::LaneBits w = std::bit_cast<vector_lanes::LaneBits>(c[3]);
    if (!kept_ || vector_lanes::AnyLane(w != kept_w_)) [[unlikely]] {
      kept_r_ = point_transform::Reciprocal4(c[3]);
      kept_w_ = w;
      kept_ = true;
    }
#pragma GCC unroll 3
    for (u32 j = 0; j < 3; ++j) out[j] = c[j] * kept_r_;
  }

  alignas(16) f32 m_[16];
  f32 depth_[4] = {};
  vector_lanes::LaneBits kept_w_{};
  vector_lanes::Lanes kept_r_{};
  bool kept_ = false;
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
