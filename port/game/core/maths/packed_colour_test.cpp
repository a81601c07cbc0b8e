#include "port/game/core/maths/packed_colour.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(PackedColourTest, TheEndFactorsGiveTheEndColours) {
  const u32 pairs[][2] = {{0x00000000, 0xFFFFFFFF}, {0x12345678, 0x9ABCDEF0}, {0xFF00FF00, 0x00FF00FF}};
  for (const auto& p : pairs) {
    EXPECT_EQ(LerpPackedColour(p[0], p[1], 0.0f), p[0]) << std::hex << p[0];
    EXPECT_EQ(LerpPackedColour(p[0], p[1], 1.0f), p[1]) << std::hex << p[1];
  }
  for (f32 t : {0.0f, 0.1f, 0.5f, 0.75f, 1.0f}) {
    EXPECT_EQ(LerpPackedColour(0x80C0FF01, 0x80C0FF01, t), 0x80C0FF01u) << "t " << t;
  }
}

TEST(PackedColourTest, EachChannelMovesOnItsOwnAndTruncates) {
  EXPECT_EQ(LerpPackedColour(0x00000000, 0xFFFFFFFF, 0.5f), 0x7F7F7F7Fu) << "127.5 truncates to 127";
  EXPECT_EQ(LerpPackedColour(0x000000FF, 0xFF000000, 0.5f), 0x7F00007Fu);
  EXPECT_EQ(LerpPackedColour(0x10203040, 0x20406080, 0.25f), 0x14283C50u);
}

TEST(PackedColourTest, AChannelPushedPast255CarriesIntoTheNextOne) {
  // 128 extrapolated by 2 is 256: bit 8 lands in the channel above.
  EXPECT_EQ(LerpPackedColour(0x00000000, 0x00000080, 2.0f), 0x00000100u);
  // A negative channel sets every bit above it.
  EXPECT_EQ(LerpPackedColour(0x00000080, 0x00000000, 2.0f), 0xFFFFFF80u);
  // A factor that is not a number gives the most negative integer in every
  // channel, which leaves only the top bit.
  EXPECT_EQ(LerpPackedColour(0x01020304, 0x05060708, std::numeric_limits<f32>::quiet_NaN()), 0x80000000u);
}

}  // namespace
