#pragma once

// The game's two allocator objects, in static storage for the whole run:
// allocator A (a pool set and an inline-header heap over an 80 MiB physical
// region) and allocator B (a pool set and a block heap over a 304 MiB one,
// its descriptors taken from A). Each is guarded by its own recursive
// critical section and asks its pools before its heap.

#include <atomic>
#include <type_traits>

#include "kit/system/critical_section.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/block_heap.h"
#include "port/game/core/memory/block_pool.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/core/memory/inline_heap.h"
#include "port/generated/default/orvendrake_pch.h"

// A range of allocation serials, lo included, hi not.
struct SerialRange {
  be<u32> lo;
  be<u32> hi;
};
static_assert(sizeof(SerialRange) == 8);

namespace global_allocator_detail {
// How many times each allocator (A, B) may have given a block back: every
// free, reallocation and lay-out counts. Written only under that
// allocator's lock, so a plain read and write keeps every count.
inline std::atomic<u32> g_release_counts[2];
}  // namespace global_allocator_detail

template <typename Heap>
struct GlobalAllocator {
  static constexpr bool kIsA = std::is_same_v<Heap, InlineHeap>;

  be<u32> classTable;  // +0
  u8 initialised;      // +4
  u8 padding[3];       // +5
  Heap heap;           // +8
  BlockPoolSet pools;
  tol::kernel::RtlCriticalSection lock;
  be<u32> region;  // the physical region taken at set-up, 0 before

  // The class-table operations, in table order.
  u32 Allocate(u32 size, u32 mark);
  u32 Reallocate(u32 block, u32 new_size);
  u32 AllocateAlignedMask(u32 size, u32 mask, u32 mark);
  u32 AllocateAligned(u32 size, u32 alignment, u32 mark);
  void Free(u32 block);
  u32 AllocateDefault(u32 size, u32 mark);
  u32 UnusedOperation();
  u32 AllocateFromTop(u32 size, u32 mark);
  u32 AllocateFromTopAlignedMask(u32 size, u32 mask, u32 mark);
  u32 AllocateFromTopAligned(u32 size, u32 alignment, u32 mark);
  u8 Owns(u32 block);
  u8 WalkBlocks(u32 visitor);
  // WalkBlocks for a visitor looking for the block that holds `address`:
  // of the pools only the block that can hold it is reported (a pool block
  // lies inside its pool), then the heap's walk. Same answers, same visitor
  // calls for every block that could hold it.
  u8 WalkBlocksHolding(u32 address, u32 visitor);
  void GetStatistics(HeapStatistics* statistics);
  u32 GetLargestFreeBlock();
  u8 HasBlocksInSerialRange(SerialRange* range);
  u8 ReportBlocksInSerialRange(SerialRange* range, u32 visitor);
  void MarkBlock(u32 block);
  u8 GetBlockSize(u32 block, be<u32>* size);
  void Dump();
  void Initialise();
  void OnOutOfMemory();

  u32 address() const { return tol::memory::HostToGuest(this); }

