/*
 * Checks block pools, pool sets and the shadow copy of one set by laying them out in guest memory
 * and comparing answers, free lists and report lines. The base fixture writes descriptions into a
 * newly reserved table, and Initialise turns that table into the live pools in place, so each
 * layout needs a table of its own. The second fixture lays out a twin set beside the first,
 * attaches the first to PoolSetShadow, and compares the two by offsets from their own memory. A
 * fixed field written by hand reaches the copy after LayoutChanged, a call that one test leaves
 * out on purpose. Log captures are opened before the call whose output they look for.
 */
#include "port/game/core/memory/block_pool.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "port/game/core/memory/visitor_recorder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

// The expected report lines spell this address out (A0000000, A0000010 and so on), so moving it
// means changing those texts too. It cannot be 0, because 0 ends a free list and also means that
// no block was found.
constexpr u32 kMemory = 0xA0000000;
// The largest u32 as a waste limit: a block of 4096 bytes serving 1 byte leaves 4095 idle, far
// below it, so the search goes on through the table.
constexpr u32 kNoLimit = 0xFFFFFFFF;

// The count comes first here, as in {2, 4, 32} for two blocks of 4 bytes, whereas SetParameters
// takes the block size first. The fixtures swap the two when they pass them on.
struct Description {
  u32 count;
  u32 blockSize;
  u32 wasteLimit;
};

// Allocator A's sizes and limits; the counts are the test's.
const std::vector<Description> kSizesOfA = {{2, 4, 32},  {2, 8, 32},  {2, 16, 32},
                                            {2, 32, 32}, {2, 64, 64}, {2, 128, 64}};
const std::vector<Description> kSizesOfB = {
    {2, 256, kNoLimit}, {2, 512, kNoLimit}, {2, 1024, kNoLimit}, {1, 2048, kNoLimit}, {1, 4096, kNoLimit}};

class BlockPoolTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Kept as a guest address and translated at each use, because the set has to live in guest
    // memory like the records its fields point to.
    set_ = image_.Reserve(sizeof(BlockPoolSet), 16);
  }

  // Writes the descriptions and initialises the set over kMemory.
  void Build(const std::vector<Description>& descriptions) {
    // A second Build in one test must not reuse the old table: after Initialise the count field of
    // each record holds an end address. The set and the memory at kMemory are used again, so
    // blocks handed out before that Build no longer mean anything.
    table_ = image_.Reserve(static_cast<u32>(descriptions.size() * sizeof(BlockPool)), 16);
    for (size_t i = 0; i < descriptions.size(); ++i) {
      Pool(static_cast<u32>(i))
          .SetParameters(descriptions[i].blockSize, descriptions[i].count, descriptions[i].wasteLimit);
    }
    Set().Initialise(kMemory, table_, static_cast<u32>(descriptions.size()));
  }

  BlockPoolSet& Set() { return *Translate<BlockPoolSet>(set_); }
  BlockPool& Pool(u32 i) { return *Translate<BlockPool>(table_ + i * sizeof(BlockPool)); }
  // Which pool a block came from, by block size; 0 for none.
  u32 SizeOfPoolHolding(u32 block) {
    be<u32> size = 0;
    return Set().GetBlockSize(block, &size) ? size.value() : 0;
  }
  // Takes blocks from the pool directly, past the set's choice of pool and its waste limits, so
  // exactly this pool is emptied. The blocks are not kept; a pool that is already empty is left as
  // it is.
  void Drain(u32 pool) {
    while (Pool(pool).freeHead != 0) {
      Pool(pool).Allocate(1);
    }
  }

  ImageBuilder image_;
  u32 set_ = 0;
  u32 table_ = 0;
};

