/*
 * Drives the join functions on a fixture session and checks both the peer records in guest memory
 * and the messages sent. Most tests add peers in a chosen state, build a payload bit by bit and
 * call the handler directly. Replies are read back by bit position, after the peer's packet has
 * been flushed where the test sends one itself.
 */
#include "port/game/net/session/session_join.h"

#include <optional>

#include <fmt/format.h>

#include "port/game/net/session/session_fixture.h"

namespace {

using session_test::Message;

// These bytes tag the fixture's addresses. The host's tag is also the first byte of its player's
// identity, which the acceptance test reads back.
constexpr u8 kHost = 0x10;
constexpr u8 kJoiner = 0x40;

// The status byte, with the identity kind the host's record of the joiner
// holds above it: the byte itself does not carry the kind.
u32 Status(u32 mode, u32 kind, u32 players) { return (kind << 8) | (mode << 4) | players; }
// A player's information: 15 name bytes, its flags, its 8-byte identity.
constexpr u32 kPlayerInfoBits = 120 + 8 + 64;

// Holds one hosted session whose host peer has identifier 0x100. Tests that need other settings
// replace session_ with a new one.
class SessionJoinTest : public session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    session_ = NewSession(kHost, 0x100);
    Listen(kJoiner);
  }
  // A join request from the joiner's address: its status byte, then the
  // identity when the kind carries one.
  u32 Join(u32 status, u64 identity = 0, u8 tag = kJoiner) {
    // Only the low byte of the status goes on the wire. Status(0, 2, 0) is 0x200, so the payload
    // starts with a zero byte and kind 2 adds the 64-bit identity, high half first.
    const u32 kind = status >> 8;
    const u32 payload = Payload([&](u32 w) {
      BitWriter::WriteBits(w, status & 0xFF, 8);
      if (kind == 2) {
        BitWriter::WriteBits(w, static_cast<u32>(identity >> 32), 32);
        BitWriter::WriteBits(w, static_cast<u32>(identity), 32);
      }
    });
    // A new slot expects kind 0, so this case can go through the real entry point. The peer is
    // looked up by address and is found even when it was refused, which lets tests inspect its
    // closed record.
    if (kind == 0) {
      return NetSession::HandleJoinFromNewAddress(session_, payload, Sender(tag, 0x80)) != 0
                 ? NetSession::FindPeerByAddress(session_, Sender(tag))
                 : 0;
    }
    // A record that expects the kind already: the join request on it.
    const u32 peer = NetSession::AllocatePeer(session_);
    if (peer == 0) return 0;
    // Stands in for the address copy that HandleJoinFromNewAddress does, so that a refusal reaches
    // the joiner.
    SetAddress(peer + NetPeer::kAddress, tag);
    // AdmitPeer takes the kind from the record and not from the payload, so it has to be set
    // before the call.
    NetPeer::At(peer).sessionIdKind = kind;
    NetSession::AdmitPeer(session_, payload, peer);
    return peer;
  }
  // The reason of the disconnect sent to the joiner, if one was.
  std::optional<u32> Refusal() {
    for (const Message& m : SentTo(kJoiner)) {
      if (m.type == NetPeer::kDisconnectType) {
        u32 at = 0;
        // The reason is the first three bits of the message. Reason 0 is a real refusal, which is
        // why the absence of a disconnect is an empty optional and not 0.
        return m.Take(at, 3);
      }
    }
    return std::nullopt;
  }
  u32 session_ = 0;
};

TEST_F(SessionJoinTest, AJoinRequestFromANewAddressTakesASlotWithTheSendersAddress) {
  // Identifiers advance by 4, so the next one is 0x204. The steps between leave room for the
  // player slots, and the second player gets 0x205.
  Store<u16>(NetSession::kLastPeerId, 0x200);
  const u32 peer = Join(Status(1, 0, 2));
  ASSERT_NE(peer, 0u);
  // The slot's flags byte has taken the top bit of the sender's 0x80.
  EXPECT_EQ(Load<u8>(peer + NetPeer::kAddressFlags), 0x80);
  EXPECT_EQ(Load<u32>(peer + NetPeer::kMode), 1u);
  EXPECT_EQ(Load<u32>(peer + NetPeer::kPlayerCount), 2u);
  EXPECT_EQ(Load<u32>(peer + NetPeer::kState), NetPeerState::kUnlinked);
  EXPECT_EQ(Load<u16>(peer + NetPeer::kIdentifier), 0x204);
  EXPECT_EQ(Load<u16>(peer + NetPeer::kPlayers + NetPeer::kPlayerSlotId), 0x204);
  EXPECT_EQ(Load<u16>(peer + NetPeer::kPlayers + NetPeer::kPlayerSize + NetPeer::kPlayerSlotId), 0x205);
  // The active array is kept by descending identifier.
  EXPECT_EQ(NetSession::ActivePeer(session_, 0), peer);
  EXPECT_FALSE(Refusal().has_value());
}

