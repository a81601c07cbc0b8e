/*
 * Checks the rebuilt state packets bit by bit, at two levels. The first fixture lays out a bare
 * session by hand, with just the fields the writers use, and reads the packets back as fields of
 * given widths. The second builds a whole session record through Construct and compares its
 * packets with the bits the wire helpers produce. The sequence number leads each packet, so the
 * reads and lengths start with its 10 bits.
 */
#include "port/game/net/session/session_state_packets.h"

#include <array>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/net_packet.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"

namespace {

class SessionStatePacketsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    session_ = image_.Reserve(NetSession::kSize);
    for (u32 packet : {NetSession::kPeerListPacket, NetSession::kSessionInfoPacket}) {
      // Each packet's buffer follows it in the session; the rebuilds count
      // from 0 again.
      NetPacket::Construct(session_ + packet, session_ + packet + sizeof(NetPacket), Channel(packet));
      // The counters are 16-bit words at a fixed address outside the session, one for each
      // channel. Clearing them lets the tests expect sequence 1 from the first rebuild.
      Store<u16>(NetPacket::kChannelCounters + 2 * Channel(packet), 0);
    }
  }
  static u32 Channel(u32 packet) { return packet == NetSession::kPeerListPacket ? 1 : 2; }
  // Appends a peer to the active array and raises the count by hand. Nothing sorts the array here,
  // so the peers are written in the order they were added.
  u32 AddPeer(u16 identifier, u32 state) {
    const u32 peer = image_.Reserve(12000);
    Store<u16>(peer + NetPeer::kIdentifier, identifier);
    Store<u32>(peer + NetPeer::kState, state);
    const u32 n = Load<u8>(session_ + NetSession::kActivePeerCount);
    Store<u32>(session_ + NetSession::kActivePeers + 4 * n, peer);
    Store<u8>(session_ + NetSession::kActivePeerCount, static_cast<u8>(n + 1));
    return peer;
  }
  NetPacket& PeerList() { return NetPacket::At(session_ + NetSession::kPeerListPacket); }
  // The packet's bits from 0 on, as 16-bit and smaller fields.
  std::vector<u32> Read(const NetPacket& p, const std::vector<u32>& widths) {
    GuestStackFrame frame(sizeof(BitReader));
    // The reader ends where the writer stopped, so it covers the written bits and not the rest of
    // the buffer. It sits in a guest stack frame because ReadBits takes a guest address.
    BitReader::At(frame.address()) = BitReader{0, p.writer.position, 0, p.writer.data};
    std::vector<u32> values;
    for (u32 w : widths) values.push_back(BitReader::ReadBits(frame.address(), w));
    return values;
  }

  orv::testing::ImageBuilder image_;
  u32 session_ = 0;
};

TEST_F(SessionStatePacketsTest, ThePeerListHoldsTheConnectedPeersAfterItsSequence) {
  // The unlinked and the closed peer are left out wherever they stand in the array. Two
  // identifiers remain, 0x30 and 0x10, after the sequence: 10 + 2 * 16 = 42 bits.
  AddPeer(0x30, NetPeerState::kAnnounced);
  AddPeer(0x20, NetPeerState::kUnlinked);
  AddPeer(0x10, NetPeerState::kAnnounced);
  AddPeer(0x0C, NetPeerState::kClosed);
  NetSession::RebuildStatePackets(session_);
  EXPECT_EQ(PeerList().writer.position, 10u + 32u);
  EXPECT_EQ(Read(PeerList(), {10, 16, 16}), (std::vector<u32>{1, 0x30, 0x10}));
  EXPECT_EQ(PeerList().flags & (net_packet_flag::kRewriting | net_packet_flag::kChanged),
            net_packet_flag::kRewriting | net_packet_flag::kChanged)
      << "rewriting, and the identifiers differ from what the buffer held";
}

