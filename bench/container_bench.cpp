// The engine's ordered map (a red-black tree in guest memory, nodes from
// allocator A) against std::map on the same keys, for finding and for
// inserting; and the game's name hash (lookup2 over a name's bytes in guest
// memory) against a plain host lookup2 over the same names in host strings,
// written from the published algorithm ("hashes differing" is 0 when both
// give the same identifiers).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "port/game/core/maps/ordered_map.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"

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

// The names in guest memory, back to back, each at an address of its own.
struct GuestNames {
  std::vector<std::pair<u32, u32>> names;  // address, length
  GuestNames() {
    UseGuestMemory();
    for (const std::string& name : Names()) {
      const u32 at = AllocateMemory(static_cast<u32>(name.size()) + 1);
      tol::memory::Write(at, name.data(), static_cast<u32>(name.size()));
      names.emplace_back(at, static_cast<u32>(name.size()));
    }
  }
};
const GuestNames& NamesInGuestMemory() {
  static const GuestNames names;
  UseGuestMemory();
  return names;
}

// Bob Jenkins' lookup2 (1996), as a host program would write it: the key's
// twelve-byte blocks read as three little-endian words, the tail added
// byte by byte.
void Mix(u32& a, u32& b, u32& c) {
  a -= b;
  a -= c;
  a ^= c >> 13;
  b -= c;
  b -= a;
  b ^= a << 8;
  c -= a;
  c -= b;
  c ^= b >> 13;
  a -= b;
  a -= c;
  a ^= c >> 12;
  b -= c;
  b -= a;
  b ^= a << 16;
  c -= a;
  c -= b;
  c ^= b >> 5;
  a -= b;
  a -= c;
  a ^= c >> 3;
  b -= c;
  b -= a;
  b ^= a << 10;
  c -= a;
  c -= b;
  c ^= b >> 15;
}
u32 Word(const unsigned char* p) {
  u32 w;
  std::memcpy(&w, p, sizeof(w));
  return w;  // the host is little-endian, as the algorithm reads keys
}
u32 Lookup2(const std::string& key, u32 initial) {
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  u32 a = 0x9E3779B9, b = 0x9E3779B9, c = initial;
  size_t len = key.size();
  while (len >= 12) {
    a += Word(k);
    b += Word(k + 4);
    c += Word(k + 8);
    Mix(a, b, c);
    k += 12;
    len -= 12;
  }
  c += static_cast<u32>(key.size());
  switch (len) {
    case 11:
      c += u32{k[10]} << 24;
      [[fallthrough]];
    case 10:
      c += u32{k[9]} << 16;
      [[fallthrough]];
    case 9:
      c += u32{k[8]} << 8;
      [[fallthrough]];
    case 8:
      b += u32{k[7]} << 24;
      [[fallthrough]];
    case 7:
      b += u32{k[6]} << 16;
      [[fallthrough]];
    case 6:
      b += u32{k[5]} << 8;
      [[fallthrough]];
    case 5:
      b += k[4];
      [[fallthrough]];
    case 4:
      a += u32{k[3]} << 24;
      [[fallthrough]];
    case 3:
      a += u32{k[2]} << 16;
      [[fallthrough]];
    case 2:
      a += u32{k[1]} << 8;
      [[fallthrough]];
    case 1:
      a += k[0];
      break;
    default:
      break;
  }
  Mix(a, b, c);
  return c;
}

void Lookup2Names(benchmark::State& state) {
  const GuestNames& guest = NamesInGuestMemory();
  for (auto _ : state) {
    u32 sum = 0;
    for (const auto& [at, length] : guest.names) {
      sum += HashNameLookup2(at, length, kNameSeed);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Names().size());
}

void HostLookup2Names(benchmark::State& state) {
  const GuestNames& guest = NamesInGuestMemory();
  for (auto _ : state) {
    u32 sum = 0;
    for (const std::string& name : Names()) {
      sum += Lookup2(name, kNameSeed);
    }
    benchmark::DoNotOptimize(sum);
  }
  u32 differing = 0;
  for (size_t i = 0; i < Names().size(); ++i) {
    differing +=
        Lookup2(Names()[i], kNameSeed) != HashNameLookup2(guest.names[i].first, guest.names[i].second, kNameSeed);
  }
  state.counters["hashes differing"] = differing;
  state.SetItemsProcessed(state.iterations() * Names().size());
}

}  // namespace

BENCHMARK(OrderedMapFind);
BENCHMARK(StdMapFind);
BENCHMARK(OrderedMapInsert);
BENCHMARK(StdMapInsert);
BENCHMARK(Lookup2Names);
BENCHMARK(HostLookup2Names);

static const BenchRatio kFindRatio("OrderedMapFind", "StdMapFind");
static const BenchRatio kInsertRatio("OrderedMapInsert", "StdMapInsert");
static const BenchRatio kLookup2Ratio("Lookup2Names", "HostLookup2Names");
