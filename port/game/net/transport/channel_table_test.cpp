/*
 * Checks the acceptance rules of the receiving Channel and the resend rules of ChannelTable on
 * packets built in guest memory. The channel fixture sets the last number and the flags, then
 * hands a snapshot to AcceptPacket. The table fixture binds a capturing send routine, so Sent()
 * shows what SendNext put out. Its Steps helper turns that into one key per step, 0 for a step
 * that sent nothing, and Records feeds raw record bits to HandleMessage.
 */
#include "port/game/net/transport/channel_table.h"

#include <vector>

#include <gtest/gtest.h>

#include "port/game/net/transport/net_packet.h"
#include "port/game/net/transport/send_capture.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"

namespace {

using orv::testing::wire::Bits;
using transport_test::ReaderOver;
using transport_test::Sent;

constexpr u32 kOwner = 0x5000;

class ChannelTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    channel_ = image_.Reserve(sizeof(Channel));
  }
  // A channel that took `last` already (or nothing), flags as given.
  void Prime(u32 last, u8 flags) {
    Channel::At(channel_).lastSequence = static_cast<u16>(last);
    Channel::At(channel_).flags = flags;
  }
  u32 Accept(u32 sequence, const Bits& body = Bits().Put(0x5, 3)) {
    return Channel::AcceptPacket(channel_, ReaderOver(image_, orv::testing::wire::Snapshot(sequence, body)));
  }
  orv::testing::ImageBuilder image_;
  u32 channel_ = 0;
};

TEST_F(ChannelTest, TheFoldDecidesWhatIsNewer) {
  struct Case {
    u32 last, sequence;
    u32 accepted;
    s32 distance;
  };
  const Case cases[] = {
      {1000, 1, 1, 25},      // d = -999 folds forward
      {1000, 500, 0, -500},  // plainly older
      {1000, 488, 0, 512},   // d = -512: older, but the distance reads +512
      {0, 512, 1, 512},      // the furthest forward
      {0, 513, 0, -1024},    // past it: the fixed older value
      {5, 6, 1, 1},          // next
      {1023, 0, 1, 1},       // wraps
  };
  // Accept has to come last in a row: it replaces the last number, which the other two operations
  // compare with.
  for (const Case& c : cases) {
    Prime(c.last, channel_flag::kHasLast);
    EXPECT_EQ(Channel::SequenceDistance(channel_, c.sequence), c.distance) << c.last << " " << c.sequence;
    EXPECT_EQ(Channel::IsNewer(channel_, c.sequence), c.accepted) << c.last << " " << c.sequence;
    EXPECT_EQ(Accept(c.sequence), c.accepted) << c.last << " " << c.sequence;
    EXPECT_EQ(Channel::GetLastSequence(channel_), c.accepted != 0 ? c.sequence : c.last);
  }
}

TEST_F(ChannelTest, AnAcceptedPacketLeavesTheReaderOnItsContentARefusedOneAtItsEnd) {
  Prime(5, channel_flag::kHasLast | channel_flag::kAcceptRepeat);
  EXPECT_EQ(Accept(5, Bits().Put(0xA, 4)), 1u) << "a repeat, when repeats are taken";
  EXPECT_EQ(BitReader::ReadBits(channel_, 4), 0xAu);

  Prime(5, channel_flag::kHasLast);
  EXPECT_EQ(Accept(5, Bits().Put(0xA, 4)), 0u);
  const BitReader& r = Channel::At(channel_).reader;
  EXPECT_EQ(r.position, r.end);
  // 10 bits of number and 4 bits of content.
  EXPECT_EQ(r.end, 14u);

  for (const u8 flags : {u8{0}, u8{channel_flag::kAcceptRepeat}}) {
    // Against a held 300 the number 100 would be 200 too old; it is taken because kHasLast is
    // clear.
    Prime(300, flags);
    EXPECT_EQ(Accept(100), 1u) << "a fresh channel takes any number";
    EXPECT_NE(Channel::HasLastSequence(channel_), 0u);
  }
}

