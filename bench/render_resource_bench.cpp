// A render resource's bind-pose node matrices, as every new instance's
// set-up builds them: 128 nodes read from the resource's big-endian arrays
// in guest memory, against the same formula on host-order floats in a plain
// loop.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "port/game/render/resources/render_resource.h"

namespace {

// Builds 128 bind-pose matrices in two ways, from arrays in guest memory and from host structs
// holding the same values. The setup draws each node's translation, rotation and scale once and
// stores them on both sides; the guest benchmark passes only addresses, while the host loop writes
// out the formula. Setup must run first in each, as it makes the guest memory current.
constexpr u32 kNodes = 128;
constexpr u32 kArea = 0x404C0000;
constexpr u32 kResource = kArea;
constexpr u32 kTranslations = kArea + 0x100;
// The arrays follow one another with gaps: translations at 0x100, rotations at 0x940 and scales at
// 0x11C0 from the area's start. The scales end at 0x19C0, well below the output at 0x4A40.
constexpr u32 kRotations = kTranslations + 16 * kNodes + 0x40;
constexpr u32 kScales = kRotations + 16 * kNodes + 0x80;
constexpr u32 kMatrices = kArea + 0x4A40;

struct HostNode {
  std::array<f32, 4> t, q, s;
};
using HostMatrix = std::array<f32, 16>;

struct BindPoseSetup {
  tol::memory::GuestMemory memory;
  std::vector<HostNode> nodes;
  std::vector<HostMatrix> out;
  BindPoseSetup() : nodes(kNodes), out(kNodes) {
    tol::memory::SetCurrent(&memory);
    std::mt19937 rng(7);
    std::uniform_real_distribution<f32> value(-1.0f, 1.0f);
    RenderResource& r = *Translate<RenderResource>(kResource);
    r = {};
    r.nodeCount = kNodes;
    r.bindTranslations = kTranslations;
    r.bindRotations = kRotations;
    r.bindScales = kScales;
    for (u32 i = 0; i < kNodes; ++i) {
      HostNode& n = nodes[i];
      f32 length = 0.0f;
      for (u32 k = 0; k < 4; ++k) {
        n.t[k] = value(rng);
        n.q[k] = value(rng);
        // Scales lie between 0.5 and 1.5, so no axis collapses or flips.
        n.s[k] = 1.0f + 0.5f * value(rng);
        length += n.q[k] * n.q[k];
      }
      // Here length still holds the sum of squares, hence the root.
      for (f32& c : n.q) c /= std::sqrt(length);
      for (u32 k = 0; k < 4; ++k) {
        Store<f32>(kTranslations + 16 * i + 4 * k, n.t[k]);
        Store<f32>(kRotations + 16 * i + 4 * k, n.q[k]);
        Store<f32>(kScales + 16 * i + 4 * k, n.s[k]);
      }
    }
  }
  // Runs before the members are destroyed, so the current pointer never refers to freed memory.
  ~BindPoseSetup() { tol::memory::SetCurrent(nullptr); }
};

BindPoseSetup& Setup() {
  static BindPoseSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

void BindPoseGuest(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    RenderResource::BuildBindPoseMatrices(kResource, kMatrices);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

void BindPoseHostLoop(benchmark::State& state) {
  BindPoseSetup& s = Setup();
  for (auto _ : state) {
    for (u32 i = 0; i < kNodes; ++i) {
      const HostNode& n = s.nodes[i];
      const f32 x = n.q[0], y = n.q[1], z = n.q[2], w = n.q[3];
      // Row-vector layout: each rotation row is multiplied by its axis's scale, and the
      // translation fills the last row. For a quarter turn about z, z and w are both about 0.7071,
      // so 1 - 2 * z * z is 0 and 2 * z * w is 1: the first row becomes (0, s[0], 0, 0). The
      // fourth components of t and s aren't used.
      s.out[i] = {n.s[0] * (1 - 2 * y * y - 2 * z * z),
                  n.s[0] * (2 * x * y + 2 * z * w),
                  n.s[0] * (2 * x * z - 2 * y * w),
                  0.0f,
                  n.s[1] * (2 * x * y - 2 * z * w),
                  n.s[1] * (1 - 2 * x * x - 2 * z * z),
                  n.s[1] * (2 * y * z + 2 * x * w),
                  0.0f,
                  n.s[2] * (2 * x * z + 2 * y * w),
                  n.s[2] * (2 * y * z - 2 * x * w),
                  n.s[2] * (1 - 2 * x * x - 2 * y * y),
                  0.0f,
                  n.t[0],
                  n.t[1],
                  n.t[2],
                  1.0f};
    }
    benchmark::DoNotOptimize(s.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

}  // namespace

BENCHMARK(BindPoseGuest);
BENCHMARK(BindPoseHostLoop);

// Goal: at least 0.5.
static const BenchRatio kBindPoseRatio("BindPoseGuest", "BindPoseHostLoop");
