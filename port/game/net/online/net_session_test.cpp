/*
 * Checks the NetSession record itself: construction, clearing and reset, the pool and table of
 * peers, and the queries that count, rank and find peers and players. The fixture builds a session
 * in guest memory and most tests write its fields directly, then compare what the static methods
 * answer. The peer table is kept by descending id because the id lookup relies on that order, so
 * peers are sorted after their ids are set. Slot counts and mark comparisons run over tables of
 * rows, which pin down the borders where an answer changes.
 */
#include "port/game/net/online/net_session.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/online/session_negotiation.h"
#include "port/game/net/online/session_stats_exchange.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using R = NetSessionRecord;
using tol::system::ScopedCallLog;

// Fixture around one constructed session. It is also made the global one, which
// FindSessionPeerByUserId searches without being given a session.
class NetSessionTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    session_ = NetSession::Construct(image_.Reserve(NetSession::kSize));
    GetOnlineState().netSession = session_;
  }
  R& S() { return R::At(session_); }
  // An active peer with the identifier and players.
  u32 Add(u16 id, u32 players = 1, u32 mode_class = 0, u32 kind = 0, u32 link = NetPeerState::kLinked) {
    // The defaults describe an ordinary linked peer with one player. Tests override the fields
    // that the counting and lookup rules depend on.
    const u32 peer = NetSession::AllocatePeer(session_);
    EXPECT_NE(peer, 0u);
    NetPeer& p = NetPeer::At(peer);
    p.peerId = id;
    p.playerCount = players;
    p.modeClass = mode_class;
    p.sessionIdKind = kind;
    p.linkState = link;
    // AllocatePeer appends with no regard to the id, so the table is sorted again once the id is
    // set. Without this the search by halves could miss a peer.
    NetSession::SortPeers(session_);
    return peer;
  }
  std::vector<u32> Table() {
    std::vector<u32> ids;
    for (u32 i = 0; i < NetSession::GetPeerCount(session_); ++i)
      ids.push_back(NetPeer::At(NetSession::GetPeerAt(session_, i)).peerId);
    return ids;
  }
  u32 Id(u64 value) {
    const u32 id = image_.Reserve(8);
    // Writes the most significant byte first: Id(0x1111) is six zero bytes followed by 0x11 0x11.
    // Each call reserves a new address, so equal ids are matched by content and not by address.
    for (u32 i = 0; i < 8; ++i) Store<u8>(id + i, static_cast<u8>(value >> (56 - 8 * i)));
    return id;
  }

  orv::testing::ImageBuilder image_;
  u32 session_ = 0;
};

TEST_F(NetSessionTest, ConstructionLeavesAnIdleRecordWithItsPacketsReady) {
  EXPECT_EQ(S().state, 0u);
  EXPECT_EQ(S().peerCount, 0);
  EXPECT_EQ(S().settings, 0x6800020019800000ull);
  EXPECT_EQ(S().idCursorA, 255);
  EXPECT_EQ(S().socket.handle, DatagramSocket::kClosed);
  EXPECT_EQ(S().descRecordA[0], 63);
  EXPECT_EQ(S().descRecordB[0], 63);
  EXPECT_EQ(S().arbiter.flag, 1);
  EXPECT_EQ(S().rosterLog.lastSequence, -1);
  const SessionPacket* packets[] = {&S().key32Packet, &S().key33Packet, &S().statusPacket, &S().playersPacket};
  // The status and players packets share channel 2; the two others have a channel each.
  const u32 channels[] = {0, 1, 2, 2};
  for (u32 i = 0; i < 4; ++i) {
    // A fresh packet already stands behind its sequence bits, so content written to it leaves room
    // for the sequence number.
    EXPECT_EQ(packets[i]->packet.writer.position, NetPacket::kSequenceBits) << i;
    EXPECT_EQ(packets[i]->packet.channel, channels[i]) << i;
    EXPECT_TRUE(NetPacket::IsPacketClass(packets[i]->packet.writer.classTable)) << i;
  }
  // Literal offsets, so a field added or resized ahead of these parts fails here and not in code
  // that depends on the layout.
  EXPECT_EQ(NetSession::GetLocalPlayers(session_), session_ + 1992);
  EXPECT_EQ(NetSession::GetSlotTable(session_), session_ + 1336);
  EXPECT_EQ(NetSession::GetSocket(session_), session_ + 157848);
}

