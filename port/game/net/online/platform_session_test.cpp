/*
 * Tests the platform link and the host handover on a real NetSession in guest memory, with
 * platform requests either scripted to succeed or left to fail. The link tests begin a session and
 * then run frames until the link is running or failed. The handover tests set the process-wide
 * state and the session's peer fields by hand, then call a message handler directly, so each
 * starts in the middle of a handover without running the steps before it. Because that state
 * outlives a test, they put it back to kNone at the end.
 */
#include "port/game/net/online/platform_session.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/transport/bit_stream.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using L = PlatformSessionLink;
namespace ls = platform_link_state;
namespace hs = host_handover_state;

// The link under test is the one embedded in the session record, so link_ is an address inside
// session_ and both views show the same memory.
class PlatformSessionLinkTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    session_ = NetSession::Construct(image_.Reserve(NetSession::kSize, 16));
    link_ = session_ + offsetof(NetSessionRecord, platform);
    players_ = image_.Reserve(sizeof(LocalPlayerList), 8);
    S().state = NetSessionState::kConnecting;
  }
  NetSessionRecord& S() { return NetSessionRecord::At(session_); }
  L& Link() { return L::At(link_); }
  // Fills the list passed to the begin calls and copies it into the session, so the two agree.
  void Player(u64 id) {
    LocalPlayerList::At(players_).count = 1;
    Store<u64>(LocalPlayerList::GetUserId(players_, 0), id);
    S().localPlayers = LocalPlayerList::At(players_);
  }
  // Requests advance first, so the link's update sees what they finished in the same frame.
  void Frame() {
    PlatformAdvanceRequests();
    L::Update(link_);
  }
  u32 AddPeer(u16 id) {
    const u32 peer = NetSession::AllocatePeer(session_);
    NetPeer::At(peer).peerId = id;
    NetPeer::At(peer).linkState = NetPeerState::kLinked;
    // A pool slot keeps its acknowledgement through re-initialisation; a
    // handover clears them as it starts.
    NetPeer::At(peer).peerFlags &= static_cast<u8>(~HostHandover::kAcknowledged);
    return peer;
  }
  orv::testing::ImageBuilder image_;
  u32 session_ = 0, link_ = 0, players_ = 0;
};

TEST_F(PlatformSessionLinkTest, ABeginIsRefusedWithoutPlayersForAGuestOrWhenBusy) {
  struct Case {
    const char* name;
    u32 players;
    u64 id;
    u32 state_before;
    u32 expected;
  };
  // The two kinds of id differ only in bit 54 (0x0049 against 0x0009 at the top), which is enough
  // to turn a refusal into a start.
  const Case cases[] = {
      {"no local players", 0, 0, ls::kIdle, ls::kFailed},
      {"a guest first player", 1, 0x0049000000000001ull, ls::kIdle, ls::kFailed},
      {"top bits 9 alone", 1, 0x0009000000000001ull, ls::kIdle, ls::kStartingJoin},
      {"a start under way", 1, 0x0009000000000001ull, ls::kStartingHost, ls::kFailed},
  };
  for (const Case& c : cases) {
    // Each row leaves the link failed or starting, and either would make the next begin be
    // refused.
    L::Reset(link_);
    Player(c.id);
    // Comes after Player, which sets the count to 1, so that the first row really has no players.
    LocalPlayerList::At(players_).count = static_cast<u8>(c.players);
    Link().state = c.state_before;
    L::BeginJoin(link_, players_, session_, 0, 0);
    EXPECT_EQ(Link().state, c.expected) << c.name;
    const bool started = Link().task.taskState != session_task_state::kIdle;
    EXPECT_EQ(started, c.expected == ls::kStartingJoin) << c.name << ": the task starts only when accepted";
  }
}

TEST_F(PlatformSessionLinkTest, TheLinkRunsOnceThePlatformSessionExistsAndRegistersItsIdOnce) {
  PlatformScriptRequests("", RequestOutcome::Success());
  Player(0x0009000000000001ull);
  L::BeginHost(link_, players_, session_, 0);
  Frame();
  EXPECT_EQ(Link().state, ls::kStartingHost) << "the task is still starting";
  // Bounded, so a start that never finishes fails the assertion below instead of hanging the test.
  for (int i = 0; i < 40 && Link().state != ls::kRunning; ++i) Frame();
  ASSERT_EQ(Link().state, ls::kRunning);
  // The key is the first eight bytes of the task's session information.
  EXPECT_EQ(std::memcmp(Link().sessionKey, Link().task.base.sessionInfo, 8), 0);
  // The mask keeps the link's own two bits. 0x80 means an id was registered and bit 6, for a
  // second id, is clear.
  EXPECT_EQ(Link().sessionKeyFlags & 0xC0, 0x80) << "registered, no conflict";
  Frame();
  EXPECT_EQ(Link().sessionKeyFlags & 0xC0, 0x80) << "a running link registers nothing more";
  EXPECT_EQ(L::IsHosting(link_), 1u);
}

