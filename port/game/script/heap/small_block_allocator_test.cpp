/*
 * Tests the small-block allocator through its free functions, its methods and guest calls by slot.
 * The instance is created by the first call that needs it, so tests that care about the state
 * beforehand read or arrange it before touching the helpers. Many expectations rest on the heap's
 * layout: an 8-byte header before each payload, payloads in steps of 8 bytes, and a sentinel in
 * the last 16 bytes of the 1 MiB region. Statistics and Validate then show whether blocks were
 * taken, returned and merged.
 */
#include "port/game/script/heap/small_block_allocator.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class SmallBlockAllocatorTest : public orv::testing::GuestTest {
 public:
  // Creates the instance if there is none yet, and so do the helpers below that go through it.
  SmallHeap& Heap() { return SmallBlockAllocator::Instance().heap; }
  SmallHeapBlock& Block(u32 block) { return *Translate<SmallHeapBlock>(block); }
  u32 First() { return Heap().FirstBlock(); }
  u32 Sentinel() { return Heap().sentinel; }
  HeapStatistics Statistics() {
    HeapStatistics s{};
    Heap().GetStatistics(&s);
    return s;
  }
};

TEST_F(SmallBlockAllocatorTest, TheInstanceIsBuiltOnceInPlaceOnFirstUse) {
  // Read straight from the pointer word, because GetInstance would create what is being tested
  // for.
  EXPECT_EQ(Load<u32>(SmallBlockAllocator::kPointerWord), 0u);
  u32 a = SmallBlockAllocator::GetInstance();
  u32 b = SmallBlockAllocator::GetInstance();
  EXPECT_EQ(a, SmallBlockAllocator::kInstanceAddress);
  EXPECT_EQ(b, a);
  SmallBlockAllocator& s = SmallBlockAllocator::Instance();
  EXPECT_EQ(s.classTable, SmallBlockAllocator::kClassTableAddress);
  EXPECT_EQ(s.classTable, SmallBlockAllocator::ClassTable());
  EXPECT_EQ(s.initialised, 1);
  EXPECT_EQ(s.heap.classTable, kSmallHeapClassTableAddress);
  EXPECT_EQ(s.lock.type, tol::kernel::kCriticalSectionType);
  // The region comes from allocator A, 0x80-aligned, and its base is published.
  u32 base = Load<u32>(SmallBlockAllocator::kRegionWord);
  EXPECT_EQ(s.heap.regionBase, base);
  EXPECT_EQ(base % 0x80, 0u);
  EXPECT_NE(AllocatorA().Owns(base), 0);
  EXPECT_EQ(First(), base);
  // The region is 0x100000 bytes long, so this is where its last 16 bytes begin.
  EXPECT_EQ(Sentinel(), base + 0xFFFF0);
}

TEST_F(SmallBlockAllocatorTest, ARefusedRequestTakesNothingAndTheFirstUsesSetUpIsNotRefused) {
  // Armed before the instance exists: its region from allocator A is set-up,
  // so the refused request is the small block itself.
  allocation_failure_testing::FailRequest(0);
  SmallBlockAllocator& s = SmallBlockAllocator::Instance();
  EXPECT_EQ(s.AllocateLocked(32, 0), 0u);
  // Only the small request is counted; obtaining the region during creation is not, though it
  // happened while the failure was armed.
  EXPECT_EQ(allocation_failure_testing::RequestsCounted(), 1u);
  EXPECT_EQ(u32{Statistics().usedBlocks}, 0u);
  // Only request 0 was set to fail, so the same request now succeeds.
  const u32 block = s.AllocateLocked(32, 0);
  allocation_failure_testing::Disarm();
  ASSERT_NE(block, 0u);
  s.FreeLocked(block);
}

TEST_F(SmallBlockAllocatorTest, TheHeapIsListedOnceAtTheTailOfTheHeapReportList) {
  SmallBlockAllocator::GetInstance();
  std::vector<u32> list;
  // The length limit keeps a circular list from hanging the test.
  for (u32 o = HeapRegistry().get(); o != 0 && list.size() < 20; o = Load<u32>(o + 4)) {
    list.push_back(o);
  }
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.back(), Heap().address());
  EXPECT_EQ(std::count(list.begin(), list.end(), Heap().address()), 1);
}