TEST_F(NetSessionTest, ConstructionNeedsNoZeroedMemory) {
  const u32 dirty = image_.Reserve(NetSession::kSize);
  // Filling the memory with 0xCD makes a field that Construct forgets show up as garbage where
  // zeroed memory would hide it.
  tol::memory::Fill(dirty, 0xCD, NetSession::kSize);
  NetSession::Construct(dirty);
  const R& s = R::At(dirty);
  EXPECT_EQ(s.state, 0u);
  EXPECT_EQ(s.peerCount, 0);
  EXPECT_EQ(s.recentCount, 0);
  EXPECT_EQ(s.addressCount, 0);
  EXPECT_EQ(s.flags & 0x14, 0) << "host and slot-request bits";
  EXPECT_EQ(s.rosterLog.rosterCount, 0u);
  EXPECT_EQ(s.arbiter.grantCount, 0);
  for (const NetPeer& peer : s.peerPool) {
    EXPECT_EQ(peer.peerId, 0u);
    EXPECT_EQ(peer.keyedTable.count, 0u);
  }
  // Allocation, Reset and Destroy run on the same memory because they follow counts and pointers,
  // and a leftover 0xCD value there would lead them astray.
  const u32 peer = NetSession::AllocatePeer(dirty);
  EXPECT_EQ(peer, dirty + NetSession::kPeerSlots);
  NetSession::Reset(dirty);
  NetSession::Destroy(dirty);
}

TEST_F(NetSessionTest, ThirteenPeersAreAllocatedInSlotOrderAndTheFourteenthIsRefused) {
  for (u32 k = 0; k < 13; ++k) {
    // The returned address gives the slot away: peer k lies k records behind the start of the
    // pool.
    EXPECT_EQ(NetSession::AllocatePeer(session_), session_ + NetSession::kPeerSlots + k * sizeof(NetPeer)) << k;
  }
  // A copy of the pointer table, to show that the refused fourteenth call changes neither the
  // count nor an entry.
  std::vector<u32> before(S().peers, S().peers + 13);
  EXPECT_EQ(NetSession::AllocatePeer(session_), 0u);
  EXPECT_EQ(S().peerCount, 13);
  EXPECT_EQ(std::vector<u32>(S().peers, S().peers + 13), before);
  // A released slot is the next one taken.
  const u32 fifth = S().peers[4];
  NetSession::ReleasePeer(session_, fifth);
  EXPECT_EQ(NetSession::AllocatePeer(session_), fifth);
  // Slot and table position are separate things: the peer gets its old memory back, but its
  // pointer goes to the end, at index 12.
  EXPECT_EQ(S().peers[12], fifth) << "appended, not sorted in";
}

// Releasing the middle peer of 40, 28, 12 closes the gap and leaves 40, 12. hostPeer and localPeer
// are cleared when they name the released peer, so neither is left pointing at a record that may
// be handed out again.
TEST_F(NetSessionTest, ReleaseKeepsTheOrderAndClearsTheLocalAndHostPointers) {
  const u32 a = Add(40), b = Add(28), c = Add(12);
  S().localPeer = b;
  S().hostPeer = b;
  NetPeer::At(b).linkState = NetPeerState::kLinked;
  NetSession::ReleasePeer(session_, b);
  EXPECT_EQ(Table(), (std::vector<u32>{40, 12}));
  EXPECT_EQ(S().localPeer, 0u);
  EXPECT_EQ(S().hostPeer, 0u);
  EXPECT_EQ(NetPeer::At(b).linkState, 0u) << "re-initialised";
  // The record is still in the pool but no longer in the table, so a second release finds nothing
  // and must not remove a neighbour.
  NetSession::ReleasePeer(session_, b);
  EXPECT_EQ(Table(), (std::vector<u32>{40, 12})) << "a peer not in the table changes nothing";
  S().hostPeer = a;
  S().localPeer = c;
  NetSession::ReleasePeer(session_, c);
  EXPECT_EQ(S().localPeer, 0u);
  EXPECT_EQ(S().hostPeer, a) << "only the pointer to the released peer";
}

