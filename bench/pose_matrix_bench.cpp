// Transform records to node matrices, as every animated model's evaluation
// ends: 256 records converted over guest memory, against glm's translate *
// mat4_cast * scale on host-order floats.
#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "port/game/render/matrix/pose_matrices.h"

namespace {

// Times the building of one matrix per bone from a translation, a rotation and a scale, in guest
// memory and with glm. The set-up draws the poses from a fixed seed and keeps them both as host
// structs and as 48-byte guest records. Both benchmarks share that set-up, and each iteration
// converts all the bones again from unchanged host poses or from the same guest records.
constexpr u32 kBones = 256;
constexpr u32 kArea = 0x40480000;
constexpr u32 kEntries = kArea;
// The records take 256 * 48 = 12288 bytes of this 32768-byte gap, which has room for 682 of them.
constexpr u32 kMatrices = kArea + 0x8000;

struct HostPose {
  std::array<f32, 4> t, q, s;
};
using HostMatrix = glm::mat4;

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
        // Scales lie between 0.5 and 1.5, so no axis collapses or is mirrored.
        p.s[k] = 1.0f + 0.5f * value(rng);
        n += p.q[k] * p.q[k];
      }
      // Dividing by the length makes the rotation a unit quaternion, which mat4_cast needs to give
      // a pure rotation. The sum of squares is complete only after the loop above.
      for (f32& c : p.q) c /= std::sqrt(n);
      for (u32 k = 0; k < 4; ++k) {
        // A record is three 16-byte groups: translation at 0, rotation at 16, scale at 32. For
        // bone 2 the rotation therefore starts at byte 112. The fourth translation and scale
        // values are filled too, though the host loop does not read them.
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
  // Selected again on every call, since another set-up may have made its own memory current in the
  // meantime.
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
      // With glm's column vectors the rightmost factor acts first: scale, then rotate, then
      // translate. The glm constructor takes w first while the pose keeps it last, so a stored (0,
      // 0, 0, 1) becomes quat(1, 0, 0, 0), the identity.
      s.out[i] = glm::translate(glm::mat4(1.0f), glm::vec3(p.t[0], p.t[1], p.t[2])) *
                 glm::mat4_cast(glm::quat(p.q[3], p.q[0], p.q[1], p.q[2])) *
                 glm::scale(glm::mat4(1.0f), glm::vec3(p.s[0], p.s[1], p.s[2]));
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
