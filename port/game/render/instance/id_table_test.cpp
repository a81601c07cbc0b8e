#include "port/game/render/instance/id_table.h"

#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class IdTableTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(IdTableTest, TheFirstEntryOfTheIdentifierIsFound) {
  const u32 entries = image_.Words({0x10, 1, 0, 0x80000020, 2, 0, 0x80000020, 3, 0, 0x30, 4, 0});
  const u32 table = image_.Words({0, 0, 0, 0, 4, entries});
  struct Row {
    u32 identifier;
    u32 entry;
  };
  for (const Row row :
       {Row{0x10, entries}, Row{0x80000020, entries + 12}, Row{0x30, entries + 36}, Row{0x20, 0}, Row{0x40, 0}}) {
    EXPECT_EQ(IdTable::FindEntry(table, row.identifier), row.entry) << std::hex << row.identifier;
  }
  const u32 empty = image_.Words({0, 0, 0, 0, 0, entries});
  EXPECT_EQ(IdTable::FindEntry(empty, 0x10), 0u) << "a count of 0";
  EXPECT_EQ(IdTable::FindEntry(0, 0x10), 0u);
}

// A loaded table whose count runs past the block of its entries: the walk
// stops at the block's end and never reaches the identifier lying in the
// bytes after it.
TEST_F(IdTableTest, ALoadedCountStopsAtTheEndOfItsBlock) {
  const u32 entries = AllocateMemory(2 * sizeof(IdTableEntry));
  ASSERT_NE(entries, 0u);
  for (u32 i = 0; i < 2 * 3; ++i) {
    Store<u32>(entries + i * 4, 0x10 + i);
  }
  // Blocks of the same size lie next to it; every word of theirs reads as
  // the identifier looked for.
  for (int n = 0; n < 8; ++n) {
    const u32 after = AllocateMemory(2 * sizeof(IdTableEntry));
    ASSERT_NE(after, 0u);
    for (u32 i = 0; i < 2 * 3; ++i) {
      Store<u32>(after + i * 4, 0x77);
    }
  }
  const u32 table = image_.Words({0, 0, 0, 0, 1000, entries});
  EXPECT_EQ(IdTable::FindEntry(table, 0x13), entries + 12) << "the second entry is inside";
  EXPECT_EQ(IdTable::FindEntry(table, 0x77), 0u) << "the bytes after the block are no entries";
}

// A loaded file's entries may lie at any address: an odd one is read as it
// lies, not through a host record that needs four-byte alignment.
TEST_F(IdTableTest, EntriesAtAnOddAddressAreReadAsTheyLie) {
  const u32 block = image_.Reserve(2 * sizeof(IdTableEntry) + 4, 4);
  const u32 entries = block + 1;
  const u32 words[] = {0x10, 1, 0, 0x20, 2, 0};
  for (u32 i = 0; i < 6; ++i) Store<u32>(entries + i * 4, words[i]);
  const u32 table = image_.Words({0, 0, 0, 0, 2, entries});
  EXPECT_EQ(IdTable::FindEntry(table, 0x20), entries + 12);
  EXPECT_EQ(IdTable::FindEntry(table, 0x30), 0u);
}

TEST_F(IdTableTest, EntriesAreReachedByIndexBelowTheCount) {
  const u32 entries = image_.Words({0x10, 1, 0, 0x20, 2, 0});
  const u32 table = image_.Words({0, 0, 0, 0, 2, entries});
  EXPECT_EQ(IdTable::GetEntry(table, 0), entries);
  EXPECT_EQ(IdTable::GetEntry(table, 1), entries + 12);
  EXPECT_EQ(IdTable::GetEntry(table, 2), 0u);
  EXPECT_EQ(IdTable::GetEntry(table, 0xFFFFFFFF), 0u) << "unsigned: a negative index is past the count";
  EXPECT_EQ(IdTable::GetEntry(0, 0), 0u);
}

}  // namespace
