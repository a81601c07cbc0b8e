#pragma once

// Fixed-size block pools: each serves blocks of one size from a free list
// threaded through the free blocks themselves. A pool set is a short table
// of pools that each global allocator asks before its heap.

#include <atomic>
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
  // Reports only the block holding `address` (used, or a free run of one),
  // as ReportBlocks would; 1 without a call when the pool has no such
  // block, 0 when the visitor stops or the free list is broken.
  u32 ReportBlockHolding(u32 address, u32 visitor) const;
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
  // The same answers from the records themselves, for sets without a
  // shadow.
  u32 AllocateWalking(u32 size);
  u32 FreeWalking(u32 block);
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
  // The first pool owning `address` reports its block holding it; a look-up
  // needs no line for every other block of every pool.
  u32 ReportBlockHolding(u32 address, u32 visitor);
  void Dump();

  BlockPool* Pools() const { return Translate<BlockPool>(firstPool); }
  BlockPool* PoolsEnd() const { return Translate<BlockPool>(poolsEnd); }
};
static_assert(sizeof(BlockPoolSet) == 28);
static_assert(offsetof(BlockPoolSet, firstPool) == 16);
static_assert(std::is_trivially_copyable_v<BlockPoolSet>);

// A host copy of what one pool set's answers rest on besides the free
// lists: the table's place and order flag, and each record's bounds, block
// size and waste limit. From them it keeps, for every request size, the
// pools the walk would try in turn, and for every address, the first pool
// that holds it; Allocate and Free then touch only the chosen record's free
// list in guest memory. The guest records stay the truth: the copy is read
// from them and read again whenever a record's fixed fields may have
// changed. Every writer of those fields (SetParameters and the two
// Initialise operations) moves the layout generation on; a fresh address
// space, or one put back after a fuzzing input, does too. One set has the
// copy, allocator A's; every other set walks its records.
class PoolSetShadow {
 public:
  // The copy for the set when it is the shadowed one and its copy is
  // usable, read again first when it is stale; null otherwise.
  static const PoolSetShadow* For(const BlockPoolSet* set);
  // Shadows this set from now on (null: none); its records are read at
  // its next operation.
  static void Attach(const BlockPoolSet* set);
  static const BlockPoolSet* Shadowed() { return current_.set_; }
  // Moves the layout generation on: every copy is read again before use.
  static void LayoutChanged() { generation_.fetch_add(1, std::memory_order_relaxed); }

  // BlockPoolSet::Allocate's and Free's answers, with the same writes.
  u32 Allocate(u32 size) const;
  u32 Free(u32 block) const;

  // Test support: whether the copy in use agrees with the guest records of
  // the set it shadows (false when there is none).
  static bool MatchesGuest();

 private:
  static constexpr u32 kMaxPools = 8;
  static constexpr u32 kMaxSize = 256;  // sets with larger blocks walk
  static constexpr u32 kMaxChunks = 256;
  static constexpr u8 kNoHolder = 0xFF;

  [[gnu::noinline]] static const PoolSetShadow* Read();
  static bool ReadInto(PoolSetShadow& copy, const BlockPoolSet& set);

  static std::atomic<u32> generation_;
  static PoolSetShadow current_;

  const BlockPoolSet* set_ = nullptr;  // the shadowed set, null for none
  u64 space_ = 0;                      // the address space the copy was read in
  u32 generation_read_ = 0;
  bool usable_ = false;
  BlockPool* records_ = nullptr;
  u8 tries_[kMaxSize + 1] = {};  // by request size: bit i set when pool i is tried, lowest first; larger
                                 // requests go to no pool
  u32 holderBase_ = 0;           // the address range the pools cover, in chunks of 1 << holderShift_
  u32 holderSpan_ = 0;
  u32 holderShift_ = 0;
  u8 holders_[kMaxChunks] = {};  // by chunk: the first pool holding it in table order, or kNoHolder
};

inline const PoolSetShadow* PoolSetShadow::For(const BlockPoolSet* set) {
  const PoolSetShadow& s = current_;
  if (s.set_ != set) {
    return nullptr;
  }
  if (s.space_ == tol::memory::SpaceSerial() && s.generation_read_ == generation_.load(std::memory_order_relaxed))
      [[likely]] {
    return s.usable_ ? &s : nullptr;
  }
  return Read();
}

inline u32 PoolSetShadow::Allocate(u32 size) const {
  for (u32 tries = size <= kMaxSize ? tries_[size] : 0u; tries != 0; tries &= tries - 1) {
    BlockPool& pool = records_[std::countr_zero(tries)];
    const u32 block = pool.freeHead;
    if (block != 0) {
      pool.freeHead = Load<u32>(block);
      return block;
    }
  }
  return 0;
}

inline u32 PoolSetShadow::Free(u32 block) const {
  const u32 offset = block - holderBase_;
  if (offset >= holderSpan_) {
    return 0;
  }
  const u8 holder = holders_[offset >> holderShift_];
  if (holder == kNoHolder) {
    return 0;
  }
  BlockPool& pool = records_[holder];
  Store<u32>(block, pool.freeHead);
  pool.freeHead = block;
  return 1;
}

// The allocators ask the pools on every request: the two commonest paths
// are inline, and the walks out of line.
inline u32 BlockPoolSet::Allocate(u32 size) {
  if (const PoolSetShadow* shadow = PoolSetShadow::For(this)) [[likely]] {
    return shadow->Allocate(size);
  }
  return AllocateWalking(size);
}

inline u32 BlockPoolSet::Free(u32 block) {
  if (const PoolSetShadow* shadow = PoolSetShadow::For(this)) [[likely]] {
    return shadow->Free(block);
  }
  return FreeWalking(block);
}

// 1 when x has at most one bit set (0 counts as a power of two).
u32 IsPowerOfTwo(u32 x);

// Report-line fields written into a guest line buffer ending at `limit`.
// Each answers the address of the zero byte it wrote, or `limit` (writing
// nothing) when the field and its zero do not fit.
u32 FormatHexField(u32 position, u32 limit, u32 value);
u32 FormatDecimalField(u32 position, u32 limit, u32 value, u32 width);
