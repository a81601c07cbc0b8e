// What one received datagram does, by its message types and its sender,
// and the session's update from a new hosted session to an active one.

#include <vector>

#include "kit/system/call_log.h"
#include "platform/online/platform_requests.h"
#include "port/game/net/online/player_handle.h"
#include "port/game/net/session/session_fixture.h"
#include "port/game/net/session/session_paths.h"
#include "testing/wire_builder.h"

namespace {

namespace wire = orv::testing::wire;
using session_test::Message;
using tol::system::ScopedCallLog;

// Whole datagrams run through ProcessDatagram as if they had arrived at the session's socket. The
// sender is known only by its tag's address, which matches one of the session's peers or none;
// answers are read back from the socket at the receiver's tag.
class SessionDispatchTest : public session_test::SessionTest {
 protected:
  static constexpr u8 kHost = 1, kClient = 2, kStranger = 9;
  static NetSessionRecord& S(u32 session) { return NetSessionRecord::At(session); }
  static NetPeer& P(u32 peer) { return NetPeer::At(peer); }
  void Process(u32 session, u8 from, const std::vector<u8>& bytes) {
    const u32 data = image_.Reserve(static_cast<u32>(bytes.size()) + 1);
    for (u32 i = 0; i < bytes.size(); ++i) Store<u8>(data + i, bytes[i]);
    // Answers leave through the global session's socket, so the session under test takes that
    // place first.
    UseSession(session);
    NetSession::ProcessDatagram(session, data, static_cast<u32>(bytes.size()), Sender(from, peer_address::kValid));
  }
  // Reading empties the socket, so a second call gives only what was sent since.
  std::vector<u32> Types(u8 tag) {
    std::vector<u32> types;
    for (const Message& m : SentTo(tag)) types.push_back(m.type);
    return types;
  }
  static wire::Bits Tag(u32 v) { return wire::Bits().Put(v, 8); }
};

TEST_F(SessionDispatchTest, APingAfterAKeepAliveIsAnswered) {
  const u32 host = NewSession(kHost, 4);
  const u32 client = AddPeer(host, kClient, 8, NetPeerState::kLinked, 1);
  Process(host, kClient, wire::Datagram({{19, {}}, {23, Tag(0xA5)}}));
  // The pong waits in the client peer's packet until it is flushed.
  NetPeer::FlushPacket(client);
  const std::vector<Message> got = SentTo(kClient);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, NetSession::kPongMessage);
  u32 at = 0;
  EXPECT_EQ(got[0].Take(at, 8), 0xA5u);
}

TEST_F(SessionDispatchTest, AnUnhandledTypeDropsTheRestAndTheHostDisconnectsTheSender) {
  const u32 host = NewSession(kHost, 4);
  const u32 client = AddPeer(host, kClient, 8, NetPeerState::kLinked, 1);
  // The first ping is answered before type 50 is met. The second ping is dropped with the rest, so
  // one pong and then the disconnect go out, without a flush by the test.
  Process(host, kClient, wire::Datagram({{23, Tag(1)}, {50, {}}, {23, Tag(2)}}));
  EXPECT_EQ(P(client).linkState, NetPeerState::kClosed);
  EXPECT_EQ(Types(kClient), (std::vector<u32>{NetSession::kPongMessage, NetPeer::kDisconnectType}));
}

