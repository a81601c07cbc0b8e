// The voice relay over real voice queues and the stand-in voice engine:
// registrations counted once per remote player, the send queue's limit,
// the pair flags deciding what is moved, and the links' resets.

#include "port/game/net/online/voice_relay.h"

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/system/voice_engine.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_users.h"
#include "port/game/net/online/frame_traffic_history.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/online/peer_voice_queue.h"
#include "port/game/net/online/user_manager.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace k = tol::kernel;
using tol::system::VoiceEngine;
using Set = PlayerLinkSetRecord;

constexpr u64 kLocalIds[2] = {0x0009000000000101ull, 0x0009000000000102ull};
constexpr u64 kRemoteX = 0x0009000000000A01ull;
constexpr u64 kRemoteY = 0x0009000000000A02ull;

// Each test gets two signed-in local users with headsets and the talk privilege, an idle relay,
// and a player list naming both. The list is not loaded, so a test chooses when the first set
// becomes active.
class VoiceRelayTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    k::ClearLocalUsers();
    for (u32 u = 0; u < 2; ++u) {
      k::SetLocalUser(u, k::SigninState::kSignedInToLive, kLocalIds[u], "Local" + std::to_string(u));
      k::SetLocalUserPrivilege(u, VoiceChat::kTalkPrivilege, true);
      VoiceEngine::SetHeadset(u, true);
    }
    *UserManagerInstance() = UserManager::Construct(image_.Reserve(kUserManagerSize));
    relay_ = VoiceRelay::Construct(image_.Reserve(VoiceRelay::kSize, 8));
    list_ = image_.Reserve(sizeof(LocalPlayerList), 8);
    LocalPlayerList& l = LocalPlayerList::At(list_);
    l.count = 2;
    for (u32 u = 0; u < 2; ++u) {
      l.entries[u].userIndex = static_cast<u8>(u);
      Store<u64>(LocalPlayerList::GetUserId(list_, u), kLocalIds[u]);
    }
  }
  void TearDown() override {
    *UserManagerInstance() = 0;
    // Online state, engines and refusals live outside the fixture. Left as they are, they would
    // carry into the next test, and bufferObject would still point into this test's image.
    GetOnlineState().bufferObject = 0;
    VoiceEngine::ResetAll();
    PlatformClearRemoteUserRefusals();
    GuestTest::TearDown();
  }

  u32 Queue() {
    const u32 queue = image_.Reserve(sizeof(PeerVoiceQueue), 8);
    PeerVoiceQueue::Construct(queue);
    return queue;
  }
  // The peer's players as the peer code hands them: pointers to their ids.
  u32 Users(const std::vector<u64>& ids) {
    // Room for two pointers only, so a test may pass at most two ids.
    const u32 pointers = image_.Reserve(4 * 2, 4);
    for (u32 i = 0; i < ids.size(); ++i) {
      const u32 id = image_.Reserve(8, 8);
      Store<u64>(id, ids[i]);
      Store<u32>(pointers + 4 * i, id);
    }
    return pointers;
  }
  // Returns the queue whether or not the relay linked it; tests read peerCount to tell which
  // happened.
  u32 Link(const std::vector<u64>& ids) {
    const u32 queue = Queue();
    PlayerLinkSet::AddPlayers(relay_, Users(ids), static_cast<u32>(ids.size()), queue);
    return queue;
  }
  // The peer's side of every pair open, as its flag packet would say.
  static void OpenTheirSide(u32 queue) {
    for (RemoteTalker& r : PeerVoiceQueue::At(queue).remotes) r.remoteFlags[0] = r.remoteFlags[1] = 0;
  }
  VoiceRelayRecord& R() { return VoiceRelayRecord::At(relay_); }
  u32 Host() { return relay_ + VoiceRelay::kEngineHostOffset; }
  // Usable only while an engine exists, so after LoadLocalPlayers and before the reset that
  // releases it.
  VoiceEngine& Engine() { return *VoiceChat::Engine(Host()); }
  // Counts exact matches in the engine's event log, which keeps growing during a test, so the
  // numbers are totals and not changes since the last check.
  u32 Count(const std::string& event) {
    u32 n = 0;
    for (const std::string& e : Engine().events) n += e == event ? 1 : 0;
    return n;
  }
  // Sixteen upper-case hex digits with leading zeros, the form the engine's events use for ids.
  static std::string Id(u64 id) { return fmt::format("{:016X}", id); }

  orv::testing::ImageBuilder image_;
  u32 relay_ = 0;
  u32 list_ = 0;
};

