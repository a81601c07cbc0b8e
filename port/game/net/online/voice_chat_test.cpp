// The voice chat record on its own over the stand-in engine, and the talk
// bits of the player records for one local player and one peer's queue.

#include "port/game/net/online/voice_chat.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "kit/system/voice_engine.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_users.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/peer_voice_queue.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/online/voice_relay.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace k = tol::kernel;
using tol::system::VoiceEngine;

// The remote talker's identifier; the talk flag tests use the next number for a second one.
constexpr u64 kRemote = 0x0009000000000C33ull;

// The record and the remote identifier lie in guest memory because VoiceChat takes guest
// addresses. Users, engines and refusals are shared by the whole process, so they are cleared
// around each test.
class VoiceChatTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    k::ClearLocalUsers();
    chat_ = image_.Reserve(sizeof(VoiceChatRecord), 8);
    remote_ = image_.Reserve(8, 8);
    Store<u64>(remote_, kRemote);
    VoiceChat::Init(chat_);
  }
  void TearDown() override {
    // The record releases its engine while the handle can still be looked up, before ResetAll
    // clears the engines.
    VoiceChat::Reset(chat_);
    *UserManagerInstance() = 0;
    k::ClearLocalUsers();
    VoiceEngine::ResetAll();
    PlatformClearRemoteUserRefusals();
    GuestTest::TearDown();
  }
  // A user with exactly the given communication privileges.
  static void User(u32 pad, const std::vector<u32>& privileges,
                   k::SigninState state = k::SigninState::kSignedInToLive) {
    k::SetLocalUser(pad, state, 0x0009000000000100ull + pad, "P" + std::to_string(pad));
    for (u32 p : privileges) k::SetLocalUserPrivilege(pad, p, true);
  }
  void MakeUsers() { *UserManagerInstance() = UserManager::Construct(image_.Reserve(kUserManagerSize)); }
  VoiceChatRecord& V() { return VoiceChatRecord::At(chat_); }
  // Valid only while the record has an engine. Without one the lookup gives null, so those tests
  // look at the record and at VoiceEngine's static functions instead.
  VoiceEngine& E() { return *VoiceChat::Engine(chat_); }
  u32 Count(const std::string& event) {
    u32 n = 0;
    for (const std::string& e : E().events) n += e == event ? 1 : 0;
    return n;
  }

  orv::testing::ImageBuilder image_;
  u32 chat_ = 0, remote_ = 0;
};

// User 0 holds 252, user 1 holds 251, user 2 neither, and user 3 is not signed in. Two users are
// therefore registered, with processing started right after each registration.
TEST_F(VoiceChatTest, CreationRegistersTheUsersAllowedToTalkAndTheLastReleaseFreesTheEngineOnce) {
  User(0, {VoiceChat::kTalkPrivilege});
  User(1, {VoiceChat::kTalkFriendsPrivilege});
  User(2, {});
  // Moved away from -1 so that the check below shows Create writing the value again, even for a
  // user it does not register.
  V().playback[2] = 0;
  VoiceChat::Create(chat_);
  ASSERT_NE(VoiceChat::Engine(chat_), nullptr);
  EXPECT_EQ(V().refCount, 1u);
  EXPECT_EQ(E().events,
            (std::vector<std::string>{"register-local 0", "start-local 0", "register-local 1", "start-local 1"}))
      << "252, or 251 after a no for 252; not the user with neither, nor the one not signed in";
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(V().playback[i], -1) << i;

  VoiceChat::Release(chat_);
  EXPECT_EQ(VoiceEngine::LiveCount(), 0u);
  EXPECT_EQ(V().engine, 0u);
  EXPECT_EQ(V().refCount, 0u);
  // The first Release set the handle to 0, so this one and the Reset find no engine and merely
  // clear the record again.
  VoiceChat::Release(chat_);
  VoiceChat::Reset(chat_);
  EXPECT_EQ(V().refCount, 0u) << "releasing without an engine is harmless";
}

