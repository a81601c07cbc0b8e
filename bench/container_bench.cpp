// The engine's ordered map (a red-black tree in guest memory, nodes from
// allocator A) against std::map on the same keys, for finding and for
// inserting; and lookup2 over name-sized texts against the standard
// library's string hash.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "port/game/core/containers/ordered_map.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/util/name_hash.h"

namespace {

constexpr u32 kKeys = 1000;
constexpr u32 kMap = 0x40000000;  // the map object, in guest memory

struct ContainerSetup {
  tol::memory::GuestMemory memory;
  ContainerSetup() {
    tol::memory::SetCurrent(&memory);
    // The kit's range bookkeeping belongs with one address space.
    tol::ResetRegisteredState();
    InitGlobalAllocators();
  }
  ~ContainerSetup() { tol::memory::SetCurrent(nullptr); }
};

void UseGuestMemory() {
  static ContainerSetup setup;
  tol::memory::SetCurrent(&setup.memory);
}

// Name identifiers, as the maps are keyed in the game.
const std::vector<u32>& Keys() {
  static const std::vector<u32> keys = [] {
    std::mt19937 rng(9);
    std::vector<u32> k;
    for (u32 i = 0; i < kKeys; ++i) {
      k.push_back(rng());
    }
    return k;
  }();
  return keys;
}

OrderedMap FilledMap() {
  UseGuestMemory();
  OrderedMap m(kMap, kWordMapLayout);
  static bool built = false;
  if (!built) {
    m.Construct();
    for (u32 k : Keys()) {
      m.InsertNode(m.AllocateNode(k, k));
    }
    built = true;
  }
  return m;
}

void OrderedMapFind(benchmark::State& state) {
  OrderedMap m = FilledMap();
  for (auto _ : state) {
    u32 sum = 0;
    for (u32 k : Keys()) {
      sum += m.N(m.Find(k)).value;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void StdMapFind(benchmark::State& state) {
  std::map<u32, u32> m;
  for (u32 k : Keys()) {
    m.emplace(k, k);
  }
  for (auto _ : state) {
    u32 sum = 0;
    for (u32 k : Keys()) {
      sum += m.find(k)->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// Inserting every key into an empty map, then clearing it.
void OrderedMapInsert(benchmark::State& state) {
  UseGuestMemory();
  OrderedMap m(kMap + 0x100, kWordMapLayout);
  m.Construct();
  for (auto _ : state) {
    for (u32 k : Keys()) {
      m.InsertNode(m.AllocateNode(k, k));
    }
    m.Clear();
  }
  m.Destroy();
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void StdMapInsert(benchmark::State& state) {
  for (auto _ : state) {
    std::map<u32, u32> m;
    for (u32 k : Keys()) {
      m.emplace(k, k);
    }
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// Names of 6 to 28 characters, the lengths the game hashes.
const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    std::mt19937 rng(5);
    std::vector<std::string> out;
    for (int i = 0; i < 512; ++i) {
      std::string s;
      for (u32 n = 6 + rng() % 23; n > 0; --n) {
        s += static_cast<char>('a' + rng() % 26);
      }
      out.push_back(s);
    }
    return out;
  }();
  return names;
}

void Lookup2Names(benchmark::State& state) {
  for (auto _ : state) {
    u32 sum = 0;
    for (const std::string& name : Names()) {
      sum += NameId(name);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Names().size());
}

void StdHashNames(benchmark::State& state) {
  std::hash<std::string_view> hash;
  for (auto _ : state) {
    size_t sum = 0;
    for (const std::string& name : Names()) {
      sum += hash(name);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Names().size());
}

}  // namespace

BENCHMARK(OrderedMapFind);
BENCHMARK(StdMapFind);
BENCHMARK(OrderedMapInsert);
BENCHMARK(StdMapInsert);
BENCHMARK(Lookup2Names);
BENCHMARK(StdHashNames);

static const BenchRatio kFindRatio("OrderedMapFind", "StdMapFind");
static const BenchRatio kInsertRatio("OrderedMapInsert", "StdMapInsert");
static const BenchRatio kLookup2Ratio("Lookup2Names", "StdHashNames");