TEST_F(VoiceRelayTest, LoadingCountsNewUsersOnceAndTheResetReleasesTheEngine) {
  VoiceRelay::LoadLocalPlayers(relay_, list_);
  EXPECT_EQ(R().linkSets[0].flags & (Set::kActiveBit | Set::kTalkBit), Set::kActiveBit | Set::kTalkBit);
  EXPECT_EQ(R().engineHost.refCount, 2u) << "the first user made the engine, the second held it";
  EXPECT_EQ(Engine().localTalkers, (std::set<u32>{0, 1})) << "both may talk";
  // The same list again: IsUserLinked now finds both users in the active set, so neither is
  // counted.
  VoiceRelay::LoadLocalPlayers(relay_, list_);
  EXPECT_EQ(R().engineHost.refCount, 2u) << "users already linked are not counted again";

  PlayerLinkSet::Reset(relay_);
  EXPECT_EQ(R().engineHost.refCount, 0u);
  EXPECT_EQ(R().engineHost.engine, 0u);
  EXPECT_EQ(VoiceEngine::LiveCount(), 0u) << "the last holder gone, the engine is released";
  EXPECT_EQ(R().linkSets[0].localPlayers.count, 0u);

  // The count is put back by hand while the active bit is clear. Reset returns at its active test
  // before it would zero the count, so 2 must survive.
  R().linkSets[0].localPlayers.count = 2;
  PlayerLinkSet::Reset(relay_);
  EXPECT_EQ(R().linkSets[0].localPlayers.count, 2u) << "an inactive set is left alone";
}

TEST_F(VoiceRelayTest, ARemotePlayerOnTwoPeersIsRegisteredOnceAndUnregisteredWithTheLast) {
  VoiceRelay::LoadLocalPlayers(relay_, list_);
  const u32 first = Link({kRemoteX});
  // The remote player X is already carried by the first queue, so this link registers only Y.
  const u32 second = Link({kRemoteX, kRemoteY});
  EXPECT_EQ(R().linkSets[0].peerCount, 2u);
  EXPECT_EQ(Count("register-remote " + Id(kRemoteX)), 1u);
  EXPECT_EQ(Count("register-remote " + Id(kRemoteY)), 1u);
  EXPECT_EQ(VoiceRelay::IsRemoteUserLinked(relay_, PeerVoiceQueue::GetRemote(second, 1)), 1u);

  // The first queue sits at index 0, so its removal also shows that the second moves from index 1
  // to 0.
  PlayerLinkSet::RemovePeer(relay_, first);
  EXPECT_EQ(Count("unregister-remote " + Id(kRemoteX)), 0u) << "the second peer still carries him";
  EXPECT_EQ(R().linkSets[0].peers[0], second) << "the others move forward";
  PlayerLinkSet::RemovePeer(relay_, second);
  EXPECT_EQ(Count("unregister-remote " + Id(kRemoteX)), 1u);
  EXPECT_EQ(Count("unregister-remote " + Id(kRemoteY)), 1u);
  EXPECT_TRUE(Engine().remoteTalkers.empty());

  // A queue not linked is only reset.
  const u32 stray = Queue();
  PeerVoiceQueue::AttachUsers(stray, Users({kRemoteY}), 1);
  // A marker: it returns to 0 only if the queue was really reset, even though the relay never
  // linked it.
  PeerVoiceQueue::At(stray).ticksWithData = 3;
  // Taken just before the call, so any register or unregister event caused by removing the stray
  // queue would change the size.
  const size_t events = Engine().events.size();
  PlayerLinkSet::RemovePeer(relay_, stray);
  EXPECT_EQ(PeerVoiceQueue::At(stray).remoteCount, 0u);
  EXPECT_EQ(PeerVoiceQueue::At(stray).ticksWithData, 0u);
  EXPECT_EQ(Engine().events.size(), events) << "the engine is not asked";
}

TEST_F(VoiceRelayTest, NoLinkWhileTheSetIsInactiveOrFull) {
  const u32 early = Link({kRemoteX});
  EXPECT_EQ(R().linkSets[0].peerCount, 0u) << "inactive: not linked";
  EXPECT_EQ(PeerVoiceQueue::At(early).remoteCount, 1u) << "the queue still knows its players";
  VoiceRelay::LoadLocalPlayers(relay_, list_);
  // The ids run from ...A11 to ...A20, all different from kRemoteY, so the last check can expect
  // no registration at all for Y.
  for (u32 i = 0; i < Set::kMaxPeers; ++i) Link({kRemoteX + 16 + i});
  EXPECT_EQ(R().linkSets[0].peerCount, Set::kMaxPeers);
  // The set is active here, so only the full peers array can keep this peer out.
  const u32 late = Link({kRemoteY});
  EXPECT_EQ(R().linkSets[0].peerCount, Set::kMaxPeers) << "a seventeenth peer is not stored";
  EXPECT_EQ(Count("register-remote " + Id(kRemoteY)), 0u);
  (void)late;
}