TEST_F(SmallBlockAllocatorTest, TheLargestRequestTakesTheWholeRegionUntilItIsFreed) {
  // The largest payload possible: 0x100000 less 0x10 for the sentinel and 8 for the block's own
  // header is 0xFFFE8.
  u32 p = SmallBlockAlloc(0xFFFE8);
  ASSERT_NE(p, 0u);
  // The free list is empty when the sentinel links to itself.
  EXPECT_EQ(Block(Sentinel()).nextFree, Sentinel());
  EXPECT_EQ(SmallBlockAlloc(1), 0u);
  SmallBlockFree(p);
  EXPECT_NE(SmallBlockAlloc(1), 0u);
}

TEST_F(SmallBlockAllocatorTest, OneAndEightByteRequestsCostSixteenBytesOfTheRegion) {
  // One byte is rounded up to a payload of 8, and the header adds 8 more, so both request sizes
  // advance the next block by 16.
  u32 a = SmallBlockAlloc(1);
  u32 b = SmallBlockAlloc(8);
  u32 c = SmallBlockAlloc(8);
  EXPECT_EQ(b - a, 16u);
  EXPECT_EQ(c - b, 16u);
}

TEST_F(SmallBlockAllocatorTest, FreedNeighboursMergeBackIntoTheInitialBlock) {
  u32 a = SmallBlockAlloc(24);
  u32 b = SmallBlockAlloc(24);
  u32 c = SmallBlockAlloc(24);
  SmallBlockFree(b);
  SmallBlockFree(a);
  // Payload less 8 is the header. Releasing a after b joins the two, so a's header must now lead
  // directly to c's.
  EXPECT_EQ(Block(a - 8).next, c - 8);
  EXPECT_EQ(Block(a - 8).IsFree(), 1u);
  // At this point c has free space on both sides, the joined pair before it and the rest of the
  // region after it, and all of it must become one block again.
  SmallBlockFree(c);
  EXPECT_EQ(Block(Sentinel()).nextFree, First());
  EXPECT_EQ(Block(Sentinel()).prevFree, First());
  EXPECT_EQ(Block(First()).next, Sentinel());
  EXPECT_EQ(Heap().Validate(), 1u);
}

TEST_F(SmallBlockAllocatorTest, FreeingNothingLeavesTheHeapAsItWas) {
  // Keeps one block in use, so the comparison is not made on an empty heap alone.
  SmallBlockAlloc(40);
  HeapStatistics before = Statistics();
  SmallBlockFree(0);
  HeapStatistics after = Statistics();
  EXPECT_EQ(after.usedBytes, before.usedBytes);
  EXPECT_EQ(after.freeBytes, before.freeBytes);
  EXPECT_EQ(after.usedBlocks, before.usedBlocks);
}

// Global because the hook is bound as a plain function and cannot capture the test's state.
std::vector<u32> g_hooked;
// The first argument is the heap itself, as in other class calls, and is not needed here.
void RecordHook(u32, u32 block) { g_hooked.push_back(block); }

TEST_F(SmallBlockAllocatorTest, ANonZeroFlagHandsTheNewBlockToTheHeapsHook) {
  ImageBuilder image;
  u32 hook = ImageBuilder::Bind(GuestEntry<&RecordHook>, "RecordHook");
  // The heap's own table with the hook slot replaced.
  std::vector<u32> slots;
  // Copies the first seven slots, offsets 0 to 24, so that only the hook differs from the heap's
  // usual table.
  for (u32 i = 0; i < 7; ++i) {
    slots.push_back(Load<u32>(SmallHeap::ClassTable() + 4 * i));
  }
  slots[small_heap_slot::kOnAllocated / 4] = hook;
  Heap().classTable = image.DispatchTable(slots);
  g_hooked.clear();
  u32 plain = SmallBlockAllocator::Instance().AllocateLocked(16, 0);
  // A flag of 1 is the sole difference from the call above, so the single recorded block must be
  // this one.
  u32 flagged = SmallBlockAllocator::Instance().AllocateLocked(16, 1);
  ASSERT_EQ(g_hooked.size(), 1u);
  EXPECT_EQ(g_hooked[0], flagged);
  EXPECT_NE(plain, flagged);
}

