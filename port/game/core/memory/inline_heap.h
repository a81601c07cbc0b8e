#pragma once

// A heap that keeps each block's bookkeeping in a 32-byte header in front of
// its data, works in 32-byte units and marks free blocks, so a freed block
// merges with free neighbours on both sides. Allocator A keeps its large
// blocks here.

#include <type_traits>

#include "port/game/core/memory/heap_statistics.h"
#include "port/generated/default/orvendrake_pch.h"

struct InlineHeapHeader {
  be<u32> next;        // +0: next header in address order, the sentinel after the last
  be<u32> prev;        // +4
  be<u32> nextFree;    // +8: free blocks only
  be<u32> prevFree;    // +12
  be<u32> reserved0;   // +16
  be<u32> reserved1;   // +20: cleared when the block is freed
  be<u32> serialWord;  // +24: see SerialWord; bit 31 set = free
  be<u32> size;        // +28: data bytes after the header, a multiple of 32
};
static_assert(sizeof(InlineHeapHeader) == 32);
static_assert(offsetof(InlineHeapHeader, size) == 28);
static_assert(std::is_trivially_copyable_v<InlineHeapHeader>);

struct InlineHeap {
  static constexpr u32 kRegionSize = 0x5000000;
  static constexpr u32 kHeaderSize = 32;

  // Set by the owning allocator.
  be<u32> classTable;       // +0
  be<u32> registryLink;     // +4: next object of the heap registry
  be<u32> interfaceTableA;  // +8
  be<u32> interfaceTableB;  // +12
  // Head of both lists; its serialWord and size are 0, so it never counts as free.
  InlineHeapHeader sentinel;  // +16
  be<u32> regionBase;         // +48
  be<u32> regionSize;         // +52

  // Sets the heap up over kRegionSize bytes at InlineHeapRegionBase.
  void Initialise();
  // The same set-up over the region at `base`.
  void InitialiseAt(u32 base);

  u32 AllocateFirstFit(u32 size, u32 alignment);
  u32 AllocateFirstFitWithMask(u32 size, u32 mask);
  u32 AllocateFirstFitSmall(u32 size);
  u32 AllocateFromTop(u32 size, u32 alignment);
  u32 AllocateFromTopWithMask(u32 size, u32 mask);
  u32 AllocateFromTopSmall(u32 size);

  void FreeBlock(u32 data);
  void Free(u32 data);
  u32 Resize(u32 data, u32 new_size);
  u32 GetBlockSize(u32 data, be<u32>* size);
  u32 Owns(u32 address);
  void MarkBlock(u32 data);
  u32 GetLargestFreeBlock();
  void GetStatistics(HeapStatistics* statistics);

  u32 HasBlocksInSerialRange(u32 lo, u32 hi);
  u32 ReportBlocksInSerialRange(u32 visitor, u32 lo, u32 hi);
  u32 WalkBlocks(u32 visitor);
  u32 Validate();
  void Dump();
  u32 UnsupportedOperation();
  void EmptyOperation();

  // The data address of a live block of this heap: its header lies in the
  // region, is not free, and its neighbours point back at it. Freed and
  // merged headers fail the test, so a second free is caught here.
  bool IsLiveBlock(u32 data) const;

 private:
  u32 SentinelAddress() const { return tol::memory::HostToGuest(&sentinel); }
  // A header link: the sentinel or a 32-byte aligned header inside the
  // region. Anything else raises the assertion trap.
  bool IsHeader(u32 header) const;
  bool Followable(u32 header) const { return GuestCheck(IsHeader(header)); }
  u32 ListSteps() const { return regionSize / kHeaderSize + 2; }
  // Aligned placement for alignments above 32 (both directions).
  u32 AllocateAligned(u32 size32, u32 alignment, bool from_top);
  template <typename Visit>
  bool WalkAddressList(Visit visit) const;
};
static_assert(offsetof(InlineHeap, sentinel) == 16 && offsetof(InlineHeap, regionBase) == 48);
static_assert(std::is_trivially_copyable_v<InlineHeap>);

// The start of allocator A's heap region, written by its set-up.
GuestGlobal<be<u32>>& InlineHeapRegionBase();
