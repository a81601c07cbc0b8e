/*
 * Checks AppendMessage by reading back the bits it put into a packet. Payloads on both sides of
 * each class boundary show which class and length value are chosen, and the refusals are checked
 * by the write position staying where it was.
 */
#include "port/game/net/transport/channel.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/net_packet.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class ChannelTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // AppendMessage loads the class widths from this address, so they must be in the image before
    // a message is appended.
    image_.BytesAt(kMessageLengthWidths, "\x04\x08\x0B\x10", 4);
    packet_ = image_.Reserve(sizeof(NetPacket));
    NetPacket::At(packet_).data = image_.Reserve(NetPacket::kDataBytes);
    writer_ = image_.Reserve(sizeof(BitWriter));
    BitWriter::Construct(writer_, image_.Reserve(512), 512);
  }
  // A payload of n bits, alternating ones and zeros from a one.
  void Payload(u32 n) {
    for (u32 i = 0; i < n; ++i) BitWriter::WriteBits(writer_, (i + 1) % 2, 1);
  }
  u32 Bits(u32 from, u32 n) {
    GuestStackFrame frame(sizeof(BitReader));
    // The reader ends at the packet's write position and starts at `from`, so a check sees only
    // bits that were written.
    BitReader::At(frame.address()) = BitReader{0, NetPacket::At(packet_).writePosition, from, NetPacket::At(packet_).data};
    return BitReader::ReadBits(frame.address(), n);
  }
  orv::testing::ImageBuilder image_;
  u32 packet_ = 0;
  u32 writer_ = 0;
};

TEST_F(ChannelTest, APayloadTakesTheShortestClassThatHoldsItsLength) {
  struct Row {
    u32 length, k, v, width;
  };
  // Widths 4, 8, 11: class 0 holds 0..15, class 1 16..271, class 2 from 272.
  const Row rows[] = {{0, 0, 0, 4}, {15, 0, 15, 4}, {16, 1, 0, 8}, {271, 1, 255, 8}, {272, 2, 0, 11}, {2000, 2, 1728, 11}};
  // Length 2000 is beyond 271, the most class 1 holds, so it takes class 2 and is stored as 2000 -
  // 272 = 1728.
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("length {}", row.length));
    // Both positions go back to 0, so the fields of each row sit at the same offsets.
    NetPacket::At(packet_).writePosition = 0;
    BitWriter::At(writer_).position = 0;
    Payload(row.length);
    ASSERT_NE(Channel::AppendMessage(packet_, 37, writer_), 0u);
    EXPECT_EQ(NetPacket::At(packet_).writePosition, 8 + row.width + row.length);
    EXPECT_EQ(Bits(0, 6), 37u);
    EXPECT_EQ(Bits(6, 2), row.k);
    EXPECT_EQ(Bits(8, row.width), row.v);
    // The payload starts with a one and a zero, which read together as 2; length 0 has no such
    // bits.
    if (row.length >= 2) {
      EXPECT_EQ(Bits(8 + row.width, 2), 2u);
    }
  }
}

TEST_F(ChannelTest, AMessageWithoutRoomOrWithAnOverrunPayloadLeavesThePacketAlone) {
  Payload(16);
  // 16 bits are left, while the message needs 6 + 2 + 8 + 16 = 32.
  NetPacket::At(packet_).writePosition = NetPacket::kDataBytes * 8 - 16;
  EXPECT_EQ(Channel::AppendMessage(packet_, 3, writer_), 0u);
  EXPECT_EQ(NetPacket::At(packet_).writePosition, NetPacket::kDataBytes * 8 - 16);

  NetPacket::At(packet_).writePosition = 0;
  BitWriter::At(writer_).position = BitWriter::At(writer_).capacity + 1;
  EXPECT_EQ(Channel::AppendMessage(packet_, 3, writer_), 0u);
  EXPECT_EQ(NetPacket::At(packet_).writePosition, 0u);
}

}  // namespace
