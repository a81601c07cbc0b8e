/*
 * Checks the slot record on memory filled with a known byte, so that both a missing write and a
 * stray one show up.
 */
#include "port/game/net/services/fifty_slot_record.h"

#include <gtest/gtest.h>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class FiftySlotRecordTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(FiftySlotRecordTest, SlotsAreSetWithinTheFiftyAndRefusedPastThem) {
  const u32 at = image_.Reserve(sizeof(FiftySlotRecord) + 8, 4);
  // 0xEE in the whole record separates what Init clears from what it leaves alone.
  tol::memory::Fill(at, 0xEE, sizeof(FiftySlotRecord) + 8);
  FiftySlotRecord::Init(at);
  FiftySlotRecord& r = *Translate<FiftySlotRecord>(at);
  EXPECT_EQ(r.present[49], 0);
  EXPECT_EQ(r.values[49].value(), 0u);
  EXPECT_EQ(r.flags, 0xEE) << "Init leaves the kind and the flags";
  FiftySlotRecord::SetValue(at, 49, 0xABCD);
  FiftySlotRecord::MarkPresent(at, 3);
  EXPECT_EQ(r.present[49], 1);
  EXPECT_EQ(r.values[49].value(), 0xABCDu);
  EXPECT_EQ(r.present[3], 1);
  // Slot 3 was only marked present, so its value is still the 0 from Init.
  EXPECT_EQ(r.values[3].value(), 0u);
  // Slot 50 would be the kind word, 75 the flags: refused.
  FiftySlotRecord::SetValue(at, 50, 7);
  FiftySlotRecord::MarkPresent(at, 75);
  // The largest u32 shows that the bound is compared unsigned.
  FiftySlotRecord::SetValue(at, 0xFFFFFFFF, 7);
  EXPECT_EQ(r.kind.value(), 0xEEEEEEEEu);
  EXPECT_EQ(r.flags, 0xEE);
  FiftySlotRecord::SetKind3(at);
  EXPECT_EQ(r.kind.value(), 0x03000000u) << "its first byte";
  FiftySlotRecord::MarkFlag(at);
  // 0xEE already has bit 7 set, so the expected byte is 0xEE again.
  EXPECT_EQ(r.flags, 0xEE | 0x80);
}

}  // namespace