TEST_F(ChannelTest, TheChannelReaderStartsWhereTheSourceStands) {
  // The two bits in front put the source at position 2, so 77 comes out only if the channel's
  // reader starts there and not at the source's first bit.
  Bits bits = Bits().Put(0x3, 2).Append(orv::testing::wire::Snapshot(77, Bits().Put(0x9, 4)));
  const u32 source = ReaderOver(image_, bits);
  BitReader::ReadBits(source, 2);
  Channel::Reset(channel_, 0);
  ASSERT_EQ(Channel::AcceptPacket(channel_, source), 1u);
  EXPECT_EQ(Channel::GetLastSequence(channel_), 77u);
  EXPECT_EQ(BitReader::ReadBits(channel_, 4), 0x9u);
  EXPECT_EQ(BitReader::At(source).position, 2u) << "the source does not move";

  // A source already past its end gives an empty reader.
  BitReader::At(source).position = 100;
  // The source ends at bit 16 (2 + 10 + 4). Its position 100 is clamped to that, which leaves 0
  // bits, and the number read from them is 0.
  Channel::Reset(channel_, 0);
  Channel::AcceptPacket(channel_, source);
  EXPECT_EQ(Channel::At(channel_).reader.end, 0u);
  EXPECT_EQ(Channel::GetLastSequence(channel_), 0u);
}

TEST_F(ChannelTest, ResetKeepsTheOtherFlagBits) {
  // 0xFF loses the two named bits and becomes 0x3F. The argument 2 has bit 0 clear and so does not
  // ask for repeats; the argument 1 does and adds 0x40, giving 0x7F.
  Prime(9, 0xFF);
  Channel::Start(channel_, 2);
  EXPECT_EQ(Channel::At(channel_).flags, 0x3F);
  Channel::Reset(channel_, 1);
  EXPECT_EQ(Channel::At(channel_).flags, 0x7F);
}

class ChannelTableTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    table_ = image_.Reserve(sizeof(ChannelTable));
    // Reset before Init, because Reset would set the bound owner back to 0.
    ChannelTable::Reset(table_);
    ChannelTable::Init(table_, kOwner, transport_test::BindCapture());
  }
  u32 NewPacket(u32 channel, u32 sequence) {
    // The channel's counter is set one below the wanted number, so that the packet set up next
    // carries `sequence` itself.
    Store<u16>(NetPacket::kChannelCounters + 2 * channel, static_cast<u16>(sequence - 1));
    // One reservation holds the packet and, directly behind it, its buffer.
    const u32 packet = image_.Reserve(sizeof(NetPacket) + NetPacket::kBufferBytes);
    NetPacket::Construct(packet, packet + sizeof(NetPacket), channel);
    NetPacket::BeginRewrite(packet);
    // Six content bits behind the number; the payload check below expects the same 0x2A.
    BitWriter::Write(packet, 0x2A, 6);
    return packet;
  }
  void Records(u32 type, const Bits& bits) { ChannelTable::HandleMessage(table_, type, ReaderOver(image_, bits)); }
  ChannelEntry& E(u32 i) { return ChannelTable::At(table_).entries[i]; }
  // Which entries' packets (by key) go out over `steps` send steps.
  std::vector<u32> Steps(u32 steps) {
    Sent().clear();
    std::vector<u32> keys;
    for (u32 i = 0; i < steps; ++i) {
      // The capture list grows only when the send routine was called, so comparing its size tells
      // a step that sent from an idle one.
      const size_t before = Sent().size();
      ChannelTable::SendNext(table_);
      keys.push_back(Sent().size() > before ? Sent().back().type : 0);
    }
    return keys;
  }
  orv::testing::ImageBuilder image_;
  u32 table_ = 0;
};

TEST_F(ChannelTableTest, SetAndClearRecordsDecideWhatIsResent) {
  const u32 packet = NewPacket(4, 200);
  ASSERT_TRUE(ChannelTable::Add(table_, 38, packet));
  EXPECT_EQ(Steps(1), std::vector<u32>{38}) << "never sent";
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0].owner, kOwner);
  EXPECT_EQ(Sent()[0].payload, orv::testing::wire::Snapshot(200, Bits().Put(0x2A, 6)));
  EXPECT_EQ(Steps(3), (std::vector<u32>{38, 38, 38})) << "nothing reported: every examination";

  // A key travels as three bits relative to 32, so 38 is written as 6.
  Records(41, Bits().Put(38 - 32, 3).Put(200, 10));
  EXPECT_EQ(E(0).acknowledged, 200u);
  EXPECT_NE(E(0).flags & channel_entry_flag::kReported, 0);
  EXPECT_EQ(Steps(3), (std::vector<u32>{0, 0, 0})) << "the peer has it";

  Records(40, Bits().Put(38 - 32, 3));
  EXPECT_EQ(Steps(1), std::vector<u32>{38}) << "cleared: sent again whatever its number";

  // Reported again with the matching number, so that the send below can come only from the newly
  // stamped number and not from the clear record.
  Records(41, Bits().Put(38 - 32, 3).Put(200, 10));
  NetPacket::StampChannelSequence(packet, 4);
  EXPECT_EQ(Steps(1), std::vector<u32>{38}) << "a new number goes out at once";
}

