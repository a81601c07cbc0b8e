// The widget matrix routines, run for every drawn element each frame: the
// strided transform of an element's four corners and the 4x4 product in
// guest memory, against the plain host loops a user would write over
// host-order floats.
#include <benchmark/benchmark.h>

#include <array>
#include <random>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "port/game/world/ui/ui_widget_math.h"

namespace {

constexpr u32 kArea = 0x40300000;  // matrices and vectors in guest memory
constexpr u32 kMatrixA = kArea;
constexpr u32 kMatrixB = kArea + 0x40;
constexpr u32 kProduct = kArea + 0x80;
constexpr u32 kCorners = kArea + 0x100;
constexpr u32 kFreshCorners = kArea + 0x140;

using HostMatrix = std::array<f32, 16>;

struct MathSetup {
  tol::memory::GuestMemory memory;
  HostMatrix a{}, b{};
  std::array<std::array<f32, 4>, 4> corners{};
  MathSetup() {
    tol::memory::SetCurrent(&memory);
    std::mt19937 rng(7);
    for (u32 i = 0; i < 16; ++i) {
      a[i] = static_cast<f32>(rng() % 100) / 10.0f;
      b[i] = static_cast<f32>(rng() % 100) / 10.0f;
      Store<f32>(kMatrixA + 4 * i, a[i]);
      Store<f32>(kMatrixB + 4 * i, b[i]);
    }
    for (u32 i = 0; i < 4; ++i) {
      for (u32 j = 0; j < 4; ++j) {
        corners[i][j] = static_cast<f32>(rng() % 100);
        Store<f32>(kFreshCorners + 16 * i + 4 * j, corners[i][j]);
      }
    }
  }
  ~MathSetup() { tol::memory::SetCurrent(nullptr); }
};

MathSetup& Setup() {
  static MathSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

// Both sides start every round from the same fresh corners, as the draw
// code does with each element: transforming their own output again would
// run the values up to infinities and NaNs within a few rounds.
void WidgetTransformVec4Strided(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    tol::memory::Copy(kCorners, kFreshCorners, 64);
    TransformVec4Strided(kCorners, 16, kCorners, 16, kMatrixA, 4);
    benchmark::ClobberMemory();
  }
}

void HostTransformFourCorners(benchmark::State& state) {
  MathSetup& s = Setup();
  for (auto _ : state) {
    auto corners = s.corners;
    benchmark::DoNotOptimize(corners);
    for (auto& c : corners) {
      std::array<f32, 4> t{};
      for (u32 j = 0; j < 4; ++j) {
        t[j] = c[0] * s.a[j] + c[1] * s.a[4 + j] + c[2] * s.a[8 + j] + c[3] * s.a[12 + j];
      }
      c = t;
    }
    benchmark::DoNotOptimize(corners);
    benchmark::ClobberMemory();
  }
}

void WidgetMatrix4x4MultiplyCopy(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Matrix4x4MultiplyCopy(kProduct, kMatrixA, kMatrixB));
    benchmark::ClobberMemory();
  }
}

void HostMatrixProduct(benchmark::State& state) {
  MathSetup& s = Setup();
  HostMatrix out{};
  for (auto _ : state) {
    for (u32 i = 0; i < 4; ++i) {
      for (u32 j = 0; j < 4; ++j) {
        f32 sum = 0.0f;
        for (u32 k = 0; k < 4; ++k) sum += s.a[4 * i + k] * s.b[4 * k + j];
        out[4 * i + j] = sum;
      }
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(WidgetTransformVec4Strided);
BENCHMARK(HostTransformFourCorners);
BENCHMARK(WidgetMatrix4x4MultiplyCopy);
BENCHMARK(HostMatrixProduct);

// Goal: each at least 0.5.
static const BenchRatio kStridedRatio("WidgetTransformVec4Strided", "HostTransformFourCorners");
static const BenchRatio kProductRatio("WidgetMatrix4x4MultiplyCopy", "HostMatrixProduct");
