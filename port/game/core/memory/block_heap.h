#pragma once

// A heap that manages one contiguous region of guest memory without writing
// into it: every block is described by a descriptor in a separate array. A
// descriptor covers a used part at its start and a free tail after it, and
// the descriptors tile the region in address order, so free space is always
// the tail of some descriptor. Allocator B keeps its large blocks here.

#include <type_traits>

#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/memory/first_fit_index.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/generated/default/orvendrake_pch.h"

struct BlockHeapDescriptor {
  be<u32> next;        // +0: next in address order; the last points at the sentinel
  be<u32> prev;        // +4
  be<u32> nextFree;    // +8: free list, only while freeSize is non-zero
  be<u32> prevFree;    // +12
  be<u32> reserved0;   // +16
  be<u32> reserved1;   // +20: cleared when the block is freed
  be<u32> serialWord;  // +24: see SerialWord
  be<u32> usedSize;    // +28: bytes allocated at the start of the stretch
  be<u32> address;     // +32: first byte of the stretch, the block's address
  be<u32> freeSize;    // +36: free bytes after the used part
  be<s32> treeHeight;  // +40: the address tree's link record
  be<u32> treeLeft;    // +44
  be<u32> treeRight;   // +48
  be<u32> treeParent;  // +52
};
static_assert(sizeof(BlockHeapDescriptor) == 56);
static_assert(offsetof(BlockHeapDescriptor, address) == 32 && offsetof(BlockHeapDescriptor, treeHeight) == 40);
static_assert(offsetof(BlockHeapDescriptor, treeHeight) == BlockHeapAddressTree::kLayout.linkOffset);
static_assert(offsetof(BlockHeapDescriptor, address) == BlockHeapAddressTree::kLayout.keyOffset);
static_assert(std::is_trivially_copyable_v<BlockHeapDescriptor>);

namespace block_heap_detail {
struct FreeIndex;
// How often a heap's host copy of its free list was read back from guest
// memory: once after each start, and again after each change made without
// it.
u64 IndexReadBacks();
}  // namespace block_heap_detail

struct BlockHeap {
  static constexpr u32 kRegionSize = 0x13000000;
  static constexpr u32 kDescriptorCount = 2048;

  // Set by the owning allocator.
  be<u32> classTable;       // +0
  be<u32> registryLink;     // +4: next object of the heap registry
  be<u32> interfaceTableA;  // +8
  be<u32> interfaceTableB;  // +12
  // Head of both circular lists; its serialWord, usedSize, address and
  // freeSize stay 0 and its tree words are not used.
  BlockHeapDescriptor sentinel;  // +16
  be<u32> regionBase;            // +72
  be<u32> regionSize;            // +76
  be<u32> spareDescriptors;      // +80: stack linked through `next`, 0 when empty
  be<u32> descriptorCapacity;    // +84
  be<u32> spareCount;            // +88
  be<u32> addressTreeRoot;       // +92: allocated descriptors keyed by address
  // The descriptor array given to Initialise, so that every link the heap
  // follows can be checked against it.
  be<u32> descriptorArray;  // +96

  static u32 GetDescriptorArraySize();
  void Initialise(u32 descriptors, u32 base);

  u32 AllocateFirstFit(u32 size, u32 alignment);
  // The same choice as the game makes it, walking the free list in guest
  // memory: AllocateFirstFit gives the walk's answer from a host copy of
  // the list; this is its reference, and what the heap falls back to when
  // the copy cannot be had.
  u32 AllocateFirstFitWalking(u32 size, u32 alignment);
  u32 AllocateFirstFitWithMask(u32 size, u32 mask);
  u32 AllocateFirstFitUnaligned(u32 size);
  u32 AllocateFromTop(u32 size, u32 alignment);
  u32 AllocateFromTopWithMask(u32 size, u32 mask);
  u32 AllocateFromTopUnaligned(u32 size);
  u32 TakeDescriptor();
  void ReleaseDescriptor(u32 descriptor);