// Only user 0 is signed in; the other three have no identifier and are skipped before a privilege
// is asked, so the log counts the questions for one user.
TEST_F(VoiceChatTest, PrivilegeTwoFiftyOneIsAskedOnlyAfterANoForTwoFiftyTwo) {
  struct Row {
    std::vector<u32> privileges;
    u32 questions;  // privilege checks for the one user
    bool registered;
  };
  // A yes to 252 ends the questions, so holding both privileges costs one check. Holding 251 alone
  // costs two, and so does holding none, which leaves the user unregistered.
  const Row rows[] = {{{252}, 1, true}, {{251}, 2, true}, {{252, 251}, 1, true}, {{}, 2, false}};
  for (const Row& r : rows) {
    k::ClearLocalUsers();
    User(0, r.privileges);
    // Releases the previous row's engine before Create stores a new handle over the old one.
    VoiceChat::Reset(chat_);
    tol::system::ScopedCallLog log;
    VoiceChat::Create(chat_);
    EXPECT_EQ(log.Only({"XamUserCheckPrivilege"}).size(), r.questions) << r.privileges.size();
    EXPECT_EQ(E().localTalkers.count(0) != 0, r.registered) << r.privileges.size();
  }
}

// A remote submit carries one flag per local user, and a playback value goes to the engine only
// where it differs from the one in the record. That matters because the flags come with each
// submit, changed or not.
TEST_F(VoiceChatTest, PlaybackValuesGoToTheEngineOnlyWhenTheyChangeForSignedInUsers) {
  User(0, {252});
  User(2, {252});
  VoiceChat::Create(chat_);
  VoiceChat::RegisterRemoteTalker(chat_, remote_);
  const std::string id = "0009000000000C33";
  EXPECT_EQ(Count("register-remote " + id), 1u);
  EXPECT_EQ(Count("start-remote " + id), 1u);
  std::vector<u8> data(20, 0x5A);
  struct Row {
    const char* what;
    u8 flags[4];
    u32 size;
    std::vector<std::string> sent;  // playback events of this submit
  };
  // The rows run in order on one engine and build on each other. The first takes users 0 and 2
  // from -1 to 0, the second changes nothing, and the third takes user 0 back to -1. User 3's flag
  // changes there as well, but without a sign-in nothing is sent.
  const Row rows[] = {
      {"users 1 and 3 are not signed in", {1, 1, 1, 0}, 20, {"playback " + id + " 0 0", "playback " + id + " 2 0"}},
      {"unchanged values are not sent again", {1, 1, 1, 0}, 20, {}},
      {"user 0 muted", {0, 1, 1, 1}, 10, {"playback " + id + " 0 -1"}},
  };
  for (const Row& r : rows) {
    // Drops the events of the registration and of earlier rows, leaving those of this submit.
    E().events.clear();
    EXPECT_EQ(VoiceChat::SubmitRemoteData(chat_, remote_, r.flags, r.size, data.data()), r.size) << r.what;
    EXPECT_EQ(E().events, r.sent) << r.what;
  }
  // 20 + 20 + 10 bytes: the data goes to the engine on every submit, whether or not a playback
  // value changed.
  EXPECT_EQ(E().submitted[kRemote].size(), 50u);
  EXPECT_EQ(V().playback[1], -1) << "a user not signed in keeps the old value";
  EXPECT_EQ(V().playback[2], 0);
  // A missing engine would answer 0 too, so it is the empty talker list that shows the call
  // arrived.
  EXPECT_EQ(VoiceChat::UnregisterRemoteTalker(chat_, remote_), 0u);
  EXPECT_TRUE(E().remoteTalkers.empty());
}

// Of 300 waiting bytes the first read takes 250 and the second the remaining 50, both whole
// numbers of 10-byte frames; the third finds none ready.
TEST_F(VoiceChatTest, LocalDataIsReadInFramesOfAtMostTwoHundredFiftyBytes) {
  User(1, {252});
  VoiceChat::Create(chat_);
  // Larger than kReadBytes, so that byte 250 can reveal a write past the size asked for.
  u8 buffer[400];
  EXPECT_EQ(VoiceChat::ReadLocalData(chat_, 1, buffer), 0u) << "nothing ready";
  E().localData[1].assign(300, 7);
  std::memset(buffer, 0xEE, sizeof(buffer));
  EXPECT_EQ(VoiceChat::ReadLocalData(chat_, 1, buffer), 250u);
  EXPECT_EQ(buffer[249], 7);
  EXPECT_EQ(buffer[250], 0xEE) << "nothing past the asked size";
  EXPECT_EQ(VoiceChat::ReadLocalData(chat_, 1, buffer), 50u);
  EXPECT_EQ(VoiceChat::ReadLocalData(chat_, 1, buffer), 0u);
  EXPECT_EQ(VoiceChat::ReadLocalData(chat_, 9, buffer), 0u) << "no such user";
  E().talking[1] = true;
  E().headset[1] = true;
  EXPECT_EQ(VoiceChat::IsLocalTalking(chat_, 1), 1u);
  EXPECT_EQ(VoiceChat::IsLocalTalking(chat_, 0), 0u);
  EXPECT_EQ(VoiceChat::IsHeadsetPresent(chat_, 1), 1u);
  EXPECT_EQ(VoiceChat::IsHeadsetPresent(chat_, 0), 0u);
  EXPECT_EQ(VoiceChat::IsRemoteTalking(chat_, remote_), 0u);
}

