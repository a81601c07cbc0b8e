/*
 * Lays a pool's blocks out in the owner's storage, links them in address order, and resets a pool
 * to empty.
 */
#include "port/game/core/memory/fixed_pool.h"

#include <algorithm>

u32 FixedPool::Init(u32 pool, u32 buffer, u32 buffer_end, u32 element_size, u32 count) {
  FixedPool& p = *Translate<FixedPool>(pool);
  // The link fills bytes 4 to 7 of a block, hence at least 8.
  u32 size = std::max(element_size, 8u);
  u32 alignment = std::max(kFixedPoolAlignmentWord, 4u);
  // 64-bit sums keep a large count from wrapping past the end test below. With alignment 4, buffer
  // 0x1001 gives 0x1004.
  u64 first = (u64{buffer} + alignment - 1) / alignment * alignment;
  u64 pool_end = first + u64{count} * size;
  // A count of 0 would put the last block's link before the buffer.
  if (count == 0 || pool_end > buffer_end) {
    return 0;
  }
  p.elementSize = size;
  p.elementCount = count;
  p.first = static_cast<u32>(first);
  p.end = static_cast<u32>(pool_end);
  for (u32 i = 0; i < count; ++i) {
    u32 block = static_cast<u32>(first) + i * size;
    Store<u32>(block + 4, i + 1 < count ? block + size : 0);
  }
  p.freeHead = static_cast<u32>(first);
  return 1;
}

void FixedPool::Clear(u32 pool) {
  FixedPool& p = *Translate<FixedPool>(pool);
  p.elementSize = 0;
  p.elementCount = 0;
  p.freeHead = 0;
  p.first = 0;
  p.end = 0;
}
