/*
 * Builds datagrams in guest memory and checks their layout bit by bit. A message is 6 type bits, 2
 * class bits, a length field whose width depends on the class, then the payload; messages are
 * packed without gaps behind a two-byte length. A stream may follow them at a byte boundary and is
 * left out of that length. The fixture makes a packet and a payload writer for each test, and the
 * tests fill the writer, append it and compare positions, header fields and byte counts.
 */
#include "port/game/net/transport/outgoing_packet.h"

#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/net_packet.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"

namespace {

class OutgoingPacketTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The four length widths must be in the image before a message is appended: the positions and
    // fields expected below rest on them.
    image_.BytesAt(kMessageLengthWidths, orv::testing::wire::kPlaceholderWidths.data(), 4);
    packet_ = image_.Reserve(sizeof(OutgoingPacket));
    OutgoingPacket::Construct(packet_);
    // 9000 bytes hold 72000 bits, enough for the longest payload written here; the refusal test
    // claims 72001 to pass that end by one.
    writer_ = NewWriter(9000);
  }
  u32 NewWriter(u32 bytes) {
    const u32 writer = image_.Reserve(sizeof(BitWriter));
    BitWriter::Construct(writer, image_.Reserve(bytes), bytes);
    return writer;
  }
  // A payload of n bits, alternating ones and zeros from a one.
  void Payload(u32 writer, u32 n) {
    // The reset lets one writer serve many payloads. Bit i is (i + 1) % 2, so the last bit of an
    // n-bit payload equals n % 2.
    BitWriter::Reset(writer);
    for (u32 i = 0; i < n; ++i) BitWriter::WriteBits(writer, (i + 1) % 2, 1);
  }
  OutgoingPacket& P() { return OutgoingPacket::At(packet_); }
  u32 Position() { return P().writer.position; }
  // Bits of the message part, from its first bit.
  u32 Bits(u32 from, u32 n) { return GetBufferBits(n, packet_ + OutgoingPacket::kLengthBytes, from); }
  u32 Length() { return Load<u16>(packet_); }

  orv::testing::ImageBuilder image_;
  u32 packet_ = 0;
  u32 writer_ = 0;
};

TEST_F(OutgoingPacketTest, AnEmptyPacketIsTwoBytesOfLength) {
  EXPECT_EQ(P().lengthField, packet_);
  EXPECT_EQ(P().writer.classTable, BitWriter::kClassTable);
  EXPECT_EQ(P().writer.capacity, 10096u);
  EXPECT_EQ(P().writer.data, packet_ + 2);
  EXPECT_EQ(OutgoingPacket::ByteSize(packet_), 2u);
  EXPECT_FALSE(OutgoingPacket::HasMessages(packet_));
  Payload(writer_, 1);
  OutgoingPacket::AppendMessage(packet_, 1, writer_);
  EXPECT_EQ(OutgoingPacket::ByteSize(packet_), 4u) << "9 bits: two whole bytes and the length";
  EXPECT_TRUE(OutgoingPacket::HasMessages(packet_));
  OutgoingPacket::ClearLength(packet_);
  EXPECT_EQ(Length(), 0u);
  // 6 type, 2 class, 4 length and 1 payload bit make 13.
  EXPECT_EQ(Position(), 13u) << "the position is kept";
  OutgoingPacket::Clear(packet_);
  EXPECT_EQ(Position(), 0u);
  // A wrong value goes in first, so the next check can pass only if Destroy writes the class table
  // back.
  P().writer.classTable = 0x1234;
  OutgoingPacket::Destroy(packet_);
  EXPECT_EQ(P().writer.classTable, BitWriter::kClassTable);
}

