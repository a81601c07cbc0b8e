#pragma once

// The reference side of the allocator benchmarks: a recorded sequence of
// allocations and frees replayed on the C library's malloc. An op with size
// 0 frees its slot.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

template <typename Op>
void ReplayOnMalloc(benchmark::State& state, const std::vector<Op>& ops, size_t slots) {
  std::vector<void*> blocks(slots, nullptr);
  for (auto _ : state) {
    for (const Op& op : ops) {
      if (op.size != 0) {
        blocks[op.slot] = std::malloc(op.size);
        benchmark::DoNotOptimize(blocks[op.slot]);
      } else {
        std::free(blocks[op.slot]);
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ops.size()));
}
