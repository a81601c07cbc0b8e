// A draw's full transform-cache refresh: a new world matrix and Update(125)
// over guest memory, against a reference maths library's inverse and two
// products on host floats. The update has a copy for AVX2 chosen when the
// program loads, so the reference has one too.
#include <benchmark/benchmark.h>

#include <array>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "port/game/core/maths/cpu_clones.h"
#include "port/game/render/renderer/transform_cache.h"

namespace {

// Sixteen world matrices are stored twice, as host glm matrices and as floats in guest memory, so
// both benchmarks work on the same values. The guest loop sets each world and updates the cache;
// the host loop computes the world's inverse, then view by world, then projection by that product.
// One setup, built on first use, serves both. It fixes the view and projection, so only the world
// changes in the timed loops.
constexpr u32 kWorlds = 0x40480000;
constexpr u32 kCount = 16;

struct CacheSetup {
  tol::memory::GuestMemory memory;
  std::array<glm::mat4, kCount> worlds;
  glm::mat4 view{1.0f}, projection{1.0f};
  CacheSetup() {
    tol::memory::SetCurrent(&memory);
    for (u32 n = 0; n < kCount; ++n) {
      glm::mat4 m(1.0f);
      // The determinant is 2 * (1 + 0.1n), from 2 at n = 0 to 5 at n = 15, so every world has an
      // inverse.
      m[0][0] = 1.0f + 0.1f * n;
      m[1][1] = 2.0f;
      m[1][0] = 0.25f;
      m[3] = glm::vec4(1.0f * n, 2.0f, 3.0f, 1.0f);
      worlds[n] = m;
      const f32* p = glm::value_ptr(m);
      for (u32 i = 0; i < 16; ++i) Store<f32>(kWorlds + 64 * n + 4 * i, p[i]);
    }
    view[3] = glm::vec4(0.0f, -1.0f, -10.0f, 1.0f);
    projection[2][3] = -1.0f;
    const f32* v = glm::value_ptr(view);
    const f32* q = glm::value_ptr(projection);
    // Slots are 64 bytes each: after the worlds in 0 to 15, the view takes slot 16 (kWorlds +
    // 0x400) and the projection slot 17 (kWorlds + 0x440).
    for (u32 i = 0; i < 16; ++i) {
      Store<f32>(kWorlds + 64 * kCount + 4 * i, v[i]);
      Store<f32>(kWorlds + 64 * (kCount + 1) + 4 * i, q[i]);
    }
    TransformCache::SetView(kWorlds + 64 * kCount);
    TransformCache::SetProjection(kWorlds + 64 * (kCount + 1));
    TransformCache::Update(125);
  }
  ~CacheSetup() { tol::memory::SetCurrent(nullptr); }
};

CacheSetup& Setup() {
  static CacheSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

void TransformCacheGuestUpdate(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    // Neighbouring worlds differ, also from 15 back to 0, so no update follows a repeat of the
    // same matrix.
    for (u32 n = 0; n < kCount; ++n) {
      TransformCache::SetWorld(kWorlds + 64 * n);
      TransformCache::Update(125);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

ORV_AVX2_CLONES [[gnu::flatten]] void TransformCacheHostReference(benchmark::State& state) {
  CacheSetup& s = Setup();
  std::array<glm::mat4, 3> out;
  for (auto _ : state) {
    for (u32 n = 0; n < kCount; ++n) {
      out[0] = glm::inverse(s.worlds[n]);
      out[1] = s.view * s.worlds[n];
      out[2] = s.projection * out[1];
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

}  // namespace

BENCHMARK(TransformCacheGuestUpdate);
BENCHMARK(TransformCacheHostReference);

// Goal: at least 0.5.
static const BenchRatio kTransformCacheRatio("TransformCacheGuestUpdate", "TransformCacheHostReference");