TEST_F(SessionDispatchTest, TheLocalMachinesOwnDatagramsCountAsFromNoPeerAndNeverCloseItsPeer) {
  // A link keep-alive and a ping need a peer; the unhandled type that
  // follows would, from a peer, make the host disconnect it.
  for (const bool host : {true, false}) {
    SCOPED_TRACE(host ? "host" : "client");
    const u32 session = NewSession(kHost, 4);
    NetSessionRecord& s = S(session);
    const u32 other = AddPeer(session, kClient, 8, NetPeerState::kLinked, 1);
    if (!host) {
      s.flags &= static_cast<u8>(~NetSessionRecord::kFlagHost);
      s.hostPeer = other;
    }
    const u32 local = s.localPeer;
    const u32 state = P(local).linkState;
    // A nonzero count, so that clearing the silence, as a peer's datagram would, can be seen.
    P(local).tickCount16 = 7;
    Process(session, kHost, wire::Datagram({{22, {}}, {23, Tag(0x33)}, {50, {}}}));
    EXPECT_EQ(P(local).peerFlags & NetPeer::kFlagKeepAlive, 0) << "no link keep-alive taken";
    EXPECT_EQ(P(local).tickCount16, 7u) << "its silence is not cleared";
    EXPECT_EQ(P(local).linkState, state) << "never closed";
    EXPECT_EQ(P(other).linkState, NetPeerState::kLinked);
    NetPeer::FlushPacket(local);
    NetPeer::FlushPacket(other);
    EXPECT_TRUE(SentTo(kHost).empty()) << "no ping answered to itself";
    EXPECT_TRUE(SentTo(kClient).empty()) << "nothing for the other machine";
  }
}

TEST_F(SessionDispatchTest, AJoinRequestFromAnUnknownAddressReachesOnlyTheHost) {
  struct Row {
    bool host;
    u32 type;
    // The local peer counts as one, so 2 means that a peer was made for the stranger. That happens
    // for a host receiving type 14; type 16 to a host, or type 14 to a client, leaves the count at
    // 1.
    u32 peers;
  } rows[] = {{true, 14, 2}, {true, 16, 1}, {false, 14, 1}};
  for (const Row& row : rows) {
    const u32 session = NewSession(kHost, 4);
    if (!row.host) S(session).flags &= static_cast<u8>(~NetSessionRecord::kFlagHost);
    Process(session, kStranger, wire::Datagram({{row.type, wire::Bits().Put(0, 8)}}));
    EXPECT_EQ(NetSession::ActivePeerCount(session), row.peers) << row.host << " " << row.type;
  }
}

TEST_F(SessionDispatchTest, BeforeItsLinkAClientAnswersASnapshotWithALeaveButTakesAJoinAnswer) {
  const u32 client = NewSession(kClient, 8);
  NetSessionRecord& s = S(client);
  s.flags &= static_cast<u8>(~NetSessionRecord::kFlagHost);
  const u32 host = AddPeer(client, kHost, 4, NetPeerState::kLinked, 1);
  s.hostPeer = host;
  // The host's link is up, but the local peer has had no join answer yet, and that is why the
  // snapshot is refused.
  P(s.localPeer).linkState = NetPeerState::kUnlinked;
  ScopedCallLog log;
  Process(client, kHost, wire::Datagram({{32, wire::Bits().Put(0, 16)}}));
  EXPECT_EQ(Types(kHost), (std::vector<u32>{NetPeer::kLeaveType})) << "one leave, flushed at once";
  // The leave did not end the attempt: type 15 is still taken while the local peer is unlinked,
  // giving it identifier 0x30 and the session mark 7.
  Process(client, kHost, wire::Datagram({{15, wire::Bits().Put(0x30, 16).Put(7, 8).Put(4, 16)}}));
  EXPECT_EQ(P(s.localPeer).linkState, NetPeerState::kAnnounced) << "the join answer was taken";
  EXPECT_EQ(P(s.localPeer).peerId, 0x30u);
  EXPECT_EQ(s.hostMark, 7u);
}