TEST_F(SessionJoinTest, AdmissionRefusesOrOpensPlacesByIdentityAndMode) {
  struct Row {
    const char* name;
    u32 status;
    u64 identity;
    // The high digit is the public slots less 2 and the low digit the cap, so 0x24 means 4 public
    // slots and at most 4 players.
    u8 settings;       // the settings' top byte: public slots less 2, player cap
    u32 otherPlayers;  // besides the local peer's one
    bool refusedAddress, closed;
    std::optional<u32> reason;  // none: admitted
  };
  // With 0x24 and one other player, 4 slots less 2 players leave 2 places, enough for two joiners;
  // a second other player leaves 1 and gives reason 1. In mode 1 the cap decides: 0x64 leaves 4 -
  // 2 = 2 places, 0x63 leaves 1. In mode 2, 0x40 gives 6 - 3 = 3 places and 0x20 gives 4 - 3 = 1.
  // The known identity passes with settings 0 because it needs no places and 2 - 2 = 0 is not
  // below that.
  const Row rows[] = {
      {"refused address", Status(0, 0, 1), 0, 0x68, 0, true, false, 0},
      {"closed session", Status(0, 0, 1), 0, 0x68, 0, false, true, 0},
      {"kind 0 fits", Status(0, 0, 2), 0, 0x24, 1, false, false, std::nullopt},
      {"kind 0 no room", Status(0, 0, 2), 0, 0x24, 2, false, false, 1},
      {"three players claimed are two", Status(0, 0, 3), 0, 0x24, 1, false, false, std::nullopt},
      {"kind 1 needs two", Status(0, 1, 0), 0, 0x24, 2, false, false, 1},
      {"kind 1 fits", Status(0, 1, 0), 0, 0x24, 1, false, false, std::nullopt},
      {"kind 2 known identity", Status(0, 2, 0), 0x5051000000000000ull, 0, 1, false, false, std::nullopt},
      {"kind 2 unknown identity", Status(0, 2, 0), 0x7777777777777777ull, 0x68, 0, false, false, 0},
      {"mode 1", Status(1, 0, 2), 0, 0x64, 1, false, false, std::nullopt},
      {"mode 1 capped", Status(1, 0, 2), 0, 0x63, 1, false, false, 1},
      {"mode 2 opens public - players", Status(2, 0, 3), 0, 0x40, 2, false, false, std::nullopt},
      {"mode 2 no room", Status(2, 0, 3), 0, 0x20, 2, false, false, 1},
      {"mode 3 without private slots", Status(3, 0, 1), 0, 0x68, 1, false, false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new session for each row keeps the players of one row from using up places in the next.
    session_ = NewSession(kHost, 0x100);
    Store<u8>(session_ + NetSession::kSettings, row.settings);
    // A connected peer whose first player has the identity 0x50 0x51 0...
    const u32 other = AddPeer(session_, 0x50, 0x80, NetPeerState::kAnnounced, row.otherPlayers);
    // AddPeer has set the first identity byte to 0x50, so together they match the row's
    // 0x5051000000000000.
    Store<u8>(other + NetPeer::kPlayers + NetPeer::kPlayerIdentity + 1, 0x51);
    if (row.refusedAddress) {
      // The address goes into the second entry with a count of 2, so the check has to look past
      // the first entry to find it.
      const u32 entry = session_ + NetSession::kRefusedAddresses + NetSession::kRefusedAddressSize;
      Store<u8>(entry, NetSession::kRefusedInUse);
      SetAddress(entry + 1, kJoiner);
      Store<u8>(session_ + NetSession::kRefusedAddressCount, 2);
    }
    Store<u32>(Load<u32>(session_ + NetSession::kLocalPeer) + NetPeer::kAdmission, row.closed ? 1 : 0);
    const u32 peer = Join(row.status, row.identity);
    ASSERT_NE(peer, 0u);
    EXPECT_EQ(Refusal(), row.reason);
    if (row.reason) {
      EXPECT_EQ(Load<u32>(peer + NetPeer::kState), NetPeerState::kClosed);
      // Both refusals come before the numbering, so a refused peer still has identifier 0.
      EXPECT_EQ(Load<u16>(peer + NetPeer::kIdentifier), 0u);
    } else {
      EXPECT_NE(Load<u16>(peer + NetPeer::kIdentifier), 0u);
    }
  }
}

TEST_F(SessionJoinTest, IdentifiersSkipZeroAndThoseInUseAndARepeatedJoinAssignsNothing) {
  // From 0xFFFC the 16-bit counter wraps to 0, which is skipped, then reaches 4, which the added
  // peer holds, and settles on 8.
  Store<u16>(NetSession::kLastPeerId, 0xFFFC);
  AddPeer(session_, 0x50, 0x0004, NetPeerState::kAnnounced, 1);
  const u32 peer = Join(Status(0, 0, 1));
  ASSERT_NE(peer, 0u);
  EXPECT_EQ(Load<u16>(peer + NetPeer::kIdentifier), 0x0008);
  EXPECT_EQ(Load<u16>(NetSession::kLastPeerId), 0x0008);

  // The same peer asks again, now with two players: the count follows the new status byte, while
  // its identifier and the counter stay put.
  const u32 again = Payload([](u32 w) { BitWriter::WriteBits(w, Status(0, 0, 2), 8); });
  EXPECT_EQ(NetSession::HandlePeerMessage(session_, SessionMessage::kJoinRequest, again, peer), 1u);
  EXPECT_EQ(Load<u16>(peer + NetPeer::kIdentifier), 0x0008);
  EXPECT_EQ(Load<u16>(NetSession::kLastPeerId), 0x0008);
  EXPECT_EQ(Load<u32>(peer + NetPeer::kPlayerCount), 2u);
}

TEST_F(SessionJoinTest, AFullPeerTableDropsTheJoinSilently) {
  // Starts at 1 because the host's own peer already fills one slot.
  for (u8 i = 1; i < NetSession::kMaxPeers; ++i)
    AddPeer(session_, static_cast<u8>(0x60 + i), static_cast<u16>(8 * i), 1, 0);
  EXPECT_EQ(Join(Status(0, 0, 1)), 0u);
  EXPECT_EQ(NetSession::ActivePeerCount(session_), NetSession::kMaxPeers);
  // Without a slot there is no peer record to send a disconnect through, so the joiner hears
  // nothing.
  EXPECT_EQ(network_->sent(), 0u);
}

TEST_F(SessionJoinTest, PeerInformationConnectsTheJoinerAndFillsBothPendingLists) {
  // One peer for each case of the introduction loop: b is connected and gets paired with c, while
  // the closed peer, the other joiner and the host must be passed over.
  const u32 b = AddPeer(session_, 0x50, 0x08, NetPeerState::kAnnounced, 1);
  const u32 gone = AddPeer(session_, 0x58, 0x0C, NetPeerState::kClosed, 1);
  const u32 other_joiner = AddPeer(session_, 0x5C, 0x10, NetPeerState::kUnlinked, 1);
  const u32 c = AddPeer(session_, 0x60, 0x14, NetPeerState::kUnlinked, 2);
  const u32 info = Payload([](u32 w) {
    for (u32 p = 0; p < 2; ++p) {
      for (u32 i = 0; i < 16; ++i) BitWriter::WriteBits(w, 0, 8);  // name and flags
      // The identities run on across the players, 0xA0 to 0xA7 and then 0xA8 to 0xAF, so the last
      // byte checked below shows that both were read in full.
      for (u32 i = 0; i < 8; ++i) BitWriter::WriteBits(w, 0xA0 + 8 * p + i, 8);
    }
  });
  EXPECT_EQ(NetSession::HandlePeerMessage(session_, SessionMessage::kPeerInfo, info, c), 1u);
  EXPECT_EQ(Load<u32>(c + NetPeer::kState), NetPeerState::kAnnounced);
  EXPECT_EQ(Load<u8>(c + NetPeer::kPlayers + NetPeer::kPlayerIdentity), 0xA0);
  EXPECT_EQ(Load<u8>(c + NetPeer::kPlayers + NetPeer::kPlayerSize + NetPeer::kPlayerIdentity + 7), 0xAF);
  ASSERT_EQ(Load<u8>(c + NetPeer::kPendingCount), 1u);
  EXPECT_EQ(Load<u16>(c + NetPeer::kPendingIds), 0x08);
  ASSERT_EQ(Load<u8>(b + NetPeer::kPendingCount), 1u);
  EXPECT_EQ(Load<u16>(b + NetPeer::kPendingIds), 0x14);
  for (u32 untouched : {gone, other_joiner, Load<u32>(session_ + NetSession::kHostPeer)}) {
    EXPECT_EQ(Load<u8>(untouched + NetPeer::kPendingCount), 0u);
  }
  // Only a joining peer's information is taken.
  Store<u8>(c + NetPeer::kPlayers + NetPeer::kPlayerIdentity, 0);
  // The identity byte was cleared as a marker. It would become 0xA0 again if the information were
  // read a second time.
  NetSession::ReceivePeerInfo(session_, info, c);
  EXPECT_EQ(Load<u8>(c + NetPeer::kPlayers + NetPeer::kPlayerIdentity), 0u);
}

TEST_F(SessionJoinTest, AClosedSessionDisconnectsAConnectedPeerAndIgnoresAJoiningOne) {
  Store<u32>(Load<u32>(session_ + NetSession::kLocalPeer) + NetPeer::kAdmission, 1);
  const u32 joining = AddPeer(session_, 0x50, 0x08, NetPeerState::kUnlinked, 1);
  const u32 connected = AddPeer(session_, kJoiner, 0x0C, NetPeerState::kAnnounced, 1);
  // The content does not matter, since a closed session returns before the payload is read.
  const u32 info = Payload([](u32 w) { BitWriter::WriteBits(w, 0, 32); });
  NetSession::ReceivePeerInfo(session_, info, joining);
  NetSession::ReceivePeerInfo(session_, info, connected);
  EXPECT_EQ(Load<u32>(joining + NetPeer::kState), NetPeerState::kUnlinked);
  EXPECT_EQ(Load<u32>(connected + NetPeer::kState), NetPeerState::kClosed);
  // Just the connected peer has the joiner's address, so the disconnect found here is the one sent
  // to it.
  EXPECT_EQ(Refusal(), std::optional<u32>(0));
}

TEST_F(SessionJoinTest, PeerIdentifierListsTakeWholeIdentifiersOnceUpToThirteen) {
  const u32 peer = AddPeer(session_, 0x50, 0x08, NetPeerState::kAnnounced, 1);
  // Two whole identifiers and 8 bits over; the remainder is too short for a third and must not
  // become an entry.
  const u32 forty_bits = Payload([](u32 w) {
    BitWriter::WriteBits(w, 0x0020, 16);
    BitWriter::WriteBits(w, 0x0024, 16);
    BitWriter::WriteBits(w, 0xFF, 8);
  });
  EXPECT_EQ(NetSession::HandlePeerMessage(session_, SessionMessage::kPeerIds, forty_bits, peer), 1u);
  ASSERT_EQ(Load<u8>(peer + NetPeer::kPendingCount), 2u);
  EXPECT_EQ(Load<u16>(peer + NetPeer::kPendingIds + 2), 0x0024);

  // Sixteen identifiers from 0x20 to 0x5C, the first two already in the list. Skipping those and
  // stopping at thirteen entries leaves 0x50 in the last one; if the repeats were stored again,
  // 0x48 would stand there.
  const u32 many = Payload([](u32 w) {
    for (u32 id = 0x20; id < 0x20 + 4 * 16; id += 4) BitWriter::WriteBits(w, id, 16);
  });
  NetSession::HandlePeerMessage(session_, SessionMessage::kPeerIds, many, peer);
  EXPECT_EQ(Load<u8>(peer + NetPeer::kPendingCount), NetPeer::kMaxPendingIds);
  EXPECT_EQ(Load<u16>(peer + NetPeer::kPendingIds + 2 * 12), 0x20 + 4 * 12);
}

TEST_F(SessionJoinTest, ALeaveMakesThePeerGoneAndItsMessagesAreIgnored) {
  const u32 peer = AddPeer(session_, 0x50, 0x08, NetPeerState::kAnnounced, 1);
  const u32 empty = Payload([](u32) {});
  struct Row {
    u32 type, handled;
  };
  // Types 15 and 18 are what a host sends, so the host does not handle them when they come in. The
  // leave has to be last: it closes the peer, after which every type returns 0.
  for (const Row row : {Row{15, 0}, Row{18, 0}, Row{19, 0}, Row{13, 0}, Row{21, 0}, Row{20, 1}}) {
    SCOPED_TRACE(row.type);
    EXPECT_EQ(NetSession::HandlePeerMessage(session_, row.type, empty, peer), row.handled);
  }
  EXPECT_EQ(Load<u32>(peer + NetPeer::kState), NetPeerState::kClosed);
  const u32 ids = Payload([](u32 w) { BitWriter::WriteBits(w, 0x20, 16); });
  // Even a type that is normally handled now returns 0, and its payload is not added to the
  // pending list.
  EXPECT_EQ(NetSession::HandlePeerMessage(session_, SessionMessage::kPeerIds, ids, peer), 0u);
  EXPECT_EQ(Load<u8>(peer + NetPeer::kPendingCount), 0u);
}

TEST_F(SessionJoinTest, TheAcceptanceCarriesTheJoinersIdentifierAndTheHostsStatus) {
  Store<u8>(session_ + NetSession::kSessionByteB, 0x5A);
  const u32 peer = AddPeer(session_, kJoiner, 0x0208, NetPeerState::kUnlinked, 1);
  // One above the limit holds the reply back and leaves the packet empty; the limit itself, set
  // further down, still lets it through.
  Store<u16>(peer + NetPeer::kSendHold, NetPeer::kMaxSendHold + 1);
  EXPECT_EQ(NetSession::SendJoinReply(session_, peer), 0u);
  EXPECT_FALSE(OutgoingPacket::HasMessages(peer + NetPeer::kOutgoing));

  Store<u16>(peer + NetPeer::kSendHold, NetPeer::kMaxSendHold);
  EXPECT_EQ(NetSession::SendJoinReply(session_, peer), 1u);
  // SendJoinReply only places the message in the peer's packet, so it has to be flushed before
  // anything shows up as sent.
  NetPeer::FlushPacket(peer);
  const std::vector<Message> sent = SentTo(kJoiner);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, SessionMessage::kJoinAcceptance);
  u32 at = 0;
  EXPECT_EQ(sent[0].Take(at, 16), 0x0208u);
  EXPECT_EQ(sent[0].Take(at, 8), 0x5Au);
  EXPECT_EQ(sent[0].Take(at, 16), 0x0100u);
  EXPECT_EQ(sent[0].Take(at, 8), Status(0, 0, 1));
  at += 120 + 8;  // the host's one player: name and flags, then its identity
  EXPECT_EQ(sent[0].Take(at, 8), kHost);
  // 48 bits of identifiers and status plus 192 for the host's single player make 240, so nothing
  // follows the player information.
  EXPECT_EQ(sent[0].bits.size(), 16u + 8 + 16 + 8 + kPlayerInfoBits);
}

