// Peer records sending through a session's socket on the kit's in-memory
// network: the datagrams a flush, a leave and a disconnect put on the wire,
// and two machines exchanging pings and an admission release whose real
// reliable acknowledgement comes back.

#include <algorithm>
#include <array>
#include <vector>

#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/session/session_fixture.h"
#include "port/game/net/transport/traffic_meter.h"
#include "testing/wire_builder.h"

namespace {

namespace wire = orv::testing::wire;
using session_test::Message;

// Checks what peer records send by taking the datagrams off the test network, either parsed, as
// raw bytes or fed into the receiving side's records. SendMessage only adds to a peer's packet and
// FlushPacket puts that packet on the wire, so an exchange needs a flush on each side. Both
// machines live in one process: UseSession selects the one that acts, and time moves only when a
// test sets g_now.
constexpr u8 kA = 0x21;
constexpr u8 kB = 0x22;
// Deliver hands every type below kFloorType to the reliable receiver, so ping and pong have to lie
// outside that range.
constexpr u32 kPing = 23;
constexpr u32 kPong = 24;

u32 g_now = 0;
u32 Clock(u32) { return g_now; }

class PeerRecordTest : public session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The slot constant is a byte offset and the table holds four-byte entries, hence the
    // division. An offset of 0x10 would be entry 4 and need a table of five. The other entries
    // stay zero, so only the time call can be used.
    std::vector<u32> slots(system_slot::kGetTimeMs / 4 + 1, 0);
    slots[system_slot::kGetTimeMs / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&Clock>, "PeerRecordClock");
    SystemServicesInstance() = image_.Object(image_.DispatchTable(slots), kSystemServicesBaseSize);
  }
  void TearDown() override {
    // The services object lies in this fixture's image, so the global pointer to it is cleared
    // before the base class tears down.
    SystemServicesInstance() = 0;
    SessionTest::TearDown();
  }
  // Returns the guest address of a new writer holding the low n bits of the value, ready to be
  // passed as a message payload.
  u32 Bits(u32 value, u32 n) {
    const u32 w = Writer();
    BitWriter::WriteBits(w, value, n);
    return w;
  }
  // The datagrams that reached `tag`, taken apart by the wire builder.
  std::vector<wire::Parsed> Datagrams(u8 tag) {
    std::vector<wire::Parsed> got;
    for (const session_test::Received& d : Take(tag)) got.push_back(wire::Parse(d.bytes));
    return got;
  }
  // Keeps the bytes unparsed for checks of exact lengths. Like Datagrams it empties the queue of
  // the tag, so each call shows only what arrived since the last one.
  std::vector<std::vector<u8>> Raw(u8 tag) {
    std::vector<std::vector<u8>> got;
    for (const session_test::Received& d : Take(tag)) got.push_back(d.bytes);
    return got;
  }
  // The messages waiting at `tag`, as `session` (whose peer for the sender
  // is `peer`) takes them in: reliable data, floors and acknowledgements to
  // the peer's records, pings answered, pongs measured.
  std::vector<u32> Deliver(u8 tag, u32 session, u32 peer) {
    // Selected before anything is read, because a ping is answered from inside the loop and the
    // answer must belong to the receiving session.
    UseSession(session);
    std::vector<u32> types;
    for (const session_test::Received& d : Take(tag)) {
      const u32 data = image_.Reserve(static_cast<u32>(d.bytes.size()) + 1);
      image_.BytesAt(data, d.bytes.data(), static_cast<u32>(d.bytes.size()));
      // One block holds the two readers that SplitDatagram fills, then the four-byte message
      // header, then a third reader for the payload.
      const u32 readers = image_.Reserve(2 * sizeof(BitReader) + 4 + sizeof(BitReader));
      const u32 header = readers + 2 * sizeof(BitReader), payload = header + 4;
      SplitDatagram(readers, data, static_cast<u32>(d.bytes.size()));
      while (ReadNextMessage(readers, header, payload) != 0) {
        const u32 type = Load<u32>(header);
        // Every type is listed in order of arrival, but leave and disconnect messages are only
        // listed: the test itself has to react to them.
        types.push_back(type);
        if (type < ReliableReceiver::kFloorType) NetPeer::ReceiveReliable(peer, type, payload);
        if (type == ReliableReceiver::kFloorType) NetPeer::ApplyReliableFloor(peer, payload);
        if (type == ReliableReceiver::kAckType) NetPeer::ProcessReliableAcks(peer, payload);
        // The answer carries the ping's 8-bit tag back. It waits in the peer's packet until the
        // caller flushes it.
        if (type == kPing) NetPeer::SendMessage(peer, kPong, Bits(BitReader::ReadBits(payload, 8), 8));
        if (type == kPong) NetPeer::ApplyPingReply(peer, BitReader::ReadBits(payload, 8));
      }
    }
    return types;
  }
};

