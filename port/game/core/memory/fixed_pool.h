#pragma once

// A fixed pool of equal-size blocks over storage its owner provides: the
// free blocks form a list linked through each block's second word. Blocks
// are taken from the head of the list and given back to it (last in, first
// out); nothing goes back to an allocator.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct FixedPool {
  be<u32> elementSize;   // +0: bytes per block, at least 8
  be<u32> elementCount;  // +4
  be<u32> freeHead;      // +8: first free block, 0 when none is left
  be<u32> first;         // +12
  be<u32> end;           // +16

  // Lays `count` blocks of `element_size` bytes (at least 8) out in
  // [buffer, buffer_end) from the buffer rounded up to the allocation
  // alignment and links them all into the free list. 1 on success; 0 and
  // nothing linked when they do not fit or the count is 0.
  static u32 Init(u32 pool, u32 buffer, u32 buffer_end, u32 element_size, u32 count);
  // All five words 0.
  static void Clear(u32 pool);

  // A free block of at least `size` bytes, or 0.
  static u32 Take(u32 pool, u32 size) {
    FixedPool& p = *Translate<FixedPool>(pool);
    u32 block = p.freeHead;
    if (p.elementSize < size || block == 0) {
      return 0;
    }
    p.freeHead = Load<u32>(block + 4);
    return block;
  }
  static void Give(u32 pool, u32 block) {
    FixedPool& p = *Translate<FixedPool>(pool);
    Store<u32>(block + 4, p.freeHead);
    p.freeHead = block;
  }
};
static_assert(sizeof(FixedPool) == 20);
static_assert(offsetof(FixedPool, freeHead) == 8);
static_assert(std::is_trivially_copyable_v<FixedPool>);

// The name the container code gives the same pool.
using NodePool = FixedPool;

// The game's allocation alignment word, which the pool rounds its storage to
// (at least 4). A word of the image's data; its value is the port's.
inline constexpr u32 kFixedPoolAlignmentWord = 4;
