#include "port/game/render/matrix/matrix_math.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "port/game/render/matrix/vector_lanes.h"

namespace {

constexpr u32 kVectorAlignmentMask = ~15u;

using Row = std::array<f32, 4>;
using Matrix = std::array<Row, 4>;

Matrix LoadMatrix(u32 address) {
  const u32 base = address & kVectorAlignmentMask;
  Matrix m;
  for (u32 r = 0; r < 4; ++r) {
    for (u32 c = 0; c < 4; ++c) {
      m[r][c] = Load<f32>(base + r * 16 + c * 4);
    }
  }
  return m;
}

void StoreMatrix(u32 address, const Matrix& m) {
  const u32 base = address & kVectorAlignmentMask;
  for (u32 r = 0; r < 4; ++r) {
    for (u32 c = 0; c < 4; ++c) {
      Store<f32>(base + r * 16 + c * 4, m[r][c]);
    }
  }
}

struct Vec3 {
  f32 x, y, z;
};

Vec3 LoadVec3(u32 address) {
  const u32 base = address & kVectorAlignmentMask;
  return {Load<f32>(base), Load<f32>(base + 4), Load<f32>(base + 8)};
}

f32 Dot3(Vec3 a, Vec3 b) {
  const f32 xx = a.x * b.x;
  const f32 yy = a.y * b.y;
  const f32 zz = a.z * b.z;
  return (xx + yy) + zz;
}

Vec3 Normalise(Vec3 d) {
  const f32 r = RefinedReciprocalSqrt(Dot3(d, d));
  return {d.x * r, d.y * r, d.z * r};
}

// a x b as the vector code forms it: the negated difference of products.
Vec3 NegatedCross(Vec3 a, Vec3 b) {
  return {-(a.z * b.y - a.y * b.z), -(a.x * b.z - a.z * b.x), -(a.y * b.x - a.x * b.y)};
}

}  // namespace

f32 FlushDenormal(f32 value) {
  if (std::fpclassify(value) == FP_SUBNORMAL) {
    return std::signbit(value) ? -0.0f : 0.0f;
  }
  return value;
}

namespace {

// Four lanes in host registers. A matrix row is 16 bytes on a 16-byte
// boundary, so it never straddles the start of the shifted high range and
// translates as one host run.
using vector_lanes::AnyLane;
using vector_lanes::FlushDenormals;
using vector_lanes::LaneBits;
using vector_lanes::Lanes;
using vector_lanes::SignedLaneBits;
using vector_lanes::Tiny;

// The bytes of every lane reversed with shifts and masks the baseline
// vector instructions have (a byte shuffle would go through memory).
[[gnu::always_inline]] inline LaneBits SwapLaneBytes(LaneBits w) {
  const LaneBits halves = (w << 16) | (w >> 16);
  return ((halves & 0x00FF00FFu) << 8) | ((halves >> 8) & 0x00FF00FFu);
}

[[gnu::always_inline]] inline Lanes LoadRow(u32 address) {
  LaneBits words;
  std::memcpy(&words, Translate<u8>(address), sizeof(words));
  return std::bit_cast<Lanes>(SwapLaneBytes(words));
}

[[gnu::always_inline]] inline void StoreRow(u32 address, Lanes value) {
  const LaneBits words = SwapLaneBytes(std::bit_cast<LaneBits>(value));
  std::memcpy(Translate<u8>(address), &words, sizeof(words));
}

}  // namespace

