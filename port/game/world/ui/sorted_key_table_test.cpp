/*
 * Checks the sorted key table through guest memory: order and uniqueness on insertion, growth and
 * shrinking by whole steps, and a growth that cannot be met. The tests read the entry array by its
 * raw layout, 8 bytes an entry with the key first, so they hold the stored form as well as the
 * answers. The last test compares the two searches, which must return the same index even on
 * unsorted arrays.
 */
#include "port/game/world/ui/sorted_key_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "port/game/world/ui/ui_test_support.h"

namespace {

using ui_test::UiTest;

class SortedKeyTableTest : public UiTest {
 protected:
  // Starts with no array; the first insertion allocates one of `step` entries.
  u32 NewTable(u32 step = 1024) {
    const u32 t = image_.Reserve(sizeof(SortedKeyTable), 4);
    *Translate<SortedKeyTable>(t) = SortedKeyTable{0, 0, 0, step};
    return t;
  }
  SortedKeyTable& T(u32 t) { return *Translate<SortedKeyTable>(t); }
  std::vector<u32> Keys(u32 t) {
    std::vector<u32> keys;
    for (u32 i = 0; i < T(t).count; ++i) keys.push_back(Load<u32>(T(t).entries + 8 * i));
    return keys;
  }
};

TEST_F(SortedKeyTableTest, InsertionKeepsUnsignedOrderAndUniqueKeys) {
  const u32 t = NewTable();
  ASSERT_EQ(SortedKeyTable::Insert(t, 50, 500), 1u);
  EXPECT_EQ(T(t).capacity, 1024u) << "a fresh table takes one growth step";
  // Starts at 1 because entry 0 holds the pair just inserted; the rest of the new array must be
  // zero.
  for (u32 i = 1; i < 1024; ++i) {
    ASSERT_EQ(Load<u32>(T(t).entries + 8 * i) | Load<u32>(T(t).entries + 8 * i + 4), 0u) << "entry " << i;
  }
  EXPECT_EQ(Load<u32>(T(t).entries + 4), 500u) << "stored at index 0";
  // Negative as a signed number, so a signed comparison would put it before 7 and 50.
  SortedKeyTable::Insert(t, 0x80000000, 1);
  SortedKeyTable::Insert(t, 7, 2);
  EXPECT_EQ(Keys(t), (std::vector<u32>{7, 50, 0x80000000})) << "a smaller key shifts the others up";
  EXPECT_EQ(SortedKeyTable::Insert(t, 50, 999), 0u);
  // Key 50 moved to index 1 when 7 went in before it, so its value is at 8 + 4.
  EXPECT_EQ(Load<u32>(T(t).entries + 8 + 4), 500u) << "an existing key keeps its value";
  EXPECT_EQ(FindSortedKeyIndex(t, 0x80000000), 2);
  EXPECT_EQ(FindSortedKeyIndex(t, 8), -1);
  EXPECT_EQ(FindSortedKeyIndex(NewTable(), 8), -1) << "an empty table";
}

TEST_F(SortedKeyTableTest, TheArrayGrowsAndShrinksInWholeSteps) {
  const u32 t = NewTable(4);
  // Eight keys fill two steps of 4 exactly; growth waits for the insertion that finds the table
  // full.
  for (u32 k = 0; k < 8; ++k) SortedKeyTable::Insert(t, k, k);
  EXPECT_EQ(T(t).capacity, 8u);
  SortedKeyTable::Insert(t, 8, 8);
  EXPECT_EQ(T(t).capacity, 12u) << "a full table grows by one step";
  EXPECT_EQ(Keys(t).size(), 9u);
  SortedKeyTable::Remove(t, 8);
  EXPECT_EQ(T(t).capacity, 12u) << "8 is not below 12 - 4";
  SortedKeyTable::Remove(t, 7);
  EXPECT_EQ(T(t).capacity, 8u) << "7 is below 12 - 4: one step smaller";
  EXPECT_EQ(Load<u32>(T(t).entries + 8 * 7) | Load<u32>(T(t).entries + 8 * 7 + 4), 0u) << "freed entries are zero";
  EXPECT_EQ(SortedKeyTable::Remove(t, 99), 0u) << "an absent key";
  // Seven keys are left, so the last pass empties the table.
  for (u32 k = 0; k < 7; ++k) ASSERT_EQ(SortedKeyTable::Remove(t, k), 1u);
  EXPECT_EQ(T(t).entries, 0u) << "removing the last entry frees the array";
  EXPECT_EQ(T(t).capacity, 0u);
  EXPECT_EQ(SortedKeyTable::Remove(t, 0), 0u) << "an empty table";
}

TEST_F(SortedKeyTableTest, ShrinkingAt1023Of2048NotBefore) {
  const u32 t = NewTable();
  // Values are key + 1, so a key read in place of a value would be noticed. The 1025th key forces
  // the second step.
  for (u32 k = 0; k < 1025; ++k) SortedKeyTable::Insert(t, k, k + 1);
  ASSERT_EQ(T(t).capacity, 2048u);
  SortedKeyTable::Remove(t, 1024);
  EXPECT_EQ(T(t).capacity, 2048u) << "count 1024";
  SortedKeyTable::Remove(t, 1023);
  EXPECT_EQ(T(t).capacity, 1024u) << "count 1023";
  EXPECT_EQ(Load<u32>(T(t).entries + 8 * 1022 + 4), 1023u) << "the entries survive the move";
}

TEST_F(SortedKeyTableTest, AFailedGrowthAnswersZeroAndWritesNothing) {
  // A step whose array would not fit in 32 bits cannot be allocated.
  const u32 t = NewTable(0x20000000);
  // Opens the page at address 0 so that the test can read it back below.
  orv::testing::UnguardedRange null_page(0, 0x1000);
  const ui_test::Usage before = ui_test::AllocatorUsage();
  EXPECT_EQ(SortedKeyTable::Insert(t, 5, 6), 0u);
  EXPECT_EQ(T(t).entries, 0u);
  EXPECT_EQ(T(t).count, 0u);
  EXPECT_EQ(Load<u32>(0), 0u) << "nothing written at address 0";
  EXPECT_EQ(ui_test::AllocatorUsage(), before);
}

// The search on one translation of the array against the search that
// translates every probe: the same answer for every key of every table,
// sorted or not, including arrays the one translation cannot serve.
TEST_F(SortedKeyTableTest, TheTranslatedSearchAgreesWithTheProbeByProbeSearch) {
  struct Case {
    const char* name;
    std::vector<u32> keys;  // as stored, not necessarily sorted
    u32 at;                 // the array's address; 0: reserved from the image
    s32 count;              // the count word; -1: the number of keys
  };
  const std::vector<Case> cases = {
      {"empty", {}, 0, -1},
      {"one entry", {42}, 0, -1},
      {"ascending with high keys", {1, 7, 50, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE}, 0, -1},
      {"even count", {10, 20, 30, 40}, 0, -1},
      {"unsorted, as damage leaves it", {9, 3, 12, 1, 15, 2, 0}, 0, -1},
      {"a count with the sign bit", {5, 6}, 0, static_cast<s32>(0x80000001u)},
      {"an array ending at the top range", {2, 4, 6, 8}, 0xE0000000u - 16, -1},
      {"an array in the top range", {2, 4, 6}, 0xE0001000u, -1},
  };
  for (const Case& c : cases) {
    const u32 t = NewTable();
    const u32 bytes = static_cast<u32>(c.keys.size()) * 8;
    // The 8 spare bytes keep the reservation nonzero for the empty case. The four entries placed
    // at 0xE0000000 - 16 take 32 bytes, so two lie below 0xE0000000 and two from it upwards.
    const u32 entries = c.at != 0 ? c.at : image_.Reserve(bytes + 8, 8);
    for (u32 i = 0; i < c.keys.size(); ++i) {
      Store<u32>(entries + 8 * i, c.keys[i]);
      Store<u32>(entries + 8 * i + 4, i);
    }
    T(t).entries = entries;
    T(t).count = c.count == -1 ? static_cast<u32>(c.keys.size()) : static_cast<u32>(c.count);
    std::vector<u32> probes = {0, 1, 0xFFFFFFFF, 0x80000000};
    for (u32 k : c.keys) {
      // Each key with its neighbours, for hits and near misses; the arithmetic wraps, so key 0
      // also probes 0xFFFFFFFF.
      probes.insert(probes.end(), {k - 1, k, k + 1});
    }
    for (u32 key : probes) {
      if (c.count < -1) {
        // Both must refuse without reading: a negative count is an empty table.
        EXPECT_EQ(FindSortedKeyIndex(t, key), -1) << c.name << ", key " << key;
      }
      // Both take the same midpoints, so they agree even where an unsorted array hides a key that
      // is present.
      EXPECT_EQ(FindSortedKeyIndex(t, key), sorted_key_table_detail::FindByAddress(t, key))
          << c.name << ", key " << key;
    }
  }
}

}  // namespace
