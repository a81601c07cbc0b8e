/*
 * Exercises one PeerVoiceQueue in guest memory, from attaching talkers to sending and receiving
 * their voice entries and blocking flags. The fixture builds the queue, opens talker pairs and
 * lays out guest-side input, and the tests then call the static methods with the queue's address
 * and inspect the record directly. Outgoing voice is queued, aged by Tick and written as bits, and
 * the same bits are read back into the receive queues as if a second machine had sent them. The
 * flag test uses a second queue as the other machine, so it can check how talker indices swap
 * between sender and receiver.
 */
#include "port/game/net/online/peer_voice_queue.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/net/transport/bit_stream.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"

namespace {

namespace wire = orv::testing::wire;
using Entry = std::array<u8, 10>;

// One value fills the whole entry, so a shifted or split entry shows up as a run of mixed bytes.
Entry E(u8 v) {
  Entry e;
  e.fill(v);
  return e;
}

// The helpers reach the queue through queue_, so a test that needs them on a second queue points
// queue_ there and puts it back afterwards.
class PeerVoiceQueueTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    queue_ = image_.Reserve(sizeof(PeerVoiceQueue));
    PeerVoiceQueue::Construct(queue_);
  }
  PeerVoiceQueue& Q() { return PeerVoiceQueue::At(queue_); }
  // Remote talkers with ids 0x11.. and 0x22.., every pair open both ways.
  void AttachOpen(u32 count) {
    // AttachUsers takes a list of 32-bit addresses, not the ids themselves, so the ids and the
    // list are reserved apart. Both hold two records even when `count` is 1.
    const u32 ids = image_.Reserve(16), list = image_.Reserve(8);
    for (u32 j = 0; j < 2; ++j) {
      Store<u64>(ids + 8 * j, 0x1111111111111111ull * (j + 1));
      Store<u32>(list + 4 * j, ids + 8 * j);
    }
    PeerVoiceQueue::AttachUsers(queue_, list, count);
    // Attaching blocks the pairs, so both sides' flags are zeroed by hand here, with no flag
    // packet needed. With `count` 1 the second remote talker's flags stay as attaching left them.
    for (u32 g = 0; g < 2; ++g) {
      for (u32 j = 0; j < count; ++j) {
        Q().locals[g].blockFlags[j] = 0;
        Q().remotes[j].remoteFlags[g] = 0;
      }
    }
  }
  u32 Entries(const std::vector<Entry>& entries) {
    // The extra byte keeps the reservation from being zero bytes long when the list is empty.
    const u32 at = image_.Reserve(static_cast<u32>(entries.size()) * 10 + 1);
    for (u32 i = 0; i < entries.size(); ++i) image_.BytesAt(at + 10 * i, entries[i].data(), 10);
    return at;
  }
  u32 Reader(const wire::Bits& bits) {
    const std::vector<u8> bytes = bits.Bytes();
    const u32 data = image_.Reserve(static_cast<u32>(bytes.size()) + 1);
    if (!bytes.empty()) image_.BytesAt(data, bytes.data(), static_cast<u32>(bytes.size()));
    const u32 reader = image_.Reserve(sizeof(BitReader));
    // The length is given in bits, so a part can end inside a byte; the ragged row further down
    // ends after 95.
    BitReader::At(reader) = BitReader{0, bits.size(), 0, data};
    return reader;
  }
  // Returns a copy of the held bytes, so a later ConsumeReceived does not change a result already
  // taken.
  std::vector<u8> Received(u32 j) {
    u32 length = 0;
    const u32 at = PeerVoiceQueue::PeekReceived(queue_, j, &length);
    return std::vector<u8>(Translate<u8>(at), Translate<u8>(at) + length);
  }
  orv::testing::ImageBuilder image_;
  u32 queue_ = 0;
};

