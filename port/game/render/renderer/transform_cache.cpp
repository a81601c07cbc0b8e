#include "port/game/render/renderer/transform_cache.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "port/game/render/matrix/vector_lanes.h"

namespace {

GuestGlobal<be<u32>> g_matrix_change_flags(kMatrixChangeFlagsAddress);

using vector_lanes::LaneBits;
using vector_lanes::Lanes;

struct Host {
  Lanes r[4];
};

// Whole rows with their bytes swapped at once (shifts, which every vector
// unit of the host has).
LaneBits SwapBytes(LaneBits x) { return (x << 24) | ((x << 8) & 0x00FF0000u) | ((x >> 8) & 0x0000FF00u) | (x >> 24); }

Lanes LoadRow(const void* at) {
  LaneBits b;
  std::memcpy(&b, at, 16);
  return std::bit_cast<Lanes>(SwapBytes(b));
}

void StoreRow(Lanes row, void* at) {
  const LaneBits b = SwapBytes(std::bit_cast<LaneBits>(row));
  std::memcpy(at, &b, 16);
}

Host Read(const TransformMatrix& a) {
  Host h;
  for (int i = 0; i < 4; ++i) {
    h.r[i] = LoadRow(&a.m[i * 4]);
  }
  return h;
}

void Write(const Host& h, TransformMatrix& out) {
  for (int i = 0; i < 4; ++i) {
    StoreRow(h.r[i], &out.m[i * 4]);
  }
}

// out row i = sum over k of a[i][k] * b row k, one rounding per step.
Host Multiply(const Host& a, const Host& b) {
  Host r;
  for (int i = 0; i < 4; ++i) {
    Lanes sum = a.r[i][0] * b.r[0];
    sum = sum + a.r[i][1] * b.r[1];
    sum = sum + a.r[i][2] * b.r[2];
    sum = sum + a.r[i][3] * b.r[3];
    r.r[i] = sum;
  }
  return r;
}

// 1/d refined by one Newton step, as the vector unit's estimate is.
f32 RefinedReciprocal(f32 d) {
  const f32 e = 1.0f / d;
  return e + e * (1.0f - d * e);
}

// 1/sqrt(q) refined by one Newton step.
f32 RefinedRsqrt(f32 q) {
  const f32 s = 1.0f / std::sqrt(q);
  return s * (1.5f - (0.5f * q) * (s * s));
}

// The affine inverse: the upper 3x3 part's adjugate over its determinant
// in rows 0..2 (w = 0), the translation -t x M^-1 in row 3 (w = 1). A
// singular part gives what the division gives.
struct Inverse {
  Host matrix;
  Host transposed;
};

Inverse AffineInverse(const Host& a) {
  const Lanes r0 = a.r[0], r1 = a.r[1], r2 = a.r[2];
  // u.yzx * v.zxy - u.zxy * v.yzx; the fourth lane is not used.
  auto cross = [](Lanes u, Lanes v) {
    using vector_lanes::Permute;
    const Lanes a = Permute<1, 2, 0, 3>(u) * Permute<2, 0, 1, 3>(v);
    const Lanes b = Permute<2, 0, 1, 3>(u) * Permute<1, 2, 0, 3>(v);
    return a - b;
  };
  const f32 s0 = 0.0f;
  Lanes c[3] = {cross(r1, r2), cross(r2, r0), cross(r0, r1)};
  const f32 det = (r0[0] * c[0][0] + r0[1] * c[0][1]) + r0[2] * c[0][2];
  const f32 s = RefinedReciprocal(det);
  // The inverse's columns are the cross products over the determinant.
  for (Lanes& column : c) {
    column = column * s;
  }
  Inverse out;
  for (int i = 0; i < 3; ++i) {
    out.matrix.r[i] = Lanes{c[0][i], c[1][i], c[2][i], 0.0f};
  }
  const Lanes t = a.r[3];
  Lanes p = t[0] * out.matrix.r[0];
  p = p + t[1] * out.matrix.r[1];
  p = p + t[2] * out.matrix.r[2];
  const Lanes translation = s0 - p;
  out.matrix.r[3] = Lanes{translation[0], translation[1], translation[2], 1.0f};
  for (int j = 0; j < 3; ++j) {
    out.transposed.r[j] = Lanes{c[j][0], c[j][1], c[j][2], translation[j]};
  }
  out.transposed.r[3] = Lanes{0.0f, 0.0f, 0.0f, 1.0f};
  return out;
}

}  // namespace

