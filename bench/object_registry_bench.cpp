// The object registry's look-up by identifier (a binary search of the
// service object's sorted list in guest memory, under its lock class)
// against std::lower_bound over a host array of the same 2200 identifiers,
// the registry's start-up capacity, asked in a shuffled order; and the
// sorted insert of those identifiers in that order and the look-up against
// std::map's insert and find.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/service_object.h"

namespace {

constexpr u32 kObjects = 2200;

// The set drops repeated draws, so the loop runs until there are exactly kObjects distinct
// identifiers, and copying the set out gives them in ascending order, which std::lower_bound
// needs. The fixed seed gives every run the same identifiers.
const std::vector<u32>& Identifiers() {
  static const std::vector<u32> ids = [] {
    std::mt19937 rng(2200);
    std::set<u32> k;
    while (k.size() < kObjects) {
      k.insert(rng());
    }
    return std::vector<u32>(k.begin(), k.end());
  }();
  return ids;
}

// A permutation of the identifiers, so every query is a hit and no benchmark here times a miss.
const std::vector<u32>& Queries() {
  static const std::vector<u32> queries = [] {
    std::vector<u32> q = Identifiers();
    std::shuffle(q.begin(), q.end(), std::mt19937(22));
    return q;
  }();
  return queries;
}

struct RegistrySetup {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  u32 service = 0;
  RegistrySetup() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench object registry");
    InitGlobalAllocators();
    service = AllocateMemory(sizeof(ServiceObject));
    ServiceObject::Construct(service);
    IndexedList& list = Translate<ServiceObject>(service)->registered;
    // Room for all the objects is reserved before the first insert. The call takes a guest
    // address, hence the translation back from the host reference.
    PooledArray::Reserve(tol::memory::HostToGuest(&list), static_cast<s32>(kObjects));
    // Identifiers arrive in ascending order, so each object belongs after all those already in the
    // list; the shuffled order is left to the insert benchmark.
    for (u32 id : Identifiers()) {
      const u32 object = AllocateMemory(sizeof(NamedObject));
      NamedObject& o = *Translate<NamedObject>(object);
      o.classTable = kNamedObjectClassTable;
      o.typeNameId = 0;
      o.identifier = id;
      ObjectRegistry::InsertSorted(service, object);
    }
  }
  // The thread goes first, while its guest memory is still current. Left to the member's own
  // destructor, it would end only after the body had cleared the current memory.
  ~RegistrySetup() {
    thread.reset();
    tol::memory::SetCurrent(nullptr);
  }
};

// Both registry benchmarks share this one setup, built on the first call. Later calls skip the
// constructor, so the memory is made current again here in case another benchmark has switched it.
RegistrySetup& UseRegistry() {
  static RegistrySetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

void ObjectRegistryFindById(benchmark::State& state) {
  const u32 service = UseRegistry().service;
  for (auto _ : state) {
    u32 sum = 0;
    for (u32 id : Queries()) {
      sum += ObjectRegistry::FindById(service, id);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void StdLowerBoundOfIdentifiers(benchmark::State& state) {
  const std::vector<u32>& ids = Identifiers();
  std::vector<u32> objects(ids.size());
  // Values start at 1, so the 0 added for a miss differs from every stored value: index 0 holds 1,
  // index 2199 holds 2200.
  for (u32 i = 0; i < ids.size(); ++i) objects[i] = i + 1;
  for (auto _ : state) {
    u32 sum = 0;
    for (u32 id : Queries()) {
      const auto it = std::lower_bound(ids.begin(), ids.end(), id);
      // lower_bound returns the first identifier not less than the one asked for, so equality must
      // be checked too, and the end test has to come before the dereference.
      sum += it != ids.end() && *it == id ? objects[static_cast<size_t>(it - ids.begin())] : 0u;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

// The objects in the shuffled order, inserted into an emptied registry list
// each round.
void ObjectRegistryInsertSorted(benchmark::State& state) {
  RegistrySetup& setup = UseRegistry();
  IndexedList& list = Translate<ServiceObject>(setup.service)->registered;
  std::vector<u32> objects;
  {
    // Pairs each identifier with its object's guest address, so the addresses can be put in query
    // order before timing starts. This reads the list while it is full; each round refills it, so
    // a repeated call and the look-up benchmark find all objects again.
    std::map<u32, u32> by_id;
    for (s32 i = 0; i < list.size; ++i) {
      const u32 object = Load<u32>(list.data + static_cast<u32>(i) * 4);
      by_id[Translate<NamedObject>(object)->identifier] = object;
    }
    for (u32 id : Queries()) objects.push_back(by_id[id]);
  }
  for (auto _ : state) {
    // Only the count is reset: the objects are reused, so no round allocates them anew.
    list.size = 0;
    for (u32 object : objects) {
      ObjectRegistry::InsertSorted(setup.service, object);
    }
    benchmark::DoNotOptimize(list.size);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void StdMapInsertOfIdentifiers(benchmark::State& state) {
  for (auto _ : state) {
    // The map is local to the round, so allocating and freeing its nodes are part of the measured
    // time.
    std::map<u32, u32> map;
    for (u32 id : Queries()) {
      map.emplace(id, id + 1);
    }
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void StdMapFindOfIdentifiers(benchmark::State& state) {
  std::map<u32, u32> map;
  for (u32 id : Identifiers()) map.emplace(id, id + 1);
  for (auto _ : state) {
    u32 sum = 0;
    for (u32 id : Queries()) {
      const auto it = map.find(id);
      sum += it != map.end() ? it->second : 0u;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

}  // namespace

BENCHMARK(ObjectRegistryInsertSorted);
BENCHMARK(StdMapInsertOfIdentifiers);
BENCHMARK(StdMapFindOfIdentifiers);
const BenchRatio kObjectRegistryInsertRatio("ObjectRegistryInsertSorted", "StdMapInsertOfIdentifiers");
// The registry look-up is measured against two references, this one and the sorted array below;
// the strings must match the registered benchmark names.
const BenchRatio kObjectRegistryMapFindRatio("ObjectRegistryFindById", "StdMapFindOfIdentifiers");
BENCHMARK(ObjectRegistryFindById);
BENCHMARK(StdLowerBoundOfIdentifiers);
const BenchRatio kObjectRegistryFindRatio("ObjectRegistryFindById", "StdLowerBoundOfIdentifiers");