TEST_F(ChannelTableTest, AnUnconfirmedPacketGoesOutOnEveryFourthExamination) {
  ASSERT_TRUE(ChannelTable::Add(table_, 33, NewPacket(5, 10)));
  Steps(1);
  // The first send left the countdown at 3, and the reported 9 differs from the packet's 10.
  // Examinations one to three count down, the fourth sends and sets 3 again, so packets go out at
  // steps four and eight.
  Records(41, Bits().Put(1, 3).Put(9, 10));
  EXPECT_EQ(Steps(9), (std::vector<u32>{0, 0, 0, 33, 0, 0, 0, 33, 0}));
}

TEST_F(ChannelTableTest, ARoundRobinOfThreeStartsAfterTheEntryExaminedLast) {
  const u32 keys[] = {32, 35, 39};
  for (u32 i = 0; i < 3; ++i) ASSERT_TRUE(ChannelTable::Add(table_, keys[i], NewPacket(i + 1, 50)));
  EXPECT_EQ(Steps(4), (std::vector<u32>{32, 35, 39, 32}));
  for (u32 i = 0; i < 3; ++i) {
    // Each packet carries 50, so these reports leave nothing to send.
    Records(41, Bits().Put(keys[i] - 32, 3).Put(50, 10));
  }
  // Four steps over three entries leave the cursor on entry 0. An idle step visits 1, 2 and 0 and
  // so ends where it began.
  const u8 cursor = ChannelTable::At(table_).cursor;
  EXPECT_EQ(Steps(1), std::vector<u32>{0});
  EXPECT_EQ(ChannelTable::At(table_).cursor, cursor) << "one step examined all three";
}

TEST_F(ChannelTableTest, APacketNotBeingRewrittenIsNotSent) {
  const u32 packet = NewPacket(6, 3);
  // Restart takes the packet out of the rewriting state that NewPacket left it in, and TrySend
  // then refuses it.
  NetPacket::Restart(packet);
  ASSERT_TRUE(ChannelTable::Add(table_, 34, packet));
  EXPECT_EQ(Steps(2), (std::vector<u32>{0, 0}));
}

TEST_F(ChannelTableTest, AddRefusesAPresentKeyAndAFullTableAndRemoveClosesTheGap) {
  orv::testing::ScopedLogCapture log;
  // The packet values are mere numbers: no send step runs in this test, so nothing looks behind
  // them.
  for (u32 i = 0; i < ChannelTable::kMaxEntries; ++i) ASSERT_TRUE(ChannelTable::Add(table_, 32 + i, 0x100 + i));
  EXPECT_FALSE(ChannelTable::Add(table_, 60, 0x200));
  EXPECT_TRUE(log.Contains("is full"));
  ChannelTable::Remove(table_, 33);
  EXPECT_EQ(ChannelTable::At(table_).count, 15u);
  EXPECT_EQ(E(1).key, 34u);
  // The sixteenth entry, added with 0x10F, moved from index 15 to 14.
  EXPECT_EQ(E(14).packet, 0x10Fu);
  EXPECT_FALSE(ChannelTable::Add(table_, 34, 0x200));
  EXPECT_TRUE(log.Contains("already publishes"));
  u32 index = 99;
  EXPECT_EQ(ChannelTable::Find(table_, 33, &index), 0u);
  EXPECT_EQ(ChannelTable::Find(table_, 40, &index), 1u);
  // Key 40 was added at index 8 and moved down by one when 33 went.
  EXPECT_EQ(index, 7u);
  ChannelTable::Remove(table_, 33);
  EXPECT_EQ(ChannelTable::At(table_).count, 15u) << "an absent key removes nothing";
}

TEST_F(ChannelTableTest, RecordsCutShortOrForOtherKeysChangeNothing) {
  ASSERT_TRUE(ChannelTable::Add(table_, 32, NewPacket(7, 1)));
  // In turn: a set record one bit short of its 13, a set record for the unpublished key 35, a
  // clear record one bit short of its 3, and a whole record under a type that is neither.
  Records(41, Bits().Put(0, 3).Put(5, 9));
  Records(41, Bits().Put(3, 3).Put(5, 10));
  Records(40, Bits().Put(0, 2));
  Records(42, Bits().Put(0, 3).Put(5, 10));
  EXPECT_EQ(E(0).flags & channel_entry_flag::kReported, 0);
  EXPECT_EQ(E(0).acknowledged, 0u);
  // The first 13 bits are a complete record; the 3 left over are too few for another, so the loop
  // ends there.
  Records(41, Bits().Put(0, 3).Put(5, 10).Put(0, 3));
  EXPECT_EQ(E(0).acknowledged, 5u) << "a whole record before the cut one";
}

}  // namespace
