/*
 * Drives one NetSession through the life of a join: a start that takes or refuses a description
 * and player list, the making of the local and host peers, the per-tick stepping of link states,
 * and the abort. Remote machines are stood in for by peer and negotiation records that the tests
 * fill by hand, so each step can be run and observed alone. The fixture publishes the session in
 * the global online state as well as holding it. Tests that walk a table of rows call Reset before
 * each row, because state, peers and negotiation would otherwise carry over.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "kit/system/net_socket.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/online/player_handle.h"
#include "port/game/net/online/recent_session_list.h"
#include "port/game/net/online/session_negotiation.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using R = NetSessionRecord;
using tol::system::ScopedCallLog;

// Fixture with an idle session, a 48-byte description and a one-player list, all reserved from the
// same image. The u32 members are guest addresses, and the S, P and At accessors turn them into
// records.
class SessionJoinTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    session_ = NetSession::Construct(image_.Reserve(NetSession::kSize));
    // The global pointer has to name the same record as session_, since some session code looks
    // the session up through OnlineState instead of taking it as an argument.
    GetOnlineState().netSession = session_;
    description_ = image_.Reserve(48);
    // Distinct bytes 0xA0 to 0xCF, so a copy that is shifted or cut short differs from the source,
    // and the first byte alone shows whether a copy took place.
    for (u32 i = 0; i < 48; ++i) Store<u8>(description_ + i, static_cast<u8>(0xA0 + i));
    players_ = image_.Reserve(sizeof(LocalPlayerList));
    Players(0x00);
  }
  void TearDown() override {
    // The count of pending address queries is set in the kernel layer and not in the session. It
    // goes back to 0 here so that the endless wait set by one test cannot reach the next.
    tol::kernel::SetTitleAddressPendingQueries(0);
    GuestTest::TearDown();
  }
  R& S() { return R::At(session_); }
  NetPeer& P(u32 peer) { return NetPeer::At(peer); }
  // One local player whose user id has the second byte.
  void Players(u8 second_byte) {
    LocalPlayerList& list = LocalPlayerList::At(players_);
    std::memset(&list, 0, sizeof(list));
    list.count = 1;
    list.entries[0].userIndex = 2;
    list.entries[0].userId[0] = 0x11;
    list.entries[0].userId[1] = second_byte;
  }
  // Appends a peer without sorting the table, so the order of the calls is the order Ids reports.
  // Tests that look at the order add their peers by descending id.
  u32 Add(u16 id, u32 link = NetPeerState::kLinked) {
    const u32 peer = NetSession::AllocatePeer(session_);
    EXPECT_NE(peer, 0u);
    P(peer).peerId = id;
    P(peer).linkState = link;
    return peer;
  }
  // An active negotiation whose remote party is at the address tag.
  u32 Negotiation(u8 tag = 0) {
    // Side 0 is the local end and side 1 the remote one. The remote address starts with a flags
    // byte, so the tag at index 1 lines up with address[0] of a NetPeer, whose flags are a
    // separate field.
    const u32 n = image_.Reserve(sizeof(SessionNegotiationRecord));
    SessionNegotiationRecord& r = SessionNegotiationRecord::At(n);
    r.state = SessionNegotiationRecord::kActive;
    r.sides[1].address[0] = NetPeer::kAddressValid;
    r.sides[1].address[1] = tag;
    return n;
  }
  std::vector<u32> Ids() {
    std::vector<u32> ids;
    for (u32 i = 0; i < NetSession::ActivePeerCount(session_); ++i)
      ids.push_back(P(NetSession::ActivePeer(session_, i)).peerId);
    return ids;
  }

  orv::testing::ImageBuilder image_;
  u32 session_ = 0;
  u32 description_ = 0;
  u32 players_ = 0;
};

// In these rows 0x09 and 0x40 each pass alone, while 0x49 and 0x89 are refused: it takes a low
// half of 9 together with a high bit. The last row has an unmarked player and is refused because
// state 3 is a running session. A refusal leaves state 4, the platform link at 0 and the
// description uncopied.
TEST_F(SessionJoinTest, StartsAreRefusedForAMarkedFirstPlayerOrWhileASessionRuns) {
  struct Row {
    u8 second_byte;
    u32 state;
    u32 expected_state;
    u32 platform_state;
  } rows[] = {
      {0x00, 0, 1, 2}, {0x09, 0, 1, 2}, {0x40, 0, 1, 2}, {0x49, 0, 4, 0}, {0x89, 0, 4, 0}, {0x00, 3, 4, 0},
  };
  for (const Row& row : rows) {
    NetSession::Reset(session_);
    Players(row.second_byte);
    S().state = row.state;
    S().negotiation = row.state == 3 ? Negotiation() : 0;
    NetSession::BeginJoin(session_, 0, description_, players_, 0);
    EXPECT_EQ(S().state, row.expected_state) << int{row.second_byte} << " " << row.state;
    EXPECT_EQ(S().platform.state, row.platform_state) << int{row.second_byte};
    // 0xA0 is the first byte of the pattern written in SetUp, so finding it in the session's
    // settings means the description was taken.
    const bool copied = Load<u8>(session_ + NetSession::kSettings) == 0xA0;
    EXPECT_EQ(copied, row.expected_state == 1) << int{row.second_byte};
    if (row.state == 3) {
      // Refusing a start while a session runs also asks the negotiation to end, which shows as
      // state 1 on side 0.
      EXPECT_EQ(SessionNegotiationRecord::At(S().negotiation).sides[0].state, 1u) << "its end asked";
    }
  }
}

TEST_F(SessionJoinTest, JoinTakesTheDescriptionPlayersAndOptionFlags) {
  // The flag is set before both starts because they treat it differently: BeginJoin leaves it as
  // it was, BeginLocalJoin clears it.
  S().flags = R::kFlagLocalJoin;
  // Option value 7 has bits 1, 2 and 4 set, and each one turns on its own session flag.
  NetSession::BeginJoin(session_, 0, description_, players_, 0x7);
  EXPECT_EQ(S().state, 1u);
  EXPECT_EQ(0, std::memcmp(Translate<u8>(session_ + NetSession::kSettings), Translate<u8>(description_), 48));
  EXPECT_EQ(S().localPlayers.count, 1);
  EXPECT_EQ(S().localPlayers.entries[0].userIndex, 2);
  EXPECT_EQ(S().flags, R::kFlagLocalJoin | R::kFlagOption1 | R::kFlagOption2 | R::kFlagOption4);

  NetSession::Reset(session_);
  S().flags = R::kFlagLocalJoin;
  NetSession::BeginLocalJoin(session_, description_, players_);
  EXPECT_EQ(S().state, 1u);
  EXPECT_EQ(S().flags & R::kFlagLocalJoin, 0);
  EXPECT_EQ(S().platform.state, 1u) << "the platform is creating";
}

// Peer ids advance by four, which leaves room for player ids formed as peer id plus player index.
// From 0xFFF8 the next id is 0xFFFC; from 0xFFFC the 16-bit sum is 0, which is skipped, so the id
// becomes 4.
TEST_F(SessionJoinTest, HostingTakesTheNextPeerIdNeverZero) {
  struct Row {
    u16 counter;
    u16 id;
  } rows[] = {{0, 4}, {0xFFF8, 0xFFFC}, {0xFFFC, 4}};
  for (const Row& row : rows) {
    NetSession::Reset(session_);
    // The counter lives at a fixed guest address outside the session record, so every row writes
    // its own starting value.
    Store<u16>(PlayerHandle::kIdCounter, row.counter);
    NetSession::BeginLocalJoin(session_, description_, players_);
    NetSession::StartLocalPeer(session_, 0);
    const u32 local = S().localPeer;
    ASSERT_NE(local, 0u);
    EXPECT_EQ(S().hostPeer, local);
    EXPECT_NE(S().flags & R::kFlagHost, 0);
    EXPECT_EQ(P(local).peerId, row.id) << row.counter;
    EXPECT_EQ(P(local).players[0].playerId, row.id);
    EXPECT_EQ(P(local).players[1].playerId, static_cast<u16>(row.id + 1));
    EXPECT_EQ(Load<u16>(PlayerHandle::kIdCounter), row.id);
    EXPECT_EQ(P(local).linkState, NetPeerState::kLinked) << "no negotiation: straight into play";
    EXPECT_NE(P(local).addressFlags & NetPeer::kAddressValid, 0);
  }
}

// The second argument of StartLocalPeer chooses the role: 0 makes the local peer the host too, 1
// adds a separate peer for the remote host.
TEST_F(SessionJoinTest, JoiningMakesARemoteHostAtTheSessionsAddress) {
  u8* info = S().platform.task.description;
  // Every byte holds its own index, so the host's 36 address bytes must read 8 to 43, the part of
  // the description that starts at offset 8.
  for (u32 i = 0; i < 72; ++i) info[i] = static_cast<u8>(i);
  // The host flag and the recent count are given values a joining machine must not keep, so the
  // checks below prove that they are cleared.
  S().flags = R::kFlagHost;
  S().recentCount = 5;
  NetSession::StartLocalPeer(session_, 1);
  const u32 host = S().hostPeer;
  ASSERT_NE(host, 0u);
  EXPECT_NE(host, S().localPeer);
  EXPECT_EQ(S().flags & R::kFlagHost, 0);
  EXPECT_EQ(0, std::memcmp(P(host).address, info + 8, 36));
  EXPECT_NE(P(host).addressFlags & NetPeer::kAddressValid, 0);
  EXPECT_EQ(S().recentCount, 0);
  EXPECT_EQ(NetSession::ActivePeerCount(session_), 2u);
}

// Three pending answers are waited out and the peer links as usual. With 0xFFFFFFFF pending the
// wait gives up, and the session ends before a host peer is set.
TEST_F(SessionJoinTest, TheAddressWaitOutlastsAFewPendingAnswersButNotForever) {
  tol::kernel::SetTitleAddressPendingQueries(3);
  NetSession::StartLocalPeer(session_, 0);
  EXPECT_EQ(P(S().localPeer).linkState, NetPeerState::kLinked);

  NetSession::Reset(session_);
  tol::kernel::SetTitleAddressPendingQueries(0xFFFFFFFF);
  NetSession::StartLocalPeer(session_, 0);
  EXPECT_EQ(S().state, NetSessionState::kEnded);
  EXPECT_EQ(S().hostPeer, 0u);
}

TEST_F(SessionJoinTest, EnterPlaySetsTheArbiterGroupsFromThePlayerCap) {
  NetSession::StartLocalPeer(session_, 0);
  // The top byte 0x6C carries the player cap in its low half, so the cap is 0xC, or 12. The
  // arbiter then gets 12 groups of one and a target of 12.
  S().settings = u64{0x6C} << 56;
  S().arbiter.leadWords[0] = 7;
  NetSession::EnterPlay(session_);
  EXPECT_EQ(S().arbiter.leadWords[0], 0u);
  EXPECT_EQ(S().arbiter.targetCount, 0xC);
  EXPECT_EQ(S().arbiter.groupCount, 0xC);
  EXPECT_EQ(S().arbiter.perGroup, 1);
}

// One tick drops the closed peer 10 and keeps the order of the rest. For the remote peers the 8-,
// 16- and 32-bit counters all advance, and 255 wraps to 0 in the 8-bit one. For the local peer
// only the 32-bit counter moves, from 9 to 10, while the shorter two stay at 0.
TEST_F(SessionJoinTest, TheTickReleasesClosedPeersAndAgesTheOthers) {
  const u32 local = Add(30);
  S().localPeer = local;
  const u32 first = Add(20);
  Add(10, NetPeerState::kClosed);
  const u32 last = Add(5);
  P(first).tickCount8A = 255;
  P(local).tickCount32 = 9;
  NetSession::Tick(session_);
  EXPECT_EQ(Ids(), (std::vector<u32>{30, 20, 5}));
  EXPECT_EQ(P(first).tickCount8A, 0) << "8-bit counters wrap";
  EXPECT_EQ(P(first).tickCount16, 1);
  EXPECT_EQ(P(last).tickCount32, 1u);
  EXPECT_EQ(P(local).tickCount8A, 0);
  EXPECT_EQ(P(local).tickCount16, 0);
  EXPECT_EQ(P(local).tickCount32, 10u) << "the local peer's long counter keeps counting";

  // Being closed is not enough to be released when the peer is the host: the session still refers
  // to it through hostPeer.
  S().hostPeer = last;
  P(last).linkState = NetPeerState::kClosed;
  NetSession::Tick(session_);
  EXPECT_EQ(Ids(), (std::vector<u32>{30, 20, 5})) << "the host peer stays";
}

// The hold loses one per tick, so seen[i] is 29 - i until seen[29] reaches 0. The two further
// ticks check that the unsigned value stops there and does not wrap.
TEST_F(SessionJoinTest, AVoiceHoldCountsDownToZeroAndStays) {
  S().localPeer = Add(30);
  const u32 peer = Add(8);
  P(peer).playerCount = 1;
  P(peer).players[0].voiceHold = 30;
  std::vector<u32> seen;
  for (u32 i = 0; i < 32; ++i) {
    NetSession::Tick(session_);
    seen.push_back(P(peer).players[0].voiceHold);
  }
  EXPECT_EQ(seen[0], 29u);
  EXPECT_EQ(seen[28], 1u);
  EXPECT_EQ(seen[29], 0u);
  EXPECT_EQ(seen[31], 0u);
}

TEST_F(SessionJoinTest, APeerChoiceCompletesOrClosesTheLocalPeerOnItsTwoHundredFiftyFirstTick) {
  const u32 local = Add(30);
  S().localPeer = local;
  S().hostPeer = local;
  const u32 other = Add(20);
  // Starting a choice puts the local peer in link state 4 and marks admissions: 2 for the local
  // peer, 1 for the others.
  NetSession::BeginPeerChoice(session_, 0x55);
  EXPECT_EQ(P(local).linkState, 4u);
  EXPECT_EQ(P(local).admission, 2u);
  EXPECT_EQ(P(other).admission, 1u);
  EXPECT_EQ(S().hostValue, 0x55u);
  // Taking one admission back keeps the choice waiting. With all of them present it would be
  // settled on the first step, as the next test shows.
  P(other).admission = 0;
  for (u32 tick = 1; tick <= 250; ++tick) ASSERT_EQ(NetSession::StepPeerChoice(session_), 1u) << tick;
  EXPECT_EQ(P(local).linkState, 4u);
  // The mark is set after 250 waiting steps, so the 251st finds it. That step closes the local
  // peer, clears its admission and flags, and returns 0 instead of 1.
  P(local).peerFlags = NetPeer::kFlagPeerChoiceMarked;
  EXPECT_EQ(NetSession::StepPeerChoice(session_), 0u);
  EXPECT_EQ(P(local).linkState, NetPeerState::kClosed);
  EXPECT_EQ(P(local).admission, 0u);
  EXPECT_EQ(P(local).peerFlags, 0);
}

TEST_F(SessionJoinTest, APeerChoiceWithEveryAdmissionPicksAPeerOrGoesBackToPlay) {
  const u32 local = Add(30);
  S().localPeer = local;
  NetSession::BeginPeerChoice(session_, 1);
  EXPECT_EQ(NetSession::StepPeerChoice(session_), 1u);
  EXPECT_EQ(S().choiceTicks, 0u) << "alone: nothing is counted";

  const u32 other = Add(20);
  S().state = NetSessionState::kActive;
  NetSession::BeginPeerChoice(session_, 1);
  NetSession::StepPeerChoice(session_);
  const u32 chosen = S().chosenPeer;
  // Either result is accepted here: a chosen peer moves the local peer to link state 5, and no
  // choice returns it to play. The comparison with PickLowestIdPeer below fixes which of the two
  // is right.
  if (chosen != 0) {
    EXPECT_EQ(P(local).linkState, 5u);
    EXPECT_EQ(S().choiceTicks, 0u);
  } else {
    EXPECT_EQ(P(local).linkState, NetPeerState::kLinked);
  }
  EXPECT_EQ(chosen, NetSession::PickLowestIdPeer(session_));
  (void)other;
}

TEST_F(SessionJoinTest, ABeginPeerChoiceOnAnEmptyTableDoesNothing) {
  // There is no peer to choose from, so the value 9 is not stored and hostValue keeps its 0.
  NetSession::BeginPeerChoice(session_, 9);
  EXPECT_EQ(S().hostValue, 0u);
}

TEST_F(SessionJoinTest, TheTickRunsTheLocalLinkStatesStep) {
  const u32 local = Add(30);
  S().localPeer = local;
  const u32 other = Add(20);
  P(other).latencyMs = 5;
  // The id list names peer 20 and nobody else, and that peer is in the table, so the join step run
  // by the tick can finish at once.
  S().idListB[0] = 20;
  S().idCountB = 1;
  P(local).linkState = 2;
  NetSession::Tick(session_);
  EXPECT_EQ(P(local).linkState, NetPeerState::kLinked) << "the join step found the one machine named";
  // With the other peer gone the local one is alone, and the choice step returns without counting
  // a tick.
  NetSession::ReleasePeer(session_, other);
  P(local).linkState = 4;
  NetSession::Tick(session_);
  EXPECT_EQ(S().choiceTicks, 0u) << "one peer: the choice step answers at once";
}

TEST_F(SessionJoinTest, WithoutANegotiationTheSessionIsNeverAbandonedAndAbortEndsIt) {
  S().state = NetSessionState::kActive;
  EXPECT_EQ(NetSession::ShouldAbandon(session_), 0u);
  const u32 recent = RecentSessionList::Construct(image_.Reserve(RecentSessionList::kSize, 8));
  GetOnlineState().sessionRecord = recent;
  // Aborting without a negotiation ends the session but adds nothing to the recent list. The
  // second abort has a negotiation and platform state 3, and it does add the session.
  NetSession::AbortJoin(session_);
  EXPECT_EQ(S().state, NetSessionState::kEnded);
  EXPECT_EQ(RecentSessionListRecord::At(recent).count, 0u);
  S().negotiation = Negotiation();
  S().platform.state = 3;
  NetSession::AbortJoin(session_);
  EXPECT_EQ(RecentSessionListRecord::At(recent).count, 1u) << "the abandoned session is kept out of searches";
  EXPECT_EQ(RecentSessionList::Contains(
                recent, PlatformSessionLink::GetDescription(session_ + offsetof(NetSessionRecord, platform))),
            1u);
  // The list is reserved from this test's image, so the global pointer to it is dropped before the
  // test ends.
  GetOnlineState().sessionRecord = 0;
  EXPECT_EQ(SessionNegotiationRecord::At(S().negotiation).sides[0].state, 1u) << "its end asked";
}

// An ended negotiation (5) abandons even an idle session. While it runs (4), a session in state 2
// may still lack its party, but one in state 3 is abandoned if either side is ending or no peer
// has the party's address.
TEST_F(SessionJoinTest, TheSessionIsAbandonedWhenItsNegotiationEndsOrItsPartyIsNoPeer) {
  struct Row {
    const char* name;
    u32 negotiation_state;
    u32 session_state;
    u32 side0, side1;
    bool party_is_peer;
    u32 abandon;
  } rows[] = {
      {"ended, idle session", 5, 0, 0, 0, false, 1},
      {"ended, active", 5, 3, 0, 0, true, 1},
      {"connecting", 4, 2, 0, 0, false, 0},
      {"side 0 ends", 4, 3, 1, 0, true, 1},
      {"side 1 ends", 4, 3, 0, 1, true, 1},
      {"party gone", 4, 3, 0, 0, false, 1},
      {"running", 4, 3, 0, 0, true, 0},
  };
  for (const Row& row : rows) {
    NetSession::Reset(session_);
    const u32 n = Negotiation(0x42);
    SessionNegotiationRecord& r = SessionNegotiationRecord::At(n);
    r.state = row.negotiation_state;
    r.sides[0].state = row.side0;
    r.sides[1].state = row.side1;
    S().negotiation = n;
    S().state = row.session_state;
    const u32 peer = Add(12);
    P(peer).addressFlags = NetPeer::kAddressValid;
    // The negotiation's tag is 0x42, so 0x43 gives a valid address that belongs to someone else.
    // The known-peer answer follows this address alone, whatever the states in the row.
    P(peer).address[0] = row.party_is_peer ? 0x42 : 0x43;
    EXPECT_EQ(NetSession::ShouldAbandon(session_), row.abandon) << row.name;
    EXPECT_EQ(NetSession::IsNegotiationPeerKnown(session_), row.party_is_peer ? 1u : 0u) << row.name;
  }
}

// With a negotiation the host does not go straight into play. It stays in kLocalSetUp through a
// tick, and links on the first tick after a peer with the party's address has appeared.
TEST_F(SessionJoinTest, AHostWithANegotiationWaitsForItsPartyThenPlays) {
  S().negotiation = Negotiation(0x42);
  NetSession::StartLocalPeer(session_, 0);
  const u32 local = S().localPeer;
  EXPECT_EQ(P(local).linkState, NetPeerState::kLocalSetUp);
  NetSession::Tick(session_);
  EXPECT_EQ(P(local).linkState, NetPeerState::kLocalSetUp);
  const u32 party = Add(12);
  P(party).addressFlags = NetPeer::kAddressValid;
  P(party).address[0] = 0x42;
  NetSession::Tick(session_);
  EXPECT_EQ(P(local).linkState, NetPeerState::kLinked);
}

TEST_F(SessionJoinTest, AHostWhosePartyNeverComesDisconnectsEveryoneAfterTwoThousandTicks) {
  S().negotiation = Negotiation(0x42);
  NetSession::StartLocalPeer(session_, 0);
  const u32 other = Add(12);
  // StepAwaitHost is called directly because a full Tick would also advance this counter. At 1998
  // the other peer is left alone; at 2000 it is closed.
  P(S().localPeer).tickCount32 = 1998;
  NetSession::StepAwaitHost(session_);
  EXPECT_EQ(P(other).linkState, NetPeerState::kLinked);
  P(S().localPeer).tickCount32 = 2000;
  NetSession::StepAwaitHost(session_);
  EXPECT_EQ(P(other).linkState, NetPeerState::kClosed);
}

}  // namespace
