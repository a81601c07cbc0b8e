/*
 * Tests the locked allocator on an object and a 64 KiB region reserved in a test image. Some cases
 * call the methods directly and others go through the class-table slots, so both the behaviour and
 * the slot layout are checked. They cover late initialisation, the region's bounds, refused
 * requests, exhaustion, destruction and two threads sharing one heap. The largest free payload
 * serves repeatedly as the sign that the heap has or has not changed.
 */
#include "port/game/script/heap/locked_small_heap_allocator.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "kit/core/guest_thread.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace slot = locked_small_heap_slot;

constexpr u32 kRegionSize = 0x10000;

class LockedSmallHeapAllocatorTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    object_ = image_.Reserve(sizeof(LockedSmallHeapAllocator), 16);
    region_ = image_.Reserve(kRegionSize, 0x80);
    // Leaves the heap not laid out, so a test that needs its free list must first allocate or call
    // EnsureInitialised.
    LockedSmallHeapAllocator::Construct(object_, region_, kRegionSize);
  }
  LockedSmallHeapAllocator& A() { return *Translate<LockedSmallHeapAllocator>(object_); }
  u32 SizeOf(u32 block) {
    // Starts at a value no block here can have, so a call that answered 1 without writing the size
    // would show.
    be<u32> size = 0xFFFFFFFF;
    EXPECT_EQ(A().GetBlockSize(block, &size), 1u);
    return size;
  }

  orv::testing::ImageBuilder image_;
  u32 object_ = 0;
  u32 region_ = 0;
};

TEST_F(LockedSmallHeapAllocatorTest, TheFirstOperationInitialisesThroughTheClassTable) {
  EXPECT_EQ(A().initialised, 0);
  EXPECT_EQ(A().EnsureInitialised(0x1234), 0x1234u) << "the argument comes back";
  EXPECT_EQ(A().initialised, 1);
  const u32 sentinel = A().heap.sentinel;
  EXPECT_NE(sentinel, 0u);
  // A second call must find the flag set and skip the layout; the unchanged sentinel is the
  // evidence.
  A().EnsureInitialised(0);
  EXPECT_EQ(A().heap.sentinel, sentinel) << "laid out once";
}

TEST_F(LockedSmallHeapAllocatorTest, BlocksComeFromTheHeapAndGoBackOnlyFromInsideIt) {
  const u32 block = GuestVirtualCall<u32>(object_, slot::kAllocate, 100u, 0u, 0u);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(A().Owns(block), 1u);
  EXPECT_GE(SizeOf(block), 100u);
  // Payloads come in multiples of 8, so 100 bytes cannot be given exactly; the next such size is
  // 104.
  EXPECT_EQ(SizeOf(block) % 8, 0u);
  // Taken while the block is held, so that it can be compared both after the ignored releases and
  // after the real one.
  const u32 largest = A().GetLargestFreeBlock();
  EXPECT_GT(largest, 0u);

  // Addresses outside the heap's memory are refused and change nothing.
  for (u32 outside : {region_ - 8, region_ + kRegionSize, 0u}) {
    A().Free(outside);
    EXPECT_EQ(A().GetLargestFreeBlock(), largest) << std::hex << outside;
    EXPECT_EQ(SizeOf(outside), 0u) << "no header to read at " << std::hex << outside;
  }
  EXPECT_EQ(A().heap.Validate(), 1u);
  GuestVirtualCall<void>(object_, slot::kFree, block);
  EXPECT_GT(A().GetLargestFreeBlock(), largest) << "the block merged back";
  EXPECT_EQ(A().heap.Validate(), 1u);
}

TEST_F(LockedSmallHeapAllocatorTest, ARefusedRequestAnswersZeroAndOnlyThisKindCounts) {
  // Refuses the first counted request of this kind. The AllocateMemory call below belongs to
  // another kind and must neither be refused nor use up the count.
  allocation_failure_testing::FailRequest(0, AllocatorKind::kLockedSmallHeap);
  const u32 object = AllocateMemory(16);
  EXPECT_NE(object, 0u) << "allocator A's requests do not count";
  // The heap has not been laid out yet, and a refusal returns before EnsureInitialised, so the
  // same answer is expected on both sides of it.
  const u32 largest = A().GetLargestFreeBlock();
  EXPECT_EQ(GuestVirtualCall<u32>(object_, slot::kAllocate, 100u, 0u, 0u), 0u);
  EXPECT_EQ(A().GetLargestFreeBlock(), largest) << "nothing taken";
  // The second counted request, which passes. Slots 0 and 12 both lead to Allocate, hence the
  // count of 2 below.
  const u32 block = GuestVirtualCall<u32>(object_, slot::kAllocateAligned, 100u, 0u, 0u);
  allocation_failure_testing::Disarm();
  EXPECT_NE(block, 0u);
  EXPECT_EQ(allocation_failure_testing::RequestsCounted(), 2u);
  GuestVirtualCall<void>(object_, slot::kFree, block);
  FreeMemory(object);
}

TEST_F(LockedSmallHeapAllocatorTest, OwnershipEndsAtTheLastByteOfTheHeap) {
  A().EnsureInitialised(0);
  const u32 first = A().heap.regionBase;
  const u32 size = A().heap.regionSize;
  EXPECT_EQ(A().Owns(first), 1u);
  // With a size of 0x10000 the offset 0xFFFF is the last one owned, and 0x10000 is already
  // outside.
  EXPECT_EQ(A().Owns(first + size - 1), 1u);
  EXPECT_EQ(A().Owns(first + size), 0u);
  EXPECT_EQ(A().Owns(first - 1), 0u);
}