TEST_F(BlockPoolTest, RequirementsAreTheSumAndTheLargestPowerOfTwo) {
  struct Row {
    const char* what;
    std::vector<Description> table;
    s32 count;
    u32 total;
    u32 largest;
  };
  // The total is the sum of count times block size: 4 * 24 + 2 * 16 = 128 in the third row. There
  // 24 is the largest block but not a power of two, so the second answer is 16.
  const Row rows[] = {
      {"allocator A's table",
       {{8192, 4, 32}, {4096, 8, 32}, {2048, 16, 32}, {10240, 32, 32}, {10240, 64, 64}, {3072, 128, 64}},
       6,
       1474560,
       128},
      {"allocator B's table",
       {{8, 256, kNoLimit}, {4, 512, kNoLimit}, {2, 1024, kNoLimit}, {1, 2048, kNoLimit}, {1, 4096, kNoLimit}},
       5,
       12288,
       4096},
      {"a size that is not a power of two", {{4, 24, 8}, {2, 16, 8}}, 2, 128, 16},
      {"a count of 0 or below", {{4, 24, 8}}, -1, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    u32 table = image_.Reserve(static_cast<u32>(row.table.size() * sizeof(BlockPool)), 16);
    for (size_t i = 0; i < row.table.size(); ++i) {
      Translate<BlockPool>(table + static_cast<u32>(i * sizeof(BlockPool)))
          ->SetParameters(row.table[i].blockSize, row.table[i].count, row.table[i].wasteLimit);
    }
    // Neither answer starts at 0, so the row with count -1 shows that both are written even when
    // there is no record to read.
    be<u32> total = 99;
    be<u32> largest = 99;
    BlockPoolSet::ComputeRequirements(table, row.count, &total, &largest);
    EXPECT_EQ(total, row.total);
    EXPECT_EQ(largest, row.largest);
  }
}

TEST_F(BlockPoolTest, InitialisationLaysOutPowerOfTwoPoolsFirstAndLinksEveryBlock) {
  Build({{4, 8, 32}, {3, 24, 32}, {2, 64, 64}});
  // Power-of-two pools from the last record to the first, then the others.
  EXPECT_EQ(Pool(2).begin, kMemory);
  // The 64-byte pool takes the first 2 * 64 = 128 bytes, the 8-byte pool the next 4 * 8 = 32, and
  // the 24-byte pool starts at 160. With sizes ascending in the table, going from last to first
  // keeps each power-of-two pool aligned to its own block size, since the lengths before it are
  // multiples of that size.
  EXPECT_EQ(Pool(0).begin, kMemory + 128);
  EXPECT_EQ(Pool(1).begin, kMemory + 160);
  for (u32 p = 0; p < 3; ++p) {
    SCOPED_TRACE(fmt::format("pool {}", p));
    BlockPool& pool = Pool(p);
    const u32 count = pool.TotalBlocks();
    EXPECT_EQ(pool.countOrEnd, pool.begin + count * pool.blockSize) << "the count became the end";
    std::vector<u32> free_list;
    // The first word of a free block is the address of the next one, and 0 ends the list.
    for (u32 b = pool.freeHead; b != 0; b = Load<u32>(b)) {
      free_list.push_back(b);
    }
    // Must stop the test when it fails, because the loop below indexes free_list by block number.
    ASSERT_EQ(free_list.size(), count);
    for (u32 i = 0; i < count; ++i) {
      EXPECT_EQ(free_list[i], pool.begin + i * pool.blockSize) << "address order";
    }
  }
  EXPECT_EQ(Set().firstPool, table_);
  EXPECT_EQ(Set().poolsEnd, table_ + 3 * sizeof(BlockPool));
}

TEST_F(BlockPoolTest, ASmallRequestFallsThroughEmptyPoolsUntilOneWastesTooMuch) {
  Build(kSizesOfA);
  struct Row {
    u32 drained_before;  // pools emptied before the request
    u32 from_pool_of;    // 0: the set answers 0
  };
  // For 1 byte the idle bytes are 3, 7, 15, 31 and 63 in the first five pools, each below its
  // limit. The 128-byte pool would leave 127 against a limit of 64, so with five pools empty the
  // answer is 0 although that pool still has blocks. Pools drained for one row stay drained for
  // the next.
  const Row rows[] = {{0, 4}, {1, 8}, {2, 16}, {3, 32}, {4, 64}, {5, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("{} pools empty", row.drained_before));
    for (u32 p = 0; p < row.drained_before; ++p) {
      Drain(p);
    }
    u32 block = Set().Allocate(1);
    EXPECT_EQ(block == 0 ? 0 : SizeOfPoolHolding(block), row.from_pool_of);
    if (block != 0) {
      Set().Free(block);
    }
  }
}

TEST_F(BlockPoolTest, RequestsByTheSetsRules) {
  Build(kSizesOfA);
  EXPECT_EQ(Set().Allocate(200), 0u) << "no pool is large enough";
  EXPECT_EQ(SizeOfPoolHolding(Set().Allocate(100)), 128u) << "waste 28 is below 64";
  // Waste is counted from the size asked for, not from the alignment: the 64-byte pool leaves 64 -
  // 1 = 63 idle, just under its limit of 64.
  u32 aligned = Set().AllocateAligned(1, 64);
  EXPECT_EQ(SizeOfPoolHolding(aligned), 64u) << "alignment 64 skips the 4- to 32-byte pools";
  EXPECT_EQ(aligned % 64, 0u);
  EXPECT_EQ(Set().AllocateAligned(1, 128), 0u) << "the 128-byte pool would waste 127";

  Build(kSizesOfB);
  // Eight blocks exist (2 + 2 + 2 + 1 + 1). None is given back, so eight requests use up the pools
  // in table order and the ninth gets 0.
  for (u32 expected : {256u, 256u, 512u, 512u, 1024u, 1024u, 2048u, 4096u, 0u}) {
    u32 block = Set().Allocate(1);
    EXPECT_EQ(block == 0 ? 0 : SizeOfPoolHolding(block), expected) << "no waste limit stops the search";
  }

  // A 20-byte request leaves 4 bytes idle in the 24-byte pool. With alignment 4 it goes to the
  // 32-byte pool although 24 is a multiple of 4: the block size has to be a power of two, not just
  // a multiple of the alignment.
  Build({{2, 24, 32}, {2, 32, 32}});
  EXPECT_EQ(SizeOfPoolHolding(Set().Allocate(20)), 24u);
  EXPECT_EQ(SizeOfPoolHolding(Set().AllocateAligned(20, 4)), 32u) << "aligned requests skip other sizes";
}

TEST_F(BlockPoolTest, FreeingPushesOntoThePoolThatHoldsTheBlock) {
  Build(kSizesOfA);
  // These two requests empty the 16-byte pool, so its head is 0 when a comes back, and that 0 is
  // what Free writes into a as its link.
  u32 a = Set().Allocate(16);
  u32 b = Set().Allocate(16);
  EXPECT_EQ(Set().Free(a), 1u);
  EXPECT_EQ(Pool(2).freeHead, a);
  EXPECT_EQ(Load<u32>(a), 0u) << "a's next is the emptied pool's old head";
  EXPECT_EQ(Set().Free(0x1000), 0u) << "outside every pool";
  EXPECT_EQ(Set().Owns(b), 1u);
  // The end is exclusive. These sizes are all powers of two, so the first record is laid out last
  // and no other pool begins at its end.
  EXPECT_EQ(Set().Owns(Pool(0).countOrEnd), 0u) << "the end of the pool laid out last";
  EXPECT_EQ(Set().GetLargestFreeBlock(), 128u);
  // With the 128-byte and 64-byte pools empty, the answer falls to 32, the largest size that still
  // has a free block.
  Drain(5);
  Drain(4);
  EXPECT_EQ(Set().GetLargestFreeBlock(), 32u);
}

TEST_F(BlockPoolTest, StatisticsCountBlocksPerPool) {
  Build(kSizesOfA);
  HeapStatistics fresh{};
  Set().GetStatistics(&fresh);
  EXPECT_EQ(fresh.usedBytes, 0u);
  EXPECT_EQ(fresh.usedBlocks, 0u);
  EXPECT_EQ(fresh.availableCount, 12u);
  EXPECT_EQ(fresh.totalCount, 12u);
  EXPECT_EQ(fresh.freeBytes, 2u * (4 + 8 + 16 + 32 + 64 + 128));
  EXPECT_EQ(fresh.largestFree, 128u) << "the last pool's block size";
  Set().Allocate(64);
  Set().Allocate(3);
  HeapStatistics s{};
  Set().GetStatistics(&s);
  // Used bytes count whole blocks, not the sizes asked for: the request for 3 bytes holds a 4-byte
  // block, so the sum is 64 + 4 = 68 and not 67.
  EXPECT_EQ(s.usedBytes, 68u);
  EXPECT_EQ(s.usedBlocks, 2u);
  EXPECT_EQ(s.availableCount, 10u);
  EXPECT_EQ(s.totalCount, 12u);
}

TEST_F(BlockPoolTest, ASinglePoolOnItsOwn) {
  BlockPool& pool = *Translate<BlockPool>(image_.Reserve(sizeof(BlockPool), 16));
  pool.SetParameters(32, 3, 16);
  EXPECT_EQ(pool.Initialise(kMemory), kMemory + 96);
  EXPECT_EQ(pool.Allocate(33), 0u) << "too small";
  // One byte leaves 31 of 32 idle, well past the limit of 16, yet it is served: the limit is
  // applied by the set when it chooses a pool, not by the pool itself.
  EXPECT_EQ(pool.Allocate(1), kMemory) << "no waste test for a single pool";
  EXPECT_EQ(pool.Allocate(32), kMemory + 32);
  be<u32> size = 0;
  be<u32> total = 0;
  be<u32> free_blocks = 0;
  pool.GetStatistics(&size, &total, &free_blocks);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(total, 3u);
  EXPECT_EQ(free_blocks, 1u);
  // Three blocks of 32 bytes end at 96, so this address is the exclusive end and the pool refuses
  // it without touching its list.
  EXPECT_EQ(pool.Free(kMemory + 96), 0u);
  EXPECT_EQ(pool.Free(kMemory), 1u);
  EXPECT_EQ(pool.GetLargestFreeBlock(), 32u);
  // Reset does not wait for blocks to come back: the one at kMemory + 32 is still out, yet the
  // list again holds all three and starts at the first. Addresses handed out before it must not be
  // used afterwards.
  pool.Reset();
  EXPECT_EQ(pool.FreeCount(), 3u);
  EXPECT_EQ(pool.freeHead, kMemory);
}

// Mended: a pool of no blocks used to link a block it does not have, over
// the next pool's memory.
TEST_F(BlockPoolTest, APoolOfNoBlocksStaysEmpty) {
  Store<u32>(kMemory, 0x5A5A5A5A);
  Build({{0, 16, 32}, {1, 32, 32}});
  EXPECT_EQ(Pool(0).freeHead, 0u);
  EXPECT_EQ(Pool(0).TotalBlocks(), 0u);
  // The 16-byte pool suits an 8-byte request but has no blocks, so the search goes on; the 32-byte
  // pool leaves 24 idle, below its limit of 32.
  EXPECT_EQ(SizeOfPoolHolding(Set().Allocate(8)), 32u);
}

TEST_F(BlockPoolTest, ReportFieldsFitOrAreDropped) {
  const u32 line = image_.Reserve(32, 4);
  struct Row {
    const char* what;
    bool hex;
    u32 value;
    u32 width;
    u32 room;          // bytes from the position to the limit
    const char* text;  // nullptr: nothing written, the limit answered
  };
  // A field needs room for its closing zero as well: eight hexadecimal digits fit in 9 bytes but
  // not in 8, and "   42" needs 6, so 5 is too few. The width is a minimum that pads with spaces;
  // a longer number is written in full.
  const Row rows[] = {
      {"hexadecimal, eight digits", true, 0x1F, 0, 32, "0000001F"},
      {"hexadecimal, upper case", true, 0xDEADBEEF, 0, 9, "DEADBEEF"},
      {"hexadecimal without room for its zero", true, 1, 0, 8, nullptr},
      {"decimal right-aligned", false, 42, 5, 32, "   42"},
      {"decimal wider than its width", false, 1234567, 4, 32, "1234567"},
      {"decimal zero", false, 0, 1, 2, "0"},
      {"decimal without room", false, 42, 5, 5, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Filling the line first lets a field that was dropped be told from one that was written, and
    // keeps the text of the previous row from passing for this one's.
    tol::memory::Fill(line, 'x', 32);
    const u32 limit = line + row.room;
    u32 end = row.hex ? FormatHexField(line, limit, row.value) : FormatDecimalField(line, limit, row.value, row.width);
    if (row.text == nullptr) {
      EXPECT_EQ(end, limit);
      EXPECT_EQ(Load<u8>(line), 'x') << "nothing written";
    } else {
      EXPECT_EQ(std::string(Translate<const char>(line)), row.text);
      // The answer is the address of the closing zero, so the next field can start there and
      // overwrite it.
      EXPECT_EQ(end, line + static_cast<u32>(std::string_view(row.text).size()));
    }
  }
}

TEST_F(BlockPoolTest, AReportJoinsAdjacentFreeBlocksIntoRuns) {
  Build({{6, 16, 32}});
  VisitorRecorder fresh(image_);
  // Six neighbouring free blocks of 16 bytes come as one call with 6 * 16 = 96 bytes.
  EXPECT_EQ(Pool(0).ReportBlocks(fresh.address()), 1u);
  ASSERT_EQ(fresh.blocks.size(), 1u);
  EXPECT_EQ(fresh.blocks[0].address, kMemory);
  EXPECT_EQ(fresh.blocks[0].size, 96u);
  EXPECT_FALSE(fresh.blocks[0].used);
  EXPECT_EQ(fresh.blocks[0].text, "pool free  A0000000 size    96 blocks    6");

  // A new list is in address order, so blocks[i] lies at kMemory + 16 * i, which is what the
  // addresses in the expected lines rest on.
  std::vector<u32> blocks;
  for (int i = 0; i < 6; ++i) {
    blocks.push_back(Set().Allocate(16));
  }
  // The list now runs 2, 1, 4, not in address order, yet blocks 1 and 2 must be reported as one
  // run of 32 bytes. Block 4 stays a run of its own because block 3 is in use.
  Set().Free(blocks[4]);  // in any order
  Set().Free(blocks[1]);
  Set().Free(blocks[2]);
  VisitorRecorder mixed(image_);
  EXPECT_EQ(Pool(0).ReportBlocks(mixed.address()), 1u);
  std::vector<std::string> texts;
  for (const RecordedBlock& r : mixed.blocks) {
    texts.push_back(r.text);
    EXPECT_EQ(r.block, 0u);
    EXPECT_EQ(r.serial, 0u);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "pool block A0000000 size      16",
                       "pool free  A0000010 size    32 blocks    2",
                       "pool block A0000030 size      16",
                       "pool free  A0000040 size    16 blocks    1",
                       "pool block A0000050 size      16",
                   }));

  Set().Allocate(16);
  Set().Allocate(16);
  Set().Allocate(16);
  VisitorRecorder full(image_);
  EXPECT_EQ(Pool(0).ReportBlocks(full.address()), 1u);
  EXPECT_EQ(full.blocks.size(), 6u) << "one line per block, no run";

  VisitorRecorder stopper(image_);
  // The call that asks to stop is recorded too, so two blocks are seen, and the report answers 0
  // to say it was cut short.
  stopper.StopAtCall(2);
  EXPECT_EQ(Pool(0).ReportBlocks(stopper.address()), 0u);
  EXPECT_EQ(stopper.blocks.size(), 2u);
}