// guest 0x824D8628
void Matrix4x4Multiply(u32 out, u32 a, u32 b) {
  // A row of the result at a time, each lane the element-by-element sum in
  // its order (no fused steps: the build keeps products and sums apart), so
  // the bits are those of Matrix4x4MultiplyByElements.
  const u32 base_a = a & kVectorAlignmentMask;
  const u32 base_b = b & kVectorAlignmentMask;
  Lanes rb[4];
  Lanes ra[4];
  SignedLaneBits tiny{};
#pragma GCC unroll 4
  for (u32 k = 0; k < 4; ++k) {
    rb[k] = LoadRow(base_b + 16 * k);
    ra[k] = LoadRow(base_a + 16 * k);
    tiny |= Tiny(rb[k]) | Tiny(ra[k]);
  }
  Lanes r[4];
  if (!AnyLane(tiny)) [[likely]] {
    // No operand lies strictly between zero and 2^-50: every product is
    // zero, at least 2^-100 or not finite, so every rounded product and
    // partial sum is a multiple of 2^-123, zero or normal, and no flush
    // could change a bit.
#pragma GCC unroll 4
    for (u32 i = 0; i < 4; ++i) {
      Lanes sum = ra[i][0] * rb[0];
#pragma GCC unroll 3
      for (u32 k = 1; k < 4; ++k) {
        sum = sum + ra[i][k] * rb[k];
      }
      r[i] = sum;
    }
  } else {
#pragma GCC unroll 4
    for (u32 k = 0; k < 4; ++k) {
      rb[k] = FlushDenormals(rb[k]);
      ra[k] = FlushDenormals(ra[k]);
    }
#pragma GCC unroll 4
    for (u32 i = 0; i < 4; ++i) {
      Lanes sum = FlushDenormals(ra[i][0] * rb[0]);
#pragma GCC unroll 3
      for (u32 k = 1; k < 4; ++k) {
        sum = FlushDenormals(sum + FlushDenormals(ra[i][k] * rb[k]));
      }
      r[i] = sum;
    }
  }
  // Both operands were read whole before anything is written: out may be one.
  const u32 base_out = out & kVectorAlignmentMask;
#pragma GCC unroll 4
  for (u32 i = 0; i < 4; ++i) {
    StoreRow(base_out + 16 * i, r[i]);
  }
}
GUEST_FUNCTION(0x824D8628, Matrix4x4Multiply);

void Matrix4x4MultiplyByElements(u32 out, u32 a, u32 b) {
  // Both operands are read whole before anything is written: out may be one.
  const Matrix ma = LoadMatrix(a);
  const Matrix mb = LoadMatrix(b);
  Matrix r;
  for (u32 i = 0; i < 4; ++i) {
    for (u32 j = 0; j < 4; ++j) {
      f32 sum = FlushDenormal(FlushDenormal(ma[i][0]) * FlushDenormal(mb[0][j]));
      for (u32 k = 1; k < 4; ++k) {
        const f32 product = FlushDenormal(FlushDenormal(ma[i][k]) * FlushDenormal(mb[k][j]));
        sum = FlushDenormal(sum + product);
      }
      r[i][j] = sum;
    }
  }
  StoreMatrix(out, r);
}

// guest 0x824CF2F0
u32 MatrixLookAt(u32 out, u32 eye, u32 target, u32 up) {
  const Vec3 e = LoadVec3(eye);
  const Vec3 t = LoadVec3(target);
  const Vec3 u = LoadVec3(up);
  const Vec3 z = Normalise({e.x - t.x, e.y - t.y, e.z - t.z});
  const Vec3 x = Normalise(NegatedCross(u, z));
  const Vec3 y = NegatedCross(z, x);
  const Matrix m = {{
      {x.x, y.x, z.x, 0.0f},
      {x.y, y.y, z.y, 0.0f},
      {x.z, y.z, z.z, 0.0f},
      {0.0f - Dot3(x, e), 0.0f - Dot3(y, e), 0.0f - Dot3(z, e), 1.0f},
  }};
  StoreMatrix(out, m);
  return out;
}
GUEST_FUNCTION(0x824CF2F0, MatrixLookAt);

// guest 0x824CF1E0
void MatrixScaling(u32 out, f32 sx, f32 sy, f32 sz) {
  const f32 diagonal[4] = {sx, sy, sz, 1.0f};
  for (u32 i = 0; i < 16; ++i) {
    Store<f32>(out + 4 * i, i % 5 == 0 ? diagonal[i / 5] : 0.0f);
  }
}

void MatrixPerspectiveFov(u32 out, f32 fov_y, f32 aspect, f32 near_plane, f32 far_plane) {
  const f32 half = fov_y * 0.5f;
  const f32 t = static_cast<f32>(std::tan(static_cast<f64>(half)));
  const f32 y_scale = 1.0f / t;
  const f32 x_scale = y_scale / aspect;
  const f32 d = near_plane - far_plane;
  const f32 a = far_plane / d;
  const f32 product = near_plane * far_plane;
  const f32 b = product / d;
  const Matrix m = {{
      {x_scale, 0.0f, 0.0f, 0.0f},
      {0.0f, y_scale, 0.0f, 0.0f},
      {0.0f, 0.0f, a, -1.0f},
      {0.0f, 0.0f, b, 0.0f},
  }};
  StoreMatrix(out, m);
}
GUEST_FUNCTION(0x824CF1E0, MatrixPerspectiveFov);

