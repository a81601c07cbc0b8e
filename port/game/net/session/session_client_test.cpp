// The client's side of membership: what the host's answers, introductions,
// disconnects, peer lists and session state do to the client's session, and
// what the client sends the host each tick.

#include <cstring>
#include <initializer_list>
#include <vector>

#include "port/game/net/online/session_negotiation.h"
#include "port/game/net/session/session_fixture.h"
#include "port/game/net/session/session_paths.h"
#include "port/game/net/transport/keyed_entry_table.h"

namespace {

using session_test::Message;

// The session sits at the client's address, and its host peer is a bare record with only a
// listening socket behind it. Tests hand messages straight to the handlers through a reader, or
// run one update step and read what reached the host's socket. Both links start as kLinked, so a
// test about joining first sets the local peer's link state back.
class SessionClientTest : public session_test::SessionTest {
 protected:
  static constexpr u8 kHost = 1, kClient = 2, kOther = 3;
  // The host has the larger identifier and so comes before the local peer in the session's order,
  // which puts larger identifiers first.
  static constexpr u16 kHostId = 0x40, kLocalId = 0x20;
  static NetSessionRecord& S(u32 session) { return NetSessionRecord::At(session); }
  static NetPeer& P(u32 peer) { return NetPeer::At(peer); }

  void SetUp() override {
    SessionTest::SetUp();
    session_ = NewSession(kClient, kLocalId);
    NetSessionRecord& s = S(session_);
    // NewSession builds a hosting session whose local peer is its own host; clearing the flag and
    // pointing hostPeer at another peer makes it a client.
    s.flags &= static_cast<u8>(~NetSessionRecord::kFlagHost);
    s.idCursorA = NetSessionRecord::kNoCursor;
    host_ = AddPeer(session_, kHost, kHostId, NetPeerState::kLinked, 1);
    s.hostPeer = host_;
    P(s.localPeer).linkState = NetPeerState::kLinked;
  }
  u32 Local() const { return S(session_).localPeer; }
  // A reader over 16-bit identifiers, then `tail` bits of zero.
  u32 Ids(std::initializer_list<u32> ids, u32 tail = 0) {
    // The reader ends where the writer stopped, so only the bits tell a list's length: two
    // identifiers and a tail of 8 make 40 bits.
    return Payload([&](u32 w) {
      for (u32 id : ids) BitWriter::Write(w, id, 16);
      if (tail != 0) BitWriter::Write(w, 0, tail);
    });
  }
  std::vector<u32> PeerIds() const {
    std::vector<u32> ids;
    for (u32 i = 0; i < NetSession::ActivePeerCount(session_); ++i)
      ids.push_back(P(NetSession::ActivePeer(session_, i)).peerId);
    return ids;
  }
  static std::vector<u32> List(const be<u16>* list, u8 count) { return {list, list + count}; }