TEST_F(BlockPoolTest, AWalkSummarisesEachPoolBeforeItsBlocks) {
  Build({{2, 8, 32}, {2, 16, 32}});
  Set().Allocate(16);
  VisitorRecorder walk(image_);
  EXPECT_EQ(Set().WalkBlocks(walk.address()), 1u);
  // Each p is a pool's summary and each b a block call: the 8-byte pool gives one free run of two
  // blocks, and the 16-byte pool gives its used block and then a free run of one.
  EXPECT_EQ(walk.order, "pbpbb");
  ASSERT_EQ(walk.pools.size(), 2u);
  EXPECT_EQ(walk.pools[1].blockSize, 16u);
  EXPECT_EQ(walk.pools[1].totalBlocks, 2u);
  EXPECT_EQ(walk.pools[1].freeBlocks, 1u);

  VisitorRecorder stopper(image_);
  // A stop at the first summary ends the whole walk, not just that pool: neither its blocks nor
  // the second pool follow.
  stopper.StopAtCall(1);
  EXPECT_EQ(Set().WalkBlocks(stopper.address()), 0u);
  EXPECT_EQ(stopper.order, "p");

  ScopedLogCapture capture;
  Set().Dump();
  // The 16-byte pool is laid out first and takes 32 bytes, so the 8-byte pool starts at A0000020.
  // Its size of 16 is the length of the run, two blocks of 8.
  EXPECT_TRUE(capture.Contains("pool free  A0000020 size    16 blocks    2"));
  EXPECT_EQ(Set().HasBlocksInSerialRange(0, 0x7FFFFF), 0u) << "pool blocks carry no serial";
  EXPECT_EQ(Set().ReportBlocksInSerialRange(walk.address(), 0, 0x7FFFFF), 0u);
}

