#include "port/game/core/maths/quaternion.h"

#include <cmath>
#include <cstring>

namespace {

using Lanes = std::array<f32, 4>;

Lanes LoadLanes(const GuestVector4& v) { return {v.x, v.y, v.z, v.w}; }
void StoreLanes(GuestVector4* out, const Lanes& l) {
  out->x = l[0];
  out->y = l[1];
  out->z = l[2];
  out->w = l[3];
}

// n = (z^2 + w^2) + (x^2 + y^2); q * (1 / sqrt(n)).
Lanes Normalised(const Lanes& q) {
  const f32 n = (q[2] * q[2] + q[3] * q[3]) + (q[0] * q[0] + q[1] * q[1]);
  const f32 s = 1.0f / std::sqrt(n);
  return {q[0] * s, q[1] * s, q[2] * s, q[3] * s};
}

}  // namespace

// guest 0x824D4818
void QuaternionFromAxisAngle(GuestVector4* out, QuaternionAxis axis, f32 angle) {
  const f32 h = angle * Load<f32>(kQuaternionAngleFactor);
  // The run-time library's double-precision sine, then cosine.
  const f32 s = static_cast<f32>(std::sin(static_cast<f64>(h)));
  const f32 c = static_cast<f32>(std::cos(static_cast<f64>(h)));
  out->x = axis.x * s;
  out->y = axis.y * s;
  out->z = axis.z * s;
  out->w = c;
}

// The axis arrives in vector register 1 and the angle in f1. The vector
// store rounds the destination down to 16 bytes and keeps that block's
// fourth lane; the cosine's scalar store lands at the address as given.
void QuaternionFromAxisAngleEntry(PPCContext& ctx, u8* /*base*/) {
  const QuaternionAxis axis{ctx.v[1].f32[0], ctx.v[1].f32[1], ctx.v[1].f32[2]};
  const u32 address = ctx.r[3].u32;
  GuestVector4 q;
  QuaternionFromAxisAngle(&q, axis, static_cast<f32>(ctx.f[1].f64));
  GuestVector4& block = *Translate<GuestVector4>(address & ~15u);
  block.x = q.x;
  block.y = q.y;
  block.z = q.z;
  Store<f32>(address + 12, q.w);
}
GUEST_RAW_FUNCTION(0x824D4818, QuaternionFromAxisAngleEntry);

// guest 0x824D49C0
void QuaternionFromMatrix(GuestVector4* out, const GuestVector4* rows) {
  const f32 m00 = rows[0].x, m01 = rows[0].y, m02 = rows[0].z;
  const f32 m10 = rows[1].x, m11 = rows[1].y, m12 = rows[1].z;
  const f32 m20 = rows[2].x, m21 = rows[2].y, m22 = rows[2].z;
  const GuestVector4& threshold = *Translate<GuestVector4>(kQuaternionTraceThreshold);
  const f32 t = (m11 + m00) + m22;
  Lanes q;
  if (t > threshold.x && t > threshold.y && t > threshold.z && t > threshold.w) {
    const f32 r = std::sqrt(1.0f + t);
    const f32 k = 0.5f / r;
    q = {(m12 - m21) * k, (m20 - m02) * k, (m01 - m10) * k, 0.5f * r};
  } else if (m00 > m11 && m00 > m22) {
    const f32 r = std::sqrt(((1.0f + m00) - m11) - m22);
    const f32 k = 0.5f / r;
    q = {0.5f * r, (m01 + m10) * k, (m20 + m02) * k, (m12 - m21) * k};
  } else if (m11 > m22) {
    const f32 r = std::sqrt(((1.0f + m11) - m00) - m22);
    const f32 k = 0.5f / r;
    q = {(m01 + m10) * k, 0.5f * r, (m12 + m21) * k, (m20 - m02) * k};
  } else {
    const f32 r = std::sqrt(((1.0f + m22) - m00) - m11);
    const f32 k = 0.5f / r;
    q = {(m20 + m02) * k, (m12 + m21) * k, 0.5f * r, (m01 - m10) * k};
  }
  StoreLanes(out, Normalised(q));
}
// Every vector operand sits on 16 bytes; an address off that is rounded
// down by the vector loads and stores.
namespace {
GuestVector4* VectorAt(u32 address) { return Translate<GuestVector4>(address & ~15u); }
}  // namespace

void QuaternionFromMatrixEntry(PPCContext& ctx, u8* /*base*/) {
  QuaternionFromMatrix(VectorAt(ctx.r[3].u32), VectorAt(ctx.r[4].u32));
}
GUEST_RAW_FUNCTION(0x824D49C0, QuaternionFromMatrixEntry);

