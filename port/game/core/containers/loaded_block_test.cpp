#include "port/game/core/containers/loaded_block.h"

#include <gtest/gtest.h>

#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"

namespace {

class LoadedBlockTest : public orv::testing::GuestTest {};

struct BlockCase {
  const char* name;
  u32 size;  // small sizes come from the pools, large ones from the heap
};

class HoldingAnswerTest : public LoadedBlockTest, public ::testing::WithParamInterface<BlockCase> {};

// Asked twice (the second answer may come from the lookup's memory), then
// after the block is given back: a freed block is no longer the answer, also
// when the same address was answered a moment before. (A freed pool block's
// bytes still lie in the pools' own block of the heap.)
TEST_P(HoldingAnswerTest, ABlockFreedAfterALookUpIsNoLongerTheAnswer) {
  const u32 size = GetParam().size;
  const u32 block = AllocateMemory(size);
  ASSERT_NE(block, 0u);
  HoldingAllocation first;
  for (int pass = 0; pass < 2; ++pass) {
    HoldingAllocation holding;
    ASSERT_TRUE(FindHoldingAllocation(block + size - 1, &holding)) << "pass " << pass;
    EXPECT_TRUE(holding.Holds(block, size));
    EXPECT_LE(holding.size, 2 * size) << "the block itself, not a region around it";
    first = holding;
  }
  FreeMemory(block);
  HoldingAllocation holding;
  const bool found = FindHoldingAllocation(block + size - 1, &holding);
  EXPECT_FALSE(found && holding.start == first.start && holding.size == first.size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HoldingAnswerTest,
                         ::testing::Values(BlockCase{"pool", 24}, BlockCase{"heap", 64 * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadedBlockTest, AReallocatedBlockIsAnsweredWithItsNewBounds) {
  const u32 block = AllocateMemory(64 * 1024);
  HoldingAllocation before;
  ASSERT_TRUE(FindHoldingAllocation(block, &before));
  const u32 moved = AllocatorA().Reallocate(block, 256 * 1024);
  ASSERT_NE(moved, 0u);
  HoldingAllocation after;
  ASSERT_TRUE(FindHoldingAllocation(moved, &after));
  EXPECT_TRUE(after.Holds(moved, 256 * 1024));
  FreeMemory(moved);
}

// Other blocks asked in between leave the earlier answers good, and an
// allocation (which gives nothing back) keeps them too: fewer blocks than
// the look-up keeps answers for, and more, so that answers are replaced.
TEST_F(LoadedBlockTest, SeveralBlocksAskedInTurnAreEachAnsweredWithTheirOwnBounds) {
  for (u32 count : {6u, 40u}) {
    SCOPED_TRACE(count);
    std::vector<u32> blocks;
    for (u32 i = 0; i < count; ++i) {
      blocks.push_back(AllocateMemory(4096 * (i + 1)));
    }
    for (int round = 0; round < 3; ++round) {
      for (u32 i = 0; i < count; ++i) {
        HoldingAllocation holding;
        ASSERT_TRUE(FindHoldingAllocation(blocks[i] + 100, &holding));
        EXPECT_TRUE(holding.Holds(blocks[i], 4096 * (i + 1))) << "block " << i;
        EXPECT_FALSE(holding.Holds(blocks[i], 4096 * (i + 1) + 4096 * 64)) << "block " << i;
      }
      AllocateMemory(32);
    }
    for (u32 block : blocks) {
      FreeMemory(block);
    }
    HoldingAllocation holding;
    EXPECT_FALSE(FindHoldingAllocation(blocks[0] + 100, &holding) && holding.Holds(blocks[0], 4096));
  }
}

}  // namespace