// The sequence moves on only when a rebuild writes something else or
// changes the packet's length; a change mark (bit 7) made before the
// rebuild is cleared by it.
TEST_F(SessionStatePacketsTest, ANewSequenceOnlyWhenTheContentsOrTheLengthChange) {
  const u32 first = AddPeer(0x30, NetPeerState::kAnnounced);
  struct Step {
    const char* name;
    void (*change)(u32 peer);
    u32 sequence;
  };
  // The steps build on each other, sharing one session and one peer. Leaving shortens the packet
  // from 26 bits to 10 and gives sequence 2; coming back lengthens it again and gives 3. The step
  // to 0x38 keeps the length, so there the contents alone must bring 4.
  const Step steps[] = {
      {"the first rebuild", [](u32) {}, 1},
      {"nothing changed", [](u32) {}, 1},
      {"a request before the rebuild", [](u32) {}, 1},
      {"the peer leaves", [](u32 peer) { Store<u32>(peer + NetPeer::kState, NetPeerState::kClosed); }, 2},
      {"back with another identifier",
       [](u32 peer) {
         Store<u32>(peer + NetPeer::kState, NetPeerState::kAnnounced);
         Store<u16>(peer + NetPeer::kIdentifier, 0x34);
       },
       3},
      {"another identifier at the same length", [](u32 peer) { Store<u16>(peer + NetPeer::kIdentifier, 0x38); }, 4},
      {"the same again", [](u32) {}, 4},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(first);
    // The step is picked by its name, so renaming the row would silently drop this case. The
    // assignment replaces all the flags, leaving only the change mark.
    if (std::string_view(step.name) == "a request before the rebuild") PeerList().flags = net_packet_flag::kChanged;
    NetSession::RebuildStatePackets(session_);
    EXPECT_EQ(Read(PeerList(), {10})[0], step.sequence);
  }
}

TEST_F(SessionStatePacketsTest, TheSessionInfoCarriesTheBytesSettingsAndTable) {
  Store<u8>(session_ + NetSession::kSessionByteA, 0xA1);
  Store<u8>(session_ + NetSession::kSessionByteB, 0xB2);
  Store<u32>(session_ + NetSession::kSettings, 0x40000000);
  Store<u32>(session_ + NetSession::kSettings + 4, 0x12345678);
  Store<u8>(session_ + NetSession::kSettings + 16, 0x4D);
  for (u32 i = 0; i < NetSession::kInfoTableEntries; ++i) {
    const u32 entry = session_ + NetSession::kInfoTable + NetSession::kInfoTableEntrySize * i;
    Store<u16>(entry, static_cast<u16>(0x100 + i));
    // The bytes run from 8 in entry 0 to 127 in entry 7 without repeating, so a misplaced byte
    // shows up as a wrong value.
    for (u32 b = 8; b < 16; ++b) Store<u8>(entry + b, static_cast<u8>(16 * i + b));
  }
  NetSession::RebuildStatePackets(session_);
  const NetPacket& info = NetPacket::At(session_ + NetSession::kSessionInfoPacket);
  // The description's 31 head bytes follow the marks.
  EXPECT_EQ(info.writer.position, 10u + 16u + 31u * 8u + 8u * (16u + 64u));
  // The first 8 of the 31 head bytes are read as two 32-bit values and the other 23 singly, so the
  // description takes 25 values, v[3] to v[27].
  std::vector<u32> widths = {10, 8, 8, 32, 32};
  for (u32 i = 8; i < 31; ++i) widths.push_back(8);
  for (u32 i = 0; i < 8; ++i) {
    widths.push_back(16);
    for (u32 b = 0; b < 8; ++b) widths.push_back(8);
  }
  const std::vector<u32> v = Read(info, widths);
  EXPECT_EQ(v[1], 0xA1u);
  EXPECT_EQ(v[2], 0xB2u);
  EXPECT_EQ(v[3], 0x40000000u);
  EXPECT_EQ(v[4], 0x12345678u);
  // Index 28 is the first value of the table. Each entry then takes nine values, its word and
  // eight bytes, which puts entry 7's word at 28 + 63 = 91.
  constexpr u32 kTable = 5 + 23;
  // v[5] is head byte 8, so byte 16 is eight values further on.
  EXPECT_EQ(v[5 + 8], 0x4Du) << "byte 16, the first record's";
  EXPECT_EQ(v[kTable], 0x100u) << "entry 0's word";
  EXPECT_EQ(v[kTable + 1], 8u) << "entry 0's byte +8";
  EXPECT_EQ(v[kTable + 9 * 7], 0x107u) << "entry 7's word";
  EXPECT_EQ(v.back(), 16u * 7 + 15) << "entry 7's byte +15";
}