TEST_F(VoiceRelayTest, RelinkingActsOnlyWhenThePlayersOrTheirOrderDiffer) {
  VoiceRelay::LoadLocalPlayers(relay_, list_);
  const u32 queue = Link({kRemoteX, kRemoteY});
  struct Row {
    const char* what;
    std::vector<u64> ids;
    u32 registrations;
  };
  // Rows build on each other: each starts from the link the previous one left. Y is registered
  // once by the first link, then once more for every row that relinks, which gives 1, 2 and 3.
  const Row rows[] = {
      {"the same players in the same order", {kRemoteX, kRemoteY}, 1},
      {"the same players in another order", {kRemoteY, kRemoteX}, 2},
      {"one player fewer", {kRemoteY}, 3},
  };
  for (const Row& row : rows) {
    PlayerLinkSet::RelinkPeer(relay_, Users(row.ids), static_cast<u32>(row.ids.size()), queue);
    EXPECT_EQ(Count("register-remote " + Id(kRemoteY)), row.registrations) << row.what;
    // Shows that the queue took the new order, not only that a relink happened.
    EXPECT_EQ(Load<u64>(PeerVoiceQueue::GetRemote(queue, 0)), row.ids[0]) << row.what;
    EXPECT_EQ(R().linkSets[0].peerCount, 1u) << row.what;
  }
}

TEST_F(VoiceRelayTest, LocalChatFillsAQueueToItsLimitAndIsCountedInTheFrame) {
  const u32 history = FrameTrafficHistory::Construct(image_.Reserve(FrameTrafficHistory::kSize, 8));
  // Without this object RelayLocalChat skips the traffic count, and the counter checks below would
  // have nothing to read.
  GetOnlineState().bufferObject = history;
  VoiceRelay::LoadLocalPlayers(relay_, list_);
  const u32 queue = Link({kRemoteX});
  LocalTalkerQueue& talker = PeerVoiceQueue::At(queue).locals[0];
  // Linking settles only our half of the pair. The peer's remoteFlags still block it until
  // OpenTheirSide clears them.
  EXPECT_EQ(PeerVoiceQueue::CanSendFrom(queue, 0), 0u) << "until the peer opens its side";
  OpenTheirSide(queue);
  ASSERT_EQ(PeerVoiceQueue::CanSendFrom(queue, 0), 1u) << "the pair is open after the link";
  struct Row {
    const char* what;
    u32 queued, frames, after;
  };
  // The queue holds 63 frames, so 60 + 3 fits and 60 + 4 is refused whole. The last row offers 30
  // frames, but one read yields at most 25.
  const Row rows[] = {
      {"60 queued take 3 more", 60, 3, 63},
      {"60 queued do not take 4", 60, 4, 60},
      {"25 frames at most a read", 0, 30, 25},
  };
  for (const Row& row : rows) {
    talker.sendCount = static_cast<u8>(row.queued);
    // A frame is 10 bytes, and each byte holds its own offset, so the copied data shows where it
    // came from.
    std::vector<u8> bytes(row.frames * 10);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(i);
    Engine().localData[0].assign(bytes.begin(), bytes.end());
    // Starts a new frame for every row, so the counter holds that row's bits alone: 240, 320 and
    // 2000.
    FrameTrafficHistory::BeginFrame(history);
    VoiceRelay::RelayLocalChat(relay_);
    EXPECT_EQ(talker.sendCount, row.after) << row.what;
    const u32 read = std::min<u32>(row.frames, 25) * 10;
    EXPECT_EQ(FrameTrafficHistoryRecord::At(history).frames[0].counters[1], read * 8)
        << row.what << ": the bits read count whether queued or not";
  }
  EXPECT_EQ(talker.sendData[0], 0u);
  // The last row began with an empty queue, so its 25 frames fill bytes 0 to 249 and the last byte
  // must read 249.
  EXPECT_EQ(talker.sendData[249], 249u) << "the frames copied in order";
  EXPECT_EQ(PeerVoiceQueue::At(queue).locals[1].sendCount, 0u) << "user 1 had nothing to say";
}