TEST_F(BlockPoolTest, AFreeListThatLeavesThePoolIsNotFollowed) {
  Build({{4, 16, 32}});
  Store<u32>(Pool(0).begin + 16, 0x1234);  // the second free block's link
  ScopedLogCapture capture;
  VisitorRecorder report(image_);
  EXPECT_EQ(Pool(0).ReportBlocks(report.address()), 0u);
  // The first and second blocks are counted. The link read from the second leads out of the pool,
  // so the count ends there and the trap is raised.
  EXPECT_EQ(Pool(0).FreeCount(), 2u);
  EXPECT_TRUE(capture.Contains("tw/td trap hit (type 22)"));
}

// A look-up for one address is told only of the block holding it, with the
// same line as the whole report gives a used block; a free one comes as a
// run of itself. Every address of the pools and one past them is asked.
TEST_F(BlockPoolTest, ALookUpIsToldOfTheBlockHoldingItsAddressAsTheWholeReportTellsIt) {
  Build({{3, 8, 32}, {4, 16, 32}});
  std::vector<u32> used;
  for (int i = 0; i < 4; ++i) {
    used.push_back(Set().Allocate(16));
  }
  used.push_back(Set().Allocate(8));
  // The two blocks freed are not neighbours, so used and free blocks alternate in the 16-byte
  // pool. The block freed last, used[3], becomes the head of its list, which the broken-list check
  // at the end relies on.
  Set().Free(used[1]);
  Set().Free(used[3]);
  VisitorRecorder whole(image_);
  ASSERT_EQ(Set().WalkBlocks(whole.address()), 1u);
  const u32 end = Pool(1).countOrEnd;
  for (u32 address = kMemory; address <= end; ++address) {
    SCOPED_TRACE(address);
    VisitorRecorder one(image_);
    EXPECT_EQ(Set().ReportBlockHolding(address, one.address()), 1u);
    const RecordedBlock* holder = nullptr;
    for (const RecordedBlock& r : whole.blocks) {
      // One unsigned comparison tests both ends. An address 20 bytes into the pool is 4 past a
      // block at 16 and inside it; against a block at 32 the difference wraps to a huge number and
      // fails.
      if (address - r.address < r.size) {
        holder = &r;
      }
    }
    if (holder == nullptr) {
      EXPECT_TRUE(one.blocks.empty());
      continue;
    }
    ASSERT_EQ(one.blocks.size(), 1u);
    const BlockPool& pool = Pool(Pool(0).Owns(address) != 0 ? 0 : 1);
    const u32 size = pool.blockSize;
    EXPECT_EQ(one.blocks[0].used, holder->used);
    EXPECT_EQ(one.blocks[0].size, size);
    // Dividing and multiplying back rounds down to the start of the block: offset 20 among 16-byte
    // blocks gives 20 / 16 * 16 = 16.
    EXPECT_EQ(one.blocks[0].address, pool.begin + (address - pool.begin) / size * size);
    // Address and text are compared for used blocks alone, because the whole report may have
    // joined a free block into a longer run with another start, size and count.
    if (holder->used) {
      EXPECT_EQ(one.blocks[0].address, holder->address);
      EXPECT_EQ(one.blocks[0].text, holder->text);
    }
  }

  VisitorRecorder stopper(image_);
  stopper.StopAtCall(1);
  EXPECT_EQ(Set().ReportBlockHolding(used[0] + 3, stopper.address()), 0u);
  // A block counts as used when it is not on the free list, so the list has to be sound before
  // anything is said. Asking for used[0], which is itself intact, therefore answers 0 without a
  // call to the visitor.
  Store<u32>(used[3], 0x1234);  // a free block's link out of the pool
  ScopedLogCapture capture;
  VisitorRecorder broken(image_);
  EXPECT_EQ(Set().ReportBlockHolding(used[0], broken.address()), 0u);
  EXPECT_TRUE(broken.blocks.empty());
  EXPECT_TRUE(capture.Contains("tw/td trap hit (type 22)"));
}

