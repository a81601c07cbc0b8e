// The voice chat record over the platform's voice engine, and the talk
// bits of the player records.

#include "port/game/net/services/voice_chat.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_voice.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/peer_voice_queue.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/services/player_talk_flags.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace k = tol::kernel;

// Drives a voice chat record in guest memory through creation, talker registration, voice transfer
// and release, and compares each step with a snapshot of the platform's voice engine. Local users
// have to be in place before Create, because it reads their privileges to pick the talkers. A
// second fixture adds a local player list and a peer voice queue, so the flag refreshes run over
// the same chat record and their result is read from the queue's block flags.
constexpr u64 kRemote = 0x0009000000000C33ull;

class VoiceChatTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Create registers whoever is signed in, so a user left over from elsewhere would show up in
    // the expected talker masks.
    k::ClearLocalUsers();
    chat_ = image_.Reserve(sizeof(VoiceChat), 8);
    remote_ = image_.Reserve(8, 8);
    Store<u64>(remote_, kRemote);
    // Only Init runs here. The engine comes with Create, which each test calls itself after
    // choosing its users or arranging for creation to fail.
    VoiceChat::Init(chat_);
  }
  void TearDown() override {
    *UserManagerInstance() = 0;
    k::ClearLocalUsers();
    GuestTest::TearDown();
  }
  // An online user with exactly the given privileges.
  void User(u32 pad, std::vector<u32> privileges, k::SigninState state = k::SigninState::kSignedInToLive) {
    // Both privileges are refused first and the listed ones granted afterwards, so the result does
    // not hang on what a fresh user starts with. User(1, {251}) ends with 251 granted and 252
    // refused.
    k::SetLocalUser(pad, state, 0x0009000000000100ull + pad, "P");
    for (u32 p : {251u, 252u}) k::SetLocalUserPrivilege(pad, p, false);
    for (u32 p : privileges) k::SetLocalUserPrivilege(pad, p, true);
  }
  // The manager sits in this fixture's image while the pointer to it is global, which is why
  // TearDown sets the pointer back to zero.
  void MakeUsers() { *UserManagerInstance() = UserManager::Construct(image_.Reserve(kUserManagerSize)); }
  VoiceChat& V() { return VoiceChat::At(chat_); }
  orv::testing::ImageBuilder image_;
  u32 chat_ = 0, remote_ = 0;
};

