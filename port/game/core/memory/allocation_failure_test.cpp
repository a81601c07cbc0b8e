/*
 * Checks that the hook refuses exactly the chosen request at the listed allocation entries and
 * leaves the allocators unharmed. A table gives each entry an allocation, its matching release and
 * the allocator it counts under, and the first two tests run over it. The tests disarm before most
 * of their checks, since the counters survive disarming.
 */
#include "port/game/core/memory/allocation_failure.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "testing/guest_test.h"

namespace {

namespace hook = allocation_failure_testing;

// Taken before and after a refusal, so that a leaked or half-made block would show as a
// difference.
HeapStatistics StatisticsA() {
  HeapStatistics s{};
  AllocatorA().GetStatistics(&s);
  return s;
}

// One request through one entry; answers the block (0: refused).
struct Entry {
  const char* name;
  AllocatorKind kind;
  u32 (*allocate)();
  void (*release)(u32);
};
// The captureless lambdas give entries with different arguments one signature. Each release
// belongs to the allocator that served the block.
const Entry kEntries[] = {
    {"AllocateMemory", AllocatorKind::kA, [] { return AllocateMemory(24); }, FreeMemory},
    {"AllocateMemoryAlt", AllocatorKind::kA, [] { return AllocateMemoryAlt(5000); }, FreeMemory},
    {"crt::malloc", AllocatorKind::kA, [] { return crt::malloc(100); }, crt::free},
    {"AllocateAligned", AllocatorKind::kA, [] { return AllocateAligned(64, 300); }, FreeAligned},
    {"AllocateLoadBuffer", AllocatorKind::kA, [] { return AllocateLoadBuffer(70000, 128); }, FreeLoadBuffer},
    {"A's AllocateFromTop", AllocatorKind::kA, [] { return AllocatorA().AllocateFromTop(40, 0); }, FreeMemory},
    {"AllocateSecondaryPages", AllocatorKind::kB, [] { return AllocateSecondaryPages(8192); }, FreeSecondary},
    {"AllocateSecondaryPagesFromTop", AllocatorKind::kB, [] { return AllocateSecondaryPagesFromTop(4096); },
     FreeSecondary},
};

class AllocationFailureTest : public orv::testing::GuestTest {};

// Five requests with index 0, 1 or 3 refused cover the first request, the second and one further
// on. The count must still be 5, because the refused request is counted too.
TEST_F(AllocationFailureTest, TheArmedRequestOfEveryEntryAnswersZeroAndTheOthersAreServed) {
  for (const Entry& e : kEntries) {
    for (u32 nth : {0u, 1u, 3u}) {
      const std::string what = std::string(e.name) + ", request " + std::to_string(nth);
      hook::FailRequest(nth);
      std::vector<u32> blocks;
      for (u32 i = 0; i < 5; ++i) {
        blocks.push_back(e.allocate());
      }
      hook::Disarm();
      for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(blocks[i] == 0, i == nth) << what << ": request " << i;
      }
      EXPECT_TRUE(hook::Refused()) << what;
      EXPECT_EQ(hook::RequestsCounted(), 5u) << what;
      for (u32 b : blocks) {
        if (b != 0) e.release(b);
      }
    }
  }
}

// With index 0, a request of the named kind is refused at once and counted. One of the other kind
// must be served and leave the count at 0, which shows that the filter comes before the counting.
TEST_F(AllocationFailureTest, OnlyTheNamedAllocatorsRequestsCount) {
  for (const Entry& e : kEntries) {
    for (AllocatorKind kind : {AllocatorKind::kA, AllocatorKind::kB}) {
      const bool counted = kind == e.kind;
      const std::string what = std::string(e.name) + (kind == AllocatorKind::kA ? " under A" : " under B");
      hook::FailRequest(0, kind);
      const u32 block = e.allocate();
      hook::Disarm();
      EXPECT_EQ(block == 0, counted) << what;
      EXPECT_EQ(hook::RequestsCounted(), counted ? 1u : 0u) << what;
      if (block != 0) e.release(block);
    }
  }
}