// A freed block goes to the first pool in table order whose range holds
// it, whatever the ranges: the same answer as asking each pool's Owns in
// turn, for sets that take the all-at-once test (up to 32 pools) and for
// larger ones.
TEST_F(BlockPoolTest, FreeingChoosesTheFirstPoolThatOwnsTheBlockForAnyRanges) {
  struct Range {
    u32 begin;
    u32 end;
  };
  // Overlapping, empty, reversed, repeated and touching ranges.
  const std::vector<Range> ranges = {
      {0xA0000100, 0xA0000200}, {0xA0000180, 0xA0000300}, {0xA0000300, 0xA0000300}, {0xA0000400, 0xA0000380},
      {0xA0000000, 0xA0000100}, {0xA0000300, 0xA0000400}, {0xA0000100, 0xA0000200}, {0xA0000380, 0xA0000400},
  };
  // The range edges and words just before them, where a wrong comparison would choose another
  // pool, plus addresses far outside.
  const std::vector<u32> blocks = {0x9FFFFFFC, 0xA0000000, 0xA00000FC, 0xA0000100, 0xA0000180, 0xA00001FC, 0xA0000200,
                                   0xA00002FC, 0xA0000300, 0xA0000380, 0xA00003FC, 0xA0000400, 0xFFFFFFFC, 0};
  for (u32 copies : {1u, 5u}) {  // 8 pools, then 40
    const u32 count = static_cast<u32>(ranges.size()) * copies;
    table_ = image_.Reserve(count * static_cast<u32>(sizeof(BlockPool)), 16);
    // The set is pointed at the table by hand, since Initialise would replace the ranges with a
    // layout of its own.
    Set().firstPool = table_;
    Set().poolsEnd = table_ + count * static_cast<u32>(sizeof(BlockPool));
    for (u32 block : blocks) {
      for (u32 i = 0; i < count; ++i) {
        Pool(i).begin = ranges[i % ranges.size()].begin;
        Pool(i).countOrEnd = ranges[i % ranges.size()].end;
        // A different head for each pool shows which one took the block and which head was stored
        // in it. The values are not real blocks; freeing copies the old head but does not follow
        // it.
        Pool(i).freeHead = 0x50 + i;
      }
      // The value count stands for no owner, and the loop stops at the first pool that owns the
      // block. For A0000180 both pool 0 and pool 1 match and pool 0 wins; for A0000300 the empty
      // and reversed ranges hold nothing, so pool 5 is expected.
      u32 expected = count;
      for (u32 i = 0; i < count && expected == count; ++i) {
        expected = Pool(i).Owns(block) != 0 ? i : count;
      }
      EXPECT_EQ(Set().Free(block), expected < count ? 1u : 0u) << fmt::format("{} pools, block {:08X}", count, block);
      for (u32 i = 0; i < count; ++i) {
        EXPECT_EQ(Pool(i).freeHead, i == expected ? block : 0x50 + i)
            << fmt::format("{} pools, block {:08X}: pool {}'s head", count, block, i);
      }
      if (expected < count) {
        EXPECT_EQ(Load<u32>(block), 0x50 + expected) << "the block links to the pool's old head";
      }
    }
  }
}

