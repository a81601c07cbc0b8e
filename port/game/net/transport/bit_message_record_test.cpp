/*
 * Runs the record functions on guest memory filled with 0xA5, so a field left alone can be told
 * from one set to zero. One test fills the writer to its limit, the other checks what a counter
 * reset preserves. Each calls the function it checks by guest address.
 */
#include "port/game/net/transport/bit_message_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class BitMessageRecordTest : public orv::testing::GuestTest {
 protected:
  u32 DirtyRecord() {
    const u32 record = image_.Reserve(sizeof(BitMessageRecord));
    std::memset(Translate<void>(record), 0xA5, sizeof(BitMessageRecord));
    return record;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(BitMessageRecordTest, AfterInitExactly560BitsFitAndTheNextIsRefused) {
  const u32 record = DirtyRecord();
  GuestCall<void>(0x824D8520, record);
  const auto& r = *Translate<BitMessageRecord>(record);
  EXPECT_EQ(r.counterA.value(), 0u);
  EXPECT_EQ(r.counterB.value(), 0u);
  for (const be<u16>& slot : r.slots) {
    EXPECT_EQ(slot.value(), 0u);
  }
  EXPECT_EQ(r.writer.classTable.value(), BitWriter::kClassTable);
  EXPECT_EQ(r.writer.data.value(), record + 0x34) << "the record's own bytes";
  EXPECT_EQ(r.data[0], 0xA5) << "the data is not cleared";

  const u32 writer = record + 0x24;
  // 17 writes of 32 bits reach position 544, and the 16-bit write after them lands exactly on 560.
  for (u32 i = 0; i < 17; ++i) {
    BitWriter::Write(writer, 0xFFFFFFFF, 32);
  }
  BitWriter::Write(writer, 0x3FFF, 16);
  EXPECT_EQ(r.writer.position.value(), 560u);
  BitWriter::Write(writer, 1, 1);
  EXPECT_EQ(r.writer.position.value(), 560u) << "one bit more is refused";
  // Offset 122 is the first byte past data (0x34 + 70) and must still hold the fill.
  EXPECT_EQ(Load<u8>(record + 122), 0xA5u) << "nothing written past the record";
}

TEST_F(BitMessageRecordTest, ResetClearsOnlyTheCounters) {
  const u32 record = DirtyRecord();
  BitMessageRecord::Init(record);
  auto& r = *Translate<BitMessageRecord>(record);
  r.counterA = 3;
  r.counterB = 4;
  r.slots[5] = 9;
  // Three bits move the position to 3, which Init would have put back to 0.
  BitWriter::Write(record + 0x24, 0x5, 3);
  const u8 written = r.data[0];
  GuestCall<void>(0x824D8510, record);
  EXPECT_EQ(r.counterA.value(), 0u);
  EXPECT_EQ(r.counterB.value(), 0u);
  EXPECT_EQ(r.slots[5].value(), 9u);
  EXPECT_EQ(r.writer.position.value(), 3u);
  EXPECT_EQ(r.data[0], written) << "the data stays";
}

}  // namespace