TEST_F(AllocationFailureTest, ARefusedRequestTakesNothingAndLaterOnesAreServed) {
  const HeapStatistics before = StatisticsA();
  hook::FailRequest(0);
  EXPECT_EQ(AllocateMemory(64), 0u);
  EXPECT_EQ(u32{StatisticsA().usedBlocks}, u32{before.usedBlocks});
  // One request fails, not every one after it.
  for (u32 i = 0; i < 20; ++i) {
    const u32 block = AllocateMemory(64);
    ASSERT_NE(block, 0u) << "request " << i + 1;
    FreeMemory(block);
  }
  // One refused request and the 20 served ones after it.
  EXPECT_EQ(hook::RequestsCounted(), 21u);
  hook::Disarm();
  EXPECT_EQ(u32{StatisticsA().usedBytes}, u32{before.usedBytes});
}

// Growing from 16 to 5000 bytes needs a new block, and that inner request is the one refused. The
// marker must survive in the old block, which stays valid for the second attempt.
TEST_F(AllocationFailureTest, ARefusedReallocationKeepsTheOldBlock) {
  const u32 block = AllocateMemory(16);
  ASSERT_NE(block, 0u);
  Store<u32>(block, 0x5EED5EED);
  hook::FailRequest(0);
  EXPECT_EQ(AllocatorA().Reallocate(block, 5000), 0u);
  hook::Disarm();
  EXPECT_EQ(Load<u32>(block), 0x5EED5EEDu);
  const u32 moved = AllocatorA().Reallocate(block, 5000);
  ASSERT_NE(moved, 0u);
  EXPECT_EQ(Load<u32>(moved), 0x5EED5EEDu);
  FreeMemory(moved);
}

TEST_F(AllocationFailureTest, CountingFailsNothingAndStopsWhenDisarmed) {
  hook::CountRequests();
  for (u32 i = 0; i < 7; ++i) {
    const u32 block = AllocateMemory(16);
    ASSERT_NE(block, 0u);
    FreeMemory(block);
  }
  EXPECT_EQ(hook::RequestsCounted(), 7u);
  EXPECT_FALSE(hook::Refused());
  hook::Disarm();
  // Allocates and frees once more with the hook off; the count below must not move.
  FreeMemory(AllocateMemory(16));
  EXPECT_EQ(hook::RequestsCounted(), 7u) << "a disarmed hook counts nothing";
  EXPECT_FALSE(hook::Refused());
}

// The second arming restarts the count, so the first request has index 0 and no longer matches.
TEST_F(AllocationFailureTest, ANewArmingReplacesTheOldOne) {
  hook::FailRequest(0);
  hook::FailRequest(1);
  const u32 first = AllocateMemory(16);
  const u32 second = AllocateMemory(16);
  hook::Disarm();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(second, 0u);
  FreeMemory(first);
}

TEST_F(AllocationFailureTest, ANewAddressSpaceDisarmsTheHook) {
  hook::FailRequest(0);
  // The old environment is destroyed before the new one is built, so the two never exist together.
  env_.reset();
  env_ = std::make_unique<orv::testing::GuestEnvironment>();
  const u32 block = AllocateMemory(16);
  EXPECT_NE(block, 0u);
  EXPECT_EQ(hook::RequestsCounted(), 0u);
  FreeMemory(block);
}

TEST_F(AllocationFailureTest, AllocatorSetUpIsNeverRefused) {
  // Armed before either allocator exists: the set-up (which allocates B's
  // descriptors from A) must not be the request that fails.
  ASSERT_FALSE(GlobalAllocatorsReady());
  // Arming creates the allocators before it opens the gate, so their own requests pass uncounted.
  hook::FailRequest(0);
  EXPECT_TRUE(GlobalAllocatorsReady());
  EXPECT_EQ(hook::RequestsCounted(), 0u);
  {
    const allocation_failure_detail::SetUpScope set_up;
    const u32 block = AllocateMemory(16);
    EXPECT_NE(block, 0u) << "inside a set-up nothing is refused or counted";
    FreeMemory(block);
  }
  EXPECT_EQ(hook::RequestsCounted(), 0u);
  // The requests so far were not counted, so this one still has index 0 and is refused.
  EXPECT_EQ(AllocateMemory(16), 0u);
  hook::Disarm();
}

}  // namespace
