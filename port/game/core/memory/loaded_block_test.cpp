#include "port/game/core/memory/loaded_block.h"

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

// The last answer is tried first: an address just before or past its block,
// asked right after it, must still get its own block's bounds (or none).
TEST_F(LoadedBlockTest, AnAddressBesideTheLastAnswerIsNotAnsweredWithItsBlock) {
  const u32 blocks[3] = {AllocateMemory(4096), AllocateMemory(8192), AllocateMemory(4096)};
  for (u32 i = 0; i < 3; ++i) {
    const u32 size = 4096 * (i == 1 ? 2 : 1);
    HoldingAllocation holding;
    ASSERT_TRUE(FindHoldingAllocation(blocks[i] + 8, &holding));
    ASSERT_TRUE(holding.Holds(blocks[i], size));
    const HoldingAllocation last = holding;
    for (const u32 beside : {last.start - 1, last.start + last.size}) {
      HoldingAllocation other{};
      if (FindHoldingAllocation(beside, &other)) {
        EXPECT_FALSE(other.start == last.start && other.size == last.size) << "block " << i << " at " << beside;
        EXPECT_TRUE(beside - other.start < other.size) << "block " << i << " at " << beside;
      }
      // And the block itself again, after the other answer.
      ASSERT_TRUE(FindHoldingAllocation(blocks[i] + size - 1, &holding));
      EXPECT_TRUE(holding.start == last.start && holding.size == last.size) << "block " << i;
    }
  }
}

// A file read into a block rounded up past it: the block's bounds end with
// the file, as the file layer notes it, and the spare bytes after it are
// held by nothing; a block given back and handed out again at the same
// start is bounded by its own allocation.
TEST_F(LoadedBlockTest, ABlockHoldingALoadedFileEndsWithTheFile) {
  struct Case {
    const char* name;
    u32 length;
    u32 bounds;  // what the block answers after the note
  };
  constexpr u32 kBlock = 4096;
  const Case cases[] = {
      {"a file one word short of its block", kBlock - 4, kBlock - 4},
      {"a file of one byte", 1, 1},
      {"a file that fills its block", kBlock, kBlock},
      {"no file length", 0, kBlock},
      {"a length past the block", kBlock + 64, kBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 block = AllocatorA().AllocateFromTopAligned(kBlock, 64, 0);
    ASSERT_NE(block, 0u);
    HoldingAllocation before;
    ASSERT_TRUE(FindHoldingAllocation(block + kBlock - 1, &before)) << "asked before the note";
    ASSERT_EQ(before.size, kBlock);
    NoteLoadedFile(block, c.length);
    HoldingAllocation holding;
    ASSERT_TRUE(FindHoldingAllocation(block + c.bounds - 1, &holding));
    EXPECT_EQ(holding.start, block);
    EXPECT_EQ(holding.size, c.bounds);
    EXPECT_FALSE(FindHoldingAllocation(block + c.bounds, &holding) && holding.start == block)
        << "the first byte past the file";
    u32 size = 0;
    ASSERT_TRUE(LoadedBlockSize(block, &size));
    EXPECT_EQ(size, c.bounds);

    // Given back and made again in the same place: no file there now.
    AllocatorA().Free(block);
    const u32 again = AllocatorA().AllocateFromTopAligned(kBlock, 64, 0);
    ASSERT_EQ(again, block) << "the allocator hands the same block out again";
    ASSERT_TRUE(FindHoldingAllocation(block + kBlock - 1, &holding));
    EXPECT_EQ(holding.size, kBlock) << "a new allocation at the file's place";
    ASSERT_TRUE(LoadedBlockSize(block, &size));
    EXPECT_EQ(size, kBlock);
    AllocatorA().Free(again);
  }
}

// The notes kept are bounded (the latest 4096 files): after more blocks
// than that, the latest files are known, and a block whose note went is
// bounded by its allocation again, never by another block's file.
TEST_F(LoadedBlockTest, TheLatestLoadedFilesAreKnownAfterManyMore) {
  constexpr u32 kKept = 4096;
  constexpr u32 kBlock = 512;
  std::vector<u32> blocks;
  std::vector<u32> sizes;  // each allocation's own bounds
  for (u32 i = 0; i < kKept + 64; ++i) {
    const u32 block = AllocatorA().AllocateFromTopAligned(kBlock, 64, 0);
    ASSERT_NE(block, 0u);
    HoldingAllocation holding;
    ASSERT_TRUE(FindHoldingAllocation(block, &holding));
    NoteLoadedFile(block, 100 + i % 64);
    blocks.push_back(block);
    sizes.push_back(holding.size);
  }
  for (const u32 i : {0u, 63u, 64u, kKept + 63}) {
    HoldingAllocation holding;
    ASSERT_TRUE(FindHoldingAllocation(blocks[i], &holding)) << "block " << i;
    EXPECT_EQ(holding.size, i < 64 ? sizes[i] : 100 + i % 64) << "block " << i;
  }
  for (const u32 block : blocks) {
    AllocatorA().Free(block);
  }
}

// A record reached again as itself is the same record; any other overlap,
// also of the same bytes as another kind or for another owner, is not.
TEST(LoadedRecordsTest, ARecordIsMetAgainOnlyAsItselfAndNothingElseMayOverlapIt) {
  using Claim = LoadedRecords::Claim;
  struct Case {
    const char* name;
    u32 address, length;
    const char* kind;
    u32 owner;
    Claim want;
  };
  // Held throughout: a node at 0x100..0x140 and a table at 0x200..0x210,
  // both of owner 1.
  const Case cases[] = {
      {"the node again", 0x100, 0x40, "node", 1, Claim::kAgain},
      {"the node's bytes as a table", 0x100, 0x40, "table", 1, Claim::kOverlap},
      {"the node for another owner", 0x100, 0x40, "node", 2, Claim::kOverlap},
      {"a shorter record at the node", 0x100, 0x20, "node", 1, Claim::kOverlap},
      {"a word inside the node", 0x13C, 4, "word", 1, Claim::kOverlap},
      {"a record over the node's end", 0x120, 0x40, "node", 1, Claim::kOverlap},
      {"a record holding both", 0x0F0, 0x200, "block", 1, Claim::kOverlap},
      {"a record right before the table", 0x1F0, 0x10, "word", 1, Claim::kNew},
      {"a record right after the table", 0x210, 4, "word", 1, Claim::kNew},
      {"an empty record inside the node", 0x110, 0, "list", 1, Claim::kNew},
      {"a record at the top of the address space", 0xFFFFFFF0u, 0x10, "word", 1, Claim::kNew},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedRecords records;
    ASSERT_EQ(records.Add(0x100, 0x40, "node", 1), Claim::kNew);
    ASSERT_EQ(records.Add(0x200, 0x10, "table", 1), Claim::kNew);
    EXPECT_EQ(records.Add(c.address, c.length, c.kind, c.owner), c.want);
    if (c.want == Claim::kOverlap) {
      EXPECT_EQ(records.Describe(0x100).rfind("the ", 0), 0u);
    }
    if (c.want == Claim::kNew && c.length != 0) {
      EXPECT_EQ(records.Add(c.address, c.length, c.kind, c.owner), Claim::kAgain) << "held from now on";
    }
  }
  LoadedRecords records;
  records.Add(0x100, 0x40, "node", 1);
  EXPECT_EQ(records.Add(0x13C, 8, "word", 1), Claim::kOverlap);
  EXPECT_EQ(records.Describe(0x100), "the node at offset 00000000");
}

}  // namespace