TEST_F(VoiceChatTest, AFailedCreationLeavesNoEngineAndEveryOperationAnswersZero) {
  User(0, {252});
  // With a headset on user 0, the 0 from IsHeadsetPresent below must come from the missing engine.
  VoiceEngine::SetHeadset(0, true);
  VoiceEngine::SetCreationFails(true);
  VoiceChat::Create(chat_);
  EXPECT_EQ(V().engine, 0u);
  EXPECT_EQ(V().refCount, 1u) << "the holder still counts";
  EXPECT_EQ(VoiceEngine::LiveCount(), 0u);
  u8 buffer[16] = {};
  const u8 flags[4] = {1, 1, 1, 1};
  VoiceChat::RegisterRemoteTalker(chat_, remote_);
  EXPECT_EQ(VoiceChat::UnregisterRemoteTalker(chat_, remote_), 0u);
  EXPECT_EQ(VoiceChat::IsHeadsetPresent(chat_, 0), 0u);
  EXPECT_EQ(VoiceChat::IsLocalTalking(chat_, 0), 0u);
  EXPECT_EQ(VoiceChat::IsRemoteTalking(chat_, remote_), 0u);
  EXPECT_EQ(VoiceChat::ReadLocalData(chat_, 0, buffer), 0u);
  EXPECT_EQ(VoiceChat::SubmitRemoteData(chat_, remote_, flags, 10, buffer), 0u);
  EXPECT_EQ(V().playback[0], -1) << "nothing changes without an engine";
  // There is no engine to free, but the call still clears the record with its counted holder.
  VoiceChat::Release(chat_);
  EXPECT_EQ(VoiceEngine::LiveCount(), 0u);
}

// The talk bits of local player 0 (pad 2) towards the two remote talkers
// of one peer's queue.
class TalkFlagsTest : public VoiceChatTest {
 protected:
  void SetUp() override {
    VoiceChatTest::SetUp();
    // The relay contains a chat record of its own, apart from the base's chat_; Host gives its
    // address.
    relay_ = VoiceRelay::Construct(image_.Reserve(VoiceRelay::kSize, 8));
    players_ = image_.Reserve(sizeof(LocalPlayerList), 8);
    queue_ = image_.Reserve(sizeof(PeerVoiceQueue), 8);
    PeerVoiceQueue::Construct(queue_);
    PeerVoiceQueue& q = PeerVoiceQueue::At(queue_);
    q.remoteCount = 2;
    for (u32 j = 0; j < 2; ++j) {
      Store<u64>(PeerVoiceQueue::GetRemote(queue_, j), kRemote + j);
      q.remotes[j].remoteFlags[0] = 0;  // the peer's side open
    }
    LocalPlayerList& l = LocalPlayerList::At(players_);
    l.count = 1;
    // Player index 0 and pad 2 differ, so code that took one for the other would look at a user
    // who is not signed in.
    l.entries[0].userIndex = 2;
  }
  void TearDown() override {
    // The base resets chat_ only, so the relay's record has to let go of its engine here, before
    // the base clears the engines.
    VoiceChat::Reset(Host());
    PeerVoiceQueue::Destroy(queue_);
    VoiceChatTest::TearDown();
  }
  u32 Host() const { return relay_ + VoiceRelay::kEngineHostOffset; }
  u8& Flag(u32 j) { return PeerVoiceQueue::At(queue_).locals[0].blockFlags[j]; }
  u8& Queued() { return PeerVoiceQueue::At(queue_).locals[0].sendCount; }
  u32 relay_ = 0, players_ = 0, queue_ = 0;
};

