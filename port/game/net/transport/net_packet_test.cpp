/*
 * Checks when a packet takes a new sequence number and when it keeps the one it has. The tests
 * build packets in guest memory, seed the channel counters, buffer bytes or flags directly where a
 * case needs a certain start, and read the number back from the first ten bits. Body writes mostly
 * go through BitWriter, which reaches the packet's comparing write by its class; two tests call
 * that write directly to check its flags and position.
 */
#include "port/game/net/transport/net_packet.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/net/transport/bit_stream.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class NetPacketTest : public orv::testing::GuestTest {
 protected:
  // A packet followed by its buffer, as its owners hold it.
  u32 NewPacket(u32 channel) {
    // Packet and buffer come from one reservation, so the buffer starts right behind the 24 bytes
    // of the packet.
    const u32 packet = image_.Reserve(sizeof(NetPacket) + NetPacket::kBufferBytes);
    NetPacket::Construct(packet, packet + sizeof(NetPacket), channel);
    return packet;
  }
  static u32 Counter(u32 channel) { return Load<u16>(NetPacket::kChannelCounters + 2 * channel); }
  orv::testing::ImageBuilder image_;
};

TEST_F(NetPacketTest, ABegunPacketTakesItsChannelsNextNumber) {
  const u32 a = NewPacket(3);
  const NetPacket& p = NetPacket::At(a);
  EXPECT_EQ(p.writer.classTable, NetPacket::ClassTable());
  EXPECT_EQ(p.writer.capacity, 2048u);
  EXPECT_EQ(p.writer.position, 10u);
  EXPECT_EQ(NetPacket::GetSequence(a), 1u) << "after a counter of 0";
  const u32 b = NewPacket(3);
  EXPECT_EQ(NetPacket::GetSequence(b), 2u) << "two packets on one channel share its counter";
  const u32 other = NewPacket(4);
  EXPECT_EQ(NetPacket::GetSequence(other), 1u) << "each channel counts for itself";
  EXPECT_EQ(Counter(3), 2u);

  // Seeds the last number handed out, so the next packet on channel 10 shows the wrap.
  Store<u16>(NetPacket::kChannelCounters + 2 * 10, 1023);
  const u32 wrapped = NewPacket(10);
  EXPECT_EQ(NetPacket::GetSequence(wrapped), 0u) << "after 1023 comes 0";

  // Channel 4 stood at 1 and moves to 2, while the packet's own channel 3 stays at 2. The Restart
  // below goes back to channel 3 and gets 3.
  NetPacket::StampChannelSequence(a, 4);
  EXPECT_EQ(NetPacket::GetSequence(a), 2u) << "the given channel's counter, not the packet's";
  EXPECT_EQ(Counter(3), 2u);
  BitWriter::Write(a, 0x3, 5);
  NetPacket::Restart(a);
  EXPECT_EQ(NetPacket::GetSequence(a), 3u);
  EXPECT_EQ(NetPacket::At(a).writer.position, 10u) << "an empty body";
}

// 5 in ten bits is 0000000101, highest bit first: the first byte is 00000001 and the next one
// starts with 01.
TEST_F(NetPacketTest, SequenceFiveStartsWithZeroOneThenZeroOne) {
  Store<u16>(NetPacket::kChannelCounters + 2 * 0, 4);
  const u32 packet = NewPacket(0);
  const u32 data = NetPacket::At(packet).writer.data;
  EXPECT_EQ(Load<u8>(data), 0x01);
  EXPECT_EQ(Load<u8>(data + 1) >> 6, 0x1);
}

