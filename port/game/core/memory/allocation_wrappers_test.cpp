/*
 * Checks the allocation and release entry points against the live global allocators. The usual
 * path is to allocate through an entry, judge placement by the block's distance from the heap's
 * region base, release it, then ask the heap whether the block is gone or its structure still
 * validates. The allocators are created on first use, so one test must run before any such use.
 */
#include "port/game/core/memory/allocation_wrappers.h"

#include <gtest/gtest.h>

#include "platform/os/process_heap.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"

namespace {

class AllocationWrappersTest : public orv::testing::GuestTest {
 protected:
  // The subtraction is unsigned: a block below the region base wraps to a large offset and would
  // count as upper half.
  bool InUpperHalfOfA(u32 block) { return block - AllocatorA().heap.regionBase >= kAllocatorARegionSize / 2; }
  u32 HeapSizeOfA(u32 block) {
    // The lookup's result is ignored, so a lookup that writes nothing reads as 0 and fails the
    // 1024-byte lower bound.
    be<u32> size = 0;
    AllocatorA().GetBlockSize(block, &size);
    return size;
  }
};

TEST_F(AllocationWrappersTest, AlignedEntriesTakeTheirArgumentsInTheirOwnOrder) {
  // The first two entries take the alignment first, the next two the size. A swapped pair would
  // request 64 bytes and miss the size bounds below.
  u32 top = AllocateAligned(64, 1000);
  u32 bottom = AllocateAlignedFromBottom(64, 1000);
  u32 load = AllocateLoadBuffer(1000, 64);
  u32 block = AllocateAlignedBlock(1000, 64);
  for (u32 b : {top, bottom, load, block}) {
    EXPECT_EQ(b % 64, 0u);
    // 1000 bytes rounded to 32, perhaps with a few spare units taken whole; not 64.
    EXPECT_GE(HeapSizeOfA(b), 1024u);
    // 1088 is 1024 plus two spare units of 32 bytes.
    EXPECT_LE(HeapSizeOfA(b), 1088u);
  }
  EXPECT_TRUE(InUpperHalfOfA(top));
  EXPECT_FALSE(InUpperHalfOfA(bottom));
  EXPECT_FALSE(InUpperHalfOfA(load));
  FreeAligned(top);
  FreeAligned(bottom);
  FreeLoadBuffer(load);
  FreeMemory(block);
  EXPECT_EQ(AllocatorA().heap.Validate(), 1u);
}

TEST_F(AllocationWrappersTest, FreeingZeroOnAFreshSystemOnlyCreatesTheAllocators) {
  ASSERT_FALSE(GlobalAllocatorsReady());
  FreeMemory(0);
  EXPECT_TRUE(GlobalAllocatorsReady());
  HeapStatistics fresh{};
  AllocatorA().heap.GetStatistics(&fresh);
  EXPECT_EQ(fresh.usedBlocks, 2u) << "the pool memory and B's descriptors, nothing else";
}

TEST_F(AllocationWrappersTest, EveryEntryOfAllocatorAFreesWithEveryReleaseOfA) {
  using Allocate = u32 (*)(u32);
  using Release = void (*)(u32);
  const Allocate allocations[] = {AllocateMemory, AllocateMemoryAlt, crt::malloc};
  const Release releases[] = {FreeMemory, FreeMemoryAlt, FreeMemoryArray, FreeAligned, FreeLoadBuffer, crt::free};
  for (Allocate allocate : allocations) {
    for (Release release : releases) {
      for (u32 size : {8u, 100000u}) {
        u32 block = allocate(size);
        ASSERT_NE(block, 0u);
        EXPECT_TRUE(AllocatorA().Owns(block));
        release(block);
        // Only the large block is looked up in the heap; an 8-byte one may come from the pools,
        // whose memory is a heap block in its own right.
        if (size > 4096) {
          EXPECT_FALSE(AllocatorA().heap.IsLiveBlock(block));
        }
      }
    }
  }
  EXPECT_EQ(AllocatorA().heap.Validate(), 1u);
}

TEST_F(AllocationWrappersTest, FreeSendsForeignBlocksToTheProcessHeap) {
  u32 heap = PlatformGetProcessHeap();
  u32 platform_block = PlatformHeapAlloc(heap, 0, 64);
  crt::free(platform_block);
  EXPECT_EQ(PlatformHeapSize(heap, 0, platform_block), kHeapSizeFailed) << "released in the process heap";
  u32 block = crt::malloc(100000);
  crt::free(block);
  EXPECT_FALSE(AllocatorA().heap.IsLiveBlock(block)) << "released in allocator A";
  // No expectation follows: the call passes by returning normally for zero.
  crt::free(0);
}

TEST_F(AllocationWrappersTest, SecondaryPagesComeFromAllocatorB) {
  u32 one = AllocateSecondaryPages(1);
  EXPECT_EQ(one % 4096, 0u);
  EXPECT_TRUE(AllocatorB().Owns(one));
  // 100000 bytes are 24 pages and 1696 bytes, so a start rounded down to a page lies 102400 bytes
  // below a page-aligned end.
  u32 top = AllocateSecondaryPagesFromTop(100000);
  EXPECT_EQ(top % 4096, 0u);
  EXPECT_GE(top - AllocatorB().heap.regionBase, kAllocatorBRegionSize / 2);
  u32 bottom = AllocateSecondaryPages(100000);
  EXPECT_LT(bottom - AllocatorB().heap.regionBase, kAllocatorBRegionSize / 2);
  FreeSecondary(top);
  FreeSecondary(bottom);
  FreeSecondary(one);
  // The lookup answers 0 once the block has left the address tree, even though its bytes now
  // belong to a free stretch.
  EXPECT_EQ(AllocatorB().heap.FindDescriptor(top), 0u);
  EXPECT_EQ(AllocatorB().heap.Validate(), 1u);
  EXPECT_EQ(GetGlobalAllocatorA(), GlobalAllocatorAPointer().get());
  EXPECT_EQ(GetGlobalAllocatorB(), GlobalAllocatorBPointer().get());
}

TEST_F(AllocationWrappersTest, TheEntriesAreReachedThroughTheirGuestAddresses) {
  struct Row {
    u32 allocate;  // guest address, (size) or (alignment, size)
    bool alignment_first;
    u32 release;
  };
  const Row rows[] = {
      {0x824BE308, false, 0x824BE248},  // AllocateMemory, FreeMemory
      {0x824BE2A8, false, 0x824BE1E8},  // AllocateMemoryAlt, FreeMemoryArray
      {0x824BE4C0, false, 0x824BE418},  // malloc, free
      {0x824BF668, true, 0x824BF608},   // AllocateAligned, FreeAligned
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("{:08X}", row.allocate));
    // The flag picks the argument order. At 70000 bytes the block comes from the heap itself, so
    // IsLiveBlock can follow it.
    u32 block = row.alignment_first ? GuestCall<u32>(row.allocate, 256u, 70000u) : GuestCall<u32>(row.allocate, 70000u);
    ASSERT_NE(block, 0u);
    EXPECT_TRUE(AllocatorA().heap.IsLiveBlock(block));
    GuestCall<void>(row.release, block);
    EXPECT_FALSE(AllocatorA().heap.IsLiveBlock(block));
  }
  // The rows above have already used allocator A, so this call meets existing allocators.
  GuestCall<void>(0x824BDCE8);  // InitGlobalAllocators once more: nothing changes
  EXPECT_EQ(AllocatorA().heap.Validate(), 1u);
}

}  // namespace
