#include "port/game/net/session/session_paths.h"

#include <map>

#include "port/game/script/session/session_fixture.h"
#include "port/game/script/session/session_join.h"
#include "port/game/script/session/session_state_packets.h"

namespace {

using session_test::Message;

constexpr u8 kA = 0x10;  // hosts
constexpr u8 kB = 0x40;
constexpr u8 kC = 0x70;

// Three machines in one process over an in-memory network: A hosts, B and
// C join it through their real send and receive paths.
class SessionPathsTest : public session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    sessions_[kA] = NewSession(kA, 0x100);
    sessions_[kB] = NewSession(kB, 0);
    sessions_[kC] = NewSession(kC, 0);
    for (u8 joiner : {kB, kC}) {
      const u32 local = Load<u32>(sessions_[joiner] + NetSession::kLocalPeer);
      Store<u8>(local + NetPeer::kPlayers + NetPeer::kPlayerIdentity + 7, joiner);
      host_of_[joiner] = AddPeer(sessions_[joiner], kA, 0x100, NetPeerState::kAnnounced, 1);
    }
    for (auto& [tag, session] : sessions_) senders_[tag] = Sender(tag);
  }
  // What `from` sent, by receiver, for the test to read; what went to the
  // host is handed to it with the sender's address as its socket saw it
  // (the joiners' own control handlers are not here).
  std::map<u8, std::vector<Message>> Deliver(u8 from) {
    std::map<u8, std::vector<Message>> seen;
    for (const u8 to : {kA, kB, kC}) {
      for (const session_test::Received& d : Take(to)) {
        Append(seen[to], d.bytes);
        if (to == kA) {
          EXPECT_EQ(Load<u8>(d.sender + 1 + 3), from) << "the sender's address";
          Process(kA, d.bytes, d.sender);
        }
      }
    }
    return seen;
  }
  void Process(u8 to, const std::vector<u8>& bytes, u32 sender) {
    const u32 data = image_.Reserve(static_cast<u32>(bytes.size()) + 1);
    for (u32 i = 0; i < bytes.size(); ++i) Store<u8>(data + i, bytes[i]);
    UseSession(sessions_.at(to));
    NetSession::ProcessDatagram(sessions_.at(to), data, static_cast<u32>(bytes.size()), sender);
  }
  void Receive(u8 to, u8 from, const std::vector<u8>& bytes) { Process(to, bytes, senders_.at(from)); }
  // The joiner's message to the host, sent from its own peer for A.
  void SendToHost(u8 joiner, u32 type) {
    const u32 local = Load<u32>(sessions_[joiner] + NetSession::kLocalPeer);
    const u32 writer = Writer();
    if (type == SessionMessage::kJoinRequest) {
      NetPeer::WriteStatusByte(local, writer);
    } else {
      NetPeer::WritePlayerInfo(local, writer);
    }
    ASSERT_NE(OutgoingPacket::AppendMessage(host_of_[joiner] + NetPeer::kOutgoing, type, writer), 0u);
    UseSession(sessions_[joiner]);
    NetPeer::FlushPacket(host_of_[joiner]);
  }
  // Each remote peer's join reply, as its outgoing update gives it, then
  // the flush.
  void SendFromHost() {
    const u32 host = sessions_[kA];
    UseSession(host);
    for (u32 i = 0; i < NetSession::ActivePeerCount(host); ++i) {
      const u32 peer = NetSession::ActivePeer(host, i);
      if (peer != Load<u32>(host + NetSession::kLocalPeer)) NetSession::SendJoinReply(host, peer);
    }
    NetSession::FlushPeers(host);
  }
  u32 PeerAt(u8 session, u8 tag) {
    const u32 record = Sender(tag);
    return NetSession::FindPeerByAddress(sessions_[session], record);
  }

  std::map<u8, u32> sessions_, senders_, host_of_;
};