  void Free(u32 address);
  u32 Resize(u32 address, u32 new_size);
  void LinkFreeDescriptor(u32 descriptor);
  u32 GetBlockSize(u32 address, be<u32>* size);
  u32 Owns(u32 address);
  void MarkBlock(u32 address);
  u32 GetLargestFreeBlock();
  void GetStatistics(HeapStatistics* statistics);

  u32 HasBlocksInSerialRange(u32 lo, u32 hi);
  u32 ReportBlocksInSerialRange(u32 visitor, u32 lo, u32 hi);
  u32 WalkBlocks(u32 visitor);
  u32 Validate();
  void Dump();
  u32 UnsupportedOperation();

  // The descriptor of the allocated block that starts at `address`, or 0.
  u32 FindDescriptor(u32 address);
  // Whether the host copy of the free list, where the heap has one in
  // step, names the guest list's stretches and sizes in order (for tests).
  bool FreeIndexAgrees();

 private:
  u32 SentinelAddress() const { return tol::memory::HostToGuest(&sentinel); }
  // A descriptor link: the sentinel or a descriptor of the array. A link
  // anywhere else raises the assertion trap.
  bool IsDescriptor(u32 descriptor) const;
  bool Followable(u32 descriptor) const { return GuestCheck(IsDescriptor(descriptor)); }
  // The four list links of a descriptor about to be relinked are followable.
  bool LinksSound(u32 descriptor) const;
  // The first descriptor on the free list whose address is not below
  // `address`, the sentinel when there is none; 0 on a broken list.
  u32 FirstFreeNotBelow(u32 address) const;
  // Calls visit(descriptor address, descriptor) along the address list until
  // it answers false; false when stopped or on a broken link.
  template <typename Visit>
  bool WalkAddressList(Visit visit) const;
  // Allocated blocks are the descriptors linked in the address tree.
  bool InAddressTree(u32 descriptor) const;
  TreeNodeRange TreeRange() const;
  u32 ListSteps() const { return descriptorCapacity + 1; }

  // The first-fit test of one free stretch as the walk makes it, split off
  // where the block must start past the stretch's used part.
  enum class Fit { kNo, kChosen, kFail };
  Fit TryFirstFit(u32 descriptor, u32 need, u32 alignment, u32* chosen);
  // Links a new block's descriptor into the address tree, answering the
  // tree's insertion result. With the host copy in step, the place is
  // found from the block's neighbours on the address list.
  s32 LinkBlock(u32 descriptor, bool by_neighbours);
  // The chosen stretch's block taken: its used part set, off the free list
  // when nothing is left, into the address tree.
  u32 TakeFirstFit(u32 chosen, u32 need, u32 alignment, block_heap_detail::FreeIndex* index);
  // FindDescriptor with the copy UsableIndex answered (null: none).
  u32 FindDescriptorIn(const block_heap_detail::FreeIndex* index, u32 address);
  // The host copy of the free list, checked against the guest list's ends
  // and read back when it disagrees; null when the list cannot be read.
  block_heap_detail::FreeIndex* UsableIndex();
  [[gnu::noinline]] block_heap_detail::FreeIndex* ReadIndexBack();
  // Marks the copy stale after a change made without it.
  void ForgetIndex();
  // The copy's place of a listed descriptor, checked against its guest
  // words; the end when the copy disagrees.
  FirstFitIndex::Place ListedPlace(const FirstFitIndex& index, u32 descriptor) const;
  // The same check of the copy's entry at `place`, found without a search.
  FirstFitIndex::Place ListedAt(const FirstFitIndex& index, FirstFitIndex::Place place, u32 descriptor) const;
  // The copy's entry of a listed descriptor, from its guest words.
  FirstFitIndex::Entry EntryOf(u32 descriptor) const;
};
static_assert(offsetof(BlockHeap, sentinel) == 16);
static_assert(offsetof(BlockHeap, regionBase) == 72 && offsetof(BlockHeap, addressTreeRoot) == 92);
static_assert(std::is_trivially_copyable_v<BlockHeap>);