TEST_F(PeerVoiceQueueTest, AttachedTalkersAreBlockedUntilBothSidesOpen) {
  EXPECT_EQ(PeerVoiceQueue::CanSendFrom(queue_, 0), 0u) << "no remote talkers";
  // Entries from a talker that may not send are dropped, not kept until a pair opens.
  PeerVoiceQueue::QueueEntries(queue_, 0, 10, Entries({E(1)}));
  EXPECT_EQ(Q().locals[0].sendCount, 0);

  const u32 ids = image_.Reserve(8), list = image_.Reserve(4);
  Store<u64>(ids, 0x0009000000000042ull);
  Store<u32>(list, ids);
  PeerVoiceQueue::AttachUsers(queue_, list, 1);
  EXPECT_EQ(Q().remoteCount, 1);
  EXPECT_EQ(Load<u64>(PeerVoiceQueue::GetRemote(queue_, 0)), 0x0009000000000042ull);
  EXPECT_EQ(PeerVoiceQueue::CanDeliver(queue_, 0, 0), 0u);
  PeerVoiceQueue::ClearBlockFlags(queue_, 0, 0, 1);
  EXPECT_EQ(PeerVoiceQueue::CanSendFrom(queue_, 0), 0u) << "the peer has not opened its side";
  // Stands in for the peer's flag packet: this side was opened just above, and sending needs both.
  Q().remotes[0].remoteFlags[0] = 0;
  EXPECT_EQ(PeerVoiceQueue::CanSendFrom(queue_, 0), 1u);
  EXPECT_EQ(PeerVoiceQueue::CanDeliver(queue_, 0, 0), 1u);
  EXPECT_EQ(PeerVoiceQueue::CanSendFrom(queue_, 1), 0u) << "talker 1 still blocked";
}

TEST_F(PeerVoiceQueueTest, QueuesTakeWholeEntriesUpToSixtyThree) {
  AttachOpen(1);
  // 25 / 10 gives two entries; the five bytes left over are dropped, so E(3) is never queued in
  // part.
  PeerVoiceQueue::QueueEntries(queue_, 0, 25, Entries({E(1), E(2), E(3)}));
  EXPECT_EQ(Q().locals[0].sendCount, 2) << "25 bytes are two whole entries";
  std::vector<Entry> many(62, E(9));
  PeerVoiceQueue::QueueEntries(queue_, 0, 620, Entries(many));
  EXPECT_EQ(Q().locals[0].sendCount, 2) << "64 would not fit: nothing is queued";
  // 610 bytes are 61 entries, and 2 + 61 fills the queue to exactly 63, the largest count
  // accepted.
  PeerVoiceQueue::QueueEntries(queue_, 0, 610, Entries(many));
  EXPECT_EQ(Q().locals[0].sendCount, 63);

  // Closing the last open pair drops what nobody may hear.
  PeerVoiceQueue::SetBlockFlags(queue_, 0, 0, 0x02);
  EXPECT_EQ(Q().locals[0].sendCount, 0);
  // The test covers bits 1 to 3 only (mask 0x0E): 0x01 leaves nothing and counts as open, 0x04
  // does not. Bit 0 still stops CanSendFrom, so the two answers are not interchangeable.
  EXPECT_EQ(PeerVoiceQueue::FlagsOpen(0x01), 1u);
  EXPECT_EQ(PeerVoiceQueue::FlagsOpen(0x04), 0u);
}