void Matrix4x4Inverse(u32 out, u32 in) {
  const Matrix a = LoadMatrix(in);
  const auto m = [&](u32 r, u32 c) { return a[r][c]; };
  // The 2x2 minors of the lower two rows and of the upper two.
  const f32 s0 = m(0, 0) * m(1, 1) - m(1, 0) * m(0, 1);
  const f32 s1 = m(0, 0) * m(1, 2) - m(1, 0) * m(0, 2);
  const f32 s2 = m(0, 0) * m(1, 3) - m(1, 0) * m(0, 3);
  const f32 s3 = m(0, 1) * m(1, 2) - m(1, 1) * m(0, 2);
  const f32 s4 = m(0, 1) * m(1, 3) - m(1, 1) * m(0, 3);
  const f32 s5 = m(0, 2) * m(1, 3) - m(1, 2) * m(0, 3);
  const f32 c5 = m(2, 2) * m(3, 3) - m(3, 2) * m(2, 3);
  const f32 c4 = m(2, 1) * m(3, 3) - m(3, 1) * m(2, 3);
  const f32 c3 = m(2, 1) * m(3, 2) - m(3, 1) * m(2, 2);
  const f32 c2 = m(2, 0) * m(3, 3) - m(3, 0) * m(2, 3);
  const f32 c1 = m(2, 0) * m(3, 2) - m(3, 0) * m(2, 2);
  const f32 c0 = m(2, 0) * m(3, 1) - m(3, 0) * m(2, 1);
  const f32 determinant = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // The vector unit's reciprocal estimate, refined once.
  const f32 estimate = 1.0f / determinant;
  const f32 r = estimate + estimate * (1.0f - determinant * estimate);
  Matrix o;
  o[0] = {(m(1, 1) * c5 - m(1, 2) * c4 + m(1, 3) * c3) * r, (-m(0, 1) * c5 + m(0, 2) * c4 - m(0, 3) * c3) * r,
          (m(3, 1) * s5 - m(3, 2) * s4 + m(3, 3) * s3) * r, (-m(2, 1) * s5 + m(2, 2) * s4 - m(2, 3) * s3) * r};
  o[1] = {(-m(1, 0) * c5 + m(1, 2) * c2 - m(1, 3) * c1) * r, (m(0, 0) * c5 - m(0, 2) * c2 + m(0, 3) * c1) * r,
          (-m(3, 0) * s5 + m(3, 2) * s2 - m(3, 3) * s1) * r, (m(2, 0) * s5 - m(2, 2) * s2 + m(2, 3) * s1) * r};
  o[2] = {(m(1, 0) * c4 - m(1, 1) * c2 + m(1, 3) * c0) * r, (-m(0, 0) * c4 + m(0, 1) * c2 - m(0, 3) * c0) * r,
          (m(3, 0) * s4 - m(3, 1) * s2 + m(3, 3) * s0) * r, (-m(2, 0) * s4 + m(2, 1) * s2 - m(2, 3) * s0) * r};
  o[3] = {(-m(1, 0) * c3 + m(1, 1) * c1 - m(1, 2) * c0) * r, (m(0, 0) * c3 - m(0, 1) * c1 + m(0, 2) * c0) * r,
          (-m(3, 0) * s3 + m(3, 1) * s1 - m(3, 2) * s0) * r, (m(2, 0) * s3 - m(2, 1) * s1 + m(2, 2) * s0) * r};
  StoreMatrix(out, o);
}

namespace {

[[gnu::always_inline]] inline Lanes LoadVector(u32 address) {
  if (tol::memory::InOneHostRun(address, 16)) [[likely]] {
    return LoadRow(address);
  }
  return Lanes{Load<f32>(address), Load<f32>(address + 4), Load<f32>(address + 8), Load<f32>(address + 12)};
}

[[gnu::always_inline]] inline void StoreVector(u32 address, Lanes value) {
  if (tol::memory::InOneHostRun(address, 16)) [[likely]] {
    StoreRow(address, value);
    return;
  }
  for (u32 j = 0; j < 4; ++j) {
    Store<f32>(address + 4 * j, value[j]);
  }
}

}  // namespace

