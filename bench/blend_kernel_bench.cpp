// The blend kernels the scene objects' animation runs every frame, over a
// full 256-element arena: the transform applies (flagged, additive and the
// blend toward a pose) and the five-float apply in guest memory, against
// plain host loops doing the same arithmetic on host-order arrays.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "port/game/core/maths/float_array_kernels.h"

namespace {

// The area's layout depends on this count. At 256 elements a transform array takes 0x3000 of its
// 0x4000 bytes, the flags 0x200 of 0x1000, and a record array 0x1400 of 0x2000. A count of 512
// would make the transform arrays overlap.
constexpr s32 kCount = 256;
constexpr u32 kArea = 0x40400000;
constexpr u32 kA = kArea;  // transforms: 256 * 48 bytes each
constexpr u32 kB = kArea + 0x4000;
constexpr u32 kOut = kArea + 0x8000;
constexpr u32 kFlags = kArea + 0xC000;
constexpr u32 kRecordsA = kArea + 0xD000;  // five-float records: 256 * 20 bytes each
constexpr u32 kRecordsB = kArea + 0xF000;
constexpr u32 kRecordsOut = kArea + 0x11000;
constexpr f32 kWeight = 0.3f;

using Lanes = std::array<f32, 4>;
// Three groups of four floats, 48 bytes, mirroring the stride of the guest transforms.
struct HostElement {
  Lanes first, rotation, third;
};
using HostRecord = std::array<f32, 5>;

// Holds the same inputs twice, in host vectors and in guest memory, so that a kernel and its host
// loop work on equal values. The output arrays are shared between benchmarks, so none may rely on
// what an earlier one left there.
struct BlendSetup {
  tol::memory::GuestMemory memory;
  std::vector<HostElement> a, b, out;
  std::vector<u16> flags;
  std::vector<HostRecord> ra, rb, rout;
  BlendSetup() : a(kCount), b(kCount), out(kCount), flags(kCount), ra(kCount), rb(kCount), rout(kCount) {
    tol::memory::SetCurrent(&memory);
    // This constant lives in guest memory, so a new address space has to be given it before a
    // kernel runs.
    Store<f32>(kFullBlendWeightConstant, 1.0f);
    std::mt19937 rng(11);
    std::uniform_real_distribution<f32> value(-1.0f, 1.0f);
    for (s32 i = 0; i < kCount; ++i) {
      // Rotations are plain random values and not of unit length; Nlerp scales its result, so the
      // inputs need no preparation.
      for (auto* e : {&a[i], &b[i]}) {
        for (Lanes* l : {&e->first, &e->rotation, &e->third}) {
          for (f32& v : *l) v = value(rng);
        }
      }
      // Flags are 0 or 1 at random, so both branches of the flagged apply are taken in an
      // irregular order.
      flags[i] = static_cast<u16>(rng() & 1);
      for (u32 k = 0; k < 5; ++k) {
        ra[i][k] = value(rng);
        rb[i][k] = value(rng);
      }
      // Written field by field through the guest element type instead of copied as raw bytes,
      // because the host arrays are in host order.
      for (auto [array, e] : {std::pair{kA, &a[i]}, std::pair{kB, &b[i]}}) {
        auto& t = *Translate<TransformElement>(array + i * 48);
        for (u32 k = 0; k < 4; ++k) {
          t.first[k] = e->first[k];
          t.rotation[k] = e->rotation[k];
          t.third[k] = e->third[k];
        }
      }
      Store<u16>(kFlags + 2 * i, flags[i]);
      for (u32 k = 0; k < 5; ++k) {
        Store<f32>(kRecordsA + i * 20 + 4 * k, ra[i][k]);
        Store<f32>(kRecordsB + i * 20 + 4 * k, rb[i][k]);
      }
    }
  }
  ~BlendSetup() { tol::memory::SetCurrent(nullptr); }
};

BlendSetup& Setup() {
  static BlendSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

f32 Dot(const Lanes& x, const Lanes& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2] + x[3] * y[3]; }

// Blends two quaternions component by component and normalises the result. The target is taken by
// value, so negating it leaves the caller's element alone.
Lanes Nlerp(const Lanes& from, Lanes to, f32 w) {
  // A quaternion and its negation are the same rotation, so a negative dot product flips the
  // target to take the shorter way round. Written as a negated comparison, the test also flips
  // when the dot product is NaN.
  if (!(Dot(from, to) >= 0.0f)) {
    for (f32& v : to) v = -v;
  }
  Lanes q;
  for (int k = 0; k < 4; ++k) q[k] = from[k] + (to[k] - from[k]) * w;
  const f32 l = Dot(q, q);
  const f32 y = 1.0f / std::sqrt(l);
  // One Newton-Raphson step on the reciprocal square root. For l = 4, y is 0.5 and m = 0.5 * (1.5
  // - 2 * 0.25) = 0.5, so an exact estimate is left as it was. A zero-length q would end in NaN.
  const f32 m = y * (1.5f - (0.5f * l) * (y * y));
  for (f32& v : q) v *= m;
  return q;
}

// Quaternion product p * q with the scalar part at index 3. The cross product makes the order
// matter; with p = (0, 0, 0, 1) the result is q.
Lanes Product(const Lanes& p, const Lanes& q) {
  return {
      p[3] * q[0] + q[3] * p[0] + (p[1] * q[2] - p[2] * q[1]), p[3] * q[1] + q[3] * p[1] + (p[2] * q[0] - p[0] * q[2]),
      p[3] * q[2] + q[3] * p[2] + (p[0] * q[1] - p[1] * q[0]), p[3] * q[3] - (p[0] * q[0] + p[1] * q[1] + p[2] * q[2])};
}

void BlendKernelScaledFlagged(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    FloatArrayKernelScaledFlagged(kOut, kA, kB, kCount, kWeight, kFlags);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void HostScaledFlaggedLoop(benchmark::State& state) {
  BlendSetup& s = Setup();
  for (auto _ : state) {
    for (s32 i = 0; i < kCount; ++i) {
      const HostElement& t = s.a[i];
      const HostElement& d = s.b[i];
      HostElement& o = s.out[i];
      // A set flag treats d as an offset to add, a clear one as a pose to move toward. With weight
      // 0.3, t = 0.5 and d = -0.5, the first gives 0.5 - 0.15 = 0.35 and the second 0.5 - 0.3 =
      // 0.2.
      if (s.flags[i] != 0) {
        for (int k = 0; k < 4; ++k) {
          o.first[k] = t.first[k] + d.first[k] * kWeight;
          o.third[k] = t.third[k] + d.third[k] * kWeight;
        }
        // The full offset rotation is applied to t first, with d on the left, and the weight then
        // picks a point between t and that product.
        o.rotation = Nlerp(t.rotation, Product(d.rotation, t.rotation), kWeight);
      } else {
        for (int k = 0; k < 4; ++k) {
          o.first[k] = t.first[k] + (d.first[k] - t.first[k]) * kWeight;
          o.third[k] = t.third[k] + (d.third[k] - t.third[k]) * kWeight;
        }
        o.rotation = Nlerp(t.rotation, d.rotation, kWeight);
      }
    }
    benchmark::DoNotOptimize(s.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BlendKernelScaled(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    // Takes no flags: every element gets the additive form, the same arithmetic as the flagged
    // loop's first branch.
    FloatArrayKernelScaled(kOut, kA, kB, kCount, kWeight);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void HostScaledLoop(benchmark::State& state) {
  BlendSetup& s = Setup();
  for (auto _ : state) {
    for (s32 i = 0; i < kCount; ++i) {
      const HostElement& t = s.a[i];
      const HostElement& d = s.b[i];
      HostElement& o = s.out[i];
      for (int k = 0; k < 4; ++k) {
        o.first[k] = t.first[k] + d.first[k] * kWeight;
        o.third[k] = t.third[k] + d.third[k] * kWeight;
      }
      o.rotation = Nlerp(t.rotation, Product(d.rotation, t.rotation), kWeight);
    }
    benchmark::DoNotOptimize(s.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// In place, as the drivers call it: each run moves the pose on toward b.
void BlendKernelVecLerp(benchmark::State& state) {
  Setup();
  // The kernel overwrites its input, so the pose is reset from a before timing. Both blocks are in
  // guest form, which makes a byte copy enough.
  std::memcpy(Translate<u8>(kOut), Translate<u8>(kA), kCount * sizeof(TransformElement));
  for (auto _ : state) {
    FloatArrayKernelVecLerp(kOut, kB, kCount, kWeight);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void HostVecLerpLoop(benchmark::State& state) {
  BlendSetup& s = Setup();
  // Same starting pose as the kernel's, and needed because other loops write to s.out as well.
  s.out = s.a;
  for (auto _ : state) {
    for (s32 i = 0; i < kCount; ++i) {
      HostElement& o = s.out[i];
      const HostElement& d = s.b[i];
      for (int k = 0; k < 4; ++k) {
        // Reads its own previous output: each pass leaves 0.7 of the remaining distance to b, so
        // about 3 % is left after ten passes.
        o.first[k] = o.first[k] + (d.first[k] - o.first[k]) * kWeight;
        o.third[k] = o.third[k] + (d.third[k] - o.third[k]) * kWeight;
      }
      o.rotation = Nlerp(o.rotation, d.rotation, kWeight);
    }
    benchmark::DoNotOptimize(s.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BlendKernelA(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    FloatArrayKernelA(kRecordsOut, kRecordsA, kRecordsB, kCount, kWeight);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void HostFiveFloatApplyLoop(benchmark::State& state) {
  BlendSetup& s = Setup();
  for (auto _ : state) {
    for (s32 i = 0; i < kCount; ++i) {
      // fmaf rounds once, while a separate product and sum would round twice and could differ in
      // the last bit. With ra = 0.5 and rb = 1 the result is 0.8.
      for (u32 k = 0; k < 5; ++k) s.rout[i][k] = std::fmaf(kWeight, s.rb[i][k], s.ra[i][k]);
    }
    benchmark::DoNotOptimize(s.rout.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

}  // namespace

BENCHMARK(BlendKernelScaledFlagged);
BENCHMARK(HostScaledFlaggedLoop);
BENCHMARK(BlendKernelScaled);
BENCHMARK(HostScaledLoop);
BENCHMARK(BlendKernelVecLerp);
BENCHMARK(HostVecLerpLoop);
BENCHMARK(BlendKernelA);
BENCHMARK(HostFiveFloatApplyLoop);

// Goal: the flagged apply at least 0.5, the others at least 0.6.
static const BenchRatio kScaledFlaggedRatio("BlendKernelScaledFlagged", "HostScaledFlaggedLoop");
// The subject comes first and the yardstick second. The printed figure is yardstick time over
// kernel time, so swapping the names would invert it and a higher number would no longer mean a
// faster kernel.
static const BenchRatio kScaledRatio("BlendKernelScaled", "HostScaledLoop");
static const BenchRatio kVecLerpRatio("BlendKernelVecLerp", "HostVecLerpLoop");
static const BenchRatio kFiveFloatRatio("BlendKernelA", "HostFiveFloatApplyLoop");