TEST_F(VoiceChatTest, CreationRegistersTheUsersAllowedToTalk) {
  User(0, {252});
  User(1, {251});
  User(2, {});
  VoiceChat::Create(chat_);
  ASSERT_NE(u32{V().engine}, 0u);
  EXPECT_EQ(V().refCount, 1);
  const PlatformVoiceState s = PlatformVoiceSnapshot();
  // Bit n stands for user n: users 0 and 1 give 0b001 and 0b010, together 0b011. User 3 is not
  // signed in at all, so its bit stays clear too.
  EXPECT_EQ(s.localRegistered, 0b011u) << "252, or 251 after a no for 252; not the user with neither";
  EXPECT_EQ(s.localProcessing, 0b011u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(s32{V().playback[i]}, VoiceChat::kMuted);

  // The count goes from 1 to 0 here, and with it the engine and its talker registrations go.
  VoiceChat::Release(chat_);
  EXPECT_EQ(PlatformVoiceSnapshot().released, 1u);
  EXPECT_EQ(PlatformVoiceSnapshot().live, 0u);
  EXPECT_EQ(PlatformVoiceSnapshot().localRegistered, 0u);
  EXPECT_EQ(u32{V().engine}, 0u);
  EXPECT_EQ(V().refCount, 0);
  VoiceChat::Release(chat_);
  EXPECT_EQ(PlatformVoiceSnapshot().released, 1u) << "no engine, nothing released twice";
}

TEST_F(VoiceChatTest, PrivilegeTwoFiftyOneIsAskedOnlyAfterANoForTwoFiftyTwo) {
  struct Row {
    std::vector<u32> privileges;
    u32 questions;  // privilege checks for the one user
    bool registered;
  };
  // The first two rows fix the order: asking 251 first would swap their counts of 1 and 2. The
  // third shows that a yes for 252 ends the questions, and the last that two refusals leave the
  // user unregistered.
  const Row rows[] = {{{252}, 1, true}, {{251}, 2, true}, {{252, 251}, 1, true}, {{}, 2, false}};
  for (const Row& r : rows) {
    k::ClearLocalUsers();
    User(0, r.privileges);
    // Opened after the user is set up and anew for each row, so it counts the questions of one
    // creation only.
    tol::system::ScopedCallLog log;
    VoiceChat::Init(chat_);
    VoiceChat::Create(chat_);
    EXPECT_EQ(log.Only({"XamUserCheckPrivilege"}).size(), r.questions) << r.privileges.size();
    EXPECT_EQ(PlatformVoiceSnapshot().localRegistered != 0, r.registered);
    // The last row expects no registered talker right after a row that had one, so this has to
    // take the previous engine's registration away.
    VoiceChat::Reset(chat_);
  }
}

TEST_F(VoiceChatTest, PlaybackValuesGoToTheEngineOnlyWhenTheyChange) {
  User(0, {252});
  User(2, {252});
  VoiceChat::Create(chat_);
  VoiceChat::RegisterRemoteTalker(chat_, remote_);
  EXPECT_EQ(PlatformVoiceSnapshot().remoteProcessing, std::vector<u64>{kRemote});
  const u32 flags = image_.Reserve(4);
  const u32 data = image_.Reserve(20);
  std::memset(Translate<u8>(data), 0x5A, 20);
  // One byte per local user: 1 asks for playback value 0 and 0 asks for -1. User 1 is flagged but
  // not signed in, so only users 0 and 2 leave their muted start value, giving two engine calls.
  std::memcpy(Translate<u8>(flags), "\1\1\1\0", 4);
  EXPECT_EQ(VoiceChat::SubmitRemoteData(chat_, remote_, flags, 20, data), 20u);
  std::vector<PlatformVoicePlayback> want = {{kRemote, 0, 0}, {kRemote, 2, 0}};
  EXPECT_EQ(PlatformVoiceSnapshot().playback, want) << "users 1 and 3 are not signed in";
  VoiceChat::SubmitRemoteData(chat_, remote_, flags, 20, data);
  EXPECT_EQ(PlatformVoiceSnapshot().playback, want) << "unchanged values are not sent again";
  // User 0 goes from 1 to 0 and adds one call with -1. User 2 keeps its 1, and the new 1 for user
  // 3 has no effect because nobody is signed in there.
  std::memcpy(Translate<u8>(flags), "\0\1\1\1", 4);
  VoiceChat::SubmitRemoteData(chat_, remote_, flags, 10, data);
  want.push_back({kRemote, 0, -1});
  EXPECT_EQ(PlatformVoiceSnapshot().playback, want);
  // The voice bytes go through on every submit, even when no playback value changes: 20 + 20 + 10
  // = 50.
  EXPECT_EQ(PlatformVoiceSnapshot().submitted.size(), 50u);
  EXPECT_EQ(s32{V().playback[1]}, VoiceChat::kMuted) << "a user not signed in keeps the old value";
  EXPECT_EQ(VoiceChat::UnregisterRemoteTalker(chat_, remote_), 0u);
  EXPECT_NE(VoiceChat::UnregisterRemoteTalker(chat_, remote_), 0u) << "the engine's answer for a stranger";
  VoiceChat::Release(chat_);
}

TEST_F(VoiceChatTest, LocalDataIsReadInFramesOfAtMostTwoHundredFiftyBytes) {
  User(1, {252});
  VoiceChat::Create(chat_);
  const u32 buffer = image_.Reserve(400);
  EXPECT_EQ(VoiceChat::ReadLocalData(chat_, 1, buffer), 0u) << "nothing ready";
  PlatformVoiceQueueLocalData(1, std::vector<u8>(300, 7));
  // User 0 gets data without being registered, so the zero read for it further down comes from the
  // missing registration and not from an empty queue.
  PlatformVoiceQueueLocalData(0, std::vector<u8>(30, 9));
  // A marker just behind the 250-byte limit. The first read takes 250 of the 300 queued bytes and
  // must leave it alone; the second takes the remaining 50.
  Store<u8>(buffer + 250, 0xEE);
  EXPECT_EQ(VoiceChat::ReadLocalData(chat_, 1, buffer), 250u);
  EXPECT_EQ(Load<u8>(buffer + 249), 7);
  EXPECT_EQ(Load<u8>(buffer + 250), 0xEE) << "nothing past the asked size";
  EXPECT_EQ(VoiceChat::ReadLocalData(chat_, 1, buffer), 50u);
  EXPECT_EQ(VoiceChat::ReadLocalData(chat_, 0, buffer), 0u) << "user 0 is not a talker";
  // Index 9 lies outside the four local users and has to be answered with zero as well.
  EXPECT_EQ(VoiceChat::ReadLocalData(chat_, 9, buffer), 0u);
  PlatformVoiceSetLocalTalking(1, true);
  PlatformVoiceSetRemoteTalking(kRemote, true);
  PlatformVoiceSetHeadset(1, true);
  EXPECT_EQ(VoiceChat::IsLocalTalking(chat_, 1), 1u);
  EXPECT_EQ(VoiceChat::IsLocalTalking(chat_, 0), 0u);
  EXPECT_EQ(VoiceChat::IsRemoteTalking(chat_, remote_), 1u);
  EXPECT_EQ(VoiceChat::IsHeadsetPresent(chat_, 1), 1u);
  EXPECT_EQ(VoiceChat::IsHeadsetPresent(chat_, 0), 0u);
  VoiceChat::Release(chat_);
}

TEST_F(VoiceChatTest, AFailedCreationLeavesNoEngineAndEveryOperationAnswersZero) {
  User(0, {252});
  PlatformVoiceFailCreate(0x8007000E);
  // With a headset present, a zero from IsHeadsetPresent can only come from the missing engine.
  PlatformVoiceSetHeadset(0, true);
  VoiceChat::Create(chat_);
  EXPECT_EQ(u32{V().engine}, 0u);
  EXPECT_EQ(V().refCount, 1) << "the holder still counts";
  const u32 buffer = image_.Reserve(16);
  VoiceChat::RegisterRemoteTalker(chat_, remote_);
  // Zero is also what a successful unregistering returns, so this does not show that the talker
  // was known. With an engine, an unknown talker gets a non-zero answer.
  EXPECT_EQ(VoiceChat::UnregisterRemoteTalker(chat_, remote_), 0u);
  EXPECT_EQ(VoiceChat::IsHeadsetPresent(chat_, 0), 0u);
  EXPECT_EQ(VoiceChat::IsLocalTalking(chat_, 0), 0u);
  EXPECT_EQ(VoiceChat::IsRemoteTalking(chat_, remote_), 0u);
  EXPECT_EQ(VoiceChat::ReadLocalData(chat_, 0, buffer), 0u);
  EXPECT_EQ(VoiceChat::SubmitRemoteData(chat_, remote_, buffer, 10, buffer), 0u);
  VoiceChat::Release(chat_);
  EXPECT_EQ(PlatformVoiceSnapshot().released, 0u);
}

// The talk bits over one peer's voice queue with two remote talkers.
class TalkFlagsTest : public VoiceChatTest {
 protected:
  void SetUp() override {
    VoiceChatTest::SetUp();
    players_ = image_.Reserve(sizeof(LocalPlayerList), 8);
    pool_ = image_.Reserve(sizeof(PeerVoiceQueue), 8);
    PeerVoiceQueue::Construct(pool_);
    PeerVoiceQueue& q = PeerVoiceQueue::At(pool_);
    q.remoteCount = 2;
    for (u32 j = 0; j < 2; ++j) {
      // Writes the id most significant byte first: b = 0 shifts by 56 and b = 7 by 0. The first
      // talker's bytes end in 0C 33, the second's in 0C 34.
      for (u32 b = 0; b < 8; ++b) q.remotes[j].userId[b] = static_cast<u8>((kRemote + j) >> (56 - 8 * b));
    }
    LocalPlayerList& l = LocalPlayerList::At(players_);
    l.count = 1;
    // The player is entry 0 of the list but user 2 on the platform, so code that mixes up the two
    // indices reads the wrong user.
    l.entries[0].userIndex = 2;
  }
  void TearDown() override {
    PeerVoiceQueue::Destroy(pool_);
    VoiceChatTest::TearDown();
  }
  u8& Flag(u32 j) { return PeerVoiceQueue::At(pool_).locals[0].blockFlags[j]; }
  // Despite its name this is the send count of local talker 0, which drops to zero when its last
  // open slot is blocked.
  u8& Idle() { return PeerVoiceQueue::At(pool_).locals[0].sendCount; }
  u32 players_ = 0, pool_ = 0;
};

TEST_F(TalkFlagsTest, TheBitsFollowTheUsersRightsTheHeadsetAndThePairQuery) {
  struct Row {
    const char* what;
    k::SigninState state;
    std::vector<u32> privileges;
    bool headset, pairRefused;
    u8 flag;  // bits 4 and 1 of slot 0 after both refreshes
    u32 pairAsks;
  };
  // Bit 4 (0x10) needs both a headset and a user allowed to talk online. Bit 1 (0x02) marks the
  // slot as refused, either by the user's own rights or by the pair query, and the query is
  // skipped once those rights already refuse. Hence 0x12 with one query for a refused pair, but
  // 0x02 with none for a local sign-in.
  const Row rows[] = {
      {"talks with a headset", k::SigninState::kSignedInToLive, {252}, true, false, 0x10, 1},
      {"no headset", k::SigninState::kSignedInToLive, {251}, false, false, 0x00, 1},
      {"the pair is refused", k::SigninState::kSignedInToLive, {252}, true, true, 0x12, 1},
      {"signed in locally only", k::SigninState::kSignedInLocally, {252, 251}, true, false, 0x02, 0},
      {"no communication privilege", k::SigninState::kSignedInToLive, {}, true, false, 0x02, 0},
  };
  for (const Row& r : rows) {
    k::ClearLocalUsers();
    User(2, r.privileges, r.state);
    MakeUsers();
    VoiceChat::Init(chat_);
    VoiceChat::Create(chat_);
    PlatformVoiceSetHeadset(2, r.headset);
    PlatformVoiceSetRemoteRefused(2, kRemote, r.pairRefused);
    // For an expected 0x10 the flag starts as 0x02, so both refreshes have to change their bit; a
    // refresh that did nothing would fail the row.
    Flag(0) = static_cast<u8>(0x12 ^ r.flag);  // each bit starts the other way
    tol::system::ScopedCallLog log;
    PlayerRecord::RefreshFlagBit4(chat_, players_, 0, pool_, 0);
    PlayerRecord::RefreshFlagBit1(players_, 0, pool_, 0);
    EXPECT_EQ(Flag(0), r.flag) << r.what;
    EXPECT_EQ(log.Only({"PlatformCheckRemoteUser"}).size(), r.pairAsks) << r.what;
    VoiceChat::Reset(chat_);
    // The refusal is kept by the platform side and not in the chat record, so it is lifted by hand
    // before the next row.
    PlatformVoiceSetRemoteRefused(2, kRemote, false);
  }
}

TEST_F(TalkFlagsTest, RefusingTheLastOpenSlotDropsTheQueuedVoice) {
  User(2, {252});
  MakeUsers();
  VoiceChat::Create(chat_);
  PlatformVoiceSetRemoteRefused(2, kRemote, true);
  PlatformVoiceSetRemoteRefused(2, kRemote + 1, true);
  Flag(0) = 0;
  Flag(1) = 0;
  Idle() = 3;
  // Slot 0 is now refused while slot 1 has no bit set, so queued voice still has a receiver and
  // the count of 3 stays.
  PlayerRecord::RefreshFlagBit1(players_, 0, pool_, 0);
  EXPECT_EQ(Flag(0), 0x02);
  EXPECT_EQ(Idle(), 3) << "slot 1 is still open";
  PlayerRecord::RefreshFlagBit1(players_, 0, pool_, 1);
  EXPECT_EQ(Idle(), 0) << "no open slot left: the send count clears";
  PlatformVoiceSetRemoteRefused(2, kRemote, false);
  PlayerRecord::RefreshFlagBit1(players_, 0, pool_, 0);
  EXPECT_EQ(Flag(0), 0);
  EXPECT_EQ(Idle(), 0) << "clearing a bit never sets it again";
  VoiceChat::Release(chat_);
}

TEST_F(TalkFlagsTest, ANullEngineAnswersNoHeadsetDuringARefresh) {
  User(2, {252});
  MakeUsers();
  PlatformVoiceFailCreate(1);
  PlatformVoiceSetHeadset(2, true);
  VoiceChat::Create(chat_);
  // The bit starts set, so the refresh has to clear it actively to pass.
  Flag(0) = 0x10;
  PlayerRecord::RefreshFlagBit4(chat_, players_, 0, pool_, 0);
  EXPECT_EQ(Flag(0), 0) << "no engine, no talk";
  PlayerRecord::RefreshFlagBit4(chat_, players_, 5, pool_, 0);  // no such local talker: nothing touched
  // The queue has two remote talkers, so slot 7 does not exist and the call must return without
  // writing, just like the one for local talker 5 in a list of one.
  PlayerRecord::RefreshFlagBit1(players_, 0, pool_, 7);
  EXPECT_EQ(Flag(0), 0);
}

}  // namespace