TEST_F(SessionPathsTest, TwoJoinersAreAdmittedAcceptedAndIntroducedToEachOther) {
  Store<u16>(NetSession::kLastPeerId, 0x100);
  std::map<u8, u16> ids;
  for (u8 joiner : {kB, kC}) {
    SendToHost(joiner, SessionMessage::kJoinRequest);
    Deliver(joiner);
    const u32 peer = PeerAt(kA, joiner);
    ASSERT_NE(peer, 0u);
    ids[joiner] = Load<u16>(peer + NetPeer::kIdentifier);
    SendFromHost();
    auto seen = Deliver(kA);
    ASSERT_EQ(seen[joiner].size(), 1u);
    EXPECT_EQ(seen[joiner][0].type, SessionMessage::kJoinAcceptance);
    u32 at = 0;
    EXPECT_EQ(seen[joiner][0].Take(at, 16), ids[joiner]);
    SendToHost(joiner, SessionMessage::kPeerInfo);
    Deliver(joiner);
    EXPECT_EQ(Load<u32>(peer + NetPeer::kState), NetPeerState::kAnnounced);
  }
  EXPECT_EQ(ids[kB], 0x104);
  EXPECT_EQ(ids[kC], 0x108);

  SendFromHost();
  auto seen = Deliver(kA);
  for (auto [to, about] : {std::pair{kB, kC}, std::pair{kC, kB}}) {
    SCOPED_TRACE(to);
    ASSERT_EQ(seen[to].size(), 1u);
    EXPECT_EQ(seen[to][0].type, SessionMessage::kPeerIntroduction);
    u32 at = 0;
    EXPECT_EQ(seen[to][0].Take(at, 16), ids[about]);
    for (u32 i = 0; i < NetPeer::kAddressBytes; ++i) {
      EXPECT_EQ(seen[to][0].Take(at, 8), Load<u8>(PeerAt(kA, about) + NetPeer::kAddress + i)) << "its address";
    }
    at += 8 + 120 + 8;  // its status byte, the player's name and flags
    u64 identity = 0;
    for (int i = 0; i < 8; ++i) identity = (identity << 8) | seen[to][0].Take(at, 8);
    EXPECT_EQ(identity & 0xFF, about);
  }

  // The host's peer list now names all three, highest identifier first.
  const u32 list = sessions_[kA] + NetSession::kPeerListPacket;
  for (u32 packet : {NetSession::kPeerListPacket, NetSession::kSessionInfoPacket}) {
    NetPacket::Construct(sessions_[kA] + packet, sessions_[kA] + packet + sizeof(NetPacket), 1);
  }
  NetSession::RebuildStatePackets(sessions_[kA]);
  EXPECT_EQ(NetPacket::At(list).writer.position, 10u + 3 * 16);
  u32 at = 10;
  Message whole{0, {}};
  for (u32 i = 0; i < NetPacket::At(list).writer.position; ++i) {
    whole.bits.push_back((Load<u8>(NetPacket::At(list).writer.data + i / 8) >> (7 - i % 8)) & 1);
  }
  EXPECT_EQ(whole.Take(at, 16), 0x108u);
  EXPECT_EQ(whole.Take(at, 16), 0x104u);
  EXPECT_EQ(whole.Take(at, 16), 0x100u);
}

TEST_F(SessionPathsTest, MalformedDatagramsAreDroppedWithoutAPeer) {
  const std::vector<std::vector<u8>> datagrams = {
      {},
      {0x00},
      {0x00, 0x09, 0x38},                    // first part longer than the datagram
      {0x00, 0x01, 0x38},                    // type 14, class 0, but no length bits
      {0x00, 0x02, 0x38, 0xF0},              // a payload of 15 bits past the end
      {0x00, 0x00, 0x3B, 0xFF, 0xFF, 0xFF},  // in the second part, class 3 too long
  };
  for (const std::vector<u8>& bytes : datagrams) Receive(kA, kB, bytes);
  EXPECT_EQ(NetSession::ActivePeerCount(sessions_[kA]), 1u);
  EXPECT_EQ(network_->sent(), 0u);
}

TEST_F(SessionPathsTest, AMessageTheHostDoesNotHandleDropsTheRestAndDisconnectsThePeer) {
  const u32 b = AddPeer(sessions_[kA], kB, 0x104, NetPeerState::kAnnounced, 1);
  // Type 15 (no payload), then type 17 with one identifier.
  Receive(kA, kB, {0x00, 0x06, 0x3C, 0x04, 0x50, 0x00, 0x02, 0x00});
  EXPECT_EQ(Load<u8>(b + NetPeer::kPendingCount), 0u);
  EXPECT_EQ(Load<u32>(b + NetPeer::kState), NetPeerState::kClosed);
  const auto seen = Deliver(kA);
  ASSERT_EQ(seen.at(kB).size(), 1u);
  EXPECT_EQ(seen.at(kB)[0].type, NetPeer::kDisconnectType);

  // The same identifier list alone is taken.
  const u32 c = AddPeer(sessions_[kA], kC, 0x108, NetPeerState::kAnnounced, 1);
  Receive(kA, kC, {0x00, 0x04, 0x45, 0x00, 0x00, 0x20});
  ASSERT_EQ(Load<u8>(c + NetPeer::kPendingCount), 1u);
  EXPECT_EQ(Load<u16>(c + NetPeer::kPendingIds), 0x20u);
}