// The ids go in as 12, 40, 28 and are sorted to 40, 28, 12, which puts 28 at index 1. A search for
// 20, which falls between two entries, reports 0 and leaves the caller's index at 99.
TEST_F(NetSessionTest, PeersSortByDescendingIdAndTheLookupSearchesByHalves) {
  for (u16 id : {12, 40, 28}) {
    const u32 peer = NetSession::AllocatePeer(session_);
    NetPeer::At(peer).peerId = id;
  }
  NetSession::SortPeers(session_);
  EXPECT_EQ(Table(), (std::vector<u32>{40, 28, 12}));
  const u32 id = image_.Reserve(2);
  u32 index = 99;
  Store<u16>(id, 28);
  EXPECT_EQ(NetSession::FindPeerIndexById(session_, id, &index), 1u);
  EXPECT_EQ(index, 1u);
  index = 99;
  Store<u16>(id, 20);
  EXPECT_EQ(NetSession::FindPeerIndexById(session_, id, &index), 0u);
  EXPECT_EQ(index, 99u) << "untouched";
  EXPECT_EQ(NetSession::GetPeerById(session_, 40), S().peers[0]);
  EXPECT_EQ(NetSession::GetPeerById(session_, 12), S().peers[2]);
  // A count far past the table must not carry the search beyond the thirteen entries. Id 12 is
  // still found, and id 0 does not match an empty entry.
  S().peerCount = 200;
  EXPECT_EQ(NetSession::GetPeerById(session_, 12), S().peers[2]) << "searched within thirteen";
  EXPECT_EQ(NetSession::GetPeerById(session_, 0), 0u) << "the unused entries are no peers";
}

TEST_F(NetSessionTest, ClearingKeepsTheLowFlagsAndRestartsThePackets) {
  // All bits are set to show which survive: 0xFF becomes 0x1F, so the top three are cleared and
  // the host bit 0x10 stays.
  S().flags = 0xFF;
  S().state = 3;
  S().hostMark = 4;
  S().addressCount = 2;
  S().idCursorA = 3;
  const u32 before = NetPacket::GetSequence(session_ + NetSession::kPeerListPacket);
  Add(8);
  NetSession::ClearState(session_);
  EXPECT_EQ(S().flags, 0x1F);
  EXPECT_EQ(S().state, 0u);
  EXPECT_EQ(S().hostMark, 0);
  EXPECT_EQ(S().peerCount, 0);
  EXPECT_EQ(S().addressCount, 0);
  EXPECT_EQ(S().idCursorA, 255);
  // Restarting a packet moves its sequence on by one and does not set it back. The number wraps at
  // 1024, so 1023 is followed by 0.
  EXPECT_EQ(NetPacket::GetSequence(session_ + NetSession::kPeerListPacket), (before + 1) % 1024);
  // ClearState leaves the description alone; Reset, tested next, puts the default back.
  EXPECT_EQ(S().settings, 0x6800020019800000ull) << "the description stays";
}