TEST_F(SessionStatePacketsTest, PendingIdentifiersAreReadInWhole16BitSteps) {
  const u32 peer = AddPeer(0x30, NetPeerState::kAnnounced);
  // Queued beforehand so that the first identifier in the message is a duplicate. It must not be
  // listed twice, which leaves 0x0555 in the second place, 2 bytes in.
  NetPeer::QueueIntroduction(peer, 0x0444);
  const u32 data = image_.Bytes("\x04\x44\x05\x55\xFF", 5);  // 40 bits: two identifiers and 8 bits
  const u32 reader = image_.Reserve(sizeof(BitReader));
  BitReader::At(reader) = BitReader{0, 40, 0, data};
  NetPeer::ReadPendingIds(reader, peer);
  EXPECT_EQ(Load<u8>(peer + NetPeer::kPendingCount), 2) << "0x0444 was listed already";
  EXPECT_EQ(Load<u16>(peer + NetPeer::kPendingIds + 2), 0x0555);
  EXPECT_EQ(BitReader::At(reader).position, 32u) << "the last 8 bits are left";
}

}  // namespace

namespace {

// The packet's bits as written, from bit 0.
orv::testing::wire::Bits Written(const NetPacket& p) {
  orv::testing::wire::Bits bits;
  // Goes bit by bit because a packet need not end on a byte boundary: the 10-bit sequence already
  // shifts everything after it.
  for (u32 i = 0; i < p.writer.position; ++i) bits.Put(GetBufferBits(1, p.writer.data, i), 1);
  return bits;
}

class RecordPacketsTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

// Over the record as the session builds it: the peer list on channel 0 and
// the session information on channel 1, as the wire tables give them.
TEST_F(RecordPacketsTest, TheRebuiltStatePacketsOfTheRecordAreTheWireTablesBytes) {
  namespace wire = orv::testing::wire;
  // Construct sets up the packets and their channels itself, so this test covers the layout that
  // the fixture above makes by hand.
  const u32 session = NetSession::Construct(image_.Reserve(NetSession::kSize));
  NetSessionRecord& s = NetSessionRecord::At(session);
  const std::pair<u16, u32> peers[] = {{0x30, NetPeerState::kLinked},
                                       {0x2C, NetPeerState::kUnlinked},
                                       {0x10, NetPeerState::kAnnounced},
                                       {0x0C, NetPeerState::kClosed}};
  for (const auto& [id, link] : peers) {
    const u32 peer = NetSession::AllocatePeer(session);
    NetPeer::SetId(peer, id);
    NetPeer::At(peer).linkState = link;
  }
  // After sorting, 0x30 still stands before 0x10, and the expected list relies on that order.
  NetSession::SortPeers(session);
  // The marks are the two session bytes that open the information packet, the host's first. They
  // differ so that a swap would be seen.
  s.hostMark = 7;
  s.localMark = 9;
  // Only entries 1 and 5 are filled. The other six are still sent, as zeros, because the table has
  // a fixed length.
  std::array<std::pair<u32, u64>, 8> slots{};
  slots[1] = {0x31, 0x8000000123456789ull};
  slots[5] = {0x10, 0x8000000000000001ull};
  for (u32 i = 0; i < 8; ++i) {
    s.slots.entries[i].handle = static_cast<u16>(slots[i].first);
    s.slots.entries[i].word = slots[i].second;
  }
  NetSession::RebuildStatePackets(session);

  const NetPacket& list = s.key32Packet.packet;
  // The expected sequence is read back from the packet, since this fixture does not clear the
  // channel counters.
  EXPECT_EQ(Written(list), wire::Snapshot(NetPacket::GetSequence(session + NetSession::kPeerListPacket),
                                          wire::Bits().Put(0x30, 16).Put(0x10, 16)));
  const NetPacket& info = s.key33Packet.packet;
  // The description's parts add up to its 31 bytes: 8 + 8 + 1 + 8 + 6.
  EXPECT_EQ(Written(info),
            wire::Snapshot(NetPacket::GetSequence(session + NetSession::kSessionInfoPacket),
                           wire::Bits()
                               .Put(7, 8)
                               .Put(9, 8)
                               .Put(NetSessionRecord::kDefaultSettings, 64)  // the description's 31 head bytes
                               .Put(0, 64)
                               .Put(NetSessionRecord::kDescRecordMark, 8)
                               .Put(0, 64)
                               .Put(0, 48)
                               .Append(wire::SlotTable(slots))));
  // The constructed record uses channels 0 and 1; the 1 and 2 of the first fixture are its own
  // choice.
  EXPECT_EQ(list.channel, 0);
  EXPECT_EQ(info.channel, 1);
}

}  // namespace