TEST_F(PeerVoiceQueueTest, TheVoicePartTravelsAndEmptiesTheSendQueues) {
  AttachOpen(2);
  PeerVoiceQueue::QueueEntries(queue_, 0, 20, Entries({E(1), E(2)}));
  PeerVoiceQueue::QueueEntries(queue_, 1, 10, Entries({E(3)}));
  // Two ticks more than the limit, to show that the counter stays at five, the value at which
  // NeedsFlush turns to 1.
  for (u32 i = 0; i < 7; ++i) PeerVoiceQueue::Tick(queue_);
  EXPECT_EQ(Q().ticksWithData, 5) << "ticks stop at five";
  EXPECT_EQ(PeerVoiceQueue::NeedsFlush(queue_), 1u);

  const u32 writer = image_.Reserve(sizeof(BitWriter));
  BitWriter::Construct(writer, image_.Reserve(2048), 2048);
  PeerVoiceQueue::WriteQueuedEntries(queue_, writer);
  // Each group is a header byte and its entries: 8 + 160 bits for talker 0 and 8 + 80 for talker
  // 1, 256 bits in all. That is a whole number of bytes, so the division by 8 below loses nothing.
  const wire::Bits expected = wire::VoicePart({{0, {E(1), E(2)}}, {1, {E(3)}}});
  ASSERT_EQ(BitWriter::At(writer).position, expected.size());
  const u8* data = Translate<u8>(BitWriter::At(writer).data);
  EXPECT_EQ(std::vector<u8>(data, data + expected.size() / 8), expected.Bytes());
  EXPECT_EQ(Q().locals[0].sendCount, 0);
  EXPECT_EQ(Q().locals[1].sendCount, 0);
  // Writing also restarts the tick count, so the flush request ends with the entries that caused
  // it.
  EXPECT_EQ(Q().ticksWithData, 0);

  // The other machine's talkers 0 and 1 are this one's remote talkers.
  PeerVoiceQueue::ReadQueuedEntries(queue_, Reader(expected));
  std::vector<u8> first, second;
  for (u8 v : {1, 2}) first.insert(first.end(), 10, v);
  second.insert(second.end(), 10, 3);
  EXPECT_EQ(Received(0), first);
  EXPECT_EQ(Received(1), second);

  PeerVoiceQueue::ConsumeReceived(queue_, 0, 10);
  EXPECT_EQ(Received(0), std::vector<u8>(10, 2));
  PeerVoiceQueue::ConsumeReceived(queue_, 0, 500);
  EXPECT_EQ(Received(0), std::vector<u8>{}) << "at most the held entries";
}

TEST_F(PeerVoiceQueueTest, GroupsNobodyHoldsAreSkippedAndShortPartsEnd) {
  struct Row {
    const char* name;
    wire::Bits part;
    std::vector<u32> counts;  // receive counts of talkers 0 and 1 after
  };
  std::vector<Entry> sixty(60, E(7));
  wire::Bits cut = wire::VoicePart({{0, {E(1)}}, {0, {E(2), E(3)}}});
  wire::Bits short_cut;
  // The full part is 88 + 168 = 256 bits, and 216 remain. The second group's header promises 20
  // bytes but only 15 follow, so the whole group is refused, including E(2), which did arrive
  // complete.
  for (u32 i = 0; i + 40 < cut.size(); ++i) short_cut.Put(cut.at(i), 1);
  wire::Bits ragged = wire::VoicePart({{0, {E(1)}}});
  // Seven bits cannot hold another header, so reading has to stop after the first group.
  ragged.Put(0x5, 7);
  // Rows with a skipped group end in a good one, which is found only if the skip passes over the
  // right number of bytes. In the overflow row 60 + 4 exceeds 63 and is skipped, then 60 + 1 fits
  // and gives 61. Header 0x05 announces five entries for talker 0 with none behind it.
  for (const Row& r :
       {Row{"talkers 2 and 3", wire::VoicePart({{2, {E(1)}}, {3, {E(2)}}, {0, {E(3)}}}), {1, 0}},
        Row{"a talker not held", wire::VoicePart({{1, {E(1)}}, {0, {E(2)}}}), {1, 0}},
        Row{"a group overflowing its queue",
            wire::VoicePart({{0, sixty}, {0, {E(1), E(2), E(3), E(4)}}, {0, {E(5)}}}),
            {61, 0}},
        Row{"a group passing the end", short_cut, {1, 0}}, Row{"fewer than eight bits left", ragged, {1, 0}},
        Row{"a header alone", wire::Bits().Put(0x05, 8), {0, 0}}}) {
    SCOPED_TRACE(r.name);
    // A fresh queue for each row, or the counts of the row before would be added in.
    PeerVoiceQueue::Construct(queue_);
    AttachOpen(1);
    const u32 reader = Reader(r.part);
    PeerVoiceQueue::ReadQueuedEntries(queue_, reader);
    EXPECT_EQ(Q().remotes[0].receiveCount, r.counts[0]);
    EXPECT_EQ(Q().remotes[1].receiveCount, r.counts[1]);
  }
}

