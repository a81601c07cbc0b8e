#include "port/game/render/renderer/transform_cache.h"

namespace {

// The game keeps its one cache here; the world matrix is at +16.
constexpr u32 kTransformCacheAddress = 0x8315AD90;

// out row i = sum over k of a[i][k] * b row k, one rounding per step.
void Multiply(const TransformMatrix& a, const TransformMatrix& b, TransformMatrix& out) {
  TransformMatrix result;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      f32 sum = a.m[i * 4] * b.m[j];
      for (int k = 1; k < 4; ++k) {
        sum = sum + a.m[i * 4 + k] * b.m[k * 4 + j];
      }
      result.m[i * 4 + j] = sum;
    }
  }
  out = result;
}

}  // namespace

TransformCache& GlobalTransformCache() { return *Translate<TransformCache>(kTransformCacheAddress); }

// Only the two products are derived so far; the other bits stay pending for
// the renderer's own update.
void TransformCache::Update(u32 mask, u32 world) {
  TransformCache& cache = GlobalTransformCache();
  if (world != 0) {
    cache.world = *Translate<TransformMatrix>(world);
    cache.dirty = cache.dirty | kWorldSet;
  }
  u32 pending = cache.dirty & mask;
  if ((pending & kProducts) == 0) {
    return;
  }
  Multiply(cache.world, cache.view, cache.worldView);
  Multiply(cache.worldView, cache.projection, cache.worldViewProjection);
  cache.dirty = cache.dirty & ~(mask & kProducts);
}

// The two slots the loads reach are the view and the projection (inferred:
// the match's two-dimensional pass loads its screen transform and the
// identity, so that world x A x B draws its models in screen space).
void TransformCache::LoadMatrixA(u32 matrix) {
  TransformCache& cache = GlobalTransformCache();
  cache.view = *Translate<TransformMatrix>(matrix);
  cache.dirty = cache.dirty | kProducts;
}

void TransformCache::LoadMatrixB(u32 matrix) {
  TransformCache& cache = GlobalTransformCache();
  cache.projection = *Translate<TransformMatrix>(matrix);
  cache.dirty = cache.dirty | kProducts;
}
