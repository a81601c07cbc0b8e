#include "port/game/net/online/net_peer.h"

#include <vector>

#include <gtest/gtest.h>

#include "port/game/net/transport/outgoing_packet.h"
#include "port/game/net/transport/reliable_messages.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"

namespace {

class NetPeerTest : public orv::testing::GuestTest {
 protected:
  u32 NewPeer(u16 identifier) {
    const u32 peer = image_.Reserve(12000);
    Store<u16>(peer + NetPeer::kIdentifier, identifier);
    return peer;
  }
  std::vector<u16> Pending(u32 peer) {
    std::vector<u16> ids;
    for (u32 i = 0; i < Load<u8>(peer + NetPeer::kPendingCount); ++i) ids.push_back(Load<u16>(peer + NetPeer::kPendingIds + 2 * i));
    return ids;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(NetPeerTest, TheSendHookAppendsAndSendsAFullPacketFirst) {
  image_.BytesAt(kMessageLengthWidths, orv::testing::wire::kPlaceholderWidths.data(), 4);
  const u32 peer = NewPeer(4);
  const u32 packet = peer + NetPeer::kOutgoing;
  OutgoingPacket::Construct(packet);
  // The peer's reliable sender sends its floor through the hook it is
  // bound to by default.
  const u32 sender = peer + NetPeer::kReliableSender;
  ReliableSender::Construct(sender);
  ReliableSender::Init(sender, peer);
  EXPECT_EQ(ReliableSender::At(sender).sendRoutine, orv::addr::kNetPeerSendHook);
  const u32 writer = image_.Reserve(sizeof(BitWriter));
  BitWriter::Construct(writer, image_.Reserve(256), 256);
  BitWriter::WriteBits(writer, 0xAB, 8);
  ReliableSender::Push(sender, writer, 2, 0, 0);
  ReliableSender::SendPending(sender);
  const u32 used = OutgoingPacket::At(packet).writer.position;
  EXPECT_GT(used, 0u);
  // A packet too full for the next message is sent (no session here: it
  // only empties) and the message opens the next one.
  OutgoingPacket::At(packet).writer.position = OutgoingPacket::kCapacityBits - 8;
  NetPeer::SendHook(2, writer, peer);
  EXPECT_EQ(OutgoingPacket::At(packet).writer.position, 6u + 2u + 4u + 8u) << "type, class, length, payload";
}

TEST_F(NetPeerTest, PendingIdentifiersAreListedOnceAndAtMostThirteen) {
  const u32 peer = NewPeer(4);
  NetPeer::AddPendingId(peer, 8);
  NetPeer::AddPendingId(peer, 12);
  NetPeer::AddPendingId(peer, 8);
  EXPECT_EQ(Pending(peer), (std::vector<u16>{8, 12}));
  for (u16 id = 100; id < 120; ++id) NetPeer::AddPendingId(peer, id);
  EXPECT_EQ(Pending(peer).size(), 13u);
  EXPECT_EQ(Pending(peer).back(), 110) << "the list took ids up to its thirteenth";
  EXPECT_EQ(Load<u8>(peer + NetPeer::kPendingCount), 13) << "the count after the thirteenth identifier";
  EXPECT_EQ(Load<u8>(peer + NetPeer::kPendingCount + 1), 0) << "nothing past the count";
}

TEST_F(NetPeerTest, ActivePeersAreFoundByIdentifierWithinThirteen) {
  const u32 session = image_.Reserve(4096);
  const u32 peers[] = {NewPeer(0x10), NewPeer(0x30), NewPeer(0x20)};
  for (u32 i = 0; i < 3; ++i) Store<u32>(session + NetSession::kActivePeers + 4 * i, peers[i]);
  Store<u8>(session + NetSession::kActivePeerCount, 3);
  EXPECT_EQ(NetSession::GetPeerById(session, 0x30), peers[1]);
  EXPECT_EQ(NetSession::GetPeerById(session, 0x40), 0u);
  Store<u8>(session + NetSession::kActivePeerCount, 200);
  EXPECT_EQ(NetSession::ActivePeerCount(session), 13u) << "a count past the array";

  // Two entries of the active array: descending identifiers order first.
  const u32 a = image_.Words({peers[0]}), b = image_.Words({peers[1]});
  EXPECT_EQ(ComparePeersByIdDescending(a, b), 0x20);
  EXPECT_EQ(ComparePeersByIdDescending(b, a), -0x20);
}

}  // namespace
