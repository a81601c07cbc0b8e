// The pixel shader lookup on a 2000-entry cache (the key built from the
// description, the walk under the cache's critical section) against
// std::map::find on the same keys as eight-word arrays. Goal: a ratio of at
// least 0.5.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/shaders/shader_cache.h"

namespace {

constexpr u32 kEntries = 2000;
constexpr u32 kDescriptions = 0x40000000;  // the descriptions, in guest memory

struct CacheSetup {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  CacheSetup() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    InitGlobalAllocators();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench");
    std::mt19937 rng(11);
    for (u32 i = 0; i < kEntries; ++i) {
      ShaderDescription& d = *Translate<ShaderDescription>(kDescriptions + i * sizeof(ShaderDescription));
      d = {};
      d.flags = 0x20 | (rng() & 0x0C000000);
      d.vertexKind = rng() % 16;
      d.valueA = rng();
      d.valueD = rng() % 4;
      // Entries are made as a build would leave them, with a shader word that
      // nothing releases here.
      const u32 entry = AllocatorA().Allocate(64, 0);
      std::memset(Translate<u8>(entry), 0, 64);
      ShaderCache::MakePixelKey(entry, kDescriptions + i * sizeof(ShaderDescription));
      Translate<PixelShaderCacheEntry>(entry)->shader = 1;
      ShaderCache::InsertPixelEntry(entry);
    }
    ShaderCacheState().lookupSwitch = 1;
  }
};

CacheSetup& Setup() {
  static CacheSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

void ShaderCacheGetPixelShader(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    u32 sum = 0;
    for (u32 i = 0; i < kEntries; ++i) {
      sum += ShaderCache::GetPixelShader(kDescriptions + i * sizeof(ShaderDescription), 0);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void StdMapFindShaderKey(benchmark::State& state) {
  Setup();
  std::map<std::array<u32, 8>, u32> map;
  std::vector<std::array<u32, 8>> keys;
  for (u32 i = 0; i < kEntries; ++i) {
    std::array<u32, 8> key{};
    const u32 scratch = AllocatorA().Allocate(32, 0);
    ShaderCache::MakePixelKey(scratch, kDescriptions + i * sizeof(ShaderDescription));
    for (u32 w = 0; w < 8; ++w) key[w] = Load<u32>(scratch + w * 4);
    AllocatorA().Free(scratch);
    map.emplace(key, i + 1);
    keys.push_back(key);
  }
  for (auto _ : state) {
    u32 sum = 0;
    for (const auto& key : keys) {
      sum += map.find(key)->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

}  // namespace

BENCHMARK(ShaderCacheGetPixelShader);
BENCHMARK(StdMapFindShaderKey);

static const BenchRatio kShaderLookupRatio("ShaderCacheGetPixelShader", "StdMapFindShaderKey");