// A rewrite keeps the number when every write matched the previous
// contents and the length is the same; anything else takes a new number.
TEST_F(NetPacketTest, ARewriteKeepsItsNumberOnlyWhenNothingChanged) {
  struct Row {
    const char* name;
    std::function<void(u32)> write;
    bool renumbered;
  };
  // Eleven bits behind the ten of the number, which is why BeginRewrite answers 21.
  const auto body = [](u32 p) {
    BitWriter::Write(p, 0x2AB, 10);
    BitWriter::Write(p, 1, 1);
  };
  const Row rows[] = {
      {"the same bits", body, false},
      {"one bit different",
       [](u32 p) {
         BitWriter::Write(p, 0x2AB, 10);
         BitWriter::Write(p, 0, 1);
       },
       true},
      {"one bit fewer", [](u32 p) { BitWriter::Write(p, 0x2AB, 10); }, true},
      {"one bit more",
       [&](u32 p) {
         // The length of 22 against 21 is enough for a new number, whatever the extra bit was
         // written over.
         body(p);
         BitWriter::Write(p, 0, 1);
       },
       true},
      {"the same bits in other writes",
       [](u32 p) {
         // The body is 10101010111. Split after two bits it is 10 and 101010111, that is 0x2 and
         // 0x157, so only the bits count and not how the writes divide them.
         BitWriter::Write(p, 0x2, 2);
         BitWriter::Write(p, 0x157, 9);
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const u32 packet = NewPacket(2);
    body(packet);
    NetPacket::StampSequence(packet);
    // The rows share channel 2 and its counter runs on between them, so each compares with its own
    // earlier number and not with a fixed one.
    const u32 before = NetPacket::GetSequence(packet);
    EXPECT_EQ(NetPacket::BeginRewrite(packet), 21u);
    EXPECT_TRUE(NetPacket::IsRewriting(packet));
    row.write(packet);
    NetPacket::StampSequence(packet);
    EXPECT_EQ(NetPacket::GetSequence(packet) != before, row.renumbered);
    // Still the length from before the rewrite, also in the rows that wrote 20 or 22 bits.
    EXPECT_EQ(NetPacket::At(packet).lastLength, 21u);
  }
}

TEST_F(NetPacketTest, AWriteMarksThePacketChangedWhenItsBitsDiffer) {
  struct Row {
    const char* name;
    u8 before;
    u32 value, count;
    bool changed;
  };
  const Row rows[] = {
      {"0x1FF over 0xFF: the bits above the count differ", 0xFF, 0x1FF, 8, true},
      {"0xFF over 0xFF", 0xFF, 0xFF, 8, false},
      {"0x7F over 0xFF", 0xFF, 0x7F, 8, true},
      {"nothing over anything", 0x12, 0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const u32 packet = NewPacket(1);
    NetPacket& p = NetPacket::At(packet);
    // Bit 16 is the start of byte 2, so the write meets exactly the row's earlier byte.
    Store<u8>(p.writer.data + 2, row.before);
    p.writer.position = 16;
    // 0x15 lies wholly in the kept bits, so the changed flag starts clear.
    p.flags = 0x15;
    NetPacket::WriteBits(packet, row.value, row.count);
    EXPECT_EQ((p.flags & net_packet_flag::kChanged) != 0, row.changed);
    EXPECT_EQ(p.flags & net_packet_flag::kKept, 0x15) << "bits 0-5 are left alone";
    EXPECT_EQ(p.writer.position, 16 + row.count);
  }
}

// The buffer ends at a no-access page: a write past the capacity reads
// and writes nothing there, and counts as a change.
TEST_F(NetPacketTest, AWriteThatDoesNotFitTouchesNothingAndCountsAsAChange) {
  const orv::testing::GuardedInput buffer(std::vector<u8>(NetPacket::kBufferBytes, 0xEE));
  const u32 packet = image_.Reserve(sizeof(NetPacket));
  NetPacket::Construct(packet, buffer.address(), 6);
  NetPacket& p = NetPacket::At(packet);
  p.writer.position = 2048 - 4;
  p.flags = 0;
  // The last four bits of 0xEE are 0xE, so this write fills the buffer to bit 2048 without a
  // difference.
  NetPacket::WriteBits(packet, 0xE, 4);
  EXPECT_EQ(p.flags & net_packet_flag::kChanged, 0) << "the last four bits, as they were";
  EXPECT_EQ(p.writer.position, 2048u);
  NetPacket::WriteBits(packet, 0, 1);
  EXPECT_NE(p.flags & net_packet_flag::kChanged, 0);
  EXPECT_EQ(p.writer.position, 2048u);
  // Only the last byte is checked, since Construct has put a sequence number over the first ones.
  EXPECT_EQ(Load<u8>(buffer.address() + 255), 0xEE);
}

u32 g_filled_owner = 0;
void Fill(u32 owner, u32 packet) {
  g_filled_owner = owner;
  EXPECT_TRUE(NetPacket::IsRewriting(packet));
  BitWriter::Write(packet, 0xABC, 12);
}

TEST_F(NetPacketTest, ARebuildRunsItsFillerBetweenRewriteAndStamp) {
  const u32 filler = orv::testing::ImageBuilder::Bind(GuestEntry<&Fill>);
  const u32 packet = NewPacket(7);
  NetPacket::Rebuild(0x1234, packet, filler);
  EXPECT_EQ(g_filled_owner, 0x1234u);
  // Construct took number 1 with the position at 10; the filler brings it to 22, so the stamp
  // takes 2. The second rebuild writes the same 22 bits and keeps it.
  EXPECT_EQ(NetPacket::GetSequence(packet), 2u) << "a longer body";
  NetPacket::Rebuild(0x1234, packet, filler);
  EXPECT_EQ(NetPacket::GetSequence(packet), 2u) << "the same body";

  NetPacket::Destroy(packet);
  EXPECT_EQ(NetPacket::At(packet).writer.classTable, BitWriter::kClassTable);
}

}  // namespace