TEST_F(SessionDispatchTest, ChangingHostToTheLocalPeerMakesTheCounterFollowTheLargestId) {
  const u32 session = NewSession(kClient, 0x10);
  NetSessionRecord& s = S(session);
  s.flags &= static_cast<u8>(~NetSessionRecord::kFlagHost);
  const u32 old_host = AddPeer(session, kHost, 0x24, NetPeerState::kLinked, 1);
  AddPeer(session, kStranger, 0x18, NetPeerState::kLinked, 1);
  s.hostPeer = old_host;
  s.chosenPeer = s.localPeer;
  EXPECT_EQ(NetSession::ChangeHost(session), 1u);
  EXPECT_EQ(s.hostPeer, s.localPeer);
  EXPECT_NE(s.flags & NetSessionRecord::kFlagHost, 0);
  EXPECT_EQ(s.chosenPeer, 0u);
  const u32 id = image_.Reserve(2);
  PlayerHandle::AssignNextPeerId(id);
  // The largest identifier is the old host's 0x24, not the local 0x10, and the next one is four
  // higher, 0x28. Counting on from the local one would give 0x14, then 0x18, which the third
  // machine already has.
  EXPECT_EQ(Load<u16>(id), 0x28u);
  EXPECT_TRUE(KeyedEntryTable::Contains(old_host + NetPeer::kKeyedTable, 34) != 0);
  EXPECT_FALSE(KeyedEntryTable::Contains(old_host + NetPeer::kKeyedTable, 32) != 0) << "keys 32 and 33 go out now";

  // The way back: choosing another peer clears the host flag, and key 32 is read from that peer
  // again.
  s.chosenPeer = old_host;
  NetSession::ChangeHost(session);
  EXPECT_EQ(s.hostPeer, old_host);
  EXPECT_EQ(s.flags & NetSessionRecord::kFlagHost, 0);
  EXPECT_TRUE(KeyedEntryTable::Contains(old_host + NetPeer::kKeyedTable, 32) != 0);
  EXPECT_EQ(P(old_host).linkState, NetPeerState::kLinked);
}

TEST_F(SessionDispatchTest, AHostedSessionBecomesActiveOnceItsPlatformSessionRuns) {
  PlatformScriptRequests("", RequestOutcome::Success());
  // Constructed directly, because NewSession would give it the active state and a local peer at
  // once.
  const u32 session = NetSession::Construct(image_.Reserve(NetSession::kSize));
  UseSession(session);
  const u32 players = image_.Reserve(sizeof(LocalPlayerList));
  LocalPlayerList::At(players).count = 1;
  const u32 description = image_.Reserve(48);
  std::memcpy(Translate<u8>(description), Translate<u8>(session + NetSession::kSettings), 48);
  NetSession::BeginLocalJoin(session, description, players);
  // Requests advance before the update, so one that finishes can be seen in the same round. The
  // bound of 40 ends the loop if the session never leaves kStarting, and the state check after it
  // then fails.
  for (int i = 0; i < 40 && S(session).state == NetSessionState::kStarting; ++i) {
    EXPECT_EQ(S(session).localPeer, 0u) << "no peer before the platform session runs";
    PlatformAdvanceRequests();
    NetSession::Update(session);
  }
  EXPECT_EQ(S(session).state, NetSessionState::kConnecting);
  ASSERT_NE(S(session).localPeer, 0u);
  EXPECT_EQ(S(session).hostPeer, S(session).localPeer);
  // The local peer is also the host, so one further update makes the session active without an
  // answer from another machine.
  NetSession::Update(session);
  EXPECT_EQ(S(session).state, NetSessionState::kActive);
  // A closed local peer ends the whole session at the next update.
  P(S(session).localPeer).linkState = NetPeerState::kClosed;
  NetSession::Update(session);
  EXPECT_EQ(S(session).state, NetSessionState::kEnded);
}

}  // namespace

namespace {

class SessionAuthorityTest : public SessionDispatchTest {};

TEST_F(SessionAuthorityTest, OnlyTheHostPeerStartsAPeerChoice) {
  const u32 client = NewSession(kClient, 8);
  NetSessionRecord& s = S(client);
  s.flags &= static_cast<u8>(~NetSessionRecord::kFlagHost);
  const u32 host = AddPeer(client, kHost, 4, NetPeerState::kLinked, 1);
  const u32 other = AddPeer(client, kStranger, 12, NetPeerState::kLinked, 1);
  s.hostPeer = host;
  // The other peer goes first: once the host's value is taken the local link state is 4, and the
  // check that nothing started could no longer hold.
  for (auto [from, starts] : {std::pair{other, false}, std::pair{host, true}}) {
    // Both peers send the same value, so only the sender makes the difference.
    const u32 reader = Payload([](u32 w) { BitWriter::WriteBits(w, 2, 32); });
    NetPeer::HandleSessionValue(reader, from, 0);
    EXPECT_EQ(P(s.localPeer).linkState == 4, starts) << (from == host ? "host" : "other");
  }
}

}  // namespace