TEST_F(PeerVoiceQueueTest, FlagBytesTravelInTheChannelTenPacket) {
  AttachOpen(2);
  // The two values differ and sit at mirrored indices, so a reader that mixed up the talkers would
  // be caught. 0x3F sets all six bits that travel.
  Q().locals[0].blockFlags[1] = 0x12;
  Q().locals[1].blockFlags[0] = 0x3F;
  PeerVoiceQueue::SendFlags(queue_);
  const u32 packet = PeerVoiceQueue::FlagPacketOf(queue_);
  // Ten bits precede the payload, which is one byte for each of the four talker pairs.
  EXPECT_EQ(BitWriter::At(packet).position, 10u + 32u);
  const u32 sequence = NetPacket::GetSequence(packet);
  PeerVoiceQueue::SendFlags(queue_);
  EXPECT_EQ(NetPacket::GetSequence(packet), sequence) << "unchanged flags keep the number";

  // Read back on the other side: bytes name (sender's g = our j, sender's
  // j = our i).
  wire::Bits payload;
  // The payload starts at bit 10, inside a byte, so it is copied bit by bit.
  for (u32 i = 0; i < 32; ++i) payload.Put(GetBufferBits(1, BitWriter::At(packet).data, 10 + i), 1);
  const u32 other = image_.Reserve(sizeof(PeerVoiceQueue));
  PeerVoiceQueue::Construct(other);
  const u32 mine = queue_;
  queue_ = other;
  AttachOpen(2);
  EXPECT_EQ(PeerVoiceQueue::ReadFlagBytes(other, Reader(payload)), 1u);
  // The sender's local talker 0 is remote talker 0 here, and its remote talker 1 is local talker 1
  // here, so locals[0].blockFlags[1] arrives as remotes[0].remoteFlags[1].
  EXPECT_EQ(PeerVoiceQueue::At(other).remotes[0].remoteFlags[1], 0x12);
  EXPECT_EQ(PeerVoiceQueue::At(other).remotes[1].remoteFlags[0], 0x3F);
  // Remote talker 0 now holds 0x12 for local talker 1; bit 4 set together with bit 1 there does
  // not make the answer 1.
  EXPECT_EQ(PeerVoiceQueue::RemoteFlagBit4(other, 0), 0u);
  queue_ = mine;

  // A byte for a talker not held is refused unless its flags are exactly 1.
  PeerVoiceQueue::Construct(other);
  queue_ = other;
  AttachOpen(1);
  // The low two bits name the pair and the flags sit above them. Only remote talker 0 is held, so
  // 0b10 names one that is not.
  EXPECT_EQ(PeerVoiceQueue::ReadFlagBytes(other, Reader(wire::Bits().Put((1 << 2) | 0b10, 8))), 1u);
  EXPECT_EQ(PeerVoiceQueue::ReadFlagBytes(other, Reader(wire::Bits().Put((4 << 2) | 0b10, 8))), 0u);
  // Flags 0x10 for pair 0, 0, then three stray bits: too few for another byte, they are ignored
  // and the result is still 1.
  EXPECT_EQ(PeerVoiceQueue::ReadFlagBytes(other, Reader(wire::Bits().Put(0x10 << 2, 8).Put(1, 3))), 1u);
  EXPECT_EQ(PeerVoiceQueue::RemoteFlagBit4(other, 0), 1u);
  queue_ = mine;
}

}  // namespace
