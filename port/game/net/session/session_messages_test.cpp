/*
 * Checks SplitDatagram and ReadNextMessage against hand-written bytes, headers packed with
 * BitWriter, and random datagrams. The fixture keeps two adjacent guest BitReaders: a split fills
 * the pair, while the header tests read from the first and receive the payload in the second.
 * Refused input must leave a split's readers empty and a header's outputs untouched.
 */
#include "port/game/net/session/session_messages.h"

#include <random>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "port/game/net/transport/bit_stream.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"

namespace {

using orv::testing::GuardedInput;

class SessionMessagesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The header test packs length values with the widths stored at kMessageLengthWidths, so the
    // table has to be in the image before a test body runs.
    image_.BytesAt(kMessageLengthWidths, orv::testing::wire::kPlaceholderWidths.data(), 4);
    readers_ = image_.Reserve(2 * sizeof(BitReader));
  }
  BitReader& R(u32 i) { return BitReader::At(readers_ + i * sizeof(BitReader)); }

  orv::testing::ImageBuilder image_;
  u32 readers_ = 0;
};

TEST_F(SessionMessagesTest, ADatagramSplitsAtItsFirstPartsLength) {
  struct Row {
    const char* name;
    std::vector<u8> bytes;
    u32 first_bits, second_bits;  // 0 and 0 when refused
    u32 second_offset;
  };
  // The length is big-endian: {0, 3, 1, 2, 3, 4, 5} gives v = 3, so the first part is 3 bytes or
  // 24 bits, and the second starts at 2 + 3 = 5 with 2 bytes or 16 bits.
  const Row rows[] = {
      {"three bytes and the rest", {0, 3, 1, 2, 3, 4, 5}, 24, 16, 5},
      {"an empty first part", {0, 0, 9, 9, 9}, 0, 24, 2},
      {"just the length", {0, 0}, 0, 0, 2},
      {"a first part that does not fit", {0, 6, 1, 2, 3, 4, 5}, 0, 0, 0},
      {"a first part of 0xFFFF", {0xFF, 0xFF, 1}, 0, 0, 0},
      {"one byte", {7}, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const GuardedInput input(row.bytes);
    SplitDatagram(readers_, input.address(), input.size());
    EXPECT_EQ(R(0).end, row.first_bits);
    EXPECT_EQ(R(1).end, row.second_bits);
    if (row.second_bits != 0) {
      EXPECT_EQ(R(0).data, input.address() + 2);
      EXPECT_EQ(R(1).data, input.address() + row.second_offset);
    }
    EXPECT_EQ(R(0).position + R(1).position, 0u);
  }
  SplitDatagram(readers_, 0x10000, 0);
  EXPECT_EQ(R(0).end + R(1).end, 0u) << "an empty datagram";
}

// A header written as the sending side packs it: type, class, value, then
// the payload.
TEST_F(SessionMessagesTest, HeadersReadBackWithTheirPayloads) {
  struct Row {
    u32 type;
    u32 k;
    u32 v;
    u32 length;  // payload bits: base of the class plus v
  };
  // The bases of classes 0, 1 and 2 are 0, 16 and 16 + 256, so type 17 with class 1 and value 24
  // announces 40 payload bits.
  const Row rows[] = {
      {14, 0, 9, 9},
      {17, 1, 24, 16 + 24},
      {20, 2, 5, 16 + 256 + 5},
      {63, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("type {} class {}", row.type, row.k));
    const u32 data = image_.Reserve(128);
    const u32 writer = image_.Reserve(sizeof(BitWriter));
    BitWriter::Construct(writer, data, 128);
    BitWriter::WriteBits(writer, row.type, 6);
    BitWriter::WriteBits(writer, row.k, 2);
    BitWriter::WriteBits(writer, row.v, Load<u8>(kMessageLengthWidths + row.k));
    const u32 header_bits = BitWriter::At(writer).position;
    // The payload alternates 0 and 1, so its first two bits read as 1; the two set bits after it
    // read as 3 if the reader stopped exactly at the payload's end.
    for (u32 i = 0; i < row.length; ++i) BitWriter::WriteBits(writer, i & 1, 1);
    BitWriter::WriteBits(writer, 0x3, 2);  // what follows the message

    R(0) = BitReader{0, BitWriter::At(writer).position, 0, data};
    const u32 header = image_.Reserve(4);
    ASSERT_EQ(ReadNextMessage(readers_, header, readers_ + sizeof(BitReader)), 1u);
    EXPECT_EQ(Load<u32>(header), row.type);
    EXPECT_EQ(R(1).base, header_bits);
    EXPECT_EQ(R(1).end, row.length);
    EXPECT_EQ(R(0).position, header_bits + row.length) << "past the payload";
    if (row.length >= 2) {
      EXPECT_EQ(BitReader::ReadBits(readers_ + sizeof(BitReader), 2), 1u) << "the payload's first bits";
    }
    EXPECT_EQ(BitReader::ReadBits(readers_, 2), 3u);
  }
}

TEST_F(SessionMessagesTest, AHeaderWhosePayloadPassesTheEndIsRefused) {
  const u32 data = image_.Reserve(16);
  const u32 writer = image_.Reserve(sizeof(BitWriter));
  BitWriter::Construct(writer, data, 16);
  BitWriter::WriteBits(writer, 14, 6);
  BitWriter::WriteBits(writer, 1, 2);
  // Class 1 adds its base of 16 to the 200, and the header itself takes 6 + 2 + 8 = 16 of the 128
  // bits.
  BitWriter::WriteBits(writer, 200, 8);  // 216 payload bits, 112 there
  R(0) = BitReader{0, 128, 0, data};
  // Marker values in the payload reader and the header show that a refusal writes neither.
  R(1) = BitReader{0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
  const u32 header = image_.Words({0xDDDD});
  EXPECT_EQ(ReadNextMessage(readers_, header, readers_ + sizeof(BitReader)), 0u);
  EXPECT_EQ(R(0).position, 0u) << "the reader stays";
  EXPECT_EQ(R(1).end, 0xEEEEu) << "no payload reader";
  EXPECT_EQ(Load<u32>(header), 0xDDDDu);
  R(0) = BitReader{0, 7, 0, data};
  EXPECT_EQ(ReadNextMessage(readers_, header, readers_ + sizeof(BitReader)), 0u) << "under 8 bits";
}

// Random datagrams between no-access pages: splitting them and reading
// every message of both parts stays inside the bytes received.
TEST_F(SessionMessagesTest, RandomDatagramsAreReadWithinTheirBytes) {
  std::mt19937 random(0xDA7A);
  for (u32 round = 0; round < 300; ++round) {
    std::vector<u8> bytes(random() % 48);
    for (u8& b : bytes) b = static_cast<u8>(random());
    // In even rounds a datagram of two bytes or more gets a length that fits: for 10 bytes v is 0
    // to 8, and 2 + 8 still ends inside. A wholly random u16 would nearly always exceed the 47
    // bytes a datagram has at most, leaving both readers empty.
    if (bytes.size() >= 2 && round % 2 == 0) {
      bytes[0] = 0;
      bytes[1] = static_cast<u8>(random() % (bytes.size() - 1));
    }
    const GuardedInput input(bytes);
    SplitDatagram(readers_, input.address(), input.size());
    for (u32 part = 0; part < 2; ++part) {
      const u32 reader = readers_ + part * sizeof(BitReader);
      const u32 payload = image_.Reserve(sizeof(BitReader));
      const u32 header = image_.Reserve(4);
      // A header takes at least 8 bits, so 47 bytes cannot hold 64 messages; the cap ends the loop
      // if the reader stops moving.
      for (u32 m = 0; m < 64 && ReadNextMessage(reader, header, payload) != 0; ++m) {
        const BitReader& p = BitReader::At(payload);
        ASSERT_LE(u64{p.base} + p.end, u64{input.size()} * 8) << "round " << round;
        while (p.position < p.end) BitReader::ReadBits(payload, 7);
      }
    }
  }
}

}  // namespace
