#pragma once

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// What every heap kind and pool set reports about itself; the meaning of
// each word per kind is given with its statistics operation.
struct HeapStatistics {
  be<u32> usedBytes;       // +0
  be<u32> freeBytes;       // +4
  be<u32> largestFree;     // +8
  be<u32> usedBlocks;      // +12
  be<u32> availableCount;  // +16
  be<u32> totalCount;      // +20
};
static_assert(sizeof(HeapStatistics) == 24);
static_assert(std::is_trivially_copyable_v<HeapStatistics>);
