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
using vector_lanes::Permute;
using vector_lanes::Shuffle;

struct Host {
  Lanes r[4];
};

// Whole rows with their bytes swapped at once: by shifts, which every
// vector unit of the host has, or by one byte shuffle in a copy compiled
// for a processor that has it. Both are exact.
template <bool kShuffle>
[[gnu::always_inline]] inline LaneBits SwapBytes(LaneBits x) {
  if constexpr (kShuffle) {
    return vector_lanes::ReverseWordBytes(x);
  } else {
    return (x << 24) | ((x << 8) & 0x00FF0000u) | ((x >> 8) & 0x0000FF00u) | (x >> 24);
  }
}

template <bool kShuffle>
[[gnu::always_inline]] inline Lanes LoadRow(const void* at) {
  LaneBits b;
  std::memcpy(&b, at, 16);
  return std::bit_cast<Lanes>(SwapBytes<kShuffle>(b));
}

template <bool kShuffle>
[[gnu::always_inline]] inline void StoreRow(Lanes row, void* at) {
  const LaneBits b = SwapBytes<kShuffle>(std::bit_cast<LaneBits>(row));
  std::memcpy(at, &b, 16);
}

template <bool kShuffle>
[[gnu::always_inline]] inline Host Read(const TransformMatrix& a) {
  Host h;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    h.r[i] = LoadRow<kShuffle>(&a.m[i * 4]);
  }
  return h;
}

template <bool kShuffle>
[[gnu::always_inline]] inline void Write(const Host& h, TransformMatrix& out) {
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    StoreRow<kShuffle>(h.r[i], &out.m[i * 4]);
  }
}

template <int K>
[[gnu::always_inline]] inline Lanes Splat(Lanes v) {
  return Permute<K, K, K, K>(v);
}

// Rows become columns.
[[gnu::always_inline]] inline Host Transpose(Lanes a, Lanes b, Lanes c, Lanes d) {
  const Lanes ab_low = Shuffle<0, 4, 1, 5>(a, b), ab_high = Shuffle<2, 6, 3, 7>(a, b);
  const Lanes cd_low = Shuffle<0, 4, 1, 5>(c, d), cd_high = Shuffle<2, 6, 3, 7>(c, d);
  return Host{{Shuffle<0, 1, 4, 5>(ab_low, cd_low), Shuffle<2, 3, 6, 7>(ab_low, cd_low),
               Shuffle<0, 1, 4, 5>(ab_high, cd_high), Shuffle<2, 3, 6, 7>(ab_high, cd_high)}};
}

// out row i = sum over k of a[i][k] * b row k, one rounding per step.
[[gnu::always_inline]] inline Host Multiply(const Host& a, const Host& b) {
  Host r;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    Lanes sum = Splat<0>(a.r[i]) * b.r[0];
    sum = sum + Splat<1>(a.r[i]) * b.r[1];
    sum = sum + Splat<2>(a.r[i]) * b.r[2];
    sum = sum + Splat<3>(a.r[i]) * b.r[3];
    r.r[i] = sum;
  }
  return r;
}

// 1/d refined by one Newton step, as the vector unit's estimate is.
[[gnu::always_inline]] inline f32 RefinedReciprocal(f32 d) {
  const f32 e = 1.0f / d;
  return e + e * (1.0f - d * e);
}

