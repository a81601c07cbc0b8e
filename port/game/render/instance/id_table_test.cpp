#include "port/game/render/instance/id_table.h"

#include <gtest/gtest.h>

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
  for (const Row row : {Row{0x10, entries}, Row{0x80000020, entries + 12}, Row{0x30, entries + 36},
                        Row{0x20, 0}, Row{0x40, 0}}) {
    EXPECT_EQ(IdTable::FindEntry(table, row.identifier), row.entry) << std::hex << row.identifier;
  }
  const u32 empty = image_.Words({0, 0, 0, 0, 0, entries});
  EXPECT_EQ(IdTable::FindEntry(empty, 0x10), 0u) << "a count of 0";
  EXPECT_EQ(IdTable::FindEntry(0, 0x10), 0u);
}

}  // namespace