// The shadowed set against a twin that walks its records: the same
// layout at another place, the same requests and frees, the same answers
// and free lists relative to each set's memory.
class PoolSetShadowTest : public BlockPoolTest {
 protected:
  // Far enough above kMemory that the largest offset used in these tests, a little over 0x400000,
  // stays clear of the twin's blocks.
  static constexpr u32 kTwinMemory = 0xA8000000;

  void SetUp() override {
    BlockPoolTest::SetUp();
    twin_set_ = image_.Reserve(sizeof(BlockPoolSet), 16);
  }

  // Lays out both sets; the first is shadowed from now on.
  void BuildBoth(const std::vector<Description>& descriptions, u32 memory_offset = 0) {
    LayOutBoth(descriptions, memory_offset);
    PoolSetShadow::Attach(&Set());
  }

  // Lays both sets out again through the pools' own operations, with new
  // tables over memory further on.
  void LayOutBoth(const std::vector<Description>& descriptions, u32 memory_offset) {
    // Does not attach anything, so a test can call it while the first set is already shadowed and
    // see whether the copy notices the new layout.
    const u32 count = static_cast<u32>(descriptions.size());
    table_ = image_.Reserve(count * static_cast<u32>(sizeof(BlockPool)), 16);
    twin_table_ = image_.Reserve(count * static_cast<u32>(sizeof(BlockPool)), 16);
    for (u32 i = 0; i < count; ++i) {
      for (BlockPool* pool : {&Pool(i), &TwinPool(i)}) {
        pool->SetParameters(descriptions[i].blockSize, descriptions[i].count, descriptions[i].wasteLimit);
      }
    }
    Set().Initialise(kMemory + memory_offset, table_, count);
    Twin().Initialise(kTwinMemory + memory_offset, twin_table_, count);
  }

  BlockPoolSet& Twin() { return *Translate<BlockPoolSet>(twin_set_); }
  BlockPool& TwinPool(u32 i) { return *Translate<BlockPool>(twin_table_ + i * sizeof(BlockPool)); }
  u32 PoolCount() { return (Set().poolsEnd - Set().firstPool) / static_cast<u32>(sizeof(BlockPool)); }

  // 0 means no block or the end of a list and has to stay 0. Subtracted like an address it would
  // give 0x60000000 for one set and 0x58000000 for the twin, and two equal answers would look
  // different.
  static u32 Relative(u32 address, u32 memory) { return address == 0 ? 0 : address - memory; }