// Dirties every part of the session and expects one call to bring it back to idle, first without
// and then with a negotiation and a stats exchange.
TEST_F(NetSessionTest, ResetReturnsAnyRecordToIdle) {
  struct Row {
    const char* name;
    bool negotiation;
    bool exchange;
  };
  for (const Row& row : {Row{"plain", false, false}, Row{"negotiating, with an exchange", true, true}}) {
    SCOPED_TRACE(row.name);
    const u32 peer = Add(8);
    S().state = 4;
    // The settings are zeroed so that finding the default afterwards proves Reset wrote it.
    S().settings = 0;
    const u32 negotiation = row.negotiation ? image_.Reserve(sizeof(SessionNegotiationRecord)) : 0;
    if (negotiation != 0) SessionNegotiationRecord::At(negotiation).state = SessionNegotiationRecord::kActive;
    S().negotiation = negotiation;
    const u32 exchange =
        row.exchange ? SessionStatsExchange::Construct(image_.Reserve(SessionStatsExchange::kSize)) : 0;
    if (exchange != 0) SessionStatsExchangeRecord::At(exchange).state = SessionStatsExchange::kDone;
    // Reset reaches the exchange through this global pointer. In the plain row it is 0 and there
    // is no exchange to return to idle.
    GetOnlineState().peerMessageHost = exchange;
    S().arbiter.grantCount = 3;
    S().arbiter.targetCount = 5;
    S().slots.entries[2].handle = 9;
    S().platform.state = 3;
    S().platform.sessionKeyFlags = 0xFF;
    S().rosterLog.lastSequence = 7;
    ScopedCallLog log;
    NetSession::Reset(session_);
    if (exchange != 0) {
      EXPECT_EQ(SessionStatsExchangeRecord::At(exchange).state, 0u) << "the exchange idle again";
    }
    if (negotiation != 0) {
      // Reset asks the negotiation to end before it drops its pointer; the record itself remains
      // and can be inspected here.
      EXPECT_EQ(SessionNegotiationRecord::At(negotiation).sides[0].state, 1u) << "its end asked";
    }
    EXPECT_EQ(S().state, 0u);
    EXPECT_EQ(S().peerCount, 0);
    EXPECT_EQ(NetPeer::At(peer).peerId, 0u) << "the active peers were re-initialised";
    EXPECT_EQ(S().settings, 0x6800020019800000ull);
    EXPECT_EQ(S().arbiter.grantCount, 0);
    // The arbiter is cleared in part: the grants go, but the target count of 5 survives.
    EXPECT_EQ(S().arbiter.targetCount, 5) << "kept";
    EXPECT_EQ(S().slots.entries[2].handle, 0u);
    EXPECT_EQ(S().platform.state, 0u);
    // 0xFF becomes 0x3F, so only the two top bits are cleared and the other six are kept.
    EXPECT_EQ(S().platform.sessionKeyFlags, 0x3F) << "the link's two bits cleared";
    EXPECT_EQ(S().rosterLog.lastSequence, -1);
    EXPECT_EQ(S().socket.handle, DatagramSocket::kClosed);
    EXPECT_EQ(S().negotiation, 0u);
  }
}

TEST_F(NetSessionTest, StateTestsAndFlagsAnswerTheirFields) {
  // A null session is a valid question for IsActive and answers 0.
  EXPECT_EQ(NetSession::IsActive(0), 0u) << "no session";
  for (u32 state = 0; state < 5; ++state) {
    S().state = state;
    EXPECT_EQ(NetSession::IsActive(session_), state == 3 ? 1u : 0u);
    EXPECT_EQ(NetSession::IsEnded(session_), state == 4 ? 1u : 0u);
    EXPECT_EQ(NetSession::IsBusy(session_), state != 0 ? 1u : 0u);
  }
  // 0x80 is option flag 1 and 0x10 the host flag. 0x20, tried below, is option flag 4.
  S().flags = 0x80 | 0x10;
  EXPECT_EQ(NetSession::IsOptionFlag1Set(session_), 1u);
  EXPECT_EQ(NetSession::IsOptionFlag2Set(session_), 0u);
  EXPECT_EQ(NetSession::IsOptionFlag4Set(session_), 0u);
  EXPECT_EQ(NetSession::IsHostFlagSet(session_), 1u);
  S().flags = 0x20;
  EXPECT_EQ(NetSession::IsOptionFlag4Set(session_), 1u);
  EXPECT_EQ(NetSession::IsHostFlagSet(session_), 0u);
}

// Without an exclusion the count is 1 + 2 + 2 = 5: peers 40 and 36 by their players, and peer 32
// as two because its sessionIdKind is 1, although its player count is 0. Peer 28 has modeClass 2
// and appears only in the kind-two count. Peer 24, with sessionIdKind 2, and the two closed peers
// add nothing. Excluding peer 40 leaves 4.
TEST_F(NetSessionTest, PlayerCountsSkipTheExcludedTheClosedAndKindTwoAndCountKindOneAsTwo) {
  const u32 a = Add(40, 1, 0);
  Add(36, 2, 1);
  Add(32, 0, 0, 1);                         // kind 1 counts two
  Add(28, 2, 2);                            // modeClass 2
  Add(24, 2, 0, 2);                         // kind 2: nothing
  Add(20, 2, 1, 0, NetPeerState::kClosed);  // closed: nothing
  Add(16, 1, 2, 0, NetPeerState::kClosed);
  EXPECT_EQ(NetSession::CountPeerPlayers(session_, 0), 1u + 2 + 2);
  EXPECT_EQ(NetSession::CountPeerPlayers(session_, a), 2u + 2);
  EXPECT_EQ(NetSession::CountKindZeroPlayers(session_, 0), 1u + 2);
  EXPECT_EQ(NetSession::CountKindTwoPlayers(session_, 0), 2u);
}