TEST_F(PeerRecordTest, AFlushSendsTheLengthTheMessagesAndTheVoicePart) {
  const u32 session = NewSession(kA, 0x100);
  const u32 peer = AddPeer(session, kB, 0x104, NetPeerState::kLinked, 1);
  NetPeer::FlushPacket(peer);
  // Moves the write position to nine bits without writing a message. Rounded up that is two bytes,
  // which with the two length bytes in front makes four.
  NetPeer::At(peer).packet.writer.position = 9;
  NetPeer::FlushPacket(peer);
  const std::vector<std::vector<u8>> sent = Raw(kB);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (std::vector<u8>{0, 0})) << "an empty packet is its length alone";
  EXPECT_EQ(sent[1].size(), 2u + 2u) << "nine bits are two bytes";

  // Voice goes behind the messages, at a byte boundary, and leaves the queue.
  const u32 queue = NetPeer::GetVoiceQueue(peer);
  NetPeer::AttachPlayers(peer);
  // Clears the block bits for this pair in both directions, so that the queue has an open slot and
  // accepts the entry.
  PeerVoiceQueue::At(queue).locals[0].blockFlags[0] = 0;
  PeerVoiceQueue::At(queue).remotes[0].remoteFlags[0] = 0;
  std::array<u8, 10> entry;
  entry.fill(0x5C);
  const u32 source = image_.Reserve(10);
  image_.BytesAt(source, entry.data(), 10);
  PeerVoiceQueue::QueueEntries(queue, 0, 10, source);
  NetPeer::SendMessage(peer, 2, Bits(0x15, 5));
  NetPeer::FlushPacket(peer);
  const std::vector<wire::Parsed> d = Datagrams(kB);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_TRUE(d[0].whole);
  ASSERT_EQ(d[0].messages.size(), 1u);
  EXPECT_EQ(d[0].messages[0], (wire::Message{2, wire::Bits().Put(0x15, 5)}));
  EXPECT_EQ(d[0].voice, wire::VoicePart({{0, {entry}}}).Bytes());
  // The flush has taken the entry over into the datagram, so the next one would not send it again.
  EXPECT_EQ(PeerVoiceQueue::At(queue).locals[0].sendCount, 0);
}

TEST_F(PeerRecordTest, UnlinkedPeersGetOnlyJoinLeaveAndDisconnectMessages) {
  const u32 session = NewSession(kA, 0x100);
  const u32 peer = AddPeer(session, kB, 0x104, NetPeerState::kUnlinked, 1);
  NetPeer::SendMessage(peer, 2, Bits(1, 8));
  // Neither the message nor the keep-alive is accepted for an unlinked peer, but the flush still
  // happens, so one datagram without messages arrives.
  NetPeer::SendKeepAlive(peer);
  std::vector<wire::Parsed> d = Datagrams(kB);
  ASSERT_EQ(d.size(), 1u) << "the keep-alive flushes anyway";
  EXPECT_TRUE(d[0].messages.empty());

  NetPeer::Disconnect(peer, 5);
  EXPECT_EQ(NetPeer::At(peer).linkState, NetPeerState::kClosed);
  // The peer is closed by now. This call and the two after it add nothing, so the single datagram
  // found is the one from the first disconnect.
  NetPeer::Disconnect(peer, 5);
  NetPeer::Leave(peer);
  NetPeer::SendKeepAlive(peer);
  d = Datagrams(kB);
  ASSERT_EQ(d.size(), 1u) << "a closed peer is sent nothing";
  // The reason is written in three bits, so 5 travels as 101.
  EXPECT_EQ(d[0].messages, (std::vector<wire::Message>{{NetPeer::kDisconnectType, wire::Bits().Put(5, 3)}}));

  const u32 linked = AddPeer(session, 0x23, 0x108, NetPeerState::kLinked, 1);
  NetPeer::SendKeepAlive(linked);
  NetPeer::Leave(linked);
  d = Datagrams(0x23);
  // The keep-alive and the leave each flush on their own and do not share a datagram.
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].messages, (std::vector<wire::Message>{{NetPeer::kKeepAliveType, {}}}));
  EXPECT_EQ(d[1].messages, (std::vector<wire::Message>{{NetPeer::kLeaveType, {}}}));
}

