// The pixel shader lookup on a 2000-entry cache (the key built from the
// description, the walk under the cache's critical section) against
// std::map::find on the same keys as eight-word arrays; and the add of a
// 10,000-record precompiled pixel file into an empty set (a lookup, an
// entry and a shader per record) against std::map inserts of the same keys.
// Goal for both: a ratio of at least 0.5.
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
#include "kit/system/kernel_memory.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/shader/shader_microcode.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/shaders/shader_cache.h"

namespace {

constexpr u32 kEntries = 2000;
constexpr u32 kFileRecords = 10000;
// Each record's code: what the stand-in compiler makes of an eight-byte text.
constexpr auto kCode = FixedShaderMicrocode("ps_3_0", "float4 x");
constexpr u32 kCodeSize = kCode.size();

// The descriptions and the file lie in ranges taken from the kit, so that no
// object the graphics runtime makes can land on them.
u32 g_descriptions = 0;
u32 g_file = 0;

struct CacheSetup {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  CacheSetup() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    InitGlobalAllocators();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench");
    g_descriptions = tol::kernel::ReserveVirtualRange(kEntries * sizeof(ShaderDescription), 0);
    g_file = tol::kernel::ReserveVirtualRange(kFileRecords * (kPixelShaderKeySize + 8 + kCodeSize), 0);
    std::mt19937 rng(11);
    for (u32 i = 0; i < kEntries; ++i) {
      ShaderDescription& d = *Translate<ShaderDescription>(g_descriptions + i * sizeof(ShaderDescription));
      d = {};
      d.flags = 0x20 | (rng() & 0x0C000000);
      d.vertexKind = rng() % 16;
      d.stageFields = rng();
      d.modeWord = rng() % 4;
      // Entries are made as a build would leave them, with a shader word that
      // nothing releases here.
      const u32 entry = AllocatorA().Allocate(64, 0);
      std::memset(Translate<u8>(entry), 0, 64);
      ShaderCache::MakePixelKey(entry, g_descriptions + i * sizeof(ShaderDescription));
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
      sum += ShaderCache::GetPixelShader(g_descriptions + i * sizeof(ShaderDescription), 0);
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
    ShaderCache::MakePixelKey(scratch, g_descriptions + i * sizeof(ShaderDescription));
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

std::vector<std::array<u32, 8>> FileKeys() {
  std::mt19937 rng(23);
  std::vector<std::array<u32, 8>> keys(kFileRecords);
  for (auto& key : keys) {
    for (u32& word : key) word = rng();
  }
  return keys;
}

// The file: key, N = 0, M and the compiled code, for every key.
u32 PlaceFile(const std::vector<std::array<u32, 8>>& keys) {
  u32 at = g_file;
  for (const auto& key : keys) {
    for (u32 word : key) {
      Store<u32>(at, word);
      at += 4;
    }
    Store<u32>(at, 0);
    Store<u32>(at + 4, kCodeSize);
    std::memcpy(Translate<u8>(at + 8), kCode.data(), kCodeSize);
    at += 8 + kCodeSize;
  }
  return at - g_file;
}

void ShaderCacheAddPrecompiledPixelFile(benchmark::State& state) {
  Setup();
  const u32 size = PlaceFile(FileKeys());
  ShaderCacheTables& tables = ShaderCacheState();
  // The lookups' entries stay in set 0; the file goes into set 1.
  tables.currentSet = 1;
  for (auto _ : state) {
    ShaderCache::AddPrecompiledPixelShader(g_file, size);
    state.PauseTiming();
    ShaderCache::DestroyPixelTree(tables.PixelRootSlot());
    GpuRecorder::Get().ClearCalls();
    state.ResumeTiming();
  }
  tables.currentSet = 0;
  state.SetItemsProcessed(state.iterations() * kFileRecords);
}

void StdMapInsertShaderKeys(benchmark::State& state) {
  const std::vector<std::array<u32, 8>> keys = FileKeys();
  for (auto _ : state) {
    std::map<std::array<u32, 8>, u32> map;
    for (const auto& key : keys) {
      map.emplace(key, 1);
    }
    benchmark::DoNotOptimize(map.size());
    state.PauseTiming();
    map.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFileRecords);
}

}  // namespace

BENCHMARK(ShaderCacheAddPrecompiledPixelFile);
BENCHMARK(StdMapInsertShaderKeys);
BENCHMARK(ShaderCacheGetPixelShader);
BENCHMARK(StdMapFindShaderKey);

static const BenchRatio kShaderLookupRatio("ShaderCacheGetPixelShader", "StdMapFindShaderKey");
static const BenchRatio kShaderFileAddRatio("ShaderCacheAddPrecompiledPixelFile", "StdMapInsertShaderKeys");