// The rank is tickCount8A and has to exceed 2, so 1, 2, 2 yields no peer. On a tie the earlier
// peer wins: 3, 5, 5 gives index 1.
TEST_F(NetSessionTest, TheTopRankedPeerIsTheFirstGreatestAboveTwo) {
  struct Row {
    std::vector<u8> ranks;
    int expected;  // index, -1 none
  };
  for (const Row& row : {Row{{1, 2, 2}, -1}, Row{{3, 5, 5}, 1}, Row{{}, -1}, Row{{9, 3}, 0}}) {
    NetSession::ClearState(session_);
    std::vector<u32> peers;
    for (u32 i = 0; i < row.ranks.size(); ++i) {
      // The ids fall by four from 100, so sorting keeps the order of insertion and row.expected
      // can index peers directly.
      peers.push_back(Add(static_cast<u16>(100 - 4 * i)));
      NetPeer::At(peers.back()).tickCount8A = row.ranks[i];
    }
    EXPECT_EQ(NetSession::FindTopRankedPeer(session_), row.expected < 0 ? 0u : peers[row.expected]);
  }
}

// The lower mark comes first, and 255 is also taken to precede 0. That is the one wrapped pair:
// 254 against 0 and 255 against 1 both answer 0. Equal marks do not precede.
TEST_F(NetSessionTest, TheLocalMachinePrecedesTheHostByEightBitMarksWithOneWrap) {
  struct Row {
    u8 local, host;
    u32 expected;
  };
  // Only 255 before 0 wraps; 0 below 255 is the plain comparison.
  for (const Row& row : {Row{255, 0, 1}, Row{3, 4, 1}, Row{4, 4, 0}, Row{0, 255, 1}, Row{254, 0, 0}, Row{255, 1, 0},
                         Row{255, 3, 0}, Row{1, 2, 1}}) {
    S().localMark = row.local;
    S().hostMark = row.host;
    S().state = 3;
    EXPECT_EQ(NetSession::LocalPrecedesHost(session_), row.expected) << int{row.local} << " " << int{row.host};
    EXPECT_EQ(NetSession::IsLocalAheadOfHost(session_), row.expected);
    // Outside state 3 LocalPrecedesHost answers 0 whatever the marks, while IsLocalAheadOfHost
    // compares the marks alone.
    S().state = 2;
    EXPECT_EQ(NetSession::LocalPrecedesHost(session_), 0u);
    EXPECT_EQ(NetSession::IsLocalAheadOfHost(session_), row.expected) << "without the state test";
  }
}

// A handle is the peer id plus a player index: 0x11 means peer 0x10, player 1. The peer lookups
// ignore the index, so they succeed even where that player does not exist.
TEST_F(NetSessionTest, PlayerHandlesFindTheirPeerAndPlayer) {
  const u32 peer = Add(0x10, 1, 0, 0, NetPeerState::kLinked);
  EXPECT_EQ(NetSession::GetPlayerByHandle(session_, 0x10), NetPeer::PlayerAt(peer, 0));
  EXPECT_EQ(NetSession::GetPlayerByHandle(session_, 0x11), 0u) << "one player only";
  EXPECT_EQ(NetSession::GetPeerByPlayerHandle(session_, 0x11), peer);
  EXPECT_EQ(NetSession::GetLinkedPeerByPlayerHandle(session_, 0x11), peer);
  // A player count of 5 would admit index 3 from handle 0x13, but a peer holds two player records,
  // so the lookup must stop at those and answer 0.
  NetPeer::At(peer).playerCount = 5;
  EXPECT_EQ(NetSession::GetPlayerByHandle(session_, 0x13), 0u) << "past the two records";
  // Link states 5 and 8 do not count as linked. kLinkedFirst and kLinked both do, but
  // GetIfLinkState7 accepts the first of them only.
  for (u32 link : {5u, 8u}) {
    NetPeer::At(peer).linkState = link;
    EXPECT_EQ(NetSession::GetLinkedPeerByPlayerHandle(session_, 0x10), 0u) << link;
  }
  NetPeer::At(peer).linkState = NetPeerState::kLinkedFirst;
  EXPECT_EQ(NetSession::GetLinkedPeerByPlayerHandle(session_, 0x10), peer);
  EXPECT_EQ(NetPeer::GetIfLinkState7(peer), peer);
  NetPeer::At(peer).linkState = NetPeerState::kLinked;
  EXPECT_EQ(NetPeer::GetIfLinkState7(peer), 0u);
}

