// The UI data path's hot spots against what a user would otherwise pick:
// a packed six-block file inflated step by step by its resource against
// zlib's own one-call inflate of the same blocks, and the sorted key
// table's lookup against std::lower_bound over a host array.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/ui/packed_block_resource.h"
#include "port/game/core/ui/sorted_key_table.h"

namespace {

struct UiSetup {
  tol::memory::GuestMemory memory;
  UiSetup() {
    tol::memory::SetCurrent(&memory);
    // The kit's range bookkeeping belongs with one address space.
    tol::ResetRegisteredState();
    InitGlobalAllocators();
  }
  ~UiSetup() { tol::memory::SetCurrent(nullptr); }
};

void UseGuestMemory() {
  static UiSetup setup;
  tol::memory::SetCurrent(&setup.memory);
}

// Text-like data that deflates about as well as the game's chunk data.
std::vector<u8> Unpacked(u32 size, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u8> v(size);
  for (u32 i = 0; i < size; ++i) {
    v[i] = static_cast<u8>(rng() % 8 == 0 ? rng() : 'a' + (i * 7 + i / 64) % 26);
  }
  return v;
}

struct Packed {
  std::vector<std::vector<u8>> unpacked;  // blocks 0 (straight into its buffer) and 2 (through the bounce buffer)
  std::vector<std::vector<u8>> packed;
  std::vector<u8> file;
};

const Packed& File() {
  static const Packed p = [] {
    Packed p;
    p.unpacked = {Unpacked(1 << 20, 1), Unpacked(256 << 10, 2)};
    p.file.resize(kPackedTableSize);
    for (u32 i = 0; i < 2; ++i) {
      uLongf size = compressBound(static_cast<uLong>(p.unpacked[i].size()));
      std::vector<u8> out(size);
      compress2(out.data(), &size, p.unpacked[i].data(), static_cast<uLong>(p.unpacked[i].size()), 6);
      out.resize(size);
      const u32 block = i == 0 ? 0 : 2;
      const u32 words[3] = {static_cast<u32>(p.file.size()), static_cast<u32>(p.unpacked[i].size()),
                            static_cast<u32>(size)};
      for (u32 w = 0; w < 3; ++w) {
        for (u32 b = 0; b < 4; ++b) {
          p.file[block * 12 + w * 4 + b] = static_cast<u8>(words[w] >> (24 - 8 * b));
        }
      }
      p.file.insert(p.file.end(), out.begin(), out.end());
      p.packed.push_back(std::move(out));
    }
    return p;
  }();
  return p;
}

void PackedResourceInflate(benchmark::State& state) {
  UseGuestMemory();
  const Packed& p = File();
  const u32 file = AllocateMemory(static_cast<u32>(p.file.size()));
  tol::memory::Write(file, p.file.data(), static_cast<u32>(p.file.size()));
  const u32 resource = AllocateMemory(sizeof(PackedBlockResource));
  for (auto _ : state) {
    PackedBlockResource::Begin(resource, file, 0x1234, 1);
    while (PackedBlockResource::IsLoaded(resource) == 0) {
      PackedBlockResource::Advance(resource);
    }
    PackedBlockResource& r = *Translate<PackedBlockResource>(resource);
    benchmark::DoNotOptimize(Load<u8>(r.dataSet.blocks[0].address + 1000));
    FreeAligned(r.dataSet.blocks[0].address);
    FreeSecondary(r.dataSet.blocks[2].address);
  }
  FreeMemory(resource);
  FreeMemory(file);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.unpacked[0].size() + p.unpacked[1].size()));
}

void ZlibUncompress(benchmark::State& state) {
  const Packed& p = File();
  std::vector<std::vector<u8>> out;
  for (const auto& u : p.unpacked) out.emplace_back(u.size());
  for (auto _ : state) {
    for (size_t i = 0; i < p.packed.size(); ++i) {
      uLongf size = static_cast<uLongf>(out[i].size());
      uncompress(out[i].data(), &size, p.packed[i].data(), static_cast<uLong>(p.packed[i].size()));
    }
    benchmark::DoNotOptimize(out[0][1000]);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.unpacked[0].size() + p.unpacked[1].size()));
}

constexpr u32 kSpriteKeys = 4096;
constexpr u32 kTable = 0x40100000;  // the table record, in guest memory

const std::vector<u32>& SpriteKeys() {
  static const std::vector<u32> keys = [] {
    std::mt19937 rng(3);
    std::vector<u32> k;
    for (u32 i = 0; i < kSpriteKeys; ++i) k.push_back(rng());
    return k;
  }();
  return keys;
}

void SortedKeyTableFind(benchmark::State& state) {
  UseGuestMemory();
  static bool built = false;
  if (!built) {
    *Translate<SortedKeyTable>(kTable) = SortedKeyTable{0, 0, 0, 1024};
    for (u32 k : SpriteKeys()) SortedKeyTable::Insert(kTable, k, k);
    built = true;
  }
  for (auto _ : state) {
    s32 sum = 0;
    for (u32 k : SpriteKeys()) sum += FindSortedKeyIndex(kTable, k);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kSpriteKeys);
}

void StdLowerBoundFind(benchmark::State& state) {
  std::vector<u32> sorted = SpriteKeys();
  std::sort(sorted.begin(), sorted.end());
  for (auto _ : state) {
    s32 sum = 0;
    for (u32 k : SpriteKeys()) {
      const auto it = std::lower_bound(sorted.begin(), sorted.end(), k);
      sum += it != sorted.end() && *it == k ? static_cast<s32>(it - sorted.begin()) : -1;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kSpriteKeys);
}

}  // namespace

BENCHMARK(PackedResourceInflate);
BENCHMARK(ZlibUncompress);
BENCHMARK(SortedKeyTableFind);
BENCHMARK(StdLowerBoundFind);

static const BenchRatio kInflateRatio("PackedResourceInflate", "ZlibUncompress");
static const BenchRatio kSortedKeyRatio("SortedKeyTableFind", "StdLowerBoundFind");
