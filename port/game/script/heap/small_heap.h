#pragma once

// The script machine's small-block heap: first fit over one contiguous
// region whose 8-byte block headers lie in the region itself. Free blocks
// form an address-ordered, doubly linked list and merge with free
// neighbours at once. A 16-byte sentinel block at the region's end closes
// both circular chains (address order and free list). The heap takes no
// lock; its owner (the small-block allocator) locks around every call.

#include <type_traits>

#include "port/game/core/memory/heap_statistics.h"
#include "port/generated/default/orvendrake_pch.h"

// A block header. The two free-list words exist only while the block is
// free (they are its first payload words); the sentinel has all four.
struct SmallHeapBlock {
  be<u32> next;         // +0: the physically next block, the end of this one
  be<u32> prevAndFree;  // +4: the physically previous block, bit 0 set while free
  be<u32> nextFree;     // +8
  be<u32> prevFree;     // +12

  static constexpr u32 kFreeFlag = 1;

  u32 GetNext();
  void SetNext(u32 block);
  void SetNextCopy(u32 block);
  u32 GetPrev();
  // Keeps the block's own free flag.
  void SetPrev(u32 block);
  void SetPrevAndFree(u32 block, u8 free);
  u32 IsFree();
  void MarkFree();
  void MarkUsed();
  // Takes the block off the free list and marks it used.
  void Unlink();
  u32 GetPayloadSize();

  u32 address() const { return tol::memory::HostToGuest(this); }
};
static_assert(sizeof(SmallHeapBlock) == 16);
static_assert(offsetof(SmallHeapBlock, nextFree) == 8 && offsetof(SmallHeapBlock, prevFree) == 12);
static_assert(std::is_trivially_copyable_v<SmallHeapBlock>);

inline constexpr u32 kSmallHeapHeaderSize = 8;
// The free-list words of a freed block live in its payload.
inline constexpr u32 kSmallHeapMinimumPayload = 8;
// A free block whose leftover after a request is at most this many bytes
// is handed out whole.
inline constexpr s32 kSmallHeapSplitThreshold = 16;

// The record the fifth class operation receives from ReportStatistics.
struct SmallHeapReport {
  be<u32> label;  // +0: text naming the heap
  HeapStatistics statistics;
};
static_assert(sizeof(SmallHeapReport) == 28);

namespace small_heap_detail {
struct FreeIndex;
// How often a heap's host copy of its free list was read back from guest
// memory: once after each lay-out, and again after each change made without it.
u64 IndexReadBacks();
}  // namespace small_heap_detail

struct SmallHeap {
  be<u32> classTable;   // +0
  be<u32> reportLink;   // +4: next heap of the heap report list
  be<u32> imageWord8;   // +8: image words the owner stores; never read
  be<u32> imageWord12;  // +12
  be<u32> reserved;     // +16
  be<u32> sentinel;     // +20: the block at the region's end
  be<u32> regionBase;   // +24: the region as its owner obtained it
  be<u32> regionSize;   // +28: bytes from the first block to the sentinel

  // Lays out one free block over [base, base + length): the first block at
  // base rounded up to 8, the sentinel in the last 16 bytes rounded down.
  void LayOut(u32 base, u32 length);

  u32 Alloc(u32 size);
  void Free(u32 payload);
  // The same operations as the game runs them, walking the free list in
  // guest memory. Alloc and Free give the walk's answers from a host copy
  // of the list; these are their reference, and what a heap falls back to
  // when the copy cannot be had.
  u32 AllocWalking(u32 size);
  void FreeWalking(u32 payload);
  u32 Validate();
  // Hands every block, in address order, to the visitor's first class
  // operation (a BlockReport); 0 when the visitor stopped the walk.
  u32 Walk(u32 visitor);
  // Calls the fourth class operation with a statistics record, then the
  // fifth with a labelled report.
  void ReportStatistics();

  // The class operations of the port's heap class.
  void Init();
  u32 Contains(u32 address);
  u32 GetLargestFreeSize();
  void GetStatistics(HeapStatistics* statistics);
  static u32 GetAllocationSize(u32 payload, be<u32>* size);
  void Report(SmallHeapReport* report);
  u32 UnsupportedOperation();
  void EmptyOperation();

  // The port's class table for heaps of this kind.
  static u32 ClassTable();
  // The table of the small-block allocator's heap, at the image's place.
  static u32 SmallBlockClassTable();

  u32 address() const { return tol::memory::HostToGuest(this); }
  u32 FirstBlock() const { return (regionBase + 7u) & ~7u; }

 private:
  // A block address the chains may name: the sentinel or an 8-aligned
  // address inside [first block, sentinel).
  bool IsBlockAddress(u32 block) const;
  // The host copy of the free list, checked against the guest list's head
  // and rebuilt when it disagrees; null when the list cannot be read back.
  small_heap_detail::FreeIndex* UsableIndex();
  // Its slow part: the copy built afresh from the guest list.
  [[gnu::noinline]] small_heap_detail::FreeIndex* ReadIndexBack();
  // Marks the copy stale after a change made without it.
  void ForgetIndex();
};
static_assert(sizeof(SmallHeap) == 32);
static_assert(offsetof(SmallHeap, sentinel) == 20 && offsetof(SmallHeap, regionBase) == 24 &&
              offsetof(SmallHeap, regionSize) == 28);
static_assert(std::is_trivially_copyable_v<SmallHeap>);

// Class-table slots of the heap, as byte offsets.
namespace small_heap_slot {
inline constexpr u32 kContains = 0;
inline constexpr u32 kGetLargestFreeSize = 4;
inline constexpr u32 kOnAllocated = 8;  // hook the owner calls on a new block when asked
inline constexpr u32 kGetStatistics = 12;
inline constexpr u32 kReport = 16;
inline constexpr u32 kInit = 20;
}  // namespace small_heap_slot

// The word in which the small-block allocator keeps its region's base; Init
// lays the heap out over the region found there.
inline constexpr u32 kSmallBlockRegionWord = 0x8267D788;
inline constexpr u32 kSmallBlockRegionSize = 0x100000;
// The image's class table of the small-block allocator's heap.
inline constexpr u32 kSmallHeapClassTableAddress = 0x820F3620;