TEST_F(NetSessionTest, UserIdsFindPlayersAndTheGlobalSessionsPeers) {
  const u32 a = Add(40, 2);
  const u32 b = Add(36, 1, 0, 1);
  std::memcpy(NetPeer::At(a).players[1].userId, Translate<u8>(Id(0x1111)), 8);
  std::memcpy(NetPeer::At(b).players[0].userId, Translate<u8>(Id(0x2222)), 8);
  EXPECT_EQ(NetSession::FindPlayerByUserId(session_, Id(0x1111)), NetPeer::PlayerAt(a, 1));
  EXPECT_EQ(NetSession::FindPlayerByUserId(session_, Id(0x3333)), 0u);
  // This lookup is narrower than FindPlayerByUserId: it returns the peer, and in these cases it
  // matches the first player of a peer whose sessionIdKind is 1.
  EXPECT_EQ(FindSessionPeerByUserId(Id(0x2222)), b);
  EXPECT_EQ(FindSessionPeerByUserId(Id(0x1111)), 0u) << "peer a has no session id, and it is its second player";
  // The user id stays in the record when the count drops to 0, so the search has to respect the
  // count and not just compare bytes.
  NetPeer::At(b).playerCount = 0;
  EXPECT_EQ(NetSession::FindPlayerByUserId(session_, Id(0x2222)), 0u) << "a peer without players";
}

TEST_F(NetSessionTest, AddressesCompareTheirThirtySixBytesOnly) {
  const u32 peer = Add(40);
  // 37 bytes: a flags byte followed by the 36 address bytes, which is why the loop writes from
  // record + 1.
  const u32 record = image_.Reserve(37);
  for (u32 i = 0; i < 36; ++i) {
    NetPeer::At(peer).address[i] = static_cast<u8>(i + 1);
    Store<u8>(record + 1 + i, static_cast<u8>(i + 1));
  }
  // Differs from the peer's flags on purpose, to show that this byte takes no part in the
  // comparison.
  Store<u8>(record, 0x5A);
  EXPECT_EQ(NetSession::FindPeerByAddress(session_, record), 0u) << "the peer's address is not valid yet";
  NetPeer::At(peer).addressFlags = NetPeer::kAddressValid;
  EXPECT_EQ(NetSession::FindPeerByAddress(session_, record), peer) << "whatever the record's flags byte";
  // The entry at index 1 is found only if the count reaches past it and its 0x80 flag is set. The
  // checks below take each of the two away in turn.
  std::memcpy(S().addressList[1].address, NetPeer::At(peer).address, 36);
  S().addressCount = 2;
  EXPECT_EQ(NetSession::HasListedAddress(session_, record), 0u) << "the entry is not used";
  S().addressList[1].flags = 0x80;
  EXPECT_EQ(NetSession::HasListedAddress(session_, record), 1u);
  S().addressCount = 1;
  EXPECT_EQ(NetSession::HasListedAddress(session_, record), 0u);
}

// The host has the lowest id, 4, and must be passed over, so 12 is the plain answer. Once the
// session is active and local mark 1 precedes host mark 2, a flagged peer is preferred, and 40
// wins despite its higher id. With nobody flagged the choice falls back to 12.
TEST_F(NetSessionTest, TheLowestIdCandidatePrefersFlaggedPeersWhenTheLocalMachinePrecedes) {
  const u32 host = Add(4);
  const u32 flagged = Add(40);
  const u32 low = Add(12);
  S().hostPeer = host;
  NetPeer::At(flagged).peerFlags = NetPeer::kFlagVoiceLinkWanted;
  EXPECT_EQ(NetSession::PickLowestIdPeer(session_), low) << "not active: every peer but the host";
  S().state = 3;
  S().localMark = 1;
  S().hostMark = 2;
  EXPECT_EQ(NetSession::PickLowestIdPeer(session_), flagged);
  NetPeer::At(flagged).peerFlags = 0;
  EXPECT_EQ(NetSession::PickLowestIdPeer(session_), low) << "none flagged";
  NetSession::ReleasePeer(session_, low);
  NetSession::ReleasePeer(session_, flagged);
  EXPECT_EQ(NetSession::PickLowestIdPeer(session_), 0u) << "only the host";
}