  // Random requests (sizes past the largest block included), frees of live
  // blocks and frees of addresses in and around the pools; every answer
  // and free list compared with the twin's.
  void ExpectSameAnswers(const std::string& what, u32 seed) {
    // Without these two checks the run could compare a walk with a walk and pass without trying
    // the copy at all.
    ASSERT_NE(PoolSetShadow::For(&Set()), nullptr) << what << ": the set is shadowed";
    ASSERT_EQ(PoolSetShadow::For(&Twin()), nullptr) << what << ": the twin walks";
    std::mt19937 rng(seed);
    std::vector<u32> live;
    for (int step = 0; step < 3000; ++step) {
      // Of the eight kinds, 0 to 3 allocate, 4 to 6 free a live block and 7 frees a stray address.
      // Kinds 4 to 6 do nothing while no block is live.
      const u32 kind = rng() % 8;
      u32 mine = 0;
      u32 twins = 0;
      std::string op;
      if (kind < 4) {
        // About one size in eight lies within 16 of the top of u32, where careless arithmetic
        // would wrap. The rest run from 0 to 299, past the 256 bytes the copy's table covers.
        const u32 size = rng() % 8 == 0 ? 0xFFFFFFF0u + rng() % 16 : rng() % 300;
        op = fmt::format("allocate {}", size);
        mine = Set().Allocate(size);
        twins = Twin().Allocate(size);
        EXPECT_EQ(Relative(mine, kMemory), Relative(twins, kTwinMemory)) << what << ", step " << step << ": " << op;
        if (mine != 0) {
          // Stored as an offset, so that one number names the matching block in both sets.
          live.push_back(mine - kMemory);
        }
      } else if (kind < 7 && !live.empty()) {
        const size_t at = rng() % live.size();
        const u32 offset = live[at];
        // Taken off the list before it is freed, so a block is not freed twice, which would link a
        // free list into a loop.
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
        op = fmt::format("free +{:X}", offset);
        EXPECT_EQ(Set().Free(kMemory + offset), Twin().Free(kTwinMemory + offset)) << what << ", step " << step;
      } else if (kind == 7) {
        // Outside every pool.
        const u32 offset = rng() % 2 == 0 ? 0u - 4u * (1 + rng() % 4) : 0x100000u + 4u * (rng() % 64);
        op = fmt::format("free stray +{:X}", offset);
        EXPECT_EQ(Set().Free(kMemory + offset), Twin().Free(kTwinMemory + offset)) << what << ", step " << step;
      }
      for (u32 i = 0; i < PoolCount(); ++i) {
        // Comparing the heads after each step catches a difference at once; a wrong link inside a
        // list shows when a later allocation makes it the head. The test stops at the first
        // mismatch, since the two sets would only drift further apart.
        ASSERT_EQ(Relative(Pool(i).freeHead, kMemory), Relative(TwinPool(i).freeHead, kTwinMemory))
            << what << ", step " << step << " (" << op << "): pool " << i << "'s head";
      }
    }
  }

  u32 twin_set_ = 0;
  u32 twin_table_ = 0;
};

TEST_F(PoolSetShadowTest, ShadowedSetAnswersAsTheWalkForEveryLayout) {
  struct Row {
    const char* what;
    std::vector<Description> table;
  };
  // The rows vary what the choice of pool depends on. In the waste limit row, a 16-byte request
  // can move on through the 16-, 32- and 64-byte pools, leaving 0, 16 and 48 idle, while the
  // 8-byte pool is too small for it. Eight pools is the most the copy holds, one bit each in an
  // eight-bit entry.
  const Row rows[] = {
      {"allocator A's sizes and limits", kSizesOfA},
      {"sizes out of order", {{4, 64, kNoLimit}, {6, 16, 8}, {3, 256, kNoLimit}, {5, 8, 32}}},
      {"an empty pool among full ones", {{3, 8, 32}, {0, 16, 32}, {3, 32, 32}}},
      {"blocks of sizes that are not powers of two", {{5, 12, 32}, {4, 16, 32}, {3, 24, 32}, {2, 40, 64}}},
      {"a waste limit of 0 and one past every size", {{4, 8, 0}, {4, 16, 1}, {4, 32, 17}, {4, 64, kNoLimit}}},
      {"eight pools",
       {{2, 4, 32}, {2, 8, 32}, {2, 12, 32}, {2, 16, 32}, {2, 24, 32}, {2, 32, 32}, {2, 48, 64}, {2, 64, 64}}},
  };
  u32 seed = 1;
  for (const Row& row : rows) {
    BuildBoth(row.table);
    ExpectSameAnswers(row.what, seed++);
  }
}