TEST_F(PeerRecordTest, TwoMachinesMeasureTheirLinkAndReleaseTheAdmission) {
  const u32 a = NewSession(kA, 0x100);
  const u32 b = NewSession(kB, 0x104);
  UseSession(a);
  const u32 a_to_b = AddPeer(a, kB, 0x104, NetPeerState::kLinked, 1);
  UseSession(b);
  const u32 b_to_a = AddPeer(b, kA, 0x100, NetPeerState::kLinked, 1);

  // A ping out at 1000 ms, answered, back at 1040 ms: 20 ms one way.
  UseSession(a);
  g_now = 1000;
  NetPeer::SendMessage(a_to_b, kPing, Bits(NetPeer::NextPingTag(a_to_b), 8));
  NetPeer::FlushPacket(a_to_b);
  EXPECT_EQ(Deliver(kB, b, b_to_a), std::vector<u32>{kPing});
  // Delivering the ping only put the answer into B's packet; without this flush A would find
  // nothing.
  NetPeer::FlushPacket(b_to_a);
  // The clock moves before A takes the answer in, so the measured round trip is exactly 40 ms
  // however long the test runs.
  g_now = 1040;
  EXPECT_EQ(Deliver(kA, a, a_to_b), std::vector<u32>{kPong});
  EXPECT_EQ(NetPeer::GetLatency(a_to_b), 20u);

  // B's local peer refuses announcements until A releases it; A learns
  // from the acknowledgement.
  const u32 b_local = Load<u32>(b + NetSession::kLocalPeer);
  NetPeer::SetAdmission(b_local, 2);
  NetPeer::SetAdmission(a_to_b, 2);
  UseSession(a);
  NetPeer::SendAdmissionRelease(a_to_b);
  // The release is a reliable message. This call writes the waiting reliable data into the packet,
  // and the flush then sends it.
  NetPeer::SendReliableTraffic(a_to_b);
  NetPeer::FlushPacket(a_to_b);
  Deliver(kB, b, b_to_a);
  EXPECT_EQ(NetPeer::GetAdmission(b_local), 0u) << "released";
  EXPECT_EQ(NetPeer::GetAdmission(a_to_b), 2u) << "not acknowledged yet";
  // B's acknowledgement goes out the same way. Until A has processed it, A's record stays at 2,
  // although B's own is already 0.
  NetPeer::SendReliableTraffic(b_to_a);
  NetPeer::FlushPacket(b_to_a);
  const std::vector<u32> back = Deliver(kA, a, a_to_b);
  // Looks for the type anywhere in the list, since B's packet may carry other reliable traffic
  // beside the acknowledgement.
  EXPECT_NE(std::find(back.begin(), back.end(), ReliableReceiver::kAckType), back.end());
  EXPECT_EQ(NetPeer::GetAdmission(a_to_b), 1u) << "the acknowledgement's callback ran";

  // A leaves; B disconnects its record of A in turn.
  UseSession(a);
  NetPeer::Leave(a_to_b);
  EXPECT_EQ(Deliver(kB, b, b_to_a), std::vector<u32>{NetPeer::kLeaveType});
  NetPeer::Disconnect(b_to_a, 0);
  EXPECT_EQ(Deliver(kA, a, a_to_b), std::vector<u32>{NetPeer::kDisconnectType});
  // Deliver does not act on the disconnect, so it was A's own Leave that closed this record.
  EXPECT_EQ(NetPeer::At(a_to_b).linkState, NetPeerState::kClosed);
  EXPECT_EQ(NetPeer::At(b_to_a).linkState, NetPeerState::kClosed);
}

}  // namespace
