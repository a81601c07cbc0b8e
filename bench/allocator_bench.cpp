// AllocateMemory/FreeMemory against glibc malloc/free on the same sequences:
// a game-like mix (mostly small blocks for the pools, some large ones for
// allocator A's inline heap), and small blocks only. Every request enters
// the allocator's recursive critical section (two locked instructions),
// where glibc's per-thread cache takes none; that is most of the gap on
// small blocks alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "bench/malloc_replay.h"
#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"

namespace {

constexpr u32 kSlots = 1000;
constexpr int kOps = 20000;

struct Op {
  u32 slot;
  u32 size;  // 0: free the slot
};

// Allocations and frees in random order over a fixed set of slots; every
// block is freed by the end, so each pass starts from the same state.
std::vector<Op> MakeSequence(u32 seed, u32 large_percent) {
  std::mt19937 rng(seed);
  std::vector<Op> out;
  std::vector<bool> live(kSlots, false);
  for (int i = 0; i < kOps; ++i) {
    u32 slot = static_cast<u32>(rng() % kSlots);
    if (live[slot]) {
      out.push_back({slot, 0});
    } else {
      u32 size = rng() % 100 < large_percent ? 1024 + static_cast<u32>(rng() % (64 * 1024))
                                             : 4 + static_cast<u32>(rng() % 125);
      out.push_back({slot, size});
    }
    live[slot] = !live[slot];
  }
  for (u32 slot = 0; slot < kSlots; ++slot) {
    if (live[slot]) {
      out.push_back({slot, 0});
    }
  }
  return out;
}

const std::vector<Op>& SmallSequence() {
  static const std::vector<Op> ops = MakeSequence(3, 0);
  return ops;
}

const std::vector<Op>& MixedSequence() {
  static const std::vector<Op> ops = MakeSequence(4, 5);
  return ops;
}

struct AllocatorSetup {
  tol::memory::GuestMemory memory;
  AllocatorSetup() {
    tol::memory::SetCurrent(&memory);
    // The kit's range bookkeeping belongs with one address space.
    tol::ResetRegisteredState();
    InitGlobalAllocators();
  }
  ~AllocatorSetup() { tol::memory::SetCurrent(nullptr); }
};

// Other benchmarks run on address spaces of their own: make this one current.
void UseAllocators() {
  static AllocatorSetup setup;
  tol::memory::SetCurrent(&setup.memory);
}

void RunGame(benchmark::State& state, const std::vector<Op>& ops) {
  UseAllocators();
  std::vector<u32> blocks(kSlots, 0);
  for (auto _ : state) {
    for (const Op& op : ops) {
      if (op.size != 0) {
        blocks[op.slot] = AllocateMemory(op.size);
      } else {
        FreeMemory(blocks[op.slot]);
      }
    }
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ops.size()));
}

void RunGlibc(benchmark::State& state, const std::vector<Op>& ops) { ReplayOnMalloc(state, ops, kSlots); }

void AllocateMemorySmallBlocks(benchmark::State& state) { RunGame(state, SmallSequence()); }
void GlibcMallocSmallBlocks(benchmark::State& state) { RunGlibc(state, SmallSequence()); }
void AllocateMemoryGameMix(benchmark::State& state) { RunGame(state, MixedSequence()); }
void GlibcMallocGameMix(benchmark::State& state) { RunGlibc(state, MixedSequence()); }

}  // namespace

BENCHMARK(AllocateMemorySmallBlocks);
BENCHMARK(GlibcMallocSmallBlocks);
BENCHMARK(AllocateMemoryGameMix);
BENCHMARK(GlibcMallocGameMix);

static const BenchRatio kSmallRatio("AllocateMemorySmallBlocks", "GlibcMallocSmallBlocks");
static const BenchRatio kMixRatio("AllocateMemoryGameMix", "GlibcMallocGameMix");
