#pragma once

// The hit shares of the results the game keeps for identical input, over
// frames a benchmark runs with the debug count on (untimed, before its
// timed frames): one counter "kept <name>" per kept result the frames
// asked, its hits over its look-ups.

#include <benchmark/benchmark.h>

#include <string>

#include "kit/core/kept_results.h"

template <typename Frame>
void CountKeptResults(benchmark::State& state, u32 frames, Frame frame) {
  tol::debug::CountKeptResults(true);
  for (u32 i = 0; i < frames; ++i) {
    frame();
  }
  tol::debug::CountKeptResults(false);
  for (const tol::debug::KeptResultCount& c : tol::debug::KeptResultCounts()) {
    if (const u64 lookups = c.hits + c.misses; lookups != 0) {
      state.counters["kept " + c.name] = static_cast<double>(c.hits) / static_cast<double>(lookups);
    }
  }
}