// The network step of a host with three remote peers: the one whose first
// tick counter is largest once the step's tick has run, and at least 3,
// gets its outgoing update (which starts its count again); the first wins
// a tie.
class NetworkStepTest : public session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    host_ = NewSession(kA, 0x100);
    for (const u8 tag : {kB, kC, u8{0x20}}) {
      peers_.push_back(AddPeer(host_, tag, static_cast<u16>(0x200 + tag), NetPeerState::kLinked, 1));
    }
  }
  u32 host_ = 0;
  std::vector<u32> peers_;
};

TEST_F(NetworkStepTest, TheFrameUpdatesThePeerThatWaitedLongestOnceItWaitedThreeTicks) {
  struct Row {
    const char* name;
    std::vector<u8> before;  // each peer's counter before the step, in peer order
    std::vector<u8> after;
  };
  const Row rows[] = {
      {"none has waited three ticks", {1, 0, 1}, {2, 1, 2}},
      {"exactly three is due", {2, 0, 0}, {0, 1, 1}},
      {"the largest is due", {4, 6, 3}, {5, 0, 4}},
      {"a tie goes to the first in peer order", {5, 1, 5}, {0, 2, 6}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UseSession(host_);
    // The step's order is the active array's, which may differ from the
    // order of addition: the rows name peers in array order.
    std::vector<u32> ordered;
    for (u32 i = 0; i < NetSession::ActivePeerCount(host_); ++i) {
      const u32 peer = NetSession::ActivePeer(host_, i);
      if (peer != Load<u32>(host_ + NetSession::kLocalPeer)) ordered.push_back(peer);
    }
    ASSERT_EQ(ordered.size(), row.before.size());
    for (size_t i = 0; i < ordered.size(); ++i) NetPeer::At(ordered[i]).tickCount8A = row.before[i];
    NetSession::NetworkStep(host_);
    for (size_t i = 0; i < ordered.size(); ++i) {
      EXPECT_EQ(NetPeer::GetTickCount8A(ordered[i]), row.after[i]) << "peer " << i;
    }
  }
}

TEST_F(NetworkStepTest, AnOutgoingUpdateThatAnswersZeroEndsTheFramesSending) {
  // A client whose host peer is due for its update; with the host silent
  // for 300 ticks the update closes it and answers 0, and the message
  // waiting for the other peer is not flushed in that frame.
  constexpr u8 kClient = 0x50, kItsHost = 0x60, kOther = 0x61;
  struct Row {
    const char* name;
    u16 host_silent_ticks;
    bool flushed;
  } rows[] = {{"the host answers", 0, true}, {"the host is silent", 300, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const u32 client = NewSession(kClient, 0x104);
    NetSessionRecord& s = NetSessionRecord::At(client);
    s.flags &= static_cast<u8>(~NetSessionRecord::kFlagHost);
    s.hostPeer = AddPeer(client, kItsHost, 0x100, NetPeerState::kLinked, 1);
    const u32 other = AddPeer(client, kOther, 0x108, NetPeerState::kLinked, 1);
    NetPeer::At(s.hostPeer).tickCount8A = 5;
    NetPeer::At(s.hostPeer).tickCount16 = row.host_silent_ticks;
    const u32 ping = Writer();
    BitWriter::WriteBits(ping, 0x5A, 8);
    ASSERT_NE(OutgoingPacket::AppendMessage(other + NetPeer::kOutgoing, NetSession::kPingMessage, ping), 0u);
    NetSession::NetworkStep(client);
    EXPECT_EQ(NetPeer::At(s.hostPeer).linkState == NetPeerState::kClosed, !row.flushed);
    EXPECT_EQ(SentTo(kOther).empty(), !row.flushed);
    SentTo(kItsHost);
  }
}

TEST_F(NetworkStepTest, AReceivePassTakesAtMost256DatagramsAndLeavesTheRestForTheNext) {
  constexpr u8 kStranger = 0x30;
  Listen(kStranger);
  const u32 to = Sender(kA, peer_address::kValid);
  const u32 keep_alive = image_.Reserve(8);
  const std::vector<u8> bytes = orv::testing::wire::Datagram({{19, {}}});
  for (u32 i = 0; i < bytes.size(); ++i) Store<u8>(keep_alive + i, bytes[i]);
  struct Row {
    u32 sent, left;
  } rows[] = {{255, 0}, {256, 0}, {257, 1}, {300, 44}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sent);
    for (u32 i = 0; i < row.sent; ++i) {
      ASSERT_TRUE(DatagramSocket::SendTo(sockets_.at(kStranger), keep_alive, static_cast<u32>(bytes.size()), to));
    }
    NetSession::ReceiveDatagrams(host_);
    EXPECT_EQ(Take(kA).size(), row.left);
  }
}

}  // namespace