TEST_F(OutgoingPacketTest, APayloadTakesTheShortestClassThatHoldsItsLength) {
  struct Row {
    u32 length, k, field, width;
  };
  // Widths 4, 8, 11, 16: class 0 holds 0..15, class 1 16..271, class 2
  // 272..2319, class 3 from 2320.
  const Row rows[] = {{0, 0, 0, 4},    {15, 0, 15, 4},      {16, 1, 0, 8},    {271, 1, 255, 8},
                      {272, 2, 0, 11}, {2000, 2, 1728, 11}, {2320, 3, 0, 16}, {9000, 3, 6680, 16}};
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("length {}", row.length));
    // Starting again from bit 0 lets the offsets below be absolute.
    OutgoingPacket::Clear(packet_);
    Payload(writer_, row.length);
    ASSERT_EQ(OutgoingPacket::AppendMessage(packet_, 37, writer_), 1u);
    EXPECT_EQ(Position(), 8 + row.width + row.length);
    EXPECT_EQ(Bits(0, 6), 37u);
    EXPECT_EQ(Bits(6, 2), row.k);
    EXPECT_EQ(Bits(8, row.width), row.field);
    if (row.length >= 2) {
      EXPECT_EQ(Bits(8 + row.width, 2), 2u) << "the payload's first bits";
      EXPECT_EQ(Bits(8 + row.width + row.length - 1, 1), row.length % 2) << "its last bit";
    }
    EXPECT_EQ(Length(), (Position() + 7) / 8) << "the length counts whole bytes";
    EXPECT_EQ(BitWriter::GetPosition(writer_), row.length) << "the payload writer is not changed";
  }
}

// Type 21 is 010101 and class 0 is 00, together 01010100 or 0x54. With 4 length bits and 3 payload
// bits that is 15 bits, hence two bytes.
TEST_F(OutgoingPacketTest, Type21InClassZeroStartsWithTheByte54) {
  Payload(writer_, 3);
  ASSERT_EQ(OutgoingPacket::AppendMessage(packet_, 21, writer_), 1u);
  EXPECT_EQ(Load<u8>(packet_ + 2), 0x54);
  EXPECT_EQ(Length(), 2u);
}

TEST_F(OutgoingPacketTest, MessagesFollowEachOtherAndTheLengthFollowsThem) {
  u32 expected = 0;
  for (u32 i = 0; i < 5; ++i) {
    Payload(writer_, 3 * i);
    ASSERT_EQ(OutgoingPacket::AppendMessage(packet_, i, writer_), 1u);
    // The totals run 12, 27, 45, 66, 90 bits, so later messages start in the middle of a byte
    // while the length rounds up to 2, 4, 6, 9, 12.
    expected += 8 + 4 + 3 * i;
    EXPECT_EQ(Position(), expected);
    EXPECT_EQ(Length(), (expected + 7) / 8);
  }
}

TEST_F(OutgoingPacketTest, AMessageThatFitsExactlyFillsThePacket) {
  Payload(writer_, 100);  // class 1: 16 header bits
  // Moving the position by hand leaves exactly the 16 + 100 bits the message needs.
  P().writer.position = 10096 - 116;
  ASSERT_EQ(OutgoingPacket::AppendMessage(packet_, 2, writer_), 1u);
  EXPECT_EQ(BitWriter::FreeBits(OutgoingPacket::WriterOf(packet_)), 0);
  EXPECT_EQ(Length(), 1262u);
  Payload(writer_, 0);
  // An empty payload still needs 12 header bits.
  EXPECT_EQ(OutgoingPacket::AppendMessage(packet_, 2, writer_), 0u) << "not even an empty one fits now";
}

