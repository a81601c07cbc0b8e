#include "port/game/world/ui/chunk_read_state.h"

#include <gtest/gtest.h>

#include <set>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class ChunkReadStateTest : public orv::testing::GuestTest {};

TEST_F(ChunkReadStateTest, ClearingAPatternKeepsExactlyTheUntouchedFields) {
  orv::testing::ImageBuilder image;
  const u32 record = image.Reserve(sizeof(ChunkReadState) + 8, 4);
  for (u32 i = 0; i < sizeof(ChunkReadState) + 8; ++i) {
    Store<u8>(record + i, 0xA5);
  }
  ClearChunkReadState(record);

  // Bytes that keep the pattern: field 3, the 600-byte area, the word of
  // field 9 and the third words of the first two groups.
  std::set<u32> kept;
  for (u32 i = 2; i < 4; ++i) kept.insert(i);
  for (u32 i = 76; i < 676; ++i) kept.insert(i);
  for (u32 base : {708u, 724u, 736u}) {
    for (u32 i = 0; i < 4; ++i) kept.insert(base + i);
  }
  for (u32 i = 0; i < sizeof(ChunkReadState); ++i) {
    const u8 byte = Load<u8>(record + i);
    if (kept.count(i) != 0) {
      EXPECT_EQ(byte, 0xA5) << "byte +" << i << " must be left alone";
    } else if (i >= 688 && i < 692) {
      continue;  // the growth step, below
    } else {
      EXPECT_EQ(byte, 0) << "byte +" << i << " must start 0";
    }
  }
  EXPECT_EQ(Load<u32>(record + 688), 1024u);
  EXPECT_EQ(Load<u8>(record + sizeof(ChunkReadState)), 0xA5) << "nothing past the record is written";
}

}  // namespace
