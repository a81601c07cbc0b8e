// The small-block allocator (its locked entry points over the small-block
// heap) against glibc malloc/free on the script machine's mix: counted
// strings (3 to 66 bytes), global-value nodes (32 bytes) and value-stack
// arrays that grow in steps of 32 slots (payloads 4 bytes and types 1 byte
// per slot), freed in random order with up to 1500 blocks live. The heap is
// first fit over an address-ordered free list, so its cost grows with the
// number of free blocks the search passes; the ratio says how much.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "bench/malloc_replay.h"
#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "port/game/script/heap/small_block_allocator.h"

namespace {

constexpr u32 kSlots = 1500;
constexpr int kOps = 30000;

struct Op {
  u32 slot;
  u32 size;  // 0: free the slot
};

u32 MixSize(std::mt19937& rng) {
  u32 kind = rng() % 100;
  if (kind < 60) {
    return 3 + static_cast<u32>(rng() % 64);  // a string: count, text, terminator
  }
  if (kind < 90) {
    return 32;  // a global-value node
  }
  u32 slots = 32 * (1 + static_cast<u32>(rng() % 8));  // a value stack's pair of arrays
  return rng() % 2 == 0 ? slots * 4 : slots;
}

// Allocations and frees in random order; every block is freed by the end,
// so each pass starts from an empty heap.
const std::vector<Op>& Sequence() {
  static const std::vector<Op> ops = [] {
    std::mt19937 rng(13);
    std::vector<Op> out;
    std::vector<bool> live(kSlots, false);
    for (int i = 0; i < kOps; ++i) {
      u32 slot = static_cast<u32>(rng() % kSlots);
      out.push_back({slot, live[slot] ? 0u : MixSize(rng)});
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

struct SmallBlockSetup {
  tol::memory::GuestMemory memory;
  SmallBlockSetup() {
    tol::memory::SetCurrent(&memory);
    // The kit's range bookkeeping belongs with one address space.
    tol::ResetRegisteredState();
    SmallBlockAllocator::GetInstance();
  }
  ~SmallBlockSetup() { tol::memory::SetCurrent(nullptr); }
};

// Other benchmarks run on address spaces of their own: make this one current.
void UseSmallBlocks() {
  static SmallBlockSetup setup;
  tol::memory::SetCurrent(&setup.memory);
}

void SmallBlockScriptMix(benchmark::State& state) {
  UseSmallBlocks();
  const std::vector<Op>& ops = Sequence();
  std::vector<u32> blocks(kSlots, 0);
  for (auto _ : state) {
    for (const Op& op : ops) {
      if (op.size != 0) {
        blocks[op.slot] = SmallBlockAlloc(op.size);
      } else {
        SmallBlockFree(blocks[op.slot]);
      }
    }
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ops.size()));
}

void GlibcMallocScriptMix(benchmark::State& state) { ReplayOnMalloc(state, Sequence(), kSlots); }

}  // namespace

BENCHMARK(SmallBlockScriptMix);
BENCHMARK(GlibcMallocScriptMix);

static const BenchRatio kSmallBlockRatio("SmallBlockScriptMix", "GlibcMallocScriptMix");