TEST_F(LockedSmallHeapAllocatorTest, TheLargestFreeBlockIsZeroWithOnlyTheListsHead) {
  std::vector<u32> blocks;
  // An 8-byte payload and its 8-byte header take 16 bytes, so 4096 blocks would fill the region
  // without room for the sentinel. The loop therefore ends at a refused request, not at its bound.
  for (u32 i = 0; i < kRegionSize / 16; ++i) {
    const u32 b = A().Allocate(8, 0, 0);
    if (b == 0) {
      break;
    }
    blocks.push_back(b);
  }
  // What is left may still hold a smaller block than asked for.
  while (u32 left = A().GetLargestFreeBlock()) {
    ASSERT_NE(A().Allocate(left, 0, 0), 0u);
  }
  EXPECT_EQ(A().GetLargestFreeBlock(), 0u);
  EXPECT_EQ(Load<u32>(A().heap.sentinel + 8), A().heap.sentinel) << "the free list holds its head only";
}

TEST_F(LockedSmallHeapAllocatorTest, TheForwardingSlotsAllocateAsTheirTargets) {
  const u32 a = GuestVirtualCall<u32>(object_, slot::kAllocateDefault, 40u, 0u, 0u);
  // The 16 travels through slot 40 to slot 12 as the second argument, which Allocate does not
  // read.
  const u32 b = GuestVirtualCall<u32>(object_, slot::kAllocateFromTopAligned, 40u, 16u, 0u);
  EXPECT_EQ(A().Owns(a), 1u);
  EXPECT_EQ(A().Owns(b), 1u);
  EXPECT_NE(a, b);
}

TEST_F(LockedSmallHeapAllocatorTest, DestroyPutsTheTablesBackAndFreesOnlyWhenAsked) {
  A().EnsureInitialised(0);
  EXPECT_EQ(A().Destroy(0), object_);
  EXPECT_EQ(A().classTable, LockedSmallHeapAllocator::kClassTable);
  EXPECT_EQ(A().heap.classTable, LockedSmallHeapAllocator::kHeapClassTable);

  // Destroy(1) hands the object to FreeMemory, so this one comes from AllocateMemory and not from
  // the image. It shares region_ with the fixture's object, which is harmless as it is never
  // initialised and so never lays the region out.
  const u32 owned = AllocateMemory(sizeof(LockedSmallHeapAllocator));
  ASSERT_NE(owned, 0u);
  LockedSmallHeapAllocator::Construct(owned, region_, kRegionSize);
  EXPECT_EQ(Translate<LockedSmallHeapAllocator>(owned)->Destroy(1), owned);
}

// Two host threads allocate, fill, check and free at once; the critical
// section keeps the heap whole and every thread's blocks its own.
TEST_F(LockedSmallHeapAllocatorTest, TwoThreadsShareTheHeapUnderItsLock) {
  // Without this the first reading would be 0, and the comparison after the threads finish would
  // fail.
  A().EnsureInitialised(0);
  const u32 initial = A().GetLargestFreeBlock();
  auto worker = [this](u32 seed, bool* ok) {
    tol::cpu::ScopedGuestThread thread("heap worker", 256 * 1024);
    std::mt19937 random(seed);
    std::vector<std::pair<u32, u32>> held;  // block, size
    for (u32 round = 0; round < 4000; ++round) {
      // Allocates on about two draws in three while fewer than 24 blocks are held, and whenever
      // none is; at 24 it must free. The two threads thus hold at most 48 blocks of under 128
      // bytes, a small part of the region.
      if (held.size() < 24 && (random() % 3 != 0 || held.empty())) {
        const u32 size = 8 + random() % 120;
        const u32 block = A().Allocate(size, 0, 0);
        if (block == 0) {
          continue;
        }
        // Written outside the lock: until it is freed the block belongs to this thread alone, and
        // the seed byte marks it.
        tol::memory::Fill(block, static_cast<u8>(seed), size);
        held.emplace_back(block, size);
      } else {
        const size_t i = random() % held.size();
        // A copy, because held[i] is overwritten below.
        const auto [block, size] = held[i];
        for (u32 at = 0; at < size; ++at) {
          if (Load<u8>(block + at) != static_cast<u8>(seed)) {
            *ok = false;
          }
        }
        A().Free(block);
        // Fills the gap with the last entry instead of shifting the rest; the order of held does
        // not matter.
        held[i] = held.back();
        held.pop_back();
      }
    }
    // Whatever is still held goes back, or the largest free block could not return to its initial
    // size.
    for (const auto& [block, size] : held) {
      A().Free(block);
    }
  };
  // One flag per thread, read only after the joins, so the threads share no host variable.
  bool ok_a = true;
  bool ok_b = true;
  std::thread a(worker, 0x11u, &ok_a);
  std::thread b(worker, 0x22u, &ok_b);
  a.join();
  b.join();
  EXPECT_TRUE(ok_a) << "a block of the first thread was written by the other";
  EXPECT_TRUE(ok_b) << "a block of the second thread was written by the other";
  EXPECT_EQ(A().heap.Validate(), 1u);
  EXPECT_EQ(A().GetLargestFreeBlock(), initial) << "every block came back and merged";
  // Each nested entry, such as Free calling Owns, must have been matched by a leave.
  EXPECT_EQ(A().lock.owningThread, 0u);
}

}  // namespace
