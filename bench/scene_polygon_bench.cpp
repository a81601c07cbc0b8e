// The point-in-outline test the scene objects answer every frame: a
// 64-point outline in guest memory, queried at random points inside its
// bounds, against the published even-odd loop over host float arrays.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "port/game/render/draw/ui_image_constants.h"
#include "port/game/world/scene/scene_object.h"

namespace {

// Runs the guest outline test and the host loop over the same 4096 points, drawn once from a fixed
// seed. The guest outline is stored relative to its owner object, while the host vectors have the
// owner's position already added. Both benchmarks go through Setup(), which makes this memory
// current before a guest address is used.
constexpr u32 kObject = 0x40300000;  // the owner object, in guest memory
constexpr u32 kPoints = 64;
constexpr u32 kQueries = 4096;

struct PolygonSetup {
  tol::memory::GuestMemory memory;
  std::vector<f32> xs;
  std::vector<f32> ys;
  std::vector<std::array<f32, 2>> queries;

  PolygonSetup() {
    tol::memory::SetCurrent(&memory);
    Store<f32>(kUiZeroConstant, 0.0f);
    Store<f32>(kUiHalfConstant, 0.5f);
    SceneObject& o = SceneObject::At(kObject);
    o.x = 100.0f;
    o.y = -50.0f;
    // A star: radii alternate, so edges cross the query rows often.
    ScenePolygon& p = o.polygon;
    for (u32 i = 0; i < kPoints; ++i) {
      const f32 a = static_cast<f32>(i) * 6.2831853f / kPoints;
      const f32 r = (i % 2 == 0) ? 10.0f : 6.0f;
      p.points[i].x = r * std::cos(a);
      p.points[i].y = r * std::sin(a);
      // The host copy is shifted to the object's position: point 0 is (10, 0) in the outline and
      // (110, -50) here.
      xs.push_back(p.points[i].x + 100.0f);
      ys.push_back(p.points[i].y - 50.0f);
    }
    p.count = kPoints;
    p.owner = 0;
    // The owner is still 0 during this call and is set only afterwards.
    ScenePolygon::UpdateBounds(&p);
    p.owner = kObject;
    std::mt19937 rng(64);
    // The star reaches 10 from its centre along both axes, so every point drawn falls within its
    // bounds, yet one near a corner, such as (9, 9), is outside the outline.
    std::uniform_real_distribution<f32> d(-9.5f, 9.5f);
    for (u32 i = 0; i < kQueries; ++i) {
      queries.push_back({100.0f + d(rng), -50.0f + d(rng)});
    }
  }
};

PolygonSetup& Setup() {
  static PolygonSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

bool Pnpoly(const std::vector<f32>& xs, const std::vector<f32>& ys, f32 x, f32 y) {
  bool c = false;
  const size_t n = xs.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    // The first test holds only when the edge's ends lie on opposite sides of y, so the divisor is
    // never zero. For ends (0, 0) and (4, 8) and y = 2 the crossing is at x = 1: a point at 0.5
    // flips c, one at 3 does not.
    if (((ys[i] > y) != (ys[j] > y)) && (x < (xs[j] - xs[i]) * (y - ys[i]) / (ys[j] - ys[i]) + xs[i])) {
      c = !c;
    }
  }
  return c;
}

void ScenePolygonContainsPoint(benchmark::State& state) {
  PolygonSetup& s = Setup();
  ScenePolygon* polygon = &SceneObject::At(kObject).polygon;
  u32 i = 0;
  for (auto _ : state) {
    const auto& q = s.queries[i++ % kQueries];
    benchmark::DoNotOptimize(ScenePolygon::ContainsPoint(polygon, q[0], q[1]));
  }
  state.SetItemsProcessed(state.iterations());
}

void HostPnpoly(benchmark::State& state) {
  PolygonSetup& s = Setup();
  u32 i = 0;
  for (auto _ : state) {
    const auto& q = s.queries[i++ % kQueries];
    benchmark::DoNotOptimize(Pnpoly(s.xs, s.ys, q[0], q[1]));
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(ScenePolygonContainsPoint);
BENCHMARK(HostPnpoly);

// Goal: at least 0.5.
static const BenchRatio kContainsPointRatio("ScenePolygonContainsPoint", "HostPnpoly");
