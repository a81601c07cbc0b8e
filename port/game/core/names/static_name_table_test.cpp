/*
 * Builds small tables in guest memory and checks the order of matching, the end entry and the null
 * table.
 */
#include "port/game/core/names/static_name_table.h"

#include <gtest/gtest.h>

#include "port/game/core/names/name_hash.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class StaticNameTableTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(StaticNameTableTest, FindsTheFirstEntryWhoseNameHashesToTheIdentifier) {
  const u32 table = image_.Words({image_.Text("alpha"), 11, image_.Text("beta"), 22, image_.Text("alpha"), 33, 0, 44});
  StaticNameTableAddress() = table;
  EXPECT_EQ(StaticNameTable::FindValue(NameId("beta")), 22u);
  EXPECT_EQ(StaticNameTable::FindValue(NameId("alpha")), 11u) << "the first match wins";
  EXPECT_EQ(StaticNameTable::FindValue(NameId("gamma")), 0u) << "the end entry answers 0, not its value";
  // The empty name's identifier is asked for on purpose: the walk must stop at name address 0
  // before hashing, or an end entry read as an empty name could match and answer 5.
  EXPECT_EQ(StaticNameTable::FindValueIn(image_.Words({0, 5}), NameId("")), 0u) << "empty table";
  StaticNameTableAddress() = 0;
  EXPECT_EQ(StaticNameTable::FindValue(NameId("beta")), 0u);
}

}  // namespace
