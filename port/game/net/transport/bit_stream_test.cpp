#include "port/game/net/transport/bit_stream.h"

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class BitStreamTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

// Seeded runs of values of 1 to 32 bits: what the writer packs, a reader
// over the same bytes reads back, and the writer touches no byte past its
// capacity.
TEST_F(BitStreamTest, WrittenRunsReadBackBitForBit) {
  for (const u32 seed : {1u, 2u, 0xB17u}) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    std::mt19937 random(seed);
    constexpr u32 kBytes = 64;
    const u32 data = image_.Reserve(kBytes + 16);
    std::memset(Translate<u8>(data), 0xCC, kBytes + 16);
    const u32 writer = image_.Reserve(sizeof(BitWriter));
    BitWriter::Construct(writer, data, kBytes);
    std::vector<std::pair<u32, u32>> written;
    u32 bits = 0;
    while (true) {
      const u32 n = 1 + random() % 32;
      const u32 value = random() & (n == 32 ? 0xFFFFFFFFu : (1u << n) - 1);
      BitWriter::WriteBits(writer, value, n);
      if (bits + n > kBytes * 8) {
        break;  // did not fit: nothing written
      }
      written.emplace_back(value, n);
      bits += n;
    }
    for (u32 i = kBytes; i < kBytes + 16; ++i) ASSERT_EQ(Load<u8>(data + i), 0xCC) << "byte " << i;
    const u32 reader = image_.Reserve(sizeof(BitReader));
    BitReader::At(reader) = BitReader{0, bits, 0, data};
    for (size_t i = 0; i < written.size(); ++i) {
      ASSERT_EQ(BitReader::ReadBits(reader, written[i].second), written[i].first) << "value " << i;
    }
    EXPECT_EQ(BitReader::ReadBits(reader, 1), 0u) << "past the end";
  }
}

TEST_F(BitStreamTest, ReadsCountFromTheBaseAndAnswerZeroPastTheEnd) {
  const u32 data = image_.Bytes("\xA5\x0F\xF0", 3);
  const u32 reader = image_.Reserve(sizeof(BitReader));
  BitReader::At(reader) = BitReader{4, 16, 0, data};  // bits 4..19
  EXPECT_EQ(BitReader::ReadBits(reader, 8), 0x50u);
  EXPECT_EQ(BitReader::ReadBits(reader, 4), 0xFu);
  EXPECT_EQ(BitReader::ReadBits(reader, 8), 0u) << "only 4 bits remain";
  EXPECT_EQ(BitReader::At(reader).position, 20u) << "the position moves all the same";
  EXPECT_EQ(BitReader::At(reader).Remaining(), 0u);
}

TEST_F(BitStreamTest, LengthClassBasesSumTheWidths) {
  image_.BytesAt(kMessageLengthWidths, "\x04\x08\x0B\x10", 4);
  EXPECT_EQ(LengthClassBase(-1), -1);
  EXPECT_EQ(LengthClassBase(0), 15);
  EXPECT_EQ(LengthClassBase(1), 16 + 256 - 1);
  EXPECT_EQ(LengthClassBase(3), 16 + 256 + 2048 + 65536 - 1);
  image_.BytesAt(kMessageLengthWidths, "\xFF\x00\x00\x00", 4);
  EXPECT_EQ(LengthClassBase(0), (s64{1} << 32) - 1) << "a width past 32 counts as 32";
}

}  // namespace