// Records laid by hand: overlapping, empty, reversed and touching ranges.
TEST_F(PoolSetShadowTest, ShadowedSetFreesToTheFirstHolderForAnyRanges) {
  struct Range {
    u32 begin;
    u32 end;
  };
  const std::vector<Range> ranges = {{0x100, 0x200}, {0x180, 0x300}, {0x300, 0x300}, {0x400, 0x380},
                                     {0x000, 0x100}, {0x300, 0x400}, {0x100, 0x200}, {0x380, 0x400}};
  const u32 count = static_cast<u32>(ranges.size());
  // This layout only supplies two tables of eight records and attaches the first set; the bounds
  // it gives are replaced just below.
  BuildBoth(std::vector<Description>(count, Description{1, 4, 32}));
  for (u32 i = 0; i < count; ++i) {
    Pool(i).begin = kMemory + ranges[i].begin;
    Pool(i).countOrEnd = kMemory + ranges[i].end;
    TwinPool(i).begin = kTwinMemory + ranges[i].begin;
    TwinPool(i).countOrEnd = kTwinMemory + ranges[i].end;
  }
  PoolSetShadow::LayoutChanged();  // the records were written by hand
  ASSERT_NE(PoolSetShadow::For(&Set()), nullptr);
  // Starts 8 bytes below the memory, as an unsigned number that wraps through 0 on its third step.
  // The loop must therefore end on inequality: a less-than test would be false at the start and
  // nothing would be tried.
  for (u32 offset = 0u - 8u; offset != 0x408; offset += 4) {
    for (u32 i = 0; i < count; ++i) {
      // Heads are set afresh for each address so that one free does not hide the next. This needs
      // no LayoutChanged, because the copy holds no free heads and reads them from the records.
      Pool(i).freeHead = kMemory + 0x800 + i;
      TwinPool(i).freeHead = kTwinMemory + 0x800 + i;
    }
    EXPECT_EQ(Set().Free(kMemory + offset), Twin().Free(kTwinMemory + offset)) << fmt::format("+{:X}", offset);
    for (u32 i = 0; i < count; ++i) {
      EXPECT_EQ(Relative(Pool(i).freeHead, kMemory), Relative(TwinPool(i).freeHead, kTwinMemory))
          << fmt::format("+{:X}: pool {}'s head", offset, i);
    }
  }
}

// Whatever writes a record's fixed fields through the pools' own
// operations, the shadow answers from the records as they are now.
TEST_F(PoolSetShadowTest, ShadowFollowsEveryChangeToTheRecords) {
  struct Row {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Description> other = {{3, 8, 16}, {5, 32, 32}, {2, 128, kNoLimit}};
  const Row rows[] = {
      {"the set laid out again with other pools", [&] { LayOutBoth(other, 0x10000); }},
      {"the set laid out again over other memory", [&] { LayOutBoth(kSizesOfA, 0x20000); }},
      {"one record given other parameters and laid out alone",
       [&] {
         for (BlockPool* pool : {&Pool(1), &TwinPool(1)}) {
           // Read before the record is changed, so the pool goes back to the same place. Four
           // blocks of 4 bytes fill the same 16 bytes as the two blocks of 8 they replace, so the
           // neighbouring pools are not overrun.
           const u32 memory = pool->begin;
           pool->SetParameters(4, 4, 2);
           pool->Initialise(memory);
         }
       }},
      {"another set laid out",
       [&] {
         const u32 set = image_.Reserve(sizeof(BlockPoolSet), 16);
         const u32 table = image_.Reserve(sizeof(BlockPool), 16);
         Translate<BlockPool>(table)->SetParameters(16, 4, 32);
         // This moves the layout generation on although the shadowed records have not changed. The
         // copy is read again and must carry on with the free lists as they stand.
         Translate<BlockPoolSet>(set)->Initialise(kMemory + 0x400000, table, 1);
       }},
  };
  u32 seed = 40;
  for (const Row& row : rows) {
    BuildBoth(kSizesOfA);
    // Running once before the change makes sure the copy has been read and used, so that the
    // change really finds an out-of-date copy.
    ExpectSameAnswers(std::string(row.what) + " (before)", seed++);
    row.change();
    ExpectSameAnswers(row.what, seed++);
    EXPECT_TRUE(PoolSetShadow::MatchesGuest()) << row.what;
  }
}

// The check the tests above lean on: a record changed behind the
// operations' backs is seen.
TEST_F(PoolSetShadowTest, CheckSeesARecordChangedWithoutTheOperations) {
  BuildBoth(kSizesOfA);
  // This call also makes the copy be read from the records; until then there would be nothing for
  // MatchesGuest to compare.
  ASSERT_NE(PoolSetShadow::For(&Set()), nullptr);
  EXPECT_TRUE(PoolSetShadow::MatchesGuest());
  // A plain write leaves the generation alone, so the copy still counts as current and keeps the
  // old limit of 32. Comparing it with the record itself is what shows the difference.
  Pool(2).wasteLimit = 4;
  EXPECT_FALSE(PoolSetShadow::MatchesGuest());
}

// Sets the copy cannot hold walk their records: more pools than it has
// room for, blocks above its sizes, a table it would read in part.
TEST_F(PoolSetShadowTest, SetsBeyondTheShadowWalk) {
  const std::vector<Description> nine(9, Description{2, 8, 32});
  BuildBoth(nine);
  EXPECT_EQ(PoolSetShadow::For(&Set()), nullptr) << "nine pools";
  // The copy's table of request sizes ends at 256 bytes, so one pool with larger blocks sends the
  // whole set to the walk, its 8-byte pool included.
  BuildBoth({{2, 8, 32}, {2, 512, kNoLimit}});
  EXPECT_EQ(PoolSetShadow::For(&Set()), nullptr) << "512-byte blocks";
  EXPECT_EQ(Relative(Set().Allocate(300), kMemory), Relative(Twin().Allocate(300), kTwinMemory));
  BuildBoth(kSizesOfA);
  // Six records of 20 bytes make 120; the table is now 116 bytes long, which is not a whole number
  // of records.
  Set().poolsEnd = Set().poolsEnd - 4;
  PoolSetShadow::LayoutChanged();
  EXPECT_EQ(PoolSetShadow::For(&Set()), nullptr) << "a table ending inside a record";
}

}  // namespace
