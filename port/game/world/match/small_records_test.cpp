/*
 * Checks the pool's range test, its free list and the flag setter on records in guest memory,
 * reading raw words back to confirm the layout as well as the values.
 */
#include "port/game/world/match/small_records.h"

#include <gtest/gtest.h>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class SmallRecordsTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
  u32 pool_ = image_.Reserve(sizeof(BlockPool), 4);
};

TEST_F(SmallRecordsTest, PoolOwnsItsHalfOpenRangeUnsigned) {
  BlockPool& p = BlockPool::At(pool_);
  p.rangeStart = 0x80001000;
  p.rangeEnd = 0x80002000;
  struct Row {
    u32 address;
    u32 owned;
  };
  // The rows sit on both edges: the start is owned and the end is not. Addresses with the top bit
  // clear or all bits set would be misjudged by a signed comparison.
  for (Row r : {Row{0x80001000, 1}, Row{0x80001FFF, 1}, Row{0x80002000, 0}, Row{0x80000FFF, 0}, Row{0x00001000, 0},
                Row{0xFFFFFFFF, 0}}) {
    EXPECT_EQ(BlockPool::Owns(pool_, r.address), r.owned) << std::hex << r.address;
  }
}

TEST_F(SmallRecordsTest, ReleasedBlocksComeFirstOnTheFreeListAndResetClearsAll) {
  const u32 a = image_.Reserve(16, 4);
  const u32 b = image_.Reserve(16, 4);
  // A nonzero first word proves that Release overwrites it with the old head.
  Store<u32>(a, 0xDEADBEEF);
  BlockPool::Release(pool_, a);
  BlockPool::Release(pool_, b);
  BlockPool& p = BlockPool::At(pool_);
  EXPECT_EQ(p.freeHead, b);
  EXPECT_EQ(Load<u32>(b), a);
  EXPECT_EQ(Load<u32>(a), 0u) << "the first block ends the list";
  EXPECT_EQ(p.freeCount, 2u);

  p.poolWord0 = 1;
  p.poolWord1 = 2;
  p.rangeStart = 3;
  p.rangeEnd = 4;
  BlockPool::Reset(pool_);
  for (u32 i = 0; i < 6; ++i) {
    EXPECT_EQ(Load<u32>(pool_ + 4 * i), 0u) << "word " << i;
  }
}

TEST_F(SmallRecordsTest, SetFlag20SetsOneBitOfTheFirstByteOnly) {
  // Guest words are big-endian, so the first byte is 0x12, and 0x12 | 0x20 = 0x32.
  const u32 record = image_.Words({0x12345678, 0x9ABCDEF0});
  SetFlag20(record);
  EXPECT_EQ(Load<u32>(record), 0x32345678u);
  SetFlag20(record);
  EXPECT_EQ(Load<u32>(record), 0x32345678u);
  EXPECT_EQ(Load<u32>(record + 4), 0x9ABCDEF0u);
}

}  // namespace