u32 TransformStreamVec4(u32 out, u32 out_stride, u32 in, u32 in_stride, u32 count, u32 matrix) {
  Lanes rows[4];
  SignedLaneBits tiny{};
  for (u32 k = 0; k < 4; ++k) {
    rows[k] = LoadVector(matrix + 16 * k);
    tiny |= Tiny(rows[k]);
  }
  const bool quick_matrix = !AnyLane(tiny);
  if (!quick_matrix) {
    for (Lanes& row : rows) {
      row = FlushDenormals(row);
    }
  }
  // Output word j is the dot product of the vector with column j, summed
  // from x to w; lane j of x*row0 + y*row1 + z*row2 + w*row3 is that sum.
  // One vector at a time: the game's line-sized batches only change when
  // reads happen, and every vector is still read before it is written.
  const auto transform = [&](Lanes v) {
    if (quick_matrix && !AnyLane(Tiny(v))) [[likely]] {
      Lanes sum = v[0] * rows[0];
      sum = sum + v[1] * rows[1];
      sum = sum + v[2] * rows[2];
      return sum + v[3] * rows[3];
    }
    const Lanes x = FlushDenormals(v);
    Lanes sum = FlushDenormals(x[0] * rows[0]);
    for (u32 c = 1; c < 4; ++c) {
      sum = FlushDenormals(sum + FlushDenormals(x[c] * rows[c]));
    }
    return sum;
  };
  if (count == 0) {
    return out;
  }
  // Both runs translated once when each lies in one host run.
  const bool in_run = tol::memory::InOneHostRun(in, u64{count - 1} * in_stride + 16);
  const bool out_run = tol::memory::InOneHostRun(out, u64{count - 1} * out_stride + 16);
  if (in_run && out_run) [[likely]] {
    const u8* source = Translate<const u8>(in);
    u8* destination = Translate<u8>(out);
    for (u32 k = 0; k < count; ++k, source += in_stride, destination += out_stride) {
      LaneBits words;
      std::memcpy(&words, source, sizeof(words));
      const LaneBits result =
          SwapLaneBytes(std::bit_cast<LaneBits>(transform(std::bit_cast<Lanes>(SwapLaneBytes(words)))));
      std::memcpy(destination, &result, sizeof(result));
    }
    return out;
  }
  u32 source = in;
  u32 destination = out;
  for (u32 k = 0; k < count; ++k, source += in_stride, destination += out_stride) {
    StoreVector(destination, transform(LoadVector(source)));
  }
  return out;
}

namespace {

// The matrix comes by value: its first 24 bytes in r8..r10, stored into
// their argument slots so that all 64 bytes lie in the caller's frame from
// byte 64 on.
void TransformStreamVec4Entry(PPCContext& ctx, u8* /*base*/) {
  const u32 frame = ctx.r[1].u32;
  Store<u64>(frame + 64, ctx.r[8].u64);
  Store<u64>(frame + 72, ctx.r[9].u64);
  Store<u64>(frame + 80, ctx.r[10].u64);
  const u32 out = TransformStreamVec4(ctx.r[3].u32, ctx.r[4].u32, ctx.r[5].u32, ctx.r[6].u32, ctx.r[7].u32, frame + 64);
  ctx.r[3].u64 = out;
}

}  // namespace
GUEST_RAW_FUNCTION(0x821181F8, TransformStreamVec4Entry);

namespace {

// The per-point rule. One point works the matrix's rows as lanes (lane j
// of x*row0 + y*row1 + z*row2 + row3 is output word j before the divide);
// four points work one lane each with the matrix's elements broadcast.
// Both forms round every step alike, so their results are the same bits.
// One point through a matrix held as four row lanes.
[[gnu::always_inline]] inline void ApplyRows(const Lanes (&rows)[4], f32 x, f32 y, f32 z, f32 out[3]) {
  const Lanes c = (x * rows[0] + y * rows[1]) + (z * rows[2] + rows[3]);
  const f32 w = c[3];
  // The estimate is the exact reciprocal; two refinement steps follow.
  // Where the first step is not a number (w zero or infinite) the
  // estimate itself is used.
  const f32 e = 1.0f / w;
  const f32 e1 = e + e * (1.0f - w * e);
  const f32 e2 = e1 + e1 * (1.0f - w * e1);
  const f32 r = std::isnan(e1) ? e : e2;
  out[0] = c[0] * r;
  out[1] = c[1] * r;
  out[2] = c[2] * r;
}

// Four points, one lane each, through a matrix's elements broadcast.
[[gnu::always_inline]] inline void ApplyElements4(const f32 (&m)[16], Lanes x, Lanes y, Lanes z, Lanes out[3]) {
  Lanes c[4];
  point_transform::Product4(m, x, y, z, c);
  const Lanes r = point_transform::Reciprocal4(c[3]);
#pragma GCC unroll 3
  for (u32 j = 0; j < 3; ++j) {
    out[j] = c[j] * r;
  }
}

struct PointTransform {
  Lanes rows[4];
  f32 m[16];  // element [r][j] at 4r + j

