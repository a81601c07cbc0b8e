#pragma once

// Rotation quaternions (x, y, z, w) and the rotation matrices they stand
// for, as the scene-object and game-object code builds orientations. Both
// live in guest memory as 16-byte vectors of big-endian floats; a matrix is
// three such rows (row-vector convention, only the upper 3x3 part used).

#include <array>
#include <cstring>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct alignas(16) GuestVector4 {
  be<f32> x;
  be<f32> y;
  be<f32> z;
  be<f32> w;
};
static_assert(sizeof(GuestVector4) == 16);
static_assert(std::is_trivially_copyable_v<GuestVector4>);

// A vector at a guest address the game keeps on 4 bytes only (a caller's
// blend vector, a field of an 8-byte-aligned record): read and written
// through a copy, never bound as the 16-byte-aligned type.
inline GuestVector4 LoadVector4(u32 address) {
  GuestVector4 v;
  tol::memory::Read(&v, address, sizeof(v));
  return v;
}
inline void StoreVector4(u32 address, const GuestVector4& v) { tol::memory::Write(address, &v, sizeof(v)); }

// A 16-byte vector field of a record the game keeps on 4 or 8 bytes (a
// board piece's rotation and position): the same bytes as GuestVector4
// without its alignment, so that binding the record stays defined. Taken
// and given whole as a GuestVector4 copy.
struct GuestVector4Field {
  be<f32> x;
  be<f32> y;
  be<f32> z;
  be<f32> w;

  GuestVector4 get() const {
    GuestVector4 v;
    std::memcpy(&v, this, sizeof(v));
    return v;
  }
  operator GuestVector4() const { return get(); }
  GuestVector4Field& operator=(const GuestVector4& v) {
    std::memcpy(this, &v, sizeof(v));
    return *this;
  }
};
static_assert(sizeof(GuestVector4Field) == 16 && alignof(GuestVector4Field) == 4);

// The factor the angle is multiplied by before the sine and cosine: the
// image's half factor.
inline constexpr u32 kQuaternionAngleFactor = 0x8252C92C;
// The trace threshold of the matrix conversion: a vector of the image.
inline constexpr u32 kQuaternionTraceThreshold = 0x820008C0;

struct QuaternionAxis {
  f32 x = 0;
  f32 y = 0;
  f32 z = 0;
};

// guest 0x824D4818: (axis * sin(h), cos(h)) with h = angle * the angle factor.
// The axis is not normalised.
void QuaternionFromAxisAngle(GuestVector4* out, QuaternionAxis axis, f32 angle);
// guest 0x824D49C0: the unit quaternion of the matrix's 3x3 part.
void QuaternionFromMatrix(GuestVector4* out, const GuestVector4* rows);
// guest 0x824D4758: the rotation rows of a quaternion (not normalised
// first) at out[0..2], each row's fourth lane a copy of its first.
void MatrixFromQuaternion(GuestVector4* out, const GuestVector4* q);
// The same rotation as three rows of three, with each diagonal term written
// 1 - 2a^2 - 2b^2 (the race scene's triggers and backdrop round it so).
void QuaternionRotationRows(const GuestVector4& q, f32 rows[3][3]);
// guest 0x824D48C0 (also called QuaternionNlerpShortest): q0 becomes the normalised lerp of q0 toward q1 by the
// lane weights, along the shorter arc; q1 is not changed.
void QuaternionNlerpInPlace(GuestVector4* q0, const GuestVector4* q1, const std::array<f32, 4>& weights);
// guest 0x824D4938: out = the same blend as QuaternionNlerpInPlace; q0 and
// q1 are not changed (out may be either of them).
void QuaternionNlerp(const GuestVector4* q0, const GuestVector4* q1, GuestVector4* out,
                     const std::array<f32, 4>& weights);
// guest 0x824D4DC0: a = a * b (not normalised).
void QuaternionMultiplyInPlace(GuestVector4* a, const GuestVector4* b);
