/*
 * Compares the generator with published values and with std::mt19937, then checks that the guest
 * entries share its state and how that state lies in memory.
 */
#include "port/game/core/random/random.h"

#include <random>

#include <gtest/gtest.h>

#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"

namespace {

class RandomTest : public orv::testing::GuestTest {};

TEST_F(RandomTest, UnseededDrawsAreTheReferenceSequenceOfSeed5489) {
  EXPECT_EQ(GameRandom().index, 625u) << "a new address space starts never seeded";
  // Published reference values of MT19937 seeded 5489.
  EXPECT_EQ(RandomNext(), 3499211612u);
  // Draws numbers 2 to 9999, so the check after the loop sees the 10000th.
  for (int i = 2; i < 10000; ++i) {
    RandomNext();
  }
  EXPECT_EQ(RandomNext(), 4123659995u);
}

TEST_F(RandomTest, SeededSequencesMatchTheStandardLibrarysAcrossRefills) {
  for (u32 seed : {0u, 1u, 0x01234567u, 0xFFFFFFFFu}) {
    RandomSeed(seed);
    EXPECT_EQ(GameRandom().index, 624u);
    std::mt19937 reference(seed);
    // Twists fall on draws 1, 625 and 1249.
    for (int i = 0; i < 1500; ++i) {  // crosses two block refills
      ASSERT_EQ(RandomNext(), reference()) << "seed " << seed << " draw " << i;
    }
  }
}

TEST_F(RandomTest, ForwardingEntriesReachTheSameGenerator) {
  GuestCall<void>(orv::addr::kRandomSeedEntry, 42u);
  std::mt19937 reference(42);
  EXPECT_EQ(GuestCall<u32>(orv::addr::kRandomNextEntry), reference());
  // The entry took the first number, so the direct call must give the second.
  EXPECT_EQ(RandomNext(), reference());
}

TEST_F(RandomTest, StateLivesBigEndianInGuestMemory) {
  RandomSeed(1);
  u32 address = tol::memory::HostToGuest(&GameRandom());
  // Word 0 holds the seed itself; the index follows 624 four-byte words, at byte 2496.
  EXPECT_EQ(tol::memory::Load<u32>(address), 1u);
  EXPECT_EQ(tol::memory::Load<u32>(address + 624 * 4), 624u);
}

}  // namespace