// Each refusal leaves every byte of the packet as it was.
TEST_F(OutgoingPacketTest, ARefusedMessageLeavesThePacketUnchanged) {
  struct Row {
    const char* name;
    u32 payload_bits;
    u32 position;
    u32 capacity;          // of the packet's writer as its record claims
    u32 payload_position;  // 0: the payload's own
  };
  // The first row needs 116 bits and has 115. In the second, 68112 - 2320 = 65792 is too large for
  // a 16-bit field. The last would end at bit 10097, which the claimed capacity allows but the
  // 10096-bit buffer does not.
  const Row rows[] = {
      {"one bit short of room", 100, 10096 - 115, 10096, 0},
      {"longer than the longest class", 0, 0, 10096, 68112},
      {"a payload writer claiming more than its capacity", 8, 0, 10096, 72001},
      {"a record claiming more than the datagram holds", 100, 10096 - 115, 0xFFFFFFFF, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OutgoingPacket::Construct(packet_);
    Payload(writer_, row.payload_bits);
    if (row.payload_position != 0) BitWriter::At(writer_).position = row.payload_position;
    P().writer.position = row.position;
    P().writer.capacity = row.capacity;
    // A recognisable length, so that even a rewritten length field shows in the comparison.
    Store<u16>(packet_, 0x1111);
    const std::vector<u8> before(Translate<u8>(packet_), Translate<u8>(packet_) + sizeof(OutgoingPacket));
    EXPECT_EQ(OutgoingPacket::AppendMessage(packet_, 5, writer_), 0u);
    const std::vector<u8> after(Translate<u8>(packet_), Translate<u8>(packet_) + sizeof(OutgoingPacket));
    EXPECT_EQ(before, after);
  }
}

TEST_F(OutgoingPacketTest, AStreamGoesBehindTheMessagesAtAByteBoundary) {
  Payload(writer_, 1);  // 8 + 4 + 1 = 13 bits: P = 4
  ASSERT_EQ(OutgoingPacket::AppendMessage(packet_, 63, writer_), 1u);
  // Ones in bits 13 to 15 show that the pad is written as zeros, not merely skipped.
  Store<u8>(packet_ + 3, 0xFF);  // the spare bits after the message
  const u32 voice = NewWriter(16);
  BitWriter::WriteBits(voice, 0xABCD, 16);
  BitWriter::WriteBits(voice, 0x5, 3);
  ASSERT_EQ(OutgoingPacket::AppendStream(packet_, voice), 1u);
  EXPECT_EQ(Position(), 16u + 19u) << "a 3-bit pad, then the stream";
  EXPECT_EQ(Load<u8>(packet_ + 3) & 0x07, 0) << "the pad is zero bits";
  EXPECT_EQ(Load<u8>(packet_ + 4), 0xAB) << "the stream starts at byte 4 of the datagram";
  EXPECT_EQ(Load<u8>(packet_ + 5), 0xCD);
  EXPECT_EQ(Load<u8>(packet_ + 6) >> 5, 0x5);
  EXPECT_EQ(Length(), 2u) << "the length still counts only the messages";
  // 35 bits round up to 5 bytes, plus the two of the length.
  EXPECT_EQ(OutgoingPacket::ByteSize(packet_), 7u);
}

TEST_F(OutgoingPacketTest, AStreamIsTakenUpTo1264BytesAndNotWhenEmpty) {
  // Larger than a whole datagram, so the packet's limit decides, not the stream writer's.
  const u32 voice = NewWriter(1300);
  struct Row {
    const char* name;
    u32 packet_bits;
    u32 stream_bits;
    bool taken;
  };
  // 800 bits and the length take 102 bytes, leaving 1162 for the stream. The starting positions
  // are whole bytes, so no pad enters the sums.
  const Row rows[] = {
      {"1264 bytes exactly", 800, 8 * (1264 - 102), true},
      {"1265 bytes", 800, 8 * (1264 - 102) + 1, false},
      {"an empty stream", 0, 0, false},
      {"a stream that fills an empty packet", 0, 8 * 1262, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OutgoingPacket::Construct(packet_);
    P().writer.position = row.packet_bits;
    BitWriter::Reset(voice);
    for (u32 i = 0; i < row.stream_bits; ++i) BitWriter::WriteBits(voice, i % 3 == 0, 1);
    EXPECT_EQ(OutgoingPacket::AppendStream(packet_, voice), row.taken ? 1u : 0u);
    EXPECT_EQ(Position(), row.taken ? row.packet_bits + row.stream_bits : row.packet_bits);
    EXPECT_LE(OutgoingPacket::ByteSize(packet_), 1264u);
  }
}

// A snapshot packet is carried whole as a payload: its sequence number is
// the message's first 10 payload bits.
TEST_F(OutgoingPacketTest, ASnapshotPacketTravelsAsAPayload) {
  const u32 snapshot = image_.Reserve(sizeof(NetPacket) + NetPacket::kBufferBytes);
  // Channel 2's 16-bit counter is set to 4; the packet built next carries 5.
  Store<u16>(NetPacket::kChannelCounters + 2 * 2, 4);
  NetPacket::Construct(snapshot, snapshot + sizeof(NetPacket), 2);
  // These 6 bits follow the 10 of the sequence number, giving 16, the shortest length of class 1.
  // Its header is 8 + 8 bits, so the payload starts at bit 16.
  BitWriter::Write(snapshot, 0x3C, 6);
  ASSERT_EQ(OutgoingPacket::AppendMessage(packet_, 34, snapshot), 1u);
  EXPECT_EQ(Bits(8 + 8, 10), 5u);
  EXPECT_EQ(Bits(8 + 8 + 10, 6), 0x3Cu);
  EXPECT_EQ(Bits(8, 8), 16u - 16u) << "16 payload bits: class 1, field 0";
}

}  // namespace