TransformCache& GlobalTransformCache() { return *Translate<TransformCache>(kTransformCacheAddress); }

be<u32>& MatrixChangeFlags() { return g_matrix_change_flags.get(); }

void TransformCache::Update(u32 mask, u32 world) {
  TransformCache& cache = GlobalTransformCache();
  if (world != 0) {
    cache.world = *Translate<TransformMatrix>(world);
    cache.dirty = cache.dirty | kWorldSet;
  }
  const u32 pending = cache.dirty & mask;
  if (pending == 0) {
    return;
  }
  if ((pending & kInverseView) != 0) {
    const Host inverse = AffineInverse(Read(cache.view)).matrix;
    Write(inverse, cache.inverseView);
    const Lanes v = inverse.r[2];
    const f32 q = (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2];
    const f32 s = RefinedRsqrt(q);
    StoreRow(Lanes{0.0f - v[0] * s, 0.0f - v[1] * s, 0.0f - v[2] * s, 0.0f}, cache.viewDirection);
  }
  const bool world_needed = (pending & (kAxisLengths | kInverseWorld | kProducts)) != 0;
  const Host w = world_needed ? Read(cache.world) : Host{};
  if ((pending & kAxisLengths) != 0) {
    Lanes lengths{0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 3; ++i) {
      const Lanes row = w.r[i];
      const f32 q = (row[0] * row[0] + row[1] * row[1]) + (row[2] * row[2] + row[3] * row[3]);
      lengths[i] = q > 0.0f ? std::sqrt(q) : 0.0f;
    }
    StoreRow(lengths, cache.worldAxisLengths);
  }
  if ((pending & kInverseWorld) != 0) {
    const Inverse inverse = AffineInverse(w);
    Write(inverse.matrix, cache.inverseWorld);
    Write(inverse.transposed, cache.inverseWorldTransposed);
  }
  if ((pending & kProducts) != 0) {
    const Host world_view = Multiply(w, Read(cache.view));
    Write(world_view, cache.worldView);
    Write(Multiply(world_view, Read(cache.projection)), cache.worldViewProjection);
  }
  cache.dirty = cache.dirty & ~mask;
}

void TransformCache::SetWorld(u32 matrix) {
  TransformCache& cache = GlobalTransformCache();
  cache.world = *Translate<TransformMatrix>(matrix);
  cache.dirty = cache.dirty | kWorldSet;
  MatrixChangeFlags() = MatrixChangeFlags() | 2u;
}

void TransformCache::SetView(u32 matrix) {
  TransformCache& cache = GlobalTransformCache();
  cache.view = *Translate<TransformMatrix>(matrix);
  cache.dirty = cache.dirty | kViewSet;
}

void TransformCache::SetProjection(u32 matrix) {
  TransformCache& cache = GlobalTransformCache();
  cache.projection = *Translate<TransformMatrix>(matrix);
  cache.dirty = cache.dirty | kProjectionProducts;
}

void TransformCache::ComputeWorldViewProjection() {
  TransformCache& cache = GlobalTransformCache();
  const Host world_view = Multiply(Read(cache.world), Read(cache.view));
  Write(Multiply(world_view, Read(cache.projection)), cache.worldViewProjection);
}

u32 TransformCache::GetViewProjection() {
  Update(kProducts, IdentityMatrix());
  return kTransformCacheAddress + static_cast<u32>(offsetof(TransformCache, worldViewProjection));
}
