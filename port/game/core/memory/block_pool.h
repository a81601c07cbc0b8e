#pragma once

// Fixed-size block pools: each serves blocks of one size from a free list
// threaded through the free blocks themselves. A pool set is a short table
// of pools that each global allocator asks before its heap.

#include <bit>
#include <type_traits>

#include "port/game/core/memory/heap_statistics.h"
#include "port/generated/default/orvendrake_pch.h"

struct BlockPool {
  be<u32> begin;       // +0: first block
  be<u32> countOrEnd;  // +4: number of blocks before Initialise, end of the pool's memory after
  be<u32> blockSize;   // +8
  be<u32> wasteLimit;  // +12: a request leaving this many bytes of a block idle stops the search
  be<u32> freeHead;    // +16: first free block, 0 when none

  void SetParameters(u32 block_size, u32 count, u32 waste_limit);
  // Lays the blocks out at `memory` and links them all free; answers the end.
  u32 Initialise(u32 memory);
  void Reset();
  u32 Allocate(u32 size);
  u32 Free(u32 block);
  u32 Owns(u32 address) const { return begin <= address && address < countOrEnd ? 1 : 0; }
  u32 GetLargestFreeBlock() const { return freeHead != 0 ? blockSize.value() : 0; }
  void GetStatistics(be<u32>* block_size, be<u32>* total, be<u32>* free_blocks) const;
  u32 ReportBlocks(u32 visitor) const;
  void Dump() const;

  u32 TotalBlocks() const;
  // The length of the free list; a list that leaves the pool or runs past
  // its blocks raises the assertion trap and counts what was seen.
  u32 FreeCount() const;
};
static_assert(sizeof(BlockPool) == 20);
static_assert(std::is_trivially_copyable_v<BlockPool>);

// An owner's description of one pool: a BlockPool record before its set is
// initialised, which turns it into the pool in place.
using BlockPoolDescription = BlockPool;

struct BlockPoolSet {
  // Set by the owning allocator.
  be<u32> classTable;       // +0
  be<u32> registryLink;     // +4: next object of the heap registry
  be<u32> interfaceTableA;  // +8
  be<u32> interfaceTableB;  // +12
  be<u32> firstPool;        // +16: the description table, pools in table order
  be<u32> poolsEnd;         // +20: just past the last record
  // 1 when the block sizes ascend in table order (set by Initialise): then
  // the pools too small for a request are the leading ones.
  be<u32> sortedBySize;  // +24

  static void ComputeRequirements(u32 table, s32 count, be<u32>* total, be<u32>* largest_power_of_two);
  void Initialise(u32 memory, u32 table, u32 count);

  u32 Allocate(u32 size);
  u32 AllocateAligned(u32 size, u32 alignment);
  u32 Free(u32 block);
  u32 Owns(u32 address);
  u32 GetBlockSize(u32 block, be<u32>* size);
  u32 GetLargestFreeBlock();
  void GetStatistics(HeapStatistics* statistics);

  // Pool blocks carry no serial and no mark: nothing is ever in a serial
  // range, and marking changes nothing.
  u32 HasBlocksInSerialRange(u32 lo, u32 hi);
  u32 ReportBlocksInSerialRange(u32 visitor, u32 lo, u32 hi);
  void MarkBlock(u32 block);

  u32 WalkBlocks(u32 visitor);
  void Dump();

  BlockPool* Pools() const { return Translate<BlockPool>(firstPool); }
  BlockPool* PoolsEnd() const { return Translate<BlockPool>(poolsEnd); }
};
static_assert(sizeof(BlockPoolSet) == 28);
static_assert(offsetof(BlockPoolSet, firstPool) == 16);
static_assert(std::is_trivially_copyable_v<BlockPoolSet>);

// The allocators ask the pools on every request: the two commonest paths
// are inline.
inline u32 BlockPoolSet::Allocate(u32 size) {
  BlockPool* pool = Pools();
  BlockPool* const end = PoolsEnd();
  if (sortedBySize != 0) {
    // Skip the pools that are too small by counting them: the same pools
    // the walk below would pass over, without a branch that mispredicts
    // with every change of size.
    u32 too_small = 0;
    for (const BlockPool* p = pool; p < end; ++p) {
      too_small += p->blockSize < size ? 1u : 0u;
    }
    pool += too_small;
  }
  for (; pool < end; ++pool) {
    const u32 block_size = pool->blockSize;
    if (block_size < size) {
      continue;
    }
    if (block_size - size >= pool->wasteLimit) {
      return 0;  // too wasteful: the heap serves it
    }
    const u32 block = pool->freeHead;
    if (block != 0) {
      pool->freeHead = Load<u32>(block);
      return block;
    }
  }
  return 0;
}

inline u32 BlockPoolSet::Free(u32 block) {
  // The first pool in table order that holds the block. Each pool's test is
  // independent of the others', so they all run at once and the lowest set
  // bit names the holder; the dependent choice pool after pool is what
  // made this slow. Sets of more than 32 pools take the same walk one by one.
  BlockPool* const first = Pools();
  BlockPool* const end = PoolsEnd();
  BlockPool* holder = nullptr;
  if (end - first <= 32) [[likely]] {
    u32 holders = 0;
    u32 bit = 1;
    for (const BlockPool* pool = first; pool < end; ++pool, bit <<= 1) {
      const bool inside = static_cast<int>(pool->begin <= block) & static_cast<int>(block < pool->countOrEnd);
      holders |= inside ? bit : 0u;
    }
    if (holders == 0) {
      return 0;
    }
    holder = first + std::countr_zero(holders);
  } else {
    for (BlockPool* pool = end; pool-- > first;) {
      holder = pool->Owns(block) != 0 ? pool : holder;
    }
    if (holder == nullptr) {
      return 0;
    }
  }
  Store<u32>(block, holder->freeHead);
  holder->freeHead = block;
  return 1;
}

// 1 when x has at most one bit set (0 counts as a power of two).
u32 IsPowerOfTwo(u32 x);

// Report-line fields written into a guest line buffer ending at `limit`.
// Each answers the address of the zero byte it wrote, or `limit` (writing
// nothing) when the field and its zero do not fit.
u32 FormatHexField(u32 position, u32 limit, u32 value);
u32 FormatDecimalField(u32 position, u32 limit, u32 value, u32 width);
