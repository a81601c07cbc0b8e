// The block heap against glibc malloc/free on one sequence of allocations
// and frees (16 B to 64 KiB, log-uniform, up to 1000 blocks live). The heap
// is first fit over an address-ordered free list by design, so its cost grows
// with the number of free stretches; the ratio says how much.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/malloc_replay.h"
#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "port/game/core/memory/block_heap.h"

namespace {

constexpr u32 kHeapObject = 0x90000000;
constexpr u32 kDescriptors = 0x90001000;
constexpr u32 kRegion = 0xA0000000;
constexpr u32 kSlots = 1000;

struct Op {
  u32 slot;
  u32 size;  // 0: free the slot
};

// Allocations and frees in random order; every block is freed by the end,
// so each pass starts from an empty heap.
const std::vector<Op>& Sequence() {
  static const std::vector<Op> ops = [] {
    std::mt19937 rng(7);
    std::vector<Op> out;
    std::vector<bool> live(kSlots, false);
    for (int i = 0; i < 20000; ++i) {
      u32 slot = rng() % kSlots;
      if (live[slot]) {
        out.push_back({slot, 0});
      } else {
        u32 bits = 4 + static_cast<u32>(rng() % 13);  // 16 B .. 64 KiB
        u32 size = (1u << bits) + static_cast<u32>(rng() % (1u << bits));
        out.push_back({slot, std::min<u32>(size, 65536)});
      }
      live[slot] = !live[slot];
    }
    for (u32 slot = 0; slot < kSlots; ++slot) {
      if (live[slot]) {
        out.push_back({slot, 0});
      }
    }
    return out;
  }();
  return ops;
}

struct HeapSetup {
  tol::memory::GuestMemory memory;
  HeapSetup() {
    tol::memory::SetCurrent(&memory);
    // The kit's range bookkeeping belongs with one address space.
    tol::ResetRegisteredState();
    BlockHeap& heap = *Translate<BlockHeap>(kHeapObject);
    heap.Initialise(kDescriptors, kRegion);
  }
  ~HeapSetup() { tol::memory::SetCurrent(nullptr); }
};

// Other benchmarks run on address spaces of their own: make this one current.
HeapSetup& Setup() {
  static HeapSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

void BlockHeapMixedSizes(benchmark::State& state) {
  Setup();
  BlockHeap& heap = *Translate<BlockHeap>(kHeapObject);
  const std::vector<Op>& ops = Sequence();
  std::vector<u32> blocks(kSlots, 0);
  for (auto _ : state) {
    for (const Op& op : ops) {
      if (op.size != 0) {
        blocks[op.slot] = heap.AllocateFirstFit(op.size, 16);
      } else {
        heap.Free(blocks[op.slot]);
      }
    }
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ops.size()));
}

void GlibcMallocMixedSizes(benchmark::State& state) { ReplayOnMalloc(state, Sequence(), kSlots); }

}  // namespace

BENCHMARK(BlockHeapMixedSizes);
BENCHMARK(GlibcMallocMixedSizes);

static const BenchRatio kBlockHeapRatio("BlockHeapMixedSizes", "GlibcMallocMixedSizes");
