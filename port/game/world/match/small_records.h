#pragma once

// Small records the match's classes share through their tables: a pool of
// blocks inside one memory range and two one-word operations.

#include <cstddef>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// A free list of blocks within [rangeStart, rangeEnd). The first word of a
// free block holds the next free block.
struct BlockPool {
  be<u32> poolWord0;   // +0
  be<u32> poolWord1;   // +4
  be<u32> freeCount;   // +8
  be<u32> freeHead;    // +12
  be<u32> rangeStart;  // +16
  be<u32> rangeEnd;    // +20: first address after the pool's memory

  static BlockPool& At(u32 pool) { return *Translate<BlockPool>(pool); }
  static void Reset(u32 pool);
  static u32 Owns(u32 pool, u32 address);
  // The block goes first on the free list; it is not checked against the
  // range.
  static void Release(u32 pool, u32 block);
};
static_assert(sizeof(BlockPool) == 24 && offsetof(BlockPool, rangeEnd) == 20);
static_assert(std::is_trivially_copyable_v<BlockPool>);

// Bit 0x20 of the record's first byte.
void SetFlag20(u32 record);
