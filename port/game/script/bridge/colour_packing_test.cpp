/*
 * Checks the colour packing and the small record operations against values worked out by hand.
 * Some calls go through the guest address, which also covers the GUEST_FUNCTION registration, and
 * others call the C++ function directly. The fixture writes the channel scale into the image
 * before each test, because PackColorFromFloats reads it from there on every call.
 */
#include "port/game/script/bridge/colour_packing.h"

#include <gtest/gtest.h>

#include <limits>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class ColourPackingTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.FloatAt(kColorChannelScale, 255.0f);
  }
  ImageBuilder image_;
};

TEST_F(ColourPackingTest, ChannelsPackFromTheMostSignificantByteAndClampToAByte) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Row {
    const char* what;
    f32 c1, c2, c3, c4;
    u32 colour;
  };
  // With the scale 255, 0.5 gives 127.5, cut to 127 (0x7F). -1.0 gives -255, whose low word
  // 0xFFFFFF01 is above 255 as an unsigned value and so becomes 255.
  const Row rows[] = {
      {"full, half, none, twice", 1.0f, 0.5f, 0.0f, 2.0f, 0xFF7F00FFu},
      {"a small negative channel truncates to 0", -0.002f, 0.0f, 0.0f, 0.0f, 0x00000000u},
      {"minus one wraps and clamps to 255", 0.0f, -1.0f, 0.0f, 0.0f, 0x00FF0000u},
      {"NaN gives the low word of the most negative integer", 0.0f, 0.0f, nan, 0.0f, 0x00000000u},
      {"infinity saturates", 0.0f, 0.0f, 0.0f, std::numeric_limits<f32>::infinity(), 0x000000FFu},
      {"distinct channels keep their places", 1.0f / 255.0f, 2.0f / 255.0f, 3.0f / 255.0f, 4.0f / 255.0f, 0x01020304u},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(GuestCall<u32>(0x824CD518u, row.c1, row.c2, row.c3, row.c4), row.colour) << row.what;
  }
}

TEST_F(ColourPackingTest, TheScaleComesFromTheImage) {
  image_.FloatAt(kColorChannelScale, 100.0f);
  // The products are 100, 200, about 256 and 50, so the bytes are 0x64, 0xC8, 0xFF and 0x32.
  EXPECT_EQ(PackColorFromFloats(1.0f, 2.0f, 2.56f, 0.5f), 0x64C8FF32u);
}

TEST_F(ColourPackingTest, SmallRecordOperations) {
  const u32 record = image_.Reserve(64);
  for (u32 i = 0; i < 64; i += 4) {
    Store<u32>(record + i, 0xA5A5A5A5u);
  }
  GuestCall<void>(0x824CDD60u, record);
  EXPECT_EQ(Load<u32>(record), 0u);
  EXPECT_EQ(Load<u32>(record + 4), 0xA5A5A5A5u) << "only the pair";
  // The pair covers bytes 8 to 11 and the sixteen halfwords bytes 12 to 43, so byte 44 is the
  // first untouched one.
  GuestCall<void>(0x824CDD80u, record + 8);
  for (u32 i = 8; i < 44; i += 4) {
    EXPECT_EQ(Load<u32>(record + i), 0u) << "byte " << i;
  }
  EXPECT_EQ(Load<u32>(record + 44), 0xA5A5A5A5u) << "36 bytes and no more";

  const u32 a = image_.Reserve(4);
  const u32 b = image_.Reserve(4);
  // 7 and 4 both mask to 4, giving 0. 0xFFFF masks to 0xFFFC and stays positive, as the halfwords
  // are widened without sign.
  const struct {
    u16 a, b;
    s32 difference;
  } quarters[] = {{0x0007, 0x0004, 0}, {0x0004, 0x0008, -4}, {0xFFFF, 0x0000, 0xFFFC}};
  for (const auto& q : quarters) {
    Store<u16>(a, q.a);
    Store<u16>(b, q.b);
    EXPECT_EQ(GuestCall<s32>(0x824CDDA8u, a, b), q.difference) << q.a << " - " << q.b;
  }
}

TEST_F(ColourPackingTest, RingStateIsCopiedAndChangedOnlyWhenItsTwoWordsDiffer) {
  // The last four words lie at +16 to +28, so +20 and +24 both hold 20.
  const u32 record = image_.Words({1, 2, 3, 4, 10, 20, 20, 40});
  const u32 out = image_.Reserve(16);
  EXPECT_EQ(CopyRingState(record, out), 0u) << "+20 equals +24";
  EXPECT_EQ(Load<u32>(out), 10u);
  EXPECT_EQ(Load<u32>(out + 12), 40u);
  Store<u32>(record + 24, 21);
  EXPECT_EQ(GuestCall<u32>(0x824CE4D0u, record, out), 1u);
  EXPECT_EQ(Load<u32>(out + 8), 21u);
  LatchWord(record);
  EXPECT_EQ(Load<u32>(record + 8), 2u);
}

}  // namespace