  [[gnu::always_inline]] inline void Apply(f32 x, f32 y, f32 z, f32 out[3]) const { ApplyRows(rows, x, y, z, out); }

  [[gnu::always_inline]] inline void Apply4(Lanes x, Lanes y, Lanes z, Lanes out[3]) const {
    ApplyElements4(m, x, y, z, out);
  }
};

// Points reached through host pointers: both runs lie in one host range.
struct HostPoints {
  const u8* in;
  u8* out;
  u32 in_stride;
  u32 out_stride;

  [[gnu::always_inline]] inline void Read(u32 k, f32 p[3]) const {
    const u8* at = in + static_cast<u64>(k) * in_stride;
    for (u32 j = 0; j < 3; ++j) {
      u32 raw;
      std::memcpy(&raw, at + 4 * j, 4);
      p[j] = std::bit_cast<f32>(tol::ByteSwap(raw));
    }
  }
  [[gnu::always_inline]] inline void Write(u32 k, const f32 p[3]) const {
    u8* at = out + static_cast<u64>(k) * out_stride;
    for (u32 j = 0; j < 3; ++j) {
      const u32 raw = tol::ByteSwap(std::bit_cast<u32>(p[j]));
      std::memcpy(at + 4 * j, &raw, 4);
    }
  }
  void Prefetch(u32 k, u32 bytes_ahead) const {
    __builtin_prefetch(in + static_cast<u64>(k) * in_stride + bytes_ahead);
  }
};

// Points reached word by word: a run crosses into the shifted high range.
struct GuestPoints {
  u32 in;
  u32 out;
  u32 in_stride;
  u32 out_stride;