// guest 0x824D4758
void MatrixFromQuaternion(GuestVector4* out, const GuestVector4* q) {
  const f32 x = q->x, y = q->y, z = q->z, w = q->w;
  const f32 x2 = x + x, y2 = y + y, z2 = z + z;
  const f32 xx2 = x * x2, yy2 = y * y2, zz2 = z * z2;
  const f32 xz2 = x * z2, yz2 = y * z2, wx2 = w * x2;
  const f32 wy2 = w * y2, xy2 = x * y2, wz2 = w * z2;
  const f32 r0 = 1.0f - (yy2 + zz2);
  const f32 r1 = xy2 - wz2;
  const f32 r2 = xz2 + wy2;
  // Each row's fourth lane carries a copy of its first: the rows are
  // built by lane selects from the first element.
  out[0] = GuestVector4{r0, xy2 + wz2, xz2 - wy2, r0};
  out[1] = GuestVector4{r1, 1.0f - (xx2 + zz2), yz2 + wx2, r1};
  out[2] = GuestVector4{r2, yz2 - wx2, 1.0f - (xx2 + yy2), r2};
}

void QuaternionRotationRows(const GuestVector4& q, f32 rows[3][3]) {
  const f32 x = q.x, y = q.y, z = q.z, w = q.w;
  const f32 r[3][3] = {
      {1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y + 2.0f * w * z, 2.0f * x * z - 2.0f * w * y},
      {2.0f * x * y - 2.0f * w * z, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z + 2.0f * w * x},
      {2.0f * x * z + 2.0f * w * y, 2.0f * y * z - 2.0f * w * x, 1.0f - 2.0f * x * x - 2.0f * y * y},
  };
  std::memcpy(rows, r, sizeof(r));
}

void MatrixFromQuaternionEntry(PPCContext& ctx, u8* /*base*/) {
  MatrixFromQuaternion(VectorAt(ctx.r[3].u32), VectorAt(ctx.r[4].u32));
}
GUEST_RAW_FUNCTION(0x824D4758, MatrixFromQuaternionEntry);

namespace {

// Shared by both blends: q0 and q1 are read whole before anything is
// written, so the destination may be either of them.
void Nlerp(GuestVector4* out, const GuestVector4& q0, const GuestVector4& q1, const std::array<f32, 4>& weights) {
  const Lanes a = LoadLanes(q0);
  Lanes b = LoadLanes(q1);
  const f32 d = (a[2] * b[2] + a[3] * b[3]) + (a[0] * b[0] + a[1] * b[1]);
  if (!(d >= 0.0f)) {  // negative or not a number
    for (f32& lane : b) {
      lane = 0.0f - lane;
    }
  }
  Lanes r;
  for (int i = 0; i < 4; ++i) {
    r[i] = a[i] + (b[i] - a[i]) * weights[i];
  }
  StoreLanes(out, Normalised(r));
}

std::array<f32, 4> Weights(const PPCContext& ctx) {
  return {ctx.v[1].f32[0], ctx.v[1].f32[1], ctx.v[1].f32[2], ctx.v[1].f32[3]};
}

}  // namespace

// guest 0x824D48C0
void QuaternionNlerpInPlace(GuestVector4* q0, const GuestVector4* q1, const std::array<f32, 4>& weights) {
  Nlerp(q0, *q0, *q1, weights);
}

// The weights arrive in vector register 1.
void QuaternionNlerpInPlaceEntry(PPCContext& ctx, u8* /*base*/) {
  QuaternionNlerpInPlace(VectorAt(ctx.r[3].u32), VectorAt(ctx.r[4].u32), Weights(ctx));
}
GUEST_RAW_FUNCTION(0x824D48C0, QuaternionNlerpInPlaceEntry);

// guest 0x824D4938
void QuaternionNlerp(const GuestVector4* q0, const GuestVector4* q1, GuestVector4* out,
                     const std::array<f32, 4>& weights) {
  Nlerp(out, *q0, *q1, weights);
}

void QuaternionNlerpEntry(PPCContext& ctx, u8* /*base*/) {
  QuaternionNlerp(VectorAt(ctx.r[3].u32), VectorAt(ctx.r[4].u32), VectorAt(ctx.r[5].u32), Weights(ctx));
}
GUEST_RAW_FUNCTION(0x824D4938, QuaternionNlerpEntry);

// guest 0x824D4DC0
void QuaternionMultiplyInPlace(GuestVector4* a, const GuestVector4* b) {
  const f32 ax = a->x, ay = a->y, az = a->z, aw = a->w;
  const f32 bx = b->x, by = b->y, bz = b->z, bw = b->w;
  a->x = ((aw * bx + ax * bw) + ay * bz) - az * by;
  a->y = ((aw * by - ax * bz) + ay * bw) + az * bx;
  a->z = ((aw * bz + ax * by) - ay * bx) + az * bw;
  a->w = aw * bw - ((ax * bx + ay * by) + az * bz);
}

void QuaternionMultiplyInPlaceEntry(PPCContext& ctx, u8* /*base*/) {
  QuaternionMultiplyInPlace(VectorAt(ctx.r[3].u32), VectorAt(ctx.r[4].u32));
}
GUEST_RAW_FUNCTION(0x824D4DC0, QuaternionMultiplyInPlaceEntry);
