// Guest field access against a plain host loop over the same bytes: the
// guest side must cost a byte swap and an add, nothing more.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"

namespace {

using tol::be;
using tol::u32;

constexpr u32 kBase = 0x40000000;
constexpr u32 kCount = (1u << 20) / 4;  // 1 MiB

struct Memory {
  tol::memory::GuestMemory memory;
  // The pages are touched here, so that the first loop to run does not pay
  // for faulting them in.
  Memory() {
    tol::memory::SetCurrent(&memory);
    tol::memory::Fill(kBase, 0, kCount * 4);
  }
  ~Memory() { tol::memory::SetCurrent(nullptr); }
};

// Other benchmarks run on address spaces of their own, and a round runs
// them all before this one comes again: make this one current.
Memory& TheMemory() {
  static Memory m;
  tol::memory::SetCurrent(&m.memory);
  return m;
}

void GuestU32ReadModifyWrite(benchmark::State& state) {
  TheMemory();
  auto* a = tol::memory::Translate<be<u32>>(kBase);
  for (auto _ : state) {
    for (u32 i = 0; i < kCount; ++i) {
      a[i] = a[i] + i;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kCount * 4);
}

void HostBswapReadModifyWrite(benchmark::State& state) {
  TheMemory();
  auto* a = tol::memory::Translate<u32>(kBase);
  for (auto _ : state) {
    for (u32 i = 0; i < kCount; ++i) {
      a[i] = __builtin_bswap32(__builtin_bswap32(a[i]) + i);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kCount * 4);
}

// Both float loops start from the same ordinary values, so neither meets
// denormals or NaNs left by the integer loops.
void FillFloats() {
  auto* a = tol::memory::Translate<be<float>>(kBase);
  for (u32 i = 0; i < kCount; ++i) {
    a[i] = 1.0f + static_cast<float>(i % 100);
  }
}

void GuestF32Scale(benchmark::State& state) {
  TheMemory();
  FillFloats();
  auto* a = tol::memory::Translate<be<float>>(kBase);
  for (auto _ : state) {
    for (u32 i = 0; i < kCount; ++i) {
      a[i] = a[i] * 0.5f + 1.0f;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kCount * 4);
}

void HostBswapF32Scale(benchmark::State& state) {
  TheMemory();
  FillFloats();
  auto* a = tol::memory::Translate<u32>(kBase);
  for (auto _ : state) {
    for (u32 i = 0; i < kCount; ++i) {
      float f = std::bit_cast<float>(__builtin_bswap32(a[i]));
      a[i] = __builtin_bswap32(std::bit_cast<u32>(f * 0.5f + 1.0f));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kCount * 4);
}

void GuestLoadStoreByAddress(benchmark::State& state) {
  TheMemory();
  for (auto _ : state) {
    for (u32 i = 0; i < kCount; ++i) {
      u32 address = kBase + i * 4;
      tol::memory::Store<u32>(address, tol::memory::Load<u32>(address) + i);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kCount * 4);
}

}  // namespace

BENCHMARK(GuestU32ReadModifyWrite);
BENCHMARK(HostBswapReadModifyWrite);
BENCHMARK(GuestF32Scale);
BENCHMARK(HostBswapF32Scale);
BENCHMARK(GuestLoadStoreByAddress);

static const BenchRatio kU32("GuestU32ReadModifyWrite", "HostBswapReadModifyWrite");
static const BenchRatio kF32("GuestF32Scale", "HostBswapF32Scale");
static const BenchRatio kByAddress("GuestLoadStoreByAddress", "HostBswapReadModifyWrite");