// 1/sqrt(q) refined by one Newton step.
[[gnu::always_inline]] inline f32 RefinedRsqrt(f32 q) {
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

[[gnu::always_inline]] inline Inverse AffineInverse(const Host& a) {
  const Lanes r0 = a.r[0], r1 = a.r[1], r2 = a.r[2];
  // u.yzx * v.zxy - u.zxy * v.yzx; the fourth lane is not used.
  auto cross = [](Lanes u, Lanes v) {
    const Lanes a = Permute<1, 2, 0, 3>(u) * Permute<2, 0, 1, 3>(v);
    const Lanes b = Permute<2, 0, 1, 3>(u) * Permute<1, 2, 0, 3>(v);
    return a - b;
  };
  const Lanes c0 = cross(r1, r2), c1 = cross(r2, r0), c2 = cross(r0, r1);
  const Lanes d = r0 * c0;
  const f32 det = (d[0] + d[1]) + d[2];
  const f32 s = RefinedReciprocal(det);
  // The inverse's columns are the cross products over the determinant.
  const Lanes k0 = c0 * s, k1 = c1 * s, k2 = c2 * s;
  const Lanes zero{0.0f, 0.0f, 0.0f, 0.0f};
  Inverse out;
  out.matrix = Transpose(k0, k1, k2, zero);
  const Lanes t = a.r[3];
  Lanes p = Splat<0>(t) * out.matrix.r[0];
  p = p + Splat<1>(t) * out.matrix.r[1];
  p = p + Splat<2>(t) * out.matrix.r[2];
  const Lanes translation = 0.0f - p;
  const Lanes one{0.0f, 0.0f, 0.0f, 1.0f};
  out.matrix.r[3] = Shuffle<0, 1, 2, 7>(translation, one);
  // Row j of the transpose: column j's three lanes, then the translation's j.
  out.transposed.r[0] = Shuffle<0, 1, 2, 4>(k0, translation);
  out.transposed.r[1] = Shuffle<0, 1, 2, 5>(k1, translation);
  out.transposed.r[2] = Shuffle<0, 1, 2, 6>(k2, translation);
  out.transposed.r[3] = one;
  return out;
}

template <bool kShuffle>
[[gnu::always_inline]] inline void UpdateBody(u32 mask, u32 world) {
  TransformCache& cache = GlobalTransformCache();
  if (world != 0) {
    cache.world = *Translate<TransformMatrix>(world);
    cache.dirty = cache.dirty | TransformCache::kWorldSet;
  }
  const u32 pending = cache.dirty & mask;
  if (pending == 0) {
    return;
  }
  if ((pending & TransformCache::kInverseView) != 0) {
    const Host inverse = AffineInverse(Read<kShuffle>(cache.view)).matrix;
    Write<kShuffle>(inverse, cache.inverseView);
    const Lanes v = inverse.r[2];
    const f32 q = (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2];
    const f32 s = RefinedRsqrt(q);
    StoreRow<kShuffle>(Lanes{0.0f - v[0] * s, 0.0f - v[1] * s, 0.0f - v[2] * s, 0.0f}, cache.viewDirection);
  }
  constexpr u32 kNeedWorld = TransformCache::kAxisLengths | TransformCache::kInverseWorld | TransformCache::kProducts;
  if ((pending & kNeedWorld) == 0) {
    cache.dirty = cache.dirty & ~mask;
    return;
  }
  const Host w = Read<kShuffle>(cache.world);
  if ((pending & TransformCache::kAxisLengths) != 0) {
    // Each row's squares summed as (x + y) + (z + w), the rows side by
    // side after a transpose.
    const Host squares = Transpose(w.r[0] * w.r[0], w.r[1] * w.r[1], w.r[2] * w.r[2], w.r[3] * w.r[3]);
    const Lanes q = (squares.r[0] + squares.r[1]) + (squares.r[2] + squares.r[3]);
    Lanes lengths{0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 3; ++i) {
      lengths[i] = q[i] > 0.0f ? std::sqrt(q[i]) : 0.0f;
    }
    StoreRow<kShuffle>(lengths, cache.worldAxisLengths);
  }
  if ((pending & TransformCache::kInverseWorld) != 0) {
    const Inverse inverse = AffineInverse(w);
    Write<kShuffle>(inverse.matrix, cache.inverseWorld);
    Write<kShuffle>(inverse.transposed, cache.inverseWorldTransposed);
  }
  if ((pending & TransformCache::kProducts) != 0) {
    const Host world_view = Multiply(w, Read<kShuffle>(cache.view));
    Write<kShuffle>(world_view, cache.worldView);
    Write<kShuffle>(Multiply(world_view, Read<kShuffle>(cache.projection)), cache.worldViewProjection);
  }
  cache.dirty = cache.dirty & ~mask;
}

#if defined(__x86_64__)
// Processors with AVX2 take the byte shuffle (and the three-operand forms,
// which round as the others do; no fused multiply-add is enabled).
[[gnu::target("avx2"), gnu::noinline]] void UpdateShuffled(u32 mask, u32 world) { UpdateBody<true>(mask, world); }
bool HostHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#else
void UpdateShuffled(u32 mask, u32 world) { UpdateBody<false>(mask, world); }
bool HostHasAvx2() { return false; }
#endif
[[gnu::noinline]] void UpdateShifted(u32 mask, u32 world) { UpdateBody<false>(mask, world); }
bool g_update_shuffled = HostHasAvx2();

}  // namespace

TransformCache& GlobalTransformCache() { return *Translate<TransformCache>(kTransformCacheAddress); }

be<u32>& MatrixChangeFlags() { return g_matrix_change_flags.get(); }

void TransformCache::Update(u32 mask, u32 world) {
  if (g_update_shuffled) {
    UpdateShuffled(mask, world);
  } else {
    UpdateShifted(mask, world);
  }
}

bool transform_cache_testing::HostRunsAvx2Copy() { return HostHasAvx2(); }
void transform_cache_testing::TakeAvx2Copy(bool avx2) { g_update_shuffled = avx2 && HostHasAvx2(); }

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
  const Host world_view = Multiply(Read<false>(cache.world), Read<false>(cache.view));
  Write<false>(Multiply(world_view, Read<false>(cache.projection)), cache.worldViewProjection);
}

u32 TransformCache::GetViewProjection() {
  Update(kProducts, IdentityMatrix());
  return kTransformCacheAddress + static_cast<u32>(offsetof(TransformCache, worldViewProjection));
}
