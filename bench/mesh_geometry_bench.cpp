// A segment against a model's query geometry: MeshGeometry::IntersectSegment
// over a 10,000-triangle mesh read from big-endian guest memory, against a
// plain Moller-Trumbore loop over the same triangles in host floats keeping
// the nearest crossing.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "port/game/render/resources/mesh_geometry.h"

namespace {

// Times a closest-hit query for vertical segments against one random mesh kept in two forms, a
// CollisionMesh in guest memory and a vector of host triangles. Setup builds both from the same
// numbers on first use, and SegmentXY hands both benchmarks the same sequence of segments, so they
// differ only in the code that searches. kRatio then pairs the two results by benchmark name.
constexpr u32 kTriangles = 10000;
constexpr u32 kArea = 0x40600000;
constexpr u32 kValues = kArea + 0x80;
// The values take 4 bytes per triangle: 0x40600080 + 40000 gives 0x40609CC0. The alignment holds
// only while kTriangles is a multiple of 4.
constexpr u32 kTriangleArray = kValues + 4 * kTriangles;  // 16-byte aligned

using V3 = std::array<f32, 3>;
struct HostTriangle {
  V3 q0, q1, q2;
};

V3 Sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 Cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
f32 Dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

struct MeshSetup {
  tol::memory::GuestMemory memory;
  std::vector<HostTriangle> triangles;
  MeshSetup() : triangles(kTriangles) {
    // Has to come first, because Translate and Store below work on the current guest memory.
    tol::memory::SetCurrent(&memory);
    std::mt19937 rng(11);
    std::uniform_real_distribution<f32> at(-10.0f, 10.0f);
    std::uniform_real_distribution<f32> size(0.5f, 3.0f);
    CollisionMesh& mesh = *Translate<CollisionMesh>(kArea);
    mesh = {};
    mesh.bounds = {0, 0, 0, 30};
    mesh.triangleCount = kTriangles;
    mesh.attributes = kValues;
    mesh.triangles = kTriangleArray;
    for (u32 i = 0; i < kTriangles; ++i) {
      const f32 x = at(rng), y = at(rng), z = at(rng), s = size(rng);
      // Facing up, so the segment running down meets their fronts.
      HostTriangle& t = triangles[i];
      // The edges from q0 are (s, 0, 0.1s) and (0, s, -0.1s); their cross product is s*s times
      // (-0.1, 0.1, 1), so z is positive for every size.
      t = {{x, y, z}, {x + s, y, z + 0.1f * s}, {x, y + s, z - 0.1f * s}};
      Store<u32>(kValues + 4 * i, i);
      const V3* corners[3] = {&t.q0, &t.q1, &t.q2};
      for (u32 c = 0; c < 3; ++c) {
        const u32 base = kTriangleArray + kCollisionTriangleSize * i + 16 * c;
        for (u32 k = 0; k < 3; ++k) Store<f32>(base + 4 * k, (*corners[c])[k]);
        Store<f32>(base + 12, 1.0f);
      }
    }
  }
};

MeshSetup& Setup() {
  static MeshSetup setup;
  // Repeated on every call, since another benchmark may have made its own memory current after the
  // mesh was built.
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

// Segments down through the mesh, spread over its extent.
std::array<f32, 2> SegmentXY(u32 n) {
  // The two remainders have no common factor, so the pairs repeat only after 43 * 39 = 1677
  // segments. x stays within -8 to 7.54 and y within -8 to 7.58.
  return {-8.0f + 0.37f * static_cast<f32>(n % 43), -8.0f + 0.41f * static_cast<f32>(n % 39)};
}

void IntersectSegmentGuest(benchmark::State& state) {
  Setup();
  const HoldingAllocation block{kArea, kTriangleArray + kCollisionTriangleSize * kTriangles - kArea};
  // The two result vectors go 1 MiB past the start of the mesh; a larger kTriangles must not let
  // the triangle array grow into them.
  const u32 out = kArea + 0x100000;
  u32 n = 0, hits = 0;
  for (auto _ : state) {
    const auto [x, y] = SegmentXY(n++);
    u32 index = 0, value = 0;
    hits +=
        MeshGeometry::IntersectSegmentWithin(kArea, block, {x, y, 20, 1}, {x, y, -20, 1}, Translate<GuestVector4>(out),
                                             Translate<GuestVector4>(out + 16), &index, &value);
    benchmark::DoNotOptimize(index);
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(IntersectSegmentGuest);

void IntersectSegmentHostMollerTrumbore(benchmark::State& state) {
  const MeshSetup& setup = Setup();
  u32 n = 0, hits = 0;
  for (auto _ : state) {
    const auto [x, y] = SegmentXY(n++);
    const V3 origin{x, y, 20};
    const V3 d{0, 0, -40};
    // Above the largest accepted parameter of 1, so the first crossing is always taken.
    f32 best = 2.0f;
    s32 found = -1;
    for (u32 i = 0; i < kTriangles; ++i) {
      const HostTriangle& t = setup.triangles[i];
      const V3 e1 = Sub(t.q1, t.q0);
      const V3 e2 = Sub(t.q2, t.q0);
      const V3 p = Cross(d, e2);
      const f32 det = Dot(e1, p);
      if (std::fabs(det) < 1e-12f) continue;
      const f32 inv = 1.0f / det;
      const V3 s = Sub(origin, t.q0);
      const f32 u = Dot(s, p) * inv;
      if (u < 0.0f || u > 1.0f) continue;
      const V3 q = Cross(s, e1);
      const f32 v = Dot(d, q) * inv;
      if (v < 0.0f || u + v > 1.0f) continue;
      const f32 tt = Dot(e2, q) * inv;
      // The parameter is a fraction of the 40-unit drop: a crossing at z = 5 gives 15 / 40 =
      // 0.375. On a tie the earlier triangle stays.
      if (tt < 0.0f || tt > 1.0f || tt >= best) continue;
      best = tt;
      found = static_cast<s32>(i);
    }
    hits += found >= 0 ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(IntersectSegmentHostMollerTrumbore);

const BenchRatio kRatio("IntersectSegmentGuest", "IntersectSegmentHostMollerTrumbore");

}  // namespace
