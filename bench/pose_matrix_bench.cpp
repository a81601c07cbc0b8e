// Pose entries to bone matrices, as every animated model's evaluation ends:
// 64 bones converted over guest memory, against the same formula on
// host-order floats in a plain loop.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "port/game/render/particles/pose_matrices.h"

namespace {

constexpr u32 kBones = 64;
constexpr u32 kArea = 0x40480000;
constexpr u32 kEntries = kArea;
constexpr u32 kMatrices = kArea + 0x4000;

struct HostPose {
  std::array<f32, 4> t, q, s;
};
using HostMatrix = std::array<f32, 16>;

struct PoseSetup {
  tol::memory::GuestMemory memory;
  std::vector<HostPose> poses;
  std::vector<HostMatrix> out;
  PoseSetup() : poses(kBones), out(kBones) {
    tol::memory::SetCurrent(&memory);
    std::mt19937 rng(5);
    std::uniform_real_distribution<f32> value(-1.0f, 1.0f);
    for (u32 i = 0; i < kBones; ++i) {
      HostPose& p = poses[i];
      f32 n = 0.0f;
      for (u32 k = 0; k < 4; ++k) {
        p.t[k] = value(rng);
        p.q[k] = value(rng);
        p.s[k] = 1.0f + 0.5f * value(rng);
        n += p.q[k] * p.q[k];
      }
      for (f32& c : p.q) c /= std::sqrt(n);
      for (u32 k = 0; k < 4; ++k) {
        Store<f32>(kEntries + 48 * i + 4 * k, p.t[k]);
        Store<f32>(kEntries + 48 * i + 16 + 4 * k, p.q[k]);
        Store<f32>(kEntries + 48 * i + 32 + 4 * k, p.s[k]);
      }
    }
  }
  ~PoseSetup() { tol::memory::SetCurrent(nullptr); }
};

PoseSetup& Setup() {
  static PoseSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

void PoseMatricesGuest(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    BuildMatricesFromQuaternions(kEntries, kMatrices, kBones);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBones);
}

void PoseMatricesHostLoop(benchmark::State& state) {
  PoseSetup& s = Setup();
  for (auto _ : state) {
    for (u32 i = 0; i < kBones; ++i) {
      const HostPose& p = s.poses[i];
      const f32 x2 = p.q[0] + p.q[0], y2 = p.q[1] + p.q[1], z2 = p.q[2] + p.q[2];
      const f32 xx = p.q[0] * x2, yy = p.q[1] * y2, zz = p.q[2] * z2;
      const f32 xy = p.q[0] * y2, xz = p.q[0] * z2, yz = p.q[1] * z2;
      const f32 wx = p.q[3] * x2, wy = p.q[3] * y2, wz = p.q[3] * z2;
      s.out[i] = {(1.0f - (yy + zz)) * p.s[0], (xy + wz) * p.s[0], (xz - wy) * p.s[0], 0.0f,
                  (xy - wz) * p.s[1], (1.0f - (xx + zz)) * p.s[1], (yz + wx) * p.s[1], 0.0f,
                  (xz + wy) * p.s[2], (yz - wx) * p.s[2], (1.0f - (xx + yy)) * p.s[2], 0.0f,
                  p.t[0], p.t[1], p.t[2], 1.0f};
    }
    benchmark::DoNotOptimize(s.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBones);
}

}  // namespace

BENCHMARK(PoseMatricesGuest);
BENCHMARK(PoseMatricesHostLoop);

// Goal: at least 0.5.
static const BenchRatio kPoseMatrixRatio("PoseMatricesGuest", "PoseMatricesHostLoop");
