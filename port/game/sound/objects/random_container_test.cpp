/*
 * Checks how a container chooses an entry in each selection mode, and that entries and flags
 * change as expected. Containers are built and asked through their class table, so the table's
 * entries are tested along with the operations. Random choices are made predictable by seeding the
 * current thread's generator, reading its numbers ahead and seeding it again. Comparing the
 * generator's next number after a pick then reveals how many draws the pick made.
 */
#include "port/game/sound/objects/random_container.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "kit/core/guest_thread.h"
#include "platform/crt/crt_random.h"
#include "port/game/sound/service/memory_arena.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class RandomContainerTest : public orv::testing::GuestTest {
 protected:
  // The container has no name, and the values go in before the mode is set. Tests that need a
  // known order rely on entries keeping the order of the list given here.
  u32 Make(std::initializer_list<u32> values, u32 mode, u32 no_repeat = 1) {
    const u32 c = RandomContainer::Construct(image_.Reserve(sizeof(RandomContainer), 4), 0);
    for (u32 v : values) {
      GuestVirtualCall<u32>(c, random_container_slot::kAddEntry, v);
    }
    GuestVirtualCall<u32>(c, random_container_slot::kSetSelection, mode, no_repeat);
    return c;
  }
  static u32 Pick(u32 c, s32 argument) { return GuestVirtualCall<u32>(c, random_container_slot::kPick, argument); }
  static RandomContainerEntry& Entry(u32 c, s32 i) {
    return *Translate<RandomContainerEntry>(PooledList::SeekAt(c + offsetof(RandomContainer, entries), i));
  }
  static void Seed(u32 seed) { tol::cpu::CurrentThread()->crt_rand_state = seed; }
  // The first n numbers of a generator seeded with `seed`; the generator is
  // left seeded with it again.
  static std::vector<u32> Draws(u32 seed, int n) {
    Seed(seed);
    std::vector<u32> out;
    for (int i = 0; i < n; ++i) {
      out.push_back(static_cast<u32>(crt::rand()));
    }
    // Seeding again lets the code under test draw the same numbers that were just collected.
    Seed(seed);
    return out;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(RandomContainerTest, ConstructionSelectsAtRandomWithoutRepeats) {
  const u32 memory = image_.Reserve(sizeof(RandomContainer), 4);
  // Offset 12 is the first of the two kind words. Filling it beforehand proves that construction
  // clears it.
  Store<u32>(memory + 12, 0xCDCDCDCD);
  const u32 name = image_.Text("steps");
  ASSERT_EQ(RandomContainer::Construct(memory, name), memory);
  const RandomContainer& c = *Translate<RandomContainer>(memory);
  EXPECT_EQ(c.base.classTable, RandomContainerClassTable());
  EXPECT_EQ(c.base.typeNameId, RandomContainerTypeId());
  EXPECT_NE(c.base.identifier, 0u) << "named by the text's hash";
  EXPECT_EQ(c.kindWords[0], 0u);
  EXPECT_EQ(c.entries.count, 0);
  // An empty list already owns its sentinel, so count 0 does not mean a null list.
  EXPECT_NE(c.entries.sentinel, 0u);
  EXPECT_EQ(c.selectionMode, RandomContainer::kRandom);
  EXPECT_EQ(c.noRepeat, 1u);
}

TEST_F(RandomContainerTest, PositionAndPercentageSelections) {
  const u32 three = Make({0xA1, 0xB2, 0xC3}, RandomContainer::kByPosition);
  const u32 four = Make({0xA1, 0xB2, 0xC3, 0xD4}, RandomContainer::kByPercentage);
  struct Case {
    const char* what;
    u32 container;
    s32 argument;
    u32 answer;
  } cases[] = {
      {"position 0", three, 0, 0xA1},
      {"position 2 is the third", three, 2, 0xC3},
      {"position 3 is past the end", three, 3, 0},
      {"a negative position", three, -1, 0},
      {"100 percent is the last", four, 100, 0xD4},
      {"above 100 counts as 100", four, 250, 0xD4},
      {"0 percent is nothing", four, 0, 0},
      {"below 0 counts as 0", four, -20, 0},
      {"25 percent of four is the first", four, 25, 0xA1},
      {"50 percent of four is the second", four, 50, 0xB2},
      {"a share below one entry is nothing", four, 10, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pick(c.container, c.argument), c.answer) << c.what;
  }
  // Neither selection marks anything used.
  for (s32 i = 0; i < 4; ++i) {
    // The flag belongs to random selection, so picks by position or percentage do not use up an
    // entry for a later random one.
    EXPECT_EQ(Entry(four, i).used, 0) << i;
  }
}

TEST_F(RandomContainerTest, OffAndUnknownModesAndAnEmptyContainerAnswerZeroWithoutDrawing) {
  const u32 off = Make({1, 2}, RandomContainer::kOff);
  const u32 unknown = Make({1, 2}, 4);
  // Draws leaves the generator at seed 7. If any of the picks below drew a number, the final check
  // would meet the second number in place of the first.
  const std::vector<u32> draws = Draws(7, 1);
  EXPECT_EQ(Pick(off, 0), 0u);
  EXPECT_EQ(Pick(unknown, 1), 0u);
  // The modes include kRandom, where an empty container has to be turned away before its count is
  // used as a divisor.
  for (u32 mode = 0; mode < 5; ++mode) {
    const u32 empty = Make({}, mode);
    EXPECT_EQ(Pick(empty, 0), 0u) << "mode " << mode;
    EXPECT_EQ(Pick(empty, 100), 0u) << "mode " << mode;
  }
  EXPECT_EQ(static_cast<u32>(crt::rand()), draws[0]) << "nothing was drawn";
}

TEST_F(RandomContainerTest, NoRepeatSelectionGoesRoundAllEntriesThenStartsAgain) {
  const u32 c = Make({0x11, 0x22, 0x33}, RandomContainer::kRandom);
  // The seed has to be fixed: ten draws can all miss the last unused entry, in which case a used
  // one is repeated and the set would hold fewer than three values.
  Seed(1);
  std::set<u32> seen;
  for (int call = 0; call < 3; ++call) {
    seen.insert(Pick(c, 0));
  }
  EXPECT_EQ(seen, (std::set<u32>{0x11, 0x22, 0x33}));
  for (s32 i = 0; i < 3; ++i) {
    EXPECT_EQ(Entry(c, i).used, 1) << i;
  }
  // The fourth call clears all three flags before it draws.
  const u32 fourth = Pick(c, 0);
  EXPECT_NE(fourth, 0u);
  int used = 0;
  for (s32 i = 0; i < 3; ++i) {
    // A sum of 1 shows both that the old flags were cleared and that the new pick was marked; the
    // value comparison ties that mark to the entry answered.
    used += Entry(c, i).used;
    if (Entry(c, i).used == 1) {
      EXPECT_EQ(u32{Entry(c, i).value}, fourth);
    }
  }
  EXPECT_EQ(used, 1);
}

TEST_F(RandomContainerTest, TenDrawsThatAllHitUsedEntriesTakeTheTenth) {
  constexpr s32 kCount = 4;
  constexpr s32 kUnused = 2;
  // A seed whose first ten draws all miss the one unused entry.
  u32 seed = 1;
  std::vector<u32> draws;
  for (;; ++seed) {
    // Ten numbers are for the pick and the eleventh is to show where the generator stands
    // afterwards.
    draws = Draws(seed, 11);
    bool misses = true;
    for (int i = 0; i < 10; ++i) {
      misses = misses && static_cast<s32>(draws[i] % kCount) != kUnused;
    }
    if (misses) {
      break;
    }
  }
  const u32 c = Make({0x10, 0x20, 0x30, 0x40}, RandomContainer::kRandom);
  for (s32 i = 0; i < kCount; ++i) {
    // One entry stays unused, so the rewind at the start of the pick finds it and leaves the other
    // flags set.
    Entry(c, i).used = i == kUnused ? 0 : 1;
  }
  // Values are the position plus one, times 0x10, so a tenth draw landing on position 3 must
  // answer 0x40.
  const u32 tenth = (draws[9] % kCount + 1) * 0x10;
  EXPECT_EQ(Pick(c, 0), tenth) << "seed " << seed;
  EXPECT_EQ(Entry(c, kUnused).used, 0);
  // Fewer or more than ten draws would leave a different number next in line.
  EXPECT_EQ(static_cast<u32>(crt::rand()), draws[10]) << "exactly ten draws, seed " << seed;
}

TEST_F(RandomContainerTest, RepeatsAllowedTakeTheFirstDrawUsedOrNot) {
  const u32 c = Make({0x10, 0x20, 0x30}, RandomContainer::kRandom, 0);
  for (s32 i = 0; i < 3; ++i) {
    // With each entry already used, a no-repeat pick would clear the flags first; here they must
    // neither be cleared nor cause a second draw.
    Entry(c, i).used = 1;
  }
  const std::vector<u32> draws = Draws(5, 2);
  const s32 hit = static_cast<s32>(draws[0] % 3);
  EXPECT_EQ(Pick(c, 0), static_cast<u32>(hit + 1) * 0x10);
  EXPECT_EQ(static_cast<u32>(crt::rand()), draws[1]) << "one draw";
  // All used stays all used: without no-repeat nothing is cleared.
  for (s32 i = 0; i < 3; ++i) {
    EXPECT_EQ(Entry(c, i).used, 1) << i;
  }
  // An unused entry the draw hits is marked.
  for (s32 i = 0; i < 3; ++i) {
    Entry(c, i).used = 0;
  }
  // The same seed makes the draw hit the same position again, this time on an entry whose flag is
  // clear.
  Seed(5);
  Pick(c, 0);
  EXPECT_EQ(Entry(c, hit).used, 1);
}

TEST_F(RandomContainerTest, WithoutAnArenaWhileTheSwitchIsOnNothingIsAdded) {
  const u32 c = Make({0x10}, RandomContainer::kByPosition);
  // With the switch on and no current arena the entry cannot be allocated, and AddEntry returns
  // before it touches the list. The container is made beforehand because its own entry needs
  // memory.
  ArenaSwitch() = 1;
  CurrentArena() = 0;
  RandomContainer::AddEntry(c, 0x20);
  // The switch is not part of the container, so the test turns it off again itself.
  ArenaSwitch() = 0;
  EXPECT_EQ(Translate<RandomContainer>(c)->entries.count, 1);
  EXPECT_EQ(Pick(c, 1), 0u);
}

}  // namespace
