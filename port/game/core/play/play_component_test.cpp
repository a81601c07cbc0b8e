#include "port/game/core/play/play_component.h"

#include <gtest/gtest.h>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class PlayComponentTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(PlayComponentTest, FindKeyedRecordSearchesTheFortyTwoRecordsInOrder) {
  // Three words, 42 records, then one record more that must not be searched.
  const u32 object = image_.Reserve(kKeyedRecordsOffset + 43 * sizeof(KeyedRecord));
  auto record = [&](u32 i) { return object + kKeyedRecordsOffset + i * sizeof(KeyedRecord); };
  for (u32 i = 0; i < 43; ++i) {
    Store<u32>(record(i) + 4, 0x1000 + i);
  }
  Store<u32>(record(30) + 4, 0x1005);  // a later record with the same key
  Store<u32>(object + 4, 0xBEEF);      // the object's own words are not records
  Store<u32>(record(7), 0xBEEF);       // nor are the records' other words

  EXPECT_EQ(FindKeyedRecord(object, 0x1000), record(0));
  EXPECT_EQ(FindKeyedRecord(object, 0x1005), record(5)) << "the first match wins";
  EXPECT_EQ(FindKeyedRecord(object, 0x1000 + 41), record(41)) << "the last record is searched";
  EXPECT_EQ(FindKeyedRecord(object, 0x1000 + 42), 0u) << "a 43rd record is not";
  EXPECT_EQ(FindKeyedRecord(object, 0xBEEF), 0u);
  EXPECT_EQ(GetFixedClassId(), 0x97BBDFFFu);
}

}  // namespace