TEST_F(VoiceRelayTest, RemoteChatReachesTheEngineOnlyForUsersThePairFlagsAllow) {
  VoiceRelay::LoadLocalPlayers(relay_, list_);
  const u32 queue = Link({kRemoteX});
  OpenTheirSide(queue);
  RemoteTalker& remote = PeerVoiceQueue::At(queue).remotes[0];
  struct Row {
    const char* what;
    u8 blockUser1;  // blocking bits of local entry 1's pair
    u32 acceptLimit;
    u32 taken;      // bytes the engine keeps of 30
    s32 playback1;  // user 1's playback setting afterwards
  };
  // In the second row the engine still takes all 30 bytes though user 1 may not hear them:
  // blocking changes the listeners, not the submission. In the third, a limit of 15 bytes leaves
  // one whole frame taken and two waiting.
  const Row rows[] = {
      {"both may hear", 0, UINT32_MAX, 30, 0},
      {"entry 1 blocked", 2, UINT32_MAX, 30, -1},
      {"the engine takes one frame and a half: one", 0, 15, 10, 0},
  };
  for (const Row& row : rows) {
    // Submitted bytes gather per remote player, so they are cleared to let each row check its own
    // size.
    Engine().submitted.clear();
    Engine().acceptLimit = row.acceptLimit;
    // Only entry 1's pair changes; entry 0 stays open and must hear every row.
    PeerVoiceQueue::At(queue).locals[1].blockFlags[0] = row.blockUser1;
    remote.receiveCount = 3;
    // Values run from 1 to 30, so after one frame is taken the first byte left must be 11.
    for (u32 i = 0; i < 30; ++i) remote.receiveData[i] = static_cast<u8>(i + 1);
    VoiceRelay::RelayRemoteChat(relay_);
    EXPECT_EQ(Engine().submitted[kRemoteX].size(), row.taken) << row.what;
    EXPECT_EQ(remote.receiveCount, (30 - row.taken) / 10) << row.what;
    if (row.taken < 30) {
      EXPECT_EQ(remote.receiveData[0], row.taken + 1) << row.what << ": the rest moved to the front";
    }
    // A setting of 0 means the user hears the remote player, and -1 that he doesn't.
    EXPECT_EQ(R().engineHost.playback[0], 0) << row.what;
    EXPECT_EQ(R().engineHost.playback[1], row.playback1) << row.what;
  }
}

TEST_F(VoiceRelayTest, TheRefreshSetsTheTalkAndRefusedBitsAndTheUpdateNeedsAnActiveSet) {
  VoiceRelay::LoadLocalPlayers(relay_, list_);
  const u32 queue = Link({kRemoteX});
  PeerVoiceQueue& q = PeerVoiceQueue::At(queue);
  EXPECT_EQ(q.locals[0].blockFlags[0], PeerVoiceQueue::kTalkBit) << "linked: open, may talk";
  OpenTheirSide(queue);
  // The two users lose different conditions: user 1 his headset, user 0 the platform's consent for
  // X. Each check below then points to one refresh.
  Engine().headset[1] = false;
  PlatformSetRemoteUserRefused(0, kRemoteX, true);
  // Both queues hold frames beforehand, so a count of 0 for user 0 can only come from the drop.
  q.locals[0].sendCount = 2;
  q.locals[1].sendCount = 2;
  VoiceRelay::RefreshTalkerFlags(relay_);
  EXPECT_EQ(q.locals[0].blockFlags[0], PeerVoiceQueue::kTalkBit | 2) << "refused by user 0";
  EXPECT_EQ(q.locals[0].sendCount, 0u) << "nobody may hear user 0 any more: his queue is dropped";
  EXPECT_EQ(q.locals[1].blockFlags[0], 0u) << "no headset: no talk bit";
  // The refresh ticks each linked queue once, after its flags.
  EXPECT_EQ(q.ticksWithData, 1u);

  // Without an active set the frame does nothing, peers listed or not.
  VoiceRelay::ClearLinks(relay_);
  // ClearLinks leaves the peers array alone, so raising the count makes the queue reachable again.
  // Only the missing active bit can then stop the update from ticking it.
  R().linkSets[0].peerCount = 1;
  q.ticksWithData = 0;
  VoiceRelay::Update(relay_);
  EXPECT_EQ(q.ticksWithData, 0u);
}

TEST_F(VoiceRelayTest, WithoutARelayTheLinksOnlyTouchTheQueue) {
  const u32 queue = Queue();
  // With relay 0 the players are still attached to the queue, and the removal below still resets
  // it; only the linking is left out.
  PlayerLinkSet::AddPlayers(0, Users({kRemoteX}), 1, queue);
  EXPECT_EQ(PeerVoiceQueue::At(queue).remoteCount, 1u);
  PlayerLinkSet::RemovePeer(0, queue);
  EXPECT_EQ(PeerVoiceQueue::At(queue).remoteCount, 0u);
  // These calls must return before reading any record at address 0.
  PlayerLinkSet::Reset(0);
  VoiceRelay::Update(0);
  EXPECT_EQ(VoiceRelay::LocalUserState(0, 0), 0u);
}

}  // namespace
