/*
 * Exercises the growing, appending and reserving paths of the guest-memory vectors and checks them
 * from outside: through Size and Capacity, through element words loaded relative to the record's
 * first address, and through the used-block count of allocator A. The array records and source
 * elements come from each test's own image, while the registry vector sits at a fixed address.
 * Counts that end in the length error are tried in death tests, since they end the process.
 */
#include "port/game/core/lists/growable_array.h"

#include <gtest/gtest.h>

#include <vector>

#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

u32 UsedBlocksOfA() {
  HeapStatistics s{};
  AllocatorA().GetStatistics(&s);
  return s.usedBlocks;
}

class GrowableArrayTest : public orv::testing::GuestTest {
 protected:
  u32 NewArray() { return image_.Reserve(sizeof(GrowableArray), 4); }
  ImageBuilder image_;
};

TEST_F(GrowableArrayTest, AppendsGrowByHalfTheCapacity) {
  u32 words = NewArray();
  u32 pairs = NewArray();
  u32 element = image_.Words({0, 0});
  std::vector<u32> word_capacities;
  std::vector<u32> pair_capacities;
  for (u32 i = 0; i < 94; ++i) {
    Store<u32>(element, i);
    // The second word differs from the first, so a pair whose upper half is lost or copied twice
    // shows up in the read-back below.
    Store<u32>(element + 4, ~i);
    WordVector::PushBack(words, element);
    Vector8::PushBack(pairs, element);
    if (word_capacities.empty() || word_capacities.back() != WordVector::Capacity(words)) {
      word_capacities.push_back(WordVector::Capacity(words));
    }
    if (pair_capacities.empty() || pair_capacities.back() != Vector8::Capacity(pairs)) {
      pair_capacities.push_back(Vector8::Capacity(pairs));
    }
  }
  // Each capacity is the old one plus its half, rounded down, but at least one more than the size:
  // 1 + 0 is raised to 2, then 2 + 1 = 3, 9 + 4 = 13 and 63 + 31 = 94. The 94 appends fill the
  // last one exactly.
  const std::vector<u32> expected{1, 2, 3, 4, 6, 9, 13, 19, 28, 42, 63, 94};
  EXPECT_EQ(word_capacities, expected);
  EXPECT_EQ(pair_capacities, expected);
  for (u32 i = 0; i < 94; ++i) {
    ASSERT_EQ(Load<u32>(Translate<GrowableArray>(words)->first + 4 * i), i);
    ASSERT_EQ(Load<u32>(Translate<GrowableArray>(pairs)->first + 8 * i), i);
    ASSERT_EQ(Load<u32>(Translate<GrowableArray>(pairs)->first + 8 * i + 4), ~i);
  }
}

TEST_F(GrowableArrayTest, AppendingAnOwnElementWhileFullCopiesTheRightValue) {
  u32 array = NewArray();
  u32 element = image_.Words({0});
  for (u32 v : {10u, 20u, 30u}) {
    Store<u32>(element, v);
    WordVector::PushBack(array, element);
  }
  ASSERT_EQ(WordVector::Size(array), WordVector::Capacity(array)) << "full: the next append moves the storage";
  u32 old_first = Translate<GrowableArray>(array)->first;
  // The source address lies in the storage this append replaces, so the value must survive the
  // move.
  WordVector::PushBack(array, old_first + 4);  // the element 20 inside the array
  u32 first = Translate<GrowableArray>(array)->first;
  EXPECT_NE(first, old_first);
  EXPECT_EQ(Load<u32>(first + 12), 20u);
  EXPECT_EQ(WordVector::Size(array), 4u);
}

TEST_F(GrowableArrayTest, ReserveNeverShrinksAndAllocatesOnlyToGrow) {
  u32 array = NewArray();
  RegistryVector::Reserve(8);
  EXPECT_EQ(WordVector::Capacity(RegistryVector::kAddress), 8u);
  u32 element = image_.Words({0xAB});
  RegistryVector::PushBack(element);
  // Counted once the registry vector owns its storage, so that a later difference comes from the
  // calls that follow.
  u32 used = UsedBlocksOfA();
  RegistryVector::Reserve(8);
  RegistryVector::Reserve(2);
  EXPECT_EQ(UsedBlocksOfA(), used) << "nothing allocated at or below the capacity";
  EXPECT_EQ(WordVector::Capacity(RegistryVector::kAddress), 8u);
  // The first call takes a block; the second takes a larger one and returns the first, a net gain
  // of one.
  Vector8::Reserve(array, 3);
  Vector8::Reserve(array, 5);
  EXPECT_EQ(UsedBlocksOfA(), used + 1) << "the old storage went back";
}

class GrowableArrayDeathTest : public GrowableArrayTest {
 protected:
  // In this style the child process runs the test afresh from its start instead of continuing from
  // the fork.
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(GrowableArrayDeathTest, CountsPastTheLargestAreTheLengthError) {
  u32 array = NewArray();
  // 0x40000000 words, like 0x20000000 pairs, are 2^32 bytes, one element more than a 32-bit byte
  // count can express.
  EXPECT_DEATH(WordVector::Reserve(array, 0x40000000), "length error: vector<T> too long");
  EXPECT_DEATH(Vector8::Reserve(array, 0x20000000), "length error: vector<T> too long");
  // A size of the largest count in a forged record: one more is refused.
  GrowableArray& a = *Translate<GrowableArray>(array);
  a.first = 0x40000000;
  // The sum wraps to 0x3FFFFFF8, yet last - first is still 0xFFFFFFF8 modulo 2^32, which is
  // 0x1FFFFFFF elements.
  a.last = a.first + 0x1FFFFFFF * 8u;
  a.end = a.last;
  EXPECT_DEATH(Vector8::GrowForOne(array), "length error: vector<T> too long");
}

}  // namespace
