/*
 * Checks the pool's layout, its last-in, first-out order and its refusals against guest memory,
 * reading the links directly as well as going through Take and Give.
 */
#include "port/game/core/memory/fixed_pool.h"

#include <gtest/gtest.h>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class FixedPoolTest : public orv::testing::GuestTest {
 protected:
  ImageBuilder image_;
};

TEST_F(FixedPoolTest, BlocksAreLinkedInOrderThroughTheirSecondWord) {
  u32 pool = image_.Reserve(sizeof(FixedPool), 4);
  // One past a 16-byte boundary, so the first block starts 3 bytes further on, and three 8-byte
  // blocks end at buffer + 27.
  u32 buffer = image_.Reserve(64, 16) + 1;  // unaligned start: rounded up to 4
  ASSERT_EQ(FixedPool::Init(pool, buffer, buffer + 63, 4, 3), 1u);
  const FixedPool& p = *Translate<FixedPool>(pool);
  EXPECT_EQ(p.elementSize, 8u) << "blocks hold at least their link";
  EXPECT_EQ(p.elementCount, 3u);
  EXPECT_EQ(p.first, buffer + 3);
  EXPECT_EQ(p.end, buffer + 3 + 24);
  EXPECT_EQ(p.freeHead, buffer + 3);
  EXPECT_EQ(Load<u32>(buffer + 3 + 4), buffer + 11);
  EXPECT_EQ(Load<u32>(buffer + 11 + 4), buffer + 19);
  EXPECT_EQ(Load<u32>(buffer + 19 + 4), 0u);
  u32 a = FixedPool::Take(pool, 8);
  u32 b = FixedPool::Take(pool, 8);
  // A free block remains at buffer + 19, so the size alone causes this refusal, and the block must
  // stay in the list.
  EXPECT_EQ(FixedPool::Take(pool, 9), 0u) << "blocks too small for the request";
  FixedPool::Give(pool, a);
  EXPECT_EQ(FixedPool::Take(pool, 8), a) << "last in, first out";
  EXPECT_EQ(FixedPool::Take(pool, 8), buffer + 19);
  EXPECT_EQ(FixedPool::Take(pool, 8), 0u) << "an empty pool";
  (void)b;
}

TEST_F(FixedPoolTest, StorageThatCannotHoldTheBlocksOrNoBlocksAreRefused) {
  u32 pool = image_.Reserve(sizeof(FixedPool), 4);
  u32 buffer = image_.Reserve(64, 16);
  struct Row {
    const char* what;
    u32 end;
    u32 count;
    u32 expected;
  };
  // Two blocks of 24 bytes need 48. The last row has room enough, so only its count can refuse it.
  const Row rows[] = {
      {"exactly enough", buffer + 48, 2, 1},
      {"one byte short", buffer + 47, 2, 0},
      {"a count of 0 would link before the buffer", buffer + 48, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Init writes nothing when it refuses, so without this the head left by the first row would
    // fail the later ones.
    FixedPool::Clear(pool);
    EXPECT_EQ(FixedPool::Init(pool, buffer, row.end, 24, row.count), row.expected);
    EXPECT_EQ(Translate<FixedPool>(pool)->freeHead != 0, row.expected == 1) << "nothing linked on refusal";
  }
}

}  // namespace
