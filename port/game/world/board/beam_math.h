#pragma once

// Small vector steps the beam's reactions, end effects and drawing share:
// host copies of 16-byte guest vectors, single precision at every step, and
// the reciprocal square root refined by one Newton step, as the vector unit
// computes lengths.

#include <cmath>

#include "port/game/core/maths/quaternion.h"
#include "port/generated/default/orvendrake_pch.h"

namespace beam_math {

struct Vec {
  f32 x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

inline Vec Read(const GuestVector4& v) { return {v.x, v.y, v.z, v.w}; }
inline Vec ReadAt(u32 address) { return Read(*Translate<GuestVector4>(address)); }
inline GuestVector4 ToGuest(const Vec& v) { return {v.x, v.y, v.z, v.w}; }
inline Vec Sub(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline Vec Add(const Vec& a, const Vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline Vec Scale(const Vec& v, f32 s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }
inline f32 Dot3(const Vec& a, const Vec& b) {
  const f32 xy = a.x * b.x + a.y * b.y;
  return xy + a.z * b.z;
}
inline Vec Cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// 1/sqrt(q), refined once: s * (1.5 - 0.5 * q * s * s).
inline f32 RefinedRsqrt(f32 q) {
  const f32 s = 1.0f / std::sqrt(q);
  const f32 half_q = 0.5f * q;
  return s * (1.5f - half_q * (s * s));
}

// The x, y and z of v scaled to unit length, w = 0; a zero vector (or one
// whose square is not finite) answers false and leaves out as it was.
inline bool Normalise3(const Vec& v, Vec* out) {
  const f32 q = Dot3(v, v);
  if (!(q > 0.0f) || !std::isfinite(q)) {
    return false;
  }
  const f32 r = RefinedRsqrt(q);
  *out = {v.x * r, v.y * r, v.z * r, 0.0f};
  return std::isfinite(out->x) && std::isfinite(out->y) && std::isfinite(out->z);
}

// The point's distance from c over x, y and z: 0 when the square is below
// the near limit.
inline f32 Distance(const Vec& c, const Vec& p, f32 near_limit) {
  const Vec e = Sub(c, p);
  const f32 q = Dot3(e, e);
  if (q < near_limit || !(q > 0.0f)) {
    return 0.0f;
  }
  return q * RefinedRsqrt(q);
}

// Every lane of the vector compared with the value.
inline bool BelowAll(f32 value, const GuestVector4& t) {
  return value < f32{t.x} && value < f32{t.y} && value < f32{t.z} && value < f32{t.w};
}
inline bool AboveAll(f32 value, const GuestVector4& t) {
  return value > f32{t.x} && value > f32{t.y} && value > f32{t.z} && value > f32{t.w};
}

}  // namespace beam_math
