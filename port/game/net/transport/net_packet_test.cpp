#include "port/game/net/transport/net_packet.h"

#include <gtest/gtest.h>

#include "port/game/net/transport/bit_stream.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class NetPacketTest : public orv::testing::GuestTest {
 protected:
  u32 NewPacket(u8 channel) {
    const u32 packet = image_.Reserve(sizeof(NetPacket));
    NetPacket& p = NetPacket::At(packet);
    p.data = image_.Reserve(NetPacket::kDataBytes);
    p.channel = channel;
    return packet;
  }
  static u32 Sequence(u32 packet) {
    GuestStackFrame frame(sizeof(BitReader));
    BitReader::At(frame.address()) = BitReader{0, 10, 0, NetPacket::At(packet).data};
    return BitReader::ReadBits(frame.address(), 10);
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(NetPacketTest, ASequenceIsStampedWhenAskedOrWhenTheLengthChanged) {
  const u32 packet = NewPacket(3);
  NetPacket& p = NetPacket::At(packet);
  struct Row {
    const char* name;
    u8 flags;
    u32 previous, position;
    u32 sequence;  // after the step
  };
  const Row rows[] = {
      {"a new length", 0, 10, 26, 1},
      {"the same length", 0, 26, 26, 1},
      {"asked for", net_packet_flag::kNewSequence, 26, 26, 2},
      {"the same length again", net_packet_flag::kRebuilt, 26, 26, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    p.flags = row.flags;
    p.previousPosition = row.previous;
    p.writePosition = row.position;
    NetPacket::StampSequence(packet);
    EXPECT_EQ(Sequence(packet), row.sequence);
    EXPECT_EQ(p.writePosition, row.position) << "the stamp does not move the position";
  }
  // The counter is the channel's, and wraps at 1024.
  Store<u16>(NetPacket::kChannelCounters + 2 * 5, 1023);
  const u32 other = NewPacket(5);
  NetPacket::At(other).flags = net_packet_flag::kNewSequence;
  NetPacket::StampSequence(other);
  EXPECT_EQ(Sequence(other), 0u);
  EXPECT_EQ(Load<u16>(NetPacket::kChannelCounters + 2 * 3), 2u);
}

TEST_F(NetPacketTest, WritesStopAtTheDataBound) {
  const u32 packet = NewPacket(0);
  NetPacket& p = NetPacket::At(packet);
  const u32 after = p.data + NetPacket::kDataBytes;
  Store<u32>(after, 0x5A5A5A5A);
  p.writePosition = NetPacket::kDataBytes * 8 - 8;
  NetPacket::WriteBits(packet, 0xFFFF, 16);
  EXPECT_EQ(p.writePosition, NetPacket::kDataBytes * 8 + 8) << "the position moves all the same";
  EXPECT_EQ(Load<u32>(after), 0x5A5A5A5Au);
  EXPECT_EQ(Load<u8>(after - 1), 0) << "a write that does not fit writes nothing";
}

}  // namespace