// An image that brings its own tables, holding only the slots the callers
// use, keeps them: the instance takes the image's table addresses and guest
// calls through slots 0, 16 and 88 reach the allocator.
TEST_F(SmallBlockAllocatorTest, TheImagesOwnTablesServeGuestCallsThroughTheirSlots) {
  ImageBuilder image;
  constexpr u32 table = SmallBlockAllocator::kClassTableAddress;
  // Has to be in place before the instance is created. Only three slots are filled, which makes
  // any later overwriting of the others visible.
  image.WordAt(table + small_block_allocator_slot::kAllocate, 0x8211ECD0);
  image.WordAt(table + small_block_allocator_slot::kFree, 0x8211ED68);
  image.WordAt(table + small_block_allocator_slot::kInitialise, 0x824D8AD8);
  image.WordAt(kSmallHeapClassTableAddress + small_heap_slot::kGetLargestFreeSize, 0x823C9718);
  EXPECT_EQ(Load<u32>(GlobalAllocatorAPointer().address()), 0u) << "allocator A does not exist yet";

  const u32 instance = SmallBlockAllocator::GetInstance();
  EXPECT_EQ(Load<u32>(instance), table);
  // The heap starts at offset 8 of the instance, and its first word is its class table.
  EXPECT_EQ(Load<u32>(instance + 8), kSmallHeapClassTableAddress);
  // Slot 4 was left at 0 by the image; a table built by the port would hold the unsupported
  // operation there.
  EXPECT_EQ(Load<u32>(table + 4), 0u) << "the image's table is not overwritten";
  EXPECT_NE(Load<u32>(GlobalAllocatorAPointer().address()), 0u) << "the region's allocator was created first";

  const u32 p = GuestVirtualCall<u32>(instance, small_block_allocator_slot::kAllocate, 32u, 0u);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(Statistics().usedBlocks, 1u);
  GuestVirtualCall(instance, small_block_allocator_slot::kFree, p);
  EXPECT_EQ(Statistics().usedBlocks, 0u);
  // With the block returned, the free payload is again the whole region less sentinel and header.
  EXPECT_EQ(GuestVirtualCall<u32>(Heap().address(), small_heap_slot::kGetLargestFreeSize), 0xFFFE8u);

  // An instance whose initialisation did not run initialises through slot
  // 88 on its first allocation: a fresh region, laid out again.
  const u32 first_region = Load<u32>(SmallBlockAllocator::kRegionWord);
  // Clearing the flag by hand makes the next allocation take the path through slot 88.
  SmallBlockAllocator::Instance().initialised = 0;
  const u32 q = GuestVirtualCall<u32>(instance, small_block_allocator_slot::kAllocate, 8u, 0u);
  const u32 second_region = Load<u32>(SmallBlockAllocator::kRegionWord);
  // The first region was never returned to allocator A, so the new one cannot have the same
  // address.
  EXPECT_NE(second_region, first_region);
  EXPECT_EQ(SmallBlockAllocator::Instance().initialised, 1);
  // The first block of a newly laid out heap starts at the region's base, and its payload follows
  // the 8-byte header.
  EXPECT_EQ(q, second_region + 8);
}

// Here the image brings no table, so the slots are served by the one the port builds.
TEST_F(SmallBlockAllocatorTest, TheClassTableServesGuestCallers) {
  u32 instance = SmallBlockAllocator::GetInstance();
  u32 p = GuestVirtualCall<u32>(instance, small_block_allocator_slot::kAllocate, 32u, 0u);
  EXPECT_NE(p, 0u);
  EXPECT_EQ(Statistics().usedBlocks, 1u);
  GuestVirtualCall(instance, small_block_allocator_slot::kFree, p);
  EXPECT_EQ(Statistics().usedBlocks, 0u);
}

TEST_F(SmallBlockAllocatorTest, ThreadsAllocatingAtOnceLeaveASoundHeap) {
  // The instance exists before the threads start, so they contend only for allocation and release.
  SmallBlockAllocator::GetInstance();
  std::vector<std::thread> threads;
  for (u32 t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::mt19937 rng(t);
      std::vector<u32> live;
      for (int i = 0; i < 5000; ++i) {
        // Allocates on half of the draws while fewer than 50 blocks are live; otherwise it frees
        // the newest one, if there is one.
        if (live.size() < 50 && rng() % 2 == 0) {
          if (u32 p = SmallBlockAlloc(rng() % 200)) {
            // Tags the block with its thread's number. Requests of 1 to 3 bytes still have room
            // for these four, as their payload is rounded up to 8.
            Store<u32>(p, t);
            live.push_back(p);
          }
        } else if (!live.empty()) {
          u32 p = live.back();
          live.pop_back();
          // A different number would mean that another thread was given the same memory while this
          // one held it.
          EXPECT_EQ(Load<u32>(p), t);
          SmallBlockFree(p);
        }
      }
      // Returns what is left, so that the count of used blocks below can be exactly 0.
      for (u32 p : live) {
        SmallBlockFree(p);
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  EXPECT_EQ(Heap().Validate(), 1u);
  EXPECT_EQ(Statistics().usedBlocks, 0u);
}

}  // namespace
