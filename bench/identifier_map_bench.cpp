// The global identifier map's look-up (a red-black tree in guest memory,
// filled from a loaded registration table) against std::multimap's find on
// the same 10,000 identifiers, asked in a shuffled order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"

namespace {

constexpr u32 kIdentifiers = 10000;

// Built once, on first call, from a fixed seed, so both benchmarks and repeated runs work on the
// same identifiers.
const std::vector<u32>& Identifiers() {
  static const std::vector<u32> ids = [] {
    std::mt19937 rng(37);
    std::vector<u32> k;
    for (u32 i = 0; i < kIdentifiers; ++i) {
      k.push_back(rng());
    }
    return k;
  }();
  return ids;
}

// A permutation of Identifiers(), so each query is an identifier that was registered and no
// look-up measures a miss.
const std::vector<u32>& Queries() {
  static const std::vector<u32> queries = [] {
    std::vector<u32> q = Identifiers();
    std::shuffle(q.begin(), q.end(), std::mt19937(73));
    return q;
  }();
  return queries;
}

struct IdentifierMapSetup {
  tol::memory::GuestMemory memory;
  // Registration asks the allocators for the table's block.
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  IdentifierMapSetup() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench identifier map");
    InitGlobalAllocators();
    GlobalIdMap::Construct();
    // A 4-byte count, then 16 bytes per entry: entry 2 starts at table + 4 + 32 = table + 36.
    const u32 table = AllocateMemory(4 + 16 * kIdentifiers);
    Store<u32>(table, kIdentifiers);
    for (u32 i = 0; i < kIdentifiers; ++i) {
      RegistrationEntry& e = *Translate<RegistrationEntry>(table + 4 + 16 * i);
      e.identifier = Identifiers()[i];
      e.name = 0;
      e.object = 0;
      e.dataOffset = 0;
    }
    GlobalIdMap::RegisterTable(table, 0);
  }
  ~IdentifierMapSetup() {
    // Members are destroyed only after this body ends, so the thread is reset by hand while the
    // guest memory is still current.
    thread.reset();
    tol::memory::SetCurrent(nullptr);
  }
};

void UseIdentifierMap() {
  static IdentifierMapSetup setup;
  // The static is constructed only once; setting the memory again on later calls restores it if
  // something else became current in between.
  tol::memory::SetCurrent(&setup.memory);
}

void GlobalIdMapFind(benchmark::State& state) {
  UseIdentifierMap();
  for (auto _ : state) {
    u32 sum = 0;
    for (u32 id : Queries()) {
      sum += GlobalIdMap::Find(id);
    }
    // The sum may wrap, which is well defined for u32; it exists only so that the compiler cannot
    // drop the look-ups.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kIdentifiers);
}

void StdMultimapFind(benchmark::State& state) {
  std::multimap<u32, u32> m;
  for (u32 i = 0; i < kIdentifiers; ++i) {
    m.emplace(Identifiers()[i], i);
  }
  for (auto _ : state) {
    u32 sum = 0;
    for (u32 id : Queries()) {
      // Dereferenced without a check against end(), which holds only while Queries() draws from
      // the same identifiers the map was filled with.
      sum += m.find(id)->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kIdentifiers);
}

}  // namespace

BENCHMARK(GlobalIdMapFind);
BENCHMARK(StdMultimapFind);
// The strings must match the function names registered above, so renaming a benchmark means
// changing them too.
const BenchRatio kGlobalIdMapFindRatio("GlobalIdMapFind", "StdMultimapFind");