TEST_F(PlatformSessionLinkTest, AFailedStartEndsTheLink) {
  Player(0x0009000000000001ull);  // offline: the service refuses
  L::BeginHost(link_, players_, session_, 0);
  for (int i = 0; i < 40 && Link().state != ls::kFailed; ++i) Frame();
  EXPECT_EQ(Link().state, ls::kFailed);
}

TEST_F(PlatformSessionLinkTest, SessionInformationIsTakenOnlyFromTheExpectedPeerWhileAwaited) {
  PlatformScriptRequests("", RequestOutcome::Success());
  Player(0x0009000000000001ull);
  // Also stores the session address in the link, which OnSessionInfo needs to look up the chosen
  // peer.
  L::BeginJoin(link_, players_, session_, 0, 0);
  const u32 expected = AddPeer(8), other = AddPeer(12);
  S().chosenPeer = expected;
  // A message shorter than the information: the rest reads as zeros.
  const u32 data = image_.Reserve(64, 8);
  // The bytes run from 0xA0 to 0xDF, none of them zero, so a zero found later cannot have come
  // from this buffer.
  for (u32 i = 0; i < 64; ++i) Store<u8>(data + i, static_cast<u8>(0xA0 + i));
  const u32 reader = image_.Reserve(sizeof(BitReader), 8);
  struct Case {
    const char* name;
    u32 state;
    u32 peer;
    u32 state_after;
  };
  // The accepted case is last because the checks after the loop look at what it left in the reader
  // and the task.
  const Case cases[] = {
      {"another peer", hs::kAwaitingInfo, other, hs::kAwaitingInfo},
      {"not awaited", hs::kMigrating, expected, hs::kMigrating},
      {"the expected peer", hs::kAwaitingInfo, expected, hs::kMigrating},
  };
  for (const Case& c : cases) {
    // Only 40 of the 64 bytes belong to the message; the rest show whether reading runs past its
    // end.
    BitReader::Init(reader, data, 40, true);
    HostHandover::SetState(c.state);
    HostHandover::OnSessionInfo(link_, reader, c.peer);
    EXPECT_EQ(HostHandover::GetState(), c.state_after) << c.name;
  }
  // 480 bits are the full 60 bytes of information, although the message held 320: the position
  // moves on past the end.
  EXPECT_EQ(BitReader::At(reader).position, 480u);
  const OnlineTaskBase& base = Link().task.base;
  EXPECT_NE(base.flags & online_task_flag::kMigratePending, 0);
  EXPECT_EQ(base.migrateInfo[39], 0xA0 + 39);
  EXPECT_EQ(base.migrateInfo[40], 0) << "past the message end";
  // Accepting the information puts the task back into its starting state, which Step then waits
  // on.
  EXPECT_EQ(Link().task.taskState, session_task_state::kStarting);
  HostHandover::SetState(hs::kNone);
}

TEST_F(PlatformSessionLinkTest, TheLastAcknowledgementCompletesAndModeThreeDoesNotWaitForTheHost) {
  struct Case {
    const char* name;
    u32 mode;
    u32 acks;  // how many of the three remote peers acknowledge (the old host last)
    u32 final_state;
  };
  const Case cases[] = {
      {"two of three", 2, 2, hs::kAwaitingAcks},
      {"all three", 2, 3, hs::kNone},
      {"mode 3: the two that are not the host", 3, 2, hs::kNone},
  };
  for (const Case& c : cases) {
    NetSession::Reset(session_);
    Player(0x0009000000000001ull);
    S().state = NetSessionState::kActive;
    // No begin call runs here, so the link is given its session by hand.
    Link().session = session_;
    const u32 local = AddPeer(4);
    const u32 old_host = AddPeer(8);
    const u32 a = AddPeer(12), b = AddPeer(16);
    NetSession::SortPeers(session_);
    S().localPeer = local;
    S().hostPeer = old_host;
    // The local peer is the chosen one, which makes this machine the new host, the side that
    // collects acknowledgements.
    S().chosenPeer = local;
    S().hostValue = c.mode;
    HostHandover::SetState(hs::kAwaitingAcks);
    const u32 order[] = {a, b, old_host};
    // The old host comes last, so two acknowledgements are those of `a` and `b`. In mode 2 one is
    // still missing; in mode 3 the second completes the handover.
    for (u32 i = 0; i < c.acks; ++i) HostHandover::OnAcknowledge(link_, order[i]);
    EXPECT_EQ(HostHandover::GetState(), c.final_state) << c.name;
    if (c.final_state == hs::kNone) {
      EXPECT_EQ(S().hostPeer, local) << c.name;
      // The old host acknowledges only in the row with three. In mode 3 the handover completes
      // without it, and it is then disconnected like any peer that stayed silent.
      const bool host_acked = c.acks == 3;
      EXPECT_EQ(NetPeer::At(old_host).linkState == NetPeerState::kClosed, !host_acked)
          << c.name << ": the peer that did not acknowledge is disconnected";
      EXPECT_NE(NetPeer::At(a).linkState, NetPeerState::kClosed) << c.name;
    }
  }
  HostHandover::SetState(hs::kNone);
}

}  // namespace
