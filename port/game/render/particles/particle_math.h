#pragma once

// Four-lane float helpers of the particle code, each step rounded to single
// precision as the game's vector unit rounds it.

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "port/game/core/maths/ppc_arith.h"
#include "port/generated/default/orvendrake_pch.h"

namespace particle_math {

using Vec4 = std::array<f32, 4>;

inline Vec4 LoadVec(u32 address) {
  Vec4 v;
  for (u32 i = 0; i < 4; ++i) v[i] = Load<f32>(address + 4 * i);
  return v;
}
inline void StoreVec(u32 address, const Vec4& v) {
  for (u32 i = 0; i < 4; ++i) Store<f32>(address + 4 * i, v[i]);
}
inline Vec4 FromBe(const be<f32> (&v)[4]) { return {v[0], v[1], v[2], v[3]}; }
inline void ToBe(be<f32> (&out)[4], const Vec4& v) {
  for (u32 i = 0; i < 4; ++i) out[i] = v[i];
}

inline f32 Dot3(const Vec4& a, const Vec4& b) {
  f32 s = a[0] * b[0];
  s = s + a[1] * b[1];
  return s + a[2] * b[2];
}
inline f32 Dot4(const Vec4& a, const Vec4& b) { return Dot3(a, b) + a[3] * b[3]; }

// The reciprocal square root refined by one Newton step,
// r * (1.5 - 0.5 * x * r * r); 0 gives NaN, as the game's does.
inline f32 RsqrtRefined(f32 x) {
  const f32 r = 1.0f / std::sqrt(x);
  const f32 h = 0.5f * x;
  const f32 t = (h * r) * r;
  return r * (1.5f - t);
}

inline Vec4 Scale(const Vec4& v, f32 s) { return {v[0] * s, v[1] * s, v[2] * s, v[3] * s}; }
inline Vec4 Add(const Vec4& a, const Vec4& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }
inline Vec4 Sub(const Vec4& a, const Vec4& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}; }
inline Vec4 Mul(const Vec4& a, const Vec4& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]}; }
// Over all four lanes.
inline Vec4 Normalise4(const Vec4& v) { return Scale(v, RsqrtRefined(Dot4(v, v))); }
inline Vec4 Cross(const Vec4& a, const Vec4& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0f};
}

// A 4x4 matrix of rows, as guest memory holds it.
using Mat4 = std::array<Vec4, 4>;
inline Mat4 LoadMat(u32 address) {
  Mat4 m;
  for (u32 r = 0; r < 4; ++r) m[r] = LoadVec(address + 16 * r);
  return m;
}
// x * R0 + y * R1 + z * R2 + w * R3.
inline Vec4 Transform(const Vec4& v, const Mat4& m) {
  Vec4 out = Scale(m[0], v[0]);
  out = Add(out, Scale(m[1], v[1]));
  out = Add(out, Scale(m[2], v[2]));
  return Add(out, Scale(m[3], v[3]));
}

// The affine inverse: the upper 3x3 part as adjugate over determinant (the
// reciprocal refined by one Newton step), the translation row -t * M^-1,
// and the fourth column (0, 0, 0, 1).
inline Mat4 AffineInverse(const Mat4& m) {
  const f32 a = m[0][0], b = m[0][1], c = m[0][2];
  const f32 d = m[1][0], e = m[1][1], f = m[1][2];
  const f32 g = m[2][0], h = m[2][1], i = m[2][2];
  const f32 c00 = e * i - f * h, c01 = c * h - b * i, c02 = b * f - c * e;
  const f32 c10 = f * g - d * i, c11 = a * i - c * g, c12 = c * d - a * f;
  const f32 c20 = d * h - e * g, c21 = b * g - a * h, c22 = a * e - b * d;
  const f32 det = (a * c00 + b * c10) + c * c20;
  f32 r = 1.0f / det;
  r = r * (2.0f - det * r);
  Mat4 out;
  out[0] = {c00 * r, c01 * r, c02 * r, 0.0f};
  out[1] = {c10 * r, c11 * r, c12 * r, 0.0f};
  out[2] = {c20 * r, c21 * r, c22 * r, 0.0f};
  const Vec4 t = m[3];
  Vec4 p = Add(Add(Scale(out[0], t[0]), Scale(out[1], t[1])), Scale(out[2], t[2]));
  out[3] = {-p[0], -p[1], -p[2], 1.0f};
  return out;
}

using ::TruncateToS64;

}  // namespace particle_math
