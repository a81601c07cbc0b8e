// The projected point-stream transform over 4096 packed points in guest
// memory, against a plain host loop over host-order floats that multiplies
// each point by the matrix and divides by w.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "port/game/render/matrix/matrix_math.h"

namespace {

// Times the projection of one set of points by one matrix, first through the engine's stream
// routine and then through a host loop. The set-up writes each random value to a host array and to
// guest memory in the same step, so both sides work on equal inputs. It is built on first use and
// shared by the two benchmarks, and its accessor must be called before guest addresses are used.
constexpr u32 kPoints = 4096;
constexpr u32 kArea = 0x404A0000;
constexpr u32 kMatrix = kArea;
constexpr u32 kIn = kArea + 0x100;
// The input takes 4096 * 12 = 49152 bytes of this 65536-byte gap. More than 5461 points would run
// into the output.
constexpr u32 kOut = kIn + 0x10000;

using HostPoint = std::array<f32, 3>;

struct StreamSetup {
  tol::memory::GuestMemory memory;
  std::array<f32, 16> matrix{};
  std::vector<HostPoint> in;
  std::vector<HostPoint> out;
  StreamSetup() : in(kPoints), out(kPoints) {
    tol::memory::SetCurrent(&memory);
    std::mt19937 rng(17);
    std::uniform_real_distribution<f32> value(-10.0f, 10.0f);
    for (u32 k = 0; k < 16; ++k) {
      matrix[k] = value(rng);
      Store<f32>(kMatrix + 4 * k, matrix[k]);
    }
    matrix[15] = 200.0f;  // w stays away from zero
    // The loop above has already stored a random value for element 15, at byte 4 * 15 = 60, so the
    // guest copy has to be replaced along with the host one.
    Store<f32>(kMatrix + 60, matrix[15]);
    for (u32 i = 0; i < kPoints; ++i) {
      for (u32 j = 0; j < 3; ++j) {
        in[i][j] = value(rng);
        Store<f32>(kIn + 12 * i + 4 * j, in[i][j]);
      }
    }
  }
  // Runs before the members are destroyed, so the current-memory pointer is not left on a dead
  // object.
  ~StreamSetup() { tol::memory::SetCurrent(nullptr); }
};

StreamSetup& Setup() {
  static StreamSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

void PointStreamGuest(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    // Both strides are 12 bytes, the three packed floats per point that the set-up stores.
    benchmark::DoNotOptimize(TransformStreamVec3(kOut, 12, kIn, 12, kPoints, kMatrix));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void PointStreamHostLoop(benchmark::State& state) {
  StreamSetup& s = Setup();
  const std::array<f32, 16>& m = s.matrix;
  for (auto _ : state) {
    for (u32 i = 0; i < kPoints; ++i) {
      const HostPoint& p = s.in[i];
      f32 c[4];
      for (u32 j = 0; j < 4; ++j) {
        // The point is a row vector with an implied w of 1, so elements 12 to 15 are added
        // unscaled. For the point (1, 2, 3), c[0] is m[0] + 2 * m[4] + 3 * m[8] + m[12].
        c[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
      }
      s.out[i] = {c[0] / c[3], c[1] / c[3], c[2] / c[3]};
    }
    benchmark::DoNotOptimize(s.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

}  // namespace

BENCHMARK(PointStreamGuest);
BENCHMARK(PointStreamHostLoop);

// Goal: at least 0.5.
static const BenchRatio kPointStreamRatio("PointStreamGuest", "PointStreamHostLoop");