// The rows fit this sum: open is base plus two, less reserved, less players, and not below 0. Base
// 6 with 3 reserved gives 6 + 2 - 3 = 5, and six players bring that to 0. The remote count leaves
// the reserved places in, so there 8 - 6 = 2 remain. The capped count is also held to cap less
// players: 4 - 3 = 1. Players of modeClass 2 use up private places only, 3 - 2 = 1.
TEST_F(NetSessionTest, OpenSlotsFollowTheSettingsAndTheOtherPeersPlayers) {
  // Top 12 bits of the settings: public base, cap, reserved, private.
  auto settings = [](u64 a, u64 c, u64 r, u64 p) { return (a << 60) | (c << 56) | (r << 53) | (p << 50); };
  struct Row {
    const char* name;
    u32 state;
    u64 settings;
    std::vector<std::pair<u32, u32>> peers;  // players, modeClass
    s32 open, capped, privately, remote;
  };
  const Row rows[] = {
      {"defaults, active", 3, R::kDefaultSettings, {}, 8, 8, 0, 8},
      {"starting", 1, R::kDefaultSettings, {}, 0, 0, 0, 8},
      {"connecting", 2, R::kDefaultSettings, {{2, 0}}, 6, 6, 0, 6},
      {"A 6, R 3", 3, settings(6, 8, 3, 0), {}, 5, 5, 0, 8},
      {"A 6, R 3, K0 6", 3, settings(6, 8, 3, 0), {{2, 0}, {2, 0}, {2, 0}}, 0, 0, 0, 2},
      {"A 6, C 4", 3, settings(6, 4, 0, 0), {}, 8, 4, 0, 8},
      {"A 6, C 4, K0 1, K 3", 3, settings(6, 4, 0, 0), {{1, 0}, {2, 1}}, 5, 1, 0, 5},
      {"private 3, two of kind two", 3, settings(6, 8, 0, 3), {{2, 2}}, 8, 8, 1, 8},
      {"more players than places", 3, settings(0, 1, 0, 0), {{2, 1}, {2, 1}}, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NetSession::ClearState(session_);
    S().settings = row.settings;
    for (u32 i = 0; i < row.peers.size(); ++i)
      Add(static_cast<u16>(100 - 4 * i), row.peers[i].first, row.peers[i].second);
    // Set after ClearState, which puts the state back to 0.
    S().state = row.state;
    EXPECT_EQ(NetSession::GetOpenSlots(session_, 0), row.open);
    EXPECT_EQ(NetSession::GetOpenSlotsCapped(session_, 0), row.capped);
    EXPECT_EQ(NetSession::GetOpenPrivateSlots(session_, 0), row.privately);
    EXPECT_EQ(NetSession::GetOpenRemoteSlots(session_), row.remote);
  }
}

// After a hundred different ids the ring is full and its next position is back at 0. Id 101
// overwrites id 1 there and moves the position to 1, with the count staying at 100.
TEST_F(NetSessionTest, TheRingKeepsTheLastHundredDistinctUserIds) {
  for (u64 i = 1; i <= 100; ++i) NetSession::RememberUserId(session_, Id(i));
  EXPECT_EQ(S().recentCount, 100);
  EXPECT_EQ(S().recentNext, 0);
  NetSession::RememberUserId(session_, Id(50));
  EXPECT_EQ(S().recentNext, 0) << "a known id changes nothing";
  NetSession::RememberUserId(session_, Id(101));
  EXPECT_EQ(S().recentCount, 100);
  EXPECT_EQ(S().recentNext, 1);
  EXPECT_EQ(std::memcmp(S().recentUserIds[0], Translate<u8>(Id(101)), 8), 0) << "the first one stored is overwritten";
  // Id 1 was overwritten, so it is stored again, in the second place, and the position moves on to
  // 2.
  NetSession::RememberUserId(session_, Id(1));
  EXPECT_EQ(S().recentNext, 2) << "the overwritten id is new again";
}

}  // namespace