 private:
  // The pools, then the heap, by the given placement; no lock taken.
  u32 Serve(u32 size, u32 alignment, bool aligned, bool from_top, u32 mark);
  // The heap's parts of Allocate and Free; no lock taken.
  u32 AllocateFromHeap(u32 size, u32 mark);
  void FreeToHeap(u32 block);
  // Moves the release count on; under the lock.
  static void NoteRelease() {
    std::atomic<u32>& count = global_allocator_detail::g_release_counts[kIsA ? 0 : 1];
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  template <typename Work>
  u32 Allocating(Work work);
  template <typename Work>
  auto Locked(Work work);
};

using GlobalAllocatorA = GlobalAllocator<InlineHeap>;
using GlobalAllocatorB = GlobalAllocator<BlockHeap>;
template <>
void GlobalAllocatorA::Initialise();
template <>
void GlobalAllocatorB::Initialise();
static_assert(offsetof(GlobalAllocatorA, initialised) == 4 && offsetof(GlobalAllocatorA, heap) == 8);
static_assert(offsetof(GlobalAllocatorB, initialised) == 4 && offsetof(GlobalAllocatorB, heap) == 8);
static_assert(std::is_trivially_copyable_v<GlobalAllocatorA> && std::is_trivially_copyable_v<GlobalAllocatorB>);

// The alignment of A's heap base. The game image holds it in a data word
// whose address is not known, so the value is the port's.
inline constexpr u32 kInlineHeapBaseAlignment = 0x1000;
inline constexpr u32 kAllocatorARegionSize = 0x5000000;
inline constexpr u32 kAllocatorBRegionSize = 0x13000000;

// Creates and initialises both allocators, A first. Safe to call from any
// number of threads: the first runs the set-up and the others wait until it
// is complete; later calls return at once.
void InitGlobalAllocators();

namespace global_allocator_detail {
// The set-up state, 0 before, 1 running, 2 done (stored big-endian). In
// guest memory, so every fresh address space starts before the set-up.
inline GuestGlobal<be<u32>> g_setup_state("GlobalAllocator set-up state");
inline constexpr u32 kSetupDone = tol::ByteSwap(2u);
inline constexpr u32 kAllocatorAPointer = 0x8267CA4C;
inline GuestGlobal<be<u32>> g_allocator_b_pointer("GlobalAllocatorB pointer");
}  // namespace global_allocator_detail

// The release count of allocator A (0) or B (1). While it stays the same,
// every block that allocator had in use is still in use with its bounds.
inline u32 AllocatorReleaseCount(u32 which) {
  return global_allocator_detail::g_release_counts[which].load(std::memory_order_acquire);
}

// True once InitGlobalAllocators has completed.
inline bool GlobalAllocatorsReady() {
  namespace d = global_allocator_detail;
  return std::atomic_ref<u32>(*Translate<u32>(d::g_setup_state.address())).load(std::memory_order_acquire) ==
         d::kSetupDone;
}

// The allocator pointer words: 0 until constructed. A's is the word at
// 0x8267CA4C that guest code tests.
GuestGlobal<be<u32>>& GlobalAllocatorAPointer();
GuestGlobal<be<u32>>& GlobalAllocatorBPointer();
// Head of the list of registered pool sets and heaps, linked through their
// second words.
GuestGlobal<be<u32>>& HeapRegistry();

// The allocators, set up on first use.
inline GlobalAllocatorA& AllocatorA() {
  if (!GlobalAllocatorsReady()) [[unlikely]] {
    InitGlobalAllocators();
  }
  return *Translate<GlobalAllocatorA>(Load<u32>(global_allocator_detail::kAllocatorAPointer));
}

inline GlobalAllocatorB& AllocatorB() {
  if (!GlobalAllocatorsReady()) [[unlikely]] {
    InitGlobalAllocators();
  }
  return *Translate<GlobalAllocatorB>(global_allocator_detail::g_allocator_b_pointer.get());
}

// Every object allocation of the game passes here: the pool path is inline.
template <typename Heap>
inline u32 GlobalAllocator<Heap>::Allocate(u32 size, u32 mark) {
  if (RefuseAllocation(kIsA ? AllocatorKind::kA : AllocatorKind::kB)) {
    return 0;
  }
  u32 block;
  {
    tol::kernel::ScopedCriticalSection guard(&lock);
    if (initialised == 0) [[unlikely]] {
      Initialise();
    }
    // A pool block carries no mark, so a served one needs nothing more.
    block = pools.Allocate(size);
    if (block == 0) {
      block = AllocateFromHeap(size, mark);
    }
  }
  if (block == 0) [[unlikely]] {
    OnOutOfMemory();  // outside the lock
  }
  return block;
}

template <typename Heap>
inline void GlobalAllocator<Heap>::Free(u32 block) {
  tol::kernel::ScopedCriticalSection guard(&lock);
  if (initialised == 0) [[unlikely]] {
    Initialise();
  }
  NoteRelease();
  if (pools.Free(block) == 0) {
    FreeToHeap(block);
  }
}