// Bit 4 (0x10) stands for a user who may communicate and has a headset. Bit 1 (0x02) closes the
// slot when the pair is refused or the user lacks the right to communicate. The two are
// independent: a refused pair with a headset gives 0x12.
TEST_F(TalkFlagsTest, TheBitsFollowTheUsersRightsTheHeadsetAndThePairQuery) {
  struct Row {
    const char* what;
    k::SigninState state;
    std::vector<u32> privileges;
    bool headset, pairRefused;
    u8 flag;  // bits 4 and 1 of slot 0 after both refreshes
  };
  const Row rows[] = {
      {"talks with a headset", k::SigninState::kSignedInToLive, {252}, true, false, 0x10},
      {"no headset", k::SigninState::kSignedInToLive, {251}, false, false, 0x00},
      {"the pair is refused", k::SigninState::kSignedInToLive, {252}, true, true, 0x12},
      {"signed in locally only", k::SigninState::kSignedInLocally, {252, 251}, true, false, 0x02},
      {"no communication privilege", k::SigninState::kSignedInToLive, {}, true, false, 0x02},
  };
  for (const Row& r : rows) {
    k::ClearLocalUsers();
    User(2, r.privileges, r.state);
    // Has to follow User, since the manager reads the sign-in states when it is built.
    MakeUsers();
    VoiceChat::Reset(Host());
    VoiceEngine::SetHeadset(2, r.headset);
    VoiceChat::Create(Host());
    PlatformClearRemoteUserRefusals();
    PlatformSetRemoteUserRefused(2, kRemote, r.pairRefused);
    // An expected 0x10 starts as 0x02 and an expected 0x12 starts as 0, so a refresh that did
    // nothing would fail in each row.
    Flag(0) = static_cast<u8>(0x12 ^ r.flag);  // each bit starts the other way
    PlayerRecord::RefreshFlagBit4(relay_, players_, 0, queue_, 0);
    PlayerRecord::RefreshFlagBit1(players_, 0, queue_, 0);
    EXPECT_EQ(Flag(0), r.flag) << r.what;
  }
}

// Queued voice is worth keeping while at least one of the two remote talkers may still receive it.
// Closing slot 0 leaves the count at 3, and closing slot 1 as well sets it to 0.
TEST_F(TalkFlagsTest, RefusingTheLastOpenSlotDropsTheQueuedVoice) {
  User(2, {252});
  MakeUsers();
  VoiceChat::Create(Host());
  PlatformSetRemoteUserRefused(2, kRemote, true);
  PlatformSetRemoteUserRefused(2, kRemote + 1, true);
  Flag(0) = 0;
  Flag(1) = 0;
  Queued() = 3;
  PlayerRecord::RefreshFlagBit1(players_, 0, queue_, 0);
  EXPECT_EQ(Flag(0), 0x02);
  EXPECT_EQ(Queued(), 3u) << "slot 1 is still open";
  PlayerRecord::RefreshFlagBit1(players_, 0, queue_, 1);
  EXPECT_EQ(Queued(), 0u) << "no open slot left: the send count clears";
  // Opens slot 0 again with the count already at 0, to show that the refresh touches the flag and
  // leaves the count alone.
  PlatformSetRemoteUserRefused(2, kRemote, false);
  Queued() = 0;
  PlayerRecord::RefreshFlagBit1(players_, 0, queue_, 0);
  EXPECT_EQ(Flag(0), 0u);
  EXPECT_EQ(Queued(), 0u) << "clearing a bit never sets the count again";
}

TEST_F(TalkFlagsTest, ANullEngineAnswersNoHeadsetDuringARefresh) {
  User(2, {252});
  MakeUsers();
  VoiceEngine::SetHeadset(2, true);
  VoiceEngine::SetCreationFails(true);
  VoiceChat::Create(Host());
  ASSERT_EQ(VoiceChatRecord::At(Host()).engine, 0u) << "the creation failed";
  // The bit starts set, so a refresh that gave up for lack of an engine would leave 0x10 behind.
  Flag(0) = 0x10;
  PlayerRecord::RefreshFlagBit4(relay_, players_, 0, queue_, 0);
  EXPECT_EQ(Flag(0), 0u) << "no engine, no talk";
  Flag(1) = 0x10;
  // Player 5 lies past the list's single entry, and remote slot 7 in the next call past the
  // queue's two. A refresh carried out for slot 1 would have cleared its bit, as it did for slot
  // 0.
  PlayerRecord::RefreshFlagBit4(relay_, players_, 5, queue_, 1);
  PlayerRecord::RefreshFlagBit1(players_, 0, queue_, 7);
  EXPECT_EQ(Flag(1), 0x10u) << "indices out of range change nothing";
}

}  // namespace