  u32 session_ = 0;
  u32 host_ = 0;
};

TEST_F(SessionClientTest, TheDisconnectReasonClosesTheHostLinkAndOnlyOneToFiveAreKept) {
  struct Row {
    u32 reason;
    u32 aux;
  } rows[] = {{0, 9}, {1, 1}, {5, 5}, {6, 9}, {7, 9}};
  // Three bits carry 0 to 7, so the preset 9 can't come from a message and shows that stateAux was
  // left alone for 0, 6 and 7.
  for (const Row& row : rows) {
    S(session_).stateAux = 9;
    // The round before closed the link, and a closed link makes the handler return 0 without
    // taking the message.
    P(host_).linkState = NetPeerState::kLinked;
    const u32 reader = Payload([&](u32 w) { BitWriter::Write(w, row.reason, 3); });
    EXPECT_EQ(NetSession::HandleHostControl(session_, NetPeer::kDisconnectType, reader), 1u) << row.reason;
    EXPECT_EQ(P(host_).linkState, NetPeerState::kClosed) << row.reason;
    EXPECT_EQ(S(session_).stateAux, row.aux) << row.reason;
  }
  EXPECT_EQ(NetSession::HandleHostControl(session_, NetPeer::kDisconnectType, Ids({0})), 0u)
      << "a closed host link takes nothing more";
  P(host_).linkState = NetPeerState::kLinked;
  EXPECT_EQ(NetSession::HandleHostControl(session_, 16, Ids({0})), 0u) << "not a message a host sends a client";
}

TEST_F(SessionClientTest, AJoinAnswerLinksTheHostOnceAndALaterOneIsIgnored) {
  // The answer is taken while the local peer is unlinked. Taking it moves that peer to kAnnounced,
  // which is why the second answer below changes nothing.
  P(Local()).linkState = NetPeerState::kUnlinked;
  P(host_).linkState = NetPeerState::kUnlinked;
  const auto answer = [&](u32 id, u32 mark, u32 host_id) {
    return Payload([&](u32 w) {
      BitWriter::Write(w, id, 16);
      BitWriter::Write(w, mark, 8);
      BitWriter::Write(w, host_id, 16);
      BitWriter::Write(w, 0, 8);  // status byte: mode 0, no players
    });
  };
  EXPECT_EQ(NetSession::HandleHostControl(session_, 15, answer(0x64, 3, 0x10)), 1u);
  EXPECT_EQ(P(Local()).peerId, 0x64u);
  // Player identifiers follow from the peer's: record 1 is the new identifier plus 1, 0x64 giving
  // 0x65, so renumbering a peer must renumber its players too.
  EXPECT_EQ(P(Local()).players[1].playerId, 0x65u);
  EXPECT_EQ(P(Local()).linkState, NetPeerState::kAnnounced);
  EXPECT_EQ(P(host_).peerId, 0x10u);
  EXPECT_EQ(P(host_).players[1].playerId, 0x11u);
  EXPECT_EQ(P(host_).linkState, NetPeerState::kLinked);
  EXPECT_EQ(S(session_).hostMark, 3u);
  EXPECT_EQ(S(session_).localMark, 3u);
  EXPECT_EQ(PeerIds(), (std::vector<u32>{0x64, 0x10})) << "sorted by the new identifiers";
  EXPECT_NE(KeyedEntryTable::Contains(host_ + NetPeer::kKeyedTable, 32), 0u) << "the host's peer list is read";
  EXPECT_NE(KeyedEntryTable::Contains(host_ + NetPeer::kKeyedTable, 33), 0u);

  // All three values differ from the first answer, so a partial update would show. The result is
  // still 1: an ignored answer is not reported as a failure.
  EXPECT_EQ(NetSession::HandleHostControl(session_, 15, answer(0x70, 9, 0x30)), 1u);
  EXPECT_EQ(P(Local()).peerId, 0x64u) << "already answered";
  EXPECT_EQ(S(session_).hostMark, 3u);
}

TEST_F(SessionClientTest, AnIntroductionAddsTheMachineUnlessKnownOrTheTableIsFull) {
  // idListA holds identifiers the host has listed but for which this session has no peer.
  S(session_).idListA[0] = 0x30;
  S(session_).idListA[1] = 0x2C;
  S(session_).idCountA = 2;
  const auto introduction = [&](u32 id, u8 tag) {
    return Payload([&](u32 w) {
      BitWriter::Write(w, id, 16);
      const u32 address = image_.Reserve(NetPeer::kAddressBytes);
      SetAddress(address, tag);
      BitWriter::WriteBytes(w, address, NetPeer::kAddressBytes);
      BitWriter::Write(w, 0, 8);
    });
  };
  EXPECT_EQ(NetSession::HandleHostControl(session_, 18, introduction(0x30, kOther)), 1u);
  const u32 peer = NetSession::GetPeerById(session_, 0x30);
  ASSERT_NE(peer, 0u);
  EXPECT_EQ(P(peer).linkState, NetPeerState::kAnnounced);
  EXPECT_EQ(P(peer).players[1].playerId, 0x31u);
  EXPECT_NE(P(peer).addressFlags & NetPeer::kAddressValid, 0);
  const u32 sender = Sender(kOther);
  EXPECT_EQ(NetSession::FindPeerByAddress(session_, sender), peer) << "its datagrams are known by its address";
  EXPECT_EQ(List(S(session_).idListA, S(session_).idCountA), (std::vector<u32>{0x2C})) << "no longer missing";
  EXPECT_EQ(PeerIds(), (std::vector<u32>{kHostId, 0x30, kLocalId}));

  NetSession::HandleHostControl(session_, 18, introduction(0x30, 7));
  EXPECT_EQ(NetSession::ActivePeerCount(session_), 3u) << "a known identifier is dropped";
  // Identifiers from 0x100 in steps of 4 can't meet those in use. Sharing the address of tag 7
  // doesn't stop them, or the count would never reach kMaxPeers and the loop would not end.
  for (u32 id = 0x100; NetSession::ActivePeerCount(session_) < NetSession::kMaxPeers; id += 4) {
    NetSession::HandleHostControl(session_, 18, introduction(id, 7));
  }
  NetSession::HandleHostControl(session_, 18, introduction(0x2C, 7));
  EXPECT_EQ(NetSession::GetPeerById(session_, 0x2C), 0u) << "no free peer: dropped";
  // 0x2C stays listed as missing, so UpdateHostLink can go on asking for it.
  EXPECT_EQ(S(session_).idCountA, 1u);
}

TEST_F(SessionClientTest, ThePeerListRemovesWhatItOmitsAndKeepsTheFirstListsMachines) {
  const u32 a = AddPeer(session_, 4, 0x38, NetPeerState::kLinked, 1);
  AddPeer(session_, 5, 0x30, NetPeerState::kLinked, 1);
  AddPeer(session_, 6, 0x10, NetPeerState::kLinked, 1);
  // The first list moves the join on from kAnnounced to 2, the state in which StepJoining waits
  // for latencies.
  P(Local()).linkState = NetPeerState::kAnnounced;
  // 0x30 omitted between two listed ones, 0x2C missing, the end early.
  NetSession::ReceivePeerList(session_, Ids({kHostId, 0x38, 0x2C, kLocalId}));
  EXPECT_EQ(P(Local()).linkState, 2u) << "the first list moves the join on";
  EXPECT_EQ(PeerIds(), (std::vector<u32>{kHostId, 0x38, kLocalId})) << "0x30 and 0x10 left";
  EXPECT_EQ(List(S(session_).idListA, S(session_).idCountA), (std::vector<u32>{0x2C}));
  EXPECT_EQ(List(S(session_).idListB, S(session_).idCountB), (std::vector<u32>{kHostId, 0x38, 0x2C}))
      << "the first list, without the local identifier";

  // 0x38 has to leave idListB as well, or StepJoining would wait for a machine that is gone.
  NetSession::ReceivePeerList(session_, Ids({kHostId, 0x2C, kLocalId}));
  EXPECT_EQ(List(S(session_).idListB, S(session_).idCountB), (std::vector<u32>{kHostId, 0x2C}));
  EXPECT_EQ(NetSession::GetPeerById(session_, 0x38), 0u);
  EXPECT_EQ(P(a).linkState, NetPeerState::kUnlinked) << "re-initialised";

  // A trailing piece shorter than an identifier reads as identifier 0.
  NetSession::ReceivePeerList(session_, Ids({kHostId, kLocalId}, 8));
  // 0x2C is not in this list, so it no longer counts as missing. After two whole identifiers the 8
  // bits left still start a third read, which gives 0.
  EXPECT_EQ(List(S(session_).idListA, S(session_).idCountA), (std::vector<u32>{0}));
}

TEST_F(SessionClientTest, AHostileListNeitherDropsTheLocalOrHostPeerNorOverflowsTheLists) {
  AddPeer(session_, 4, 0x38, NetPeerState::kLinked, 1);
  // Neither 0x40 nor 0x20 is listed. An ordinary peer such as 0x38 goes, but the records that
  // localPeer and hostPeer point to must stay.
  NetSession::ReceivePeerList(session_, Ids({0x3C}));
  EXPECT_EQ(PeerIds(), (std::vector<u32>{kHostId, kLocalId}));
  EXPECT_EQ(S(session_).localPeer, Local());
  EXPECT_EQ(S(session_).hostPeer, host_);

  // Emptied so that the next list counts as a first one and fills idListB as well as idListA.
  S(session_).idCountB = 0;
  const u32 reader = Payload([&](u32 w) {
    // 0xFFFC down to 0xFF04 in steps of 4 makes 63 identifiers, none of them a peer's, so they are
    // all candidates for both lists; storing stops at kMaxPeers.
    for (u32 id = 0xFFFC; id > 0xFF00; id -= 4) BitWriter::Write(w, id, 16);
  });
  NetSession::ReceivePeerList(session_, reader);
  EXPECT_EQ(S(session_).idCountA, NetSession::kMaxPeers);
  EXPECT_EQ(S(session_).idCountB, NetSession::kMaxPeers);
  EXPECT_EQ(PeerIds(), (std::vector<u32>{kHostId, kLocalId}));
}

TEST_F(SessionClientTest, TheSessionStateKeepsTheNameOnlyWhenEveryLocalPlayerMayPlayOnline) {
  struct Row {
    u32 players;  // a local player no user manager vouches for lacks the privilege
    // Expected entries 0 and 15 of descRecordA. Byte i is sent as 0x30 + i, so byte 16 is 0x40 and
    // lands in entry 0; only 31 bytes are sent, so entry 15 becomes 0. A session without local
    // players meets the condition; one player without the privilege leaves both presets as they
    // were.
    u8 byte16, byte31;
  } rows[] = {{0, 0x40, 0}, {1, 0x3F, 0x77}};
  for (const Row& row : rows) {
    NetSessionRecord& s = S(session_);
    s.localPlayers.count = static_cast<u8>(row.players);
    s.descRecordA[0] = 0x3F;
    s.descRecordA[15] = 0x77;
    const u32 reader = Payload([&](u32 w) {
      BitWriter::Write(w, 5, 8);
      BitWriter::Write(w, 6, 8);
      for (u32 i = 0; i < 31; ++i) BitWriter::Write(w, 0x30 + i, 8);
      for (u32 i = 0; i < SlotTable::kSlots; ++i) {
        BitWriter::Write(w, 0x100 + i, 16);
        for (u32 b = 0; b < 8; ++b) BitWriter::Write(w, b, 8);
      }
    });
    EXPECT_EQ(NetSession::ReceiveSessionState(session_, reader), 1u);
    EXPECT_EQ(s.hostMark, 5u);
    EXPECT_EQ(s.localMark, 6u);
    EXPECT_EQ(Load<u8>(session_ + NetSession::kSettings), 0x30u);
    EXPECT_EQ(s.descRecordA[0], row.byte16) << row.players;
    EXPECT_EQ(s.descRecordA[15], row.byte31) << row.players;
    // Entry 1 reading as 0x101 proves that the reader moved past the 15 bytes even when they were
    // not stored; otherwise the slots would be read from the wrong position.
    EXPECT_EQ(Load<u16>(SlotTable::GetEntry(session_ + offsetof(NetSessionRecord, slots), 1)), 0x101u)
        << "the slot table after the 15 bytes, stored or not";
  }
}

TEST_F(SessionClientTest, TheHostLinkAsksForMissingPeersInTurnAndEndsOnASilentHost) {
  NetSessionRecord& s = S(session_);
  s.idListA[0] = 0x30;
  s.idListA[1] = 0x2C;
  s.idListA[2] = 0x28;
  s.idCountA = 3;
  std::vector<u32> asked;
  for (u32 tick = 0; tick < 4; ++tick) {
    EXPECT_EQ(NetSession::UpdateHostLink(session_), 1u);
    // The request waits in the host peer's packet; the flush sends it, so this tick's messages can
    // be read from the socket.
    NetPeer::FlushPacket(host_);
    for (const Message& m : SentTo(kHost)) {
      u32 at = 0;
      if (m.type == 17) asked.push_back(m.Take(at, 16));
    }
  }
  EXPECT_EQ(asked, (std::vector<u32>{0x30, 0x2C, 0x28, 0x30})) << "indexes 0, 1, 2, 0 from a reset";

  s.idCursorA = 7;  // past a list that shrank
  NetSession::UpdateHostLink(session_);
  EXPECT_EQ(s.idCursorA, 0u);
  NetPeer::FlushPacket(host_);
  SentTo(kHost);

  // An unlinked local peer sends its join request, type 14, and asks for no missing peer, though
  // idListA still has three.
  P(Local()).linkState = NetPeerState::kUnlinked;
  NetSession::UpdateHostLink(session_);
  NetPeer::FlushPacket(host_);
  const std::vector<Message> join = SentTo(kHost);
  ASSERT_EQ(join.size(), 1u);
  EXPECT_EQ(join[0].type, 14u);

  // The limit is 300 ticks of silence: 299 passes, 300 closes the link, and the closed link then
  // keeps returning 0.
  P(host_).tickCount16 = 299;
  EXPECT_EQ(NetSession::UpdateHostLink(session_), 1u);
  P(host_).tickCount16 = 300;
  EXPECT_EQ(NetSession::UpdateHostLink(session_), 0u);
  EXPECT_EQ(P(host_).linkState, NetPeerState::kClosed);
  EXPECT_EQ(NetSession::UpdateHostLink(session_), 0u);
  s.hostPeer = 0;
  EXPECT_EQ(NetSession::UpdateHostLink(session_), 0u) << "no host peer";
}

TEST_F(SessionClientTest, TheJoinEndsOnceEveryFirstListedMachineHasALatency) {
  NetSessionRecord& s = S(session_);
  const u32 other = AddPeer(session_, kOther, 0x30, NetPeerState::kLinked, 1);
  P(Local()).linkState = 2;
  P(host_).latencyMs = 4;
  s.idListB[0] = kHostId;
  s.idListB[1] = 0x30;
  s.idListB[2] = 0x2C;
  s.idCountB = 3;
  // Bits 56 to 59 hold 5, which becomes the arbiter's target and group counts when the join ends.
  s.settings = u64{0x5} << 56;
  NetSession::StepJoining(session_);
  EXPECT_EQ(P(Local()).linkState, 2u) << "0x2C is not here";
  s.idCountB = 2;
  NetSession::StepJoining(session_);
  EXPECT_EQ(P(Local()).linkState, 2u) << "0x30 has no latency yet";
  // A peer still without a latency ends the wait when its tick count is 1000; the link given up is
  // the host's, not that peer's.
  P(other).tickCount32 = 1000;
  NetSession::StepJoining(session_);
  EXPECT_EQ(P(host_).linkState, NetPeerState::kClosed) << "waited too long: the client leaves the host";
  P(host_).linkState = NetPeerState::kLinked;
  P(other).tickCount32 = 0;
  P(other).latencyMs = 9;
  NetSession::StepJoining(session_);
  EXPECT_EQ(P(Local()).linkState, NetPeerState::kLinked);
  EXPECT_EQ(s.idCountB, 0u);
  EXPECT_EQ(s.arbiter.targetCount, 5u);
  EXPECT_EQ(s.arbiter.groupCount, 5u);
  EXPECT_EQ(s.arbiter.perGroup, 1u);
}

TEST_F(SessionClientTest, AJoinWhoseNegotiatedPartyIsNoPeerWaitsForIt) {
  NetSessionRecord& s = S(session_);
  const u32 n = image_.Reserve(sizeof(SessionNegotiationRecord));
  SessionNegotiationRecord& r = SessionNegotiationRecord::At(n);
  // The host is the only machine waited for and has a latency, so the join could end. The active
  // negotiation's other side matches no peer, and that leaves the local peer at kLocalSetUp
  // instead of kLinked.
  r.state = SessionNegotiationRecord::kActive;
  r.sides[1].address[0] = NetPeer::kAddressValid;
  r.sides[1].address[1] = 9;  // no machine of the session has this address
  s.negotiation = n;
  P(Local()).linkState = 2;
  P(host_).latencyMs = 4;
  s.idListB[0] = kHostId;
  s.idCountB = 1;
  NetSession::StepJoining(session_);
  EXPECT_EQ(P(Local()).linkState, NetPeerState::kLocalSetUp);
  EXPECT_EQ(s.idCountB, 0u);
}

}  // namespace