  void Read(u32 k, f32 p[3]) const {
    for (u32 j = 0; j < 3; ++j) {
      p[j] = Load<f32>(in + k * in_stride + 4 * j);
    }
  }
  void Write(u32 k, const f32 p[3]) const {
    for (u32 j = 0; j < 3; ++j) {
      Store<f32>(out + k * out_stride + 4 * j, p[j]);
    }
  }
  void Prefetch(u32, u32) const {}
};

constexpr u32 kPackedStride = 12;
constexpr u32 kGroup = 8;
constexpr u32 kBlock = 32;
constexpr u32 kCacheLine = 128;

template <typename Points>
[[gnu::always_inline]] inline void TransformOne(const PointTransform& t, const Points& points, u32 k) {
  f32 p[3];
  points.Read(k, p);
  f32 r[3];
  t.Apply(p[0], p[1], p[2], r);
  points.Write(k, r);
}

// Eight points read before any of their outputs is written, four to a
// lane set.
template <typename Points>
[[gnu::always_inline]] inline void TransformGroup(const PointTransform& t, const Points& points, u32 first) {
  f32 p[kGroup][3];
#pragma GCC unroll 8
  for (u32 i = 0; i < kGroup; ++i) {
    points.Read(first + i, p[i]);
  }
  f32 r[kGroup][3];
#pragma GCC unroll 2
  for (u32 h = 0; h < kGroup; h += 4) {
    const Lanes x{p[h][0], p[h + 1][0], p[h + 2][0], p[h + 3][0]};
    const Lanes y{p[h][1], p[h + 1][1], p[h + 2][1], p[h + 3][1]};
    const Lanes z{p[h][2], p[h + 1][2], p[h + 2][2], p[h + 3][2]};
    Lanes o[3];
    t.Apply4(x, y, z, o);
#pragma GCC unroll 4
    for (u32 i = 0; i < 4; ++i) {
      r[h + i][0] = o[0][i];
      r[h + i][1] = o[1][i];
      r[h + i][2] = o[2][i];
    }
  }
#pragma GCC unroll 8
  for (u32 i = 0; i < kGroup; ++i) {
    points.Write(first + i, r[i]);
  }
}

// The points from the input to the block start: the first 128-byte
// boundary a whole number of points in, or none when that lies past the
// last point.
u32 PointsBeforeBlockStart(u32 in, u32 count) {
  if (in % 4 != 0) {
    return 0;
  }
  // 12k = -in (mod 128) means 3k = -in/4 (mod 32); 11 is 3's inverse.
  const u32 k = (11u * ((32u - (in / 4) % 32u) % 32u)) % 32u;
  return k <= count ? k : 0u;
}

// Packed input: single points and then groups of eight up to the block
// start, blocks of 32 points (three cache lines, the next three fetched
// ahead), groups of eight, single points. Any other stride: groups of
// eight, then single points. Every path applies the same per-point rule.
template <typename Points>
void TransformPoints(const PointTransform& t, const Points& points, u32 count, bool packed, u32 head) {
  u32 k = 0;
  if (packed) {
    for (; (head - k) % kGroup != 0; ++k) {
      TransformOne(t, points, k);
    }
    for (; k < head; k += kGroup) {
      TransformGroup(t, points, k);
    }
    for (; count - k >= kBlock; k += kBlock) {
      points.Prefetch(k, 3 * kCacheLine);
      points.Prefetch(k, 4 * kCacheLine);
      points.Prefetch(k, 5 * kCacheLine);
      for (u32 g = 0; g < kBlock; g += kGroup) {
        TransformGroup(t, points, k + g);
      }
    }
  }
  for (; count - k >= kGroup; k += kGroup) {
    TransformGroup(t, points, k);
  }
  for (; k < count; ++k) {
    TransformOne(t, points, k);
  }
}

bool InOneHostRun(u32 start, u32 count, u32 stride) {
  return tol::memory::InOneHostRun(start, u64{count - 1} * stride + 12);
}

}  // namespace

PointTransform3::PointTransform3(u32 matrix) {
  for (u32 i = 0; i < 16; ++i) m_[i] = Load<f32>(matrix + 4 * i);
}

PointTransform3::PointTransform3(const f32 (&matrix)[16]) { std::memcpy(m_, matrix, sizeof(m_)); }

void PointTransform3::Apply(f32 x, f32 y, f32 z, f32 out[3]) const {
  Lanes rows[4];
  std::memcpy(rows, m_, sizeof(rows));
  ApplyRows(rows, x, y, z, out);
}

void PointTransform3::Apply4(const f32 (&xy)[4][2], f32 z, f32 (&out)[4][3]) const {
  const Lanes x{xy[0][0], xy[1][0], xy[2][0], xy[3][0]};
  const Lanes y{xy[0][1], xy[1][1], xy[2][1], xy[3][1]};
  const Lanes zs{z, z, z, z};
  Lanes o[3];
  ApplyElements4(m_, x, y, zs, o);
  for (u32 i = 0; i < 4; ++i) {
    out[i][0] = o[0][i];
    out[i][1] = o[1][i];
    out[i][2] = o[2][i];
  }
}

u32 TransformStreamVec3(u32 out, u32 out_stride, u32 in, u32 in_stride, u32 count, u32 matrix) {
  PointTransform t;
  // The matrix is a copy, taken before any point is written.
  for (u32 r = 0; r < 4; ++r) {
    for (u32 j = 0; j < 4; ++j) {
      t.m[4 * r + j] = Load<f32>(matrix + 16 * r + 4 * j);
      t.rows[r][j] = t.m[4 * r + j];
    }
  }
  if (count == 0) {
    return out;
  }
  const bool packed = in_stride == kPackedStride;
  const u32 head = packed ? PointsBeforeBlockStart(in, count) : 0u;
  if (InOneHostRun(in, count, in_stride) && InOneHostRun(out, count, out_stride)) [[likely]] {
    TransformPoints(t, HostPoints{Translate<const u8>(in), Translate<u8>(out), in_stride, out_stride}, count, packed,
                    head);
  } else {
    TransformPoints(t, GuestPoints{in, out, in_stride, out_stride}, count, packed, head);
  }
  return out;
}
