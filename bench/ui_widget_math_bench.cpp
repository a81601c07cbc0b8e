// The widget matrix routines, run for every drawn element each frame: the
// strided transform of an element's four corners and the 4x4 product in
// guest memory, against the plain host loops a user would write over
// host-order floats.
#include <benchmark/benchmark.h>

#include <alloca.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "port/game/core/maths/cpu_clones.h"
#include "port/game/world/ui/ui_widget_math.h"

namespace {

// Each side keeps its matrices and vectors in one 4 KiB page of its own:
// a load from 4 KiB past an earlier store waits for it, and the stack's
// place moves from run to run, so neither side works on the stack.
constexpr u32 kArea = 0x40300000;
constexpr u32 kMatrixA = kArea;
constexpr u32 kMatrixB = kArea + 0x40;
constexpr u32 kProduct = kArea + 0x80;
constexpr u32 kCorners = kArea + 0x100;
constexpr u32 kElementMatrices = kArea + 0x400;
constexpr u32 kElementCorners = kArea + 0x800;
// Elements drawn in turn, each with its own matrix and corners.
constexpr u32 kElements = 16;

using HostMatrix = std::array<f32, 16>;
using HostCorners = std::array<std::array<f32, 4>, 4>;

struct alignas(4096) HostArea {
  HostMatrix a{}, b{};
  HostCorners corners{};
  HostMatrix matrices[kElements]{};
  HostCorners freshCorners[kElements]{};
};
static_assert(sizeof(HostArea) == 4096);

struct MathSetup {
  tol::memory::GuestMemory memory;
  HostArea host;
  MathSetup() {
    tol::memory::SetCurrent(&memory);
    std::mt19937 rng(7);
    for (u32 i = 0; i < 16; ++i) {
      host.a[i] = static_cast<f32>(rng() % 100) / 10.0f;
      host.b[i] = static_cast<f32>(rng() % 100) / 10.0f;
      Store<f32>(kMatrixA + 4 * i, host.a[i]);
      Store<f32>(kMatrixB + 4 * i, host.b[i]);
    }
    for (u32 e = 0; e < kElements; ++e) {
      for (u32 i = 0; i < 16; ++i) {
        host.matrices[e][i] = static_cast<f32>(rng() % 100) / 10.0f;
        Store<f32>(kElementMatrices + 64 * e + 4 * i, host.matrices[e][i]);
      }
      for (u32 i = 0; i < 4; ++i) {
        for (u32 j = 0; j < 4; ++j) {
          host.freshCorners[e][i][j] = static_cast<f32>(rng() % 100);
          Store<f32>(kElementCorners + 64 * e + 16 * i + 4 * j, host.freshCorners[e][i][j]);
        }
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

// Where both sides' loops find the stack within its 4 KiB page: clear of
// the offsets their data takes there.
constexpr uintptr_t kStackPlace = 0xF00;

// Runs `loop` with the stack at kStackPlace in its page. The stack's place
// moves from run to run, and where a call's return address lies a multiple
// of 4 KiB from data a routine reads next, the processor holds those reads
// back: in some runs and not in others, one side took up to twice its time.
void OnSteadyStack(benchmark::State& state, void (*loop)(benchmark::State&)) {
  const auto place = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  void* shift = alloca(((place - kStackPlace) & 0xFFF) + 16);
  benchmark::DoNotOptimize(shift);
  loop(state);
}

// Both sides draw the elements in turn, each from its fresh corners as the
// draw code builds them: transforming their own output again would run the
// values up to infinities and NaNs within a few rounds.
[[gnu::noinline, gnu::aligned(64)]] void TransformCornersLoop(benchmark::State& state) {
  Setup();
  u32 element = 0;
  for (auto _ : state) {
    // Copied inline as the host side copies: the two runs never overlap,
    // which a memmove would not know.
    std::memcpy(Translate<u8>(kCorners), Translate<u8>(kElementCorners + 64 * element), 64);
    TransformVec4Strided(kCorners, 16, kCorners, 16, kElementMatrices + 64 * element, 4);
    element = (element + 1) % kElements;
    benchmark::ClobberMemory();
  }
}

// The same sums in the guest's order, with the processor features the
// guest side's copy is built with.
ORV_AVX2_CLONES [[gnu::noinline, gnu::aligned(64)]] void HostCornersLoop(benchmark::State& state) {
  HostArea& h = Setup().host;
  u32 element = 0;
  for (auto _ : state) {
    h.corners = h.freshCorners[element];
    const HostMatrix& a = h.matrices[element];
    for (auto& c : h.corners) {
      std::array<f32, 4> t{};
      for (u32 j = 0; j < 4; ++j) {
        t[j] = c[0] * a[j] + (c[1] * a[4 + j] + (c[2] * a[8 + j] + c[3] * a[12 + j]));
      }
      c = t;
    }
    element = (element + 1) % kElements;
    benchmark::ClobberMemory();
  }
}

void WidgetTransformVec4Strided(benchmark::State& state) { OnSteadyStack(state, TransformCornersLoop); }
void HostTransformFourCorners(benchmark::State& state) { OnSteadyStack(state, HostCornersLoop); }

void WidgetMatrix4x4MultiplyCopy(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Matrix4x4MultiplyCopy(kProduct, kMatrixA, kMatrixB));
    benchmark::ClobberMemory();
  }
}

// The product has a fused multiply-add copy, and so has this loop.
ORV_FMA_CLONES [[gnu::flatten]] void HostMatrixProduct(benchmark::State& state) {
  MathSetup& s = Setup();
  HostMatrix out{};
  for (auto _ : state) {
    for (u32 i = 0; i < 4; ++i) {
      for (u32 j = 0; j < 4; ++j) {
        f32 sum = 0.0f;
        for (u32 k = 0; k < 4; ++k) sum += s.host.a[4 * i + k] * s.host.b[4 * k + j];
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