TEST_F(SessionJoinTest, AConnectedPeerIsIntroducedToItsLastPendingPeer) {
  const u32 b = AddPeer(session_, 0x50, 0x08, NetPeerState::kAnnounced, 1);
  const u32 c = AddPeer(session_, 0x60, 0x0C, NetPeerState::kAnnounced, 1);
  NetPeer::QueueIntroduction(b, 0x0C);
  // Queued last and therefore taken first: the first call drops it and sends nothing, and the
  // second call reaches 0x0C.
  NetPeer::QueueIntroduction(b, 0x7777);  // no such peer: dropped without a message
  NetSession::SendJoinReply(session_, b);
  EXPECT_EQ(Load<u8>(b + NetPeer::kPendingCount), 1u);
  EXPECT_FALSE(OutgoingPacket::HasMessages(b + NetPeer::kOutgoing));
  NetSession::SendJoinReply(session_, b);
  EXPECT_EQ(Load<u8>(b + NetPeer::kPendingCount), 0u);
  NetPeer::FlushPacket(b);
  const std::vector<Message> sent = SentTo(0x50);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, SessionMessage::kPeerIntroduction);
  u32 at = 0;
  EXPECT_EQ(sent[0].Take(at, 16), 0x0Cu);
  // The address is that of c, the peer being introduced, so that b learns where to reach it.
  for (u32 i = 0; i < NetPeer::kAddressBytes; ++i) EXPECT_EQ(sent[0].Take(at, 8), Load<u8>(c + NetPeer::kAddress + i));
  EXPECT_EQ(sent[0].Take(at, 8), Status(0, 0, 1));
  // Passes over the name and flags to the first identity byte, which is c's tag.
  at += 120 + 8;
  EXPECT_EQ(sent[0].Take(at, 8), 0x60u);
}

}  // namespace
