/*
 * Runs one task in guest memory against the platform's scripted requests, and checks both its
 * state and the session calls the platform recorded. The fixture holds the task, a list of one
 * local player and a scratch list that the steps read their users or ids from. Frame advances the
 * platform and then the task, Settle repeats that until nothing is busy, and DriveTo uses both to
 * reach a state through real steps. Tests of refusals write the state field directly instead, and
 * compare the number of recorded calls before and after to show that nothing was sent.
 */
#include "port/game/net/services/match_session_task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/system/xam_user.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "port/game/net/online/local_player_list.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using T = MatchSessionTask;
namespace ms = match_task_state;
namespace bf = online_task_flag;
namespace bs = online_task_state;

class MatchSessionTaskTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    tol::kernel::ClearLocalUsers();
    // Index 1 matches the entry in the players list below and differs from a zeroed field, so
    // user=1 in a create call shows that the list was read.
    tol::kernel::SetLocalUser(1, tol::kernel::SigninState::kSignedInToLive, 0x0009000000000A01ull, "Ada");
    PlatformScriptRequests("", RequestOutcome::Success());
    task_ = image_.Reserve(sizeof(T), 8);
    T::Construct(task_);
    players_ = image_.Reserve(sizeof(LocalPlayerList), 8);
    LocalPlayerList::At(players_).count = 1;
    LocalPlayerList::At(players_).entries[0].userIndex = 1;
    list_ = image_.Reserve(64, 8);
  }
  void TearDown() override {
    tol::kernel::ClearLocalUsers();
    GuestTest::TearDown();
  }
  T& Task() { return T::At(task_); }
  void Frame() {
    // The platform moves first, so a request that ends in this frame is picked up by the Update
    // that follows.
    PlatformAdvanceRequests();
    T::Update(task_);
  }
  // Frames until the task leaves its pending state (at most a few).
  void Settle() {
    // IsBusy also covers the base, so this waits for the session's creation as well. The limit of
    // four frames ends the loop even for a request that never completes; callers check the state
    // reached.
    for (u32 i = 0; i < 4 && T::IsBusy(task_) != 0; ++i) Frame();
  }
  // A hosted platform session, created, local users not yet joined.
  void Created() {
    T::Arm(task_, players_, 0);
    Settle();
    ASSERT_EQ(Task().base.state, bs::kCreated);
    ASSERT_EQ(Task().state, ms::kArmed);
  }
  u32 Ids(std::vector<u64> ids) {
    // The list has 64 bytes, room for eight ids, and each call overwrites what the list held
    // before.
    for (u32 i = 0; i < ids.size(); ++i) Store<u64>(list_ + 8 * i, ids[i]);
    return list_;
  }
  // Drives a created task to the given state through its real steps.
  void DriveTo(s32 state) {
    Created();
    // The scratch list first holds user index 1 for the local join; the remote join's step then
    // overwrites it with an id.
    Store<u32>(list_, 1);
    const std::vector<std::pair<s32, std::function<void()>>> steps = {
        {ms::kLocalJoined, [&] { T::JoinLocalUsers(task_, list_, 1); }},
        {ms::kRemoteJoined, [&] { T::JoinRemotePlayers(task_, Ids({0x0009000000000B02ull}), 1); }},
        {ms::kRegistered, [&] { T::Register(task_, 0x4E4F4E4300000002ull); }},
        {ms::kStarted, [&] { T::Start(task_); }},
    };
    for (const auto& [reached, step] : steps) {
      // Stops once the target is reached: for kRegistered (7) the steps pass 3, 5 and 7, and Start
      // is not called.
      if (Task().state >= state) break;
      step();
      Settle();
      ASSERT_EQ(Task().state, reached);
    }
  }
  std::vector<std::string> CallsFrom(size_t first) {
    // The position given must not lie beyond the calls recorded so far.
    const auto all = PlatformSessionCalls();
    return {all.begin() + static_cast<long>(first), all.end()};
  }
  orv::testing::ImageBuilder image_;
  u32 task_ = 0;
  u32 players_ = 0;
  u32 list_ = 0;
};

TEST_F(MatchSessionTaskTest, AHostedGameWalksEveryStepAndEndsWithItsSessionQueuedForDeletion) {
  T::Arm(task_, players_, 0);
  EXPECT_EQ(Task().state, ms::kArmed);
  EXPECT_EQ(T::IsBusy(task_), 1u) << "the base still creates, though the task's own state is 1";
  Frame();
  EXPECT_EQ(T::IsBusy(task_), 1u);
  Settle();
  ASSERT_EQ(Task().base.state, bs::kCreated);
  EXPECT_EQ(T::IsBusy(task_), 0u);
  EXPECT_EQ(PlatformSessionCalls().at(0), "OnlineSessionCreate flags=0x35 user=1 public=8 private=0");

  Store<u32>(list_, 1);
  T::JoinLocalUsers(task_, list_, 1);
  EXPECT_EQ(Task().state, ms::kLocalJoinPending);
  Settle();
  EXPECT_EQ(T::HasLocalsJoined(task_), 1u);
  // With a count of 0 the list is not read, so the user index still in it does no harm.
  T::JoinRemotePlayers(task_, list_, 0);
  EXPECT_EQ(Task().state, ms::kRemoteJoinPending) << "a game of local players still sends the remote join";
  Settle();
  T::Register(task_, 0x0102030405060708ull);
  EXPECT_EQ(Task().registerReplySize, T::kRegisterReplyBytes);
  Settle();
  EXPECT_EQ(T::IsRegistered(task_), 1u);
  T::Start(task_);
  Settle();
  ASSERT_EQ(T::HasStarted(task_), 1u);
  // In state 9 the writes, the leave and the end, one at a time.
  T::WriteStats(task_, 0x0009000000000A01ull);
  EXPECT_EQ(Task().state, ms::kWriteStatsPending);
  Settle();
  EXPECT_EQ(Task().state, ms::kStarted);
  T::LeavePlayers(task_, Ids({0x0009000000000B02ull}), 1);
  EXPECT_EQ(Task().state, ms::kLeavePending);
  Settle();
  EXPECT_EQ(Task().state, ms::kStarted);
  // Kept now because the end clears the base's handle, and the expected calls below name it.
  const u32 handle = Task().base.handle;
  T::End(task_);
  Settle();
  EXPECT_EQ(Task().state, ms::kEnded);
  EXPECT_EQ(T::IsEnded(task_), 1u);
  EXPECT_EQ(Task().base.handle, 0u);
  EXPECT_EQ(Task().base.state, bs::kIdle);

  // Leaves out the create, which was checked above.
  const auto calls = CallsFrom(1);
  const std::vector<std::string> expected = {
      fmt::format("OnlineSessionJoin {:#x} user1:public", handle),
      fmt::format("OnlineSessionJoinById {:#x}", handle),
      fmt::format("OnlineSessionRegister {:#x} nonce=0x0102030405060708 size=3592", handle),
      fmt::format("OnlineSessionStart {:#x} flags=0x0", handle),
      fmt::format("OnlineSessionWriteStats {:#x} 0x0009000000000a01 views=0", handle),
      fmt::format("OnlineSessionLeave {:#x} 0x0009000000000b02", handle),
      fmt::format("OnlineSessionEnd {:#x}", handle),
  };
  // Only the leading calls are compared, so others may follow the end. The size check also keeps
  // the iterator range below within bounds.
  ASSERT_GE(calls.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + expected.size()), expected);

  // An ended task starts the next game.
  T::Arm(task_, players_, 0);
  EXPECT_EQ(Task().state, ms::kArmed);
}

TEST_F(MatchSessionTaskTest, AJoiningTaskCreatesWithTheHostsDescription) {
  const u32 params = image_.Reserve(80, 8);
  // Sixty different bytes, 0xA0 to 0xDB, so a short or shifted copy of the description would show.
  for (u32 i = 0; i < 60; ++i) Store<u8>(params + i, static_cast<u8>(0xA0 + i));
  T::Arm(task_, players_, params);
  Frame();
  EXPECT_EQ(PlatformSessionCalls().at(0), "OnlineSessionCreate flags=0x34 user=1 public=8 private=0");
  EXPECT_EQ(std::memcmp(Task().base.sessionInfo, Translate<u8>(params), 60), 0);
}

TEST_F(MatchSessionTaskTest, EveryStepAskedForInTheWrongStateFaultsTheTask) {
  struct Case {
    const char* step;
    s32 state;
    void (*call)(u32 task, u32 list);
  };
  // The first case has the right task state, kArmed, and is refused only because the base is idle.
  // The last two show both ends of a game under way refusing a new one through Arm.
  const Case cases[] = {
      {"local join before the create", ms::kArmed, [](u32 t, u32 l) { T::JoinLocalUsers(t, l, 1); }},
      {"local join twice", ms::kLocalJoined, [](u32 t, u32 l) { T::JoinLocalUsers(t, l, 1); }},
      {"remote join before the local one", ms::kIdle, [](u32 t, u32 l) { T::JoinRemotePlayers(t, l, 1); }},
      {"register before the remote join", ms::kLocalJoined, [](u32 t, u32) { T::Register(t, 5); }},
      {"start before the registration", ms::kRemoteJoined, [](u32 t, u32) { T::Start(t); }},
      {"write before the start", ms::kRegistered, [](u32 t, u32) { T::WriteStats(t, 5); }},
      {"write while one runs", ms::kWriteStatsPending, [](u32 t, u32) { T::WriteStats(t, 5); }},
      {"leave after the end", ms::kEnded, [](u32 t, u32 l) { T::LeavePlayers(t, l, 1); }},
      {"end while ending", ms::kEndPending, [](u32 t, u32) { T::End(t); }},
      {"arm during a game", ms::kStarted, [](u32 t, u32 l) { T::Arm(t, l, 0); }},
      {"arm while armed", ms::kArmed, [](u32 t, u32 l) { T::Arm(t, l, 0); }},
  };
  for (const Case& c : cases) {
    // Each case ends faulted, so the state is set again; otherwise the next one would pass without
    // its step doing anything. The cleared flags keep Arm from returning early on a failed base.
    Task().state = c.state;
    Task().base.flags = 0;
    Task().base.state = bs::kIdle;
    const size_t before = PlatformSessionCalls().size();
    // The players list stands in for every step's list: the state test returns before any entry is
    // read.
    c.call(task_, players_);
    EXPECT_EQ(Task().state, ms::kFaulted) << c.step;
    EXPECT_EQ(PlatformSessionCalls().size(), before) << c.step << ": nothing sent";
  }
  // A faulted task stays faulted: not even a new game leaves it.
  T::Arm(task_, players_, 0);
  EXPECT_EQ(Task().state, ms::kFaulted);
  EXPECT_EQ(T::HasFailed(task_), 1u);
  EXPECT_EQ(T::IsActive(task_), 0u);
}

TEST_F(MatchSessionTaskTest, AFailedBaseStartsNothingAndAFailedOrRefusedRequestFaults) {
  // Real steps are needed here, since the writes below go to a live session in which user 1 is a
  // member.
  DriveTo(ms::kStarted);
  Task().base.flags |= bf::kFailed;
  const size_t before = PlatformSessionCalls().size();
  T::WriteStats(task_, 0x0009000000000A01ull);
  EXPECT_EQ(Task().state, ms::kStarted) << "in its state, a failed base only stops it";
  EXPECT_EQ(PlatformSessionCalls().size(), before);
  EXPECT_EQ(T::HasFailed(task_), 1u);
  EXPECT_EQ(T::HasStarted(task_), 0u);
  // The flag is taken off again so that the next write reaches the platform. The cast is there
  // because the complement is computed as an int.
  Task().base.flags &= static_cast<u8>(~bf::kFailed);

  // The scripted error arrives when the request ends, not when it is sent, so the state is first
  // pending and faults only after Settle.
  PlatformScriptRequests("session.stats", RequestOutcome::Error(1245));
  T::WriteStats(task_, 0x0009000000000A01ull);
  EXPECT_EQ(Task().state, ms::kWriteStatsPending);
  Settle();
  EXPECT_EQ(Task().state, ms::kFaulted) << "a request that fails";

  Task().state = ms::kStarted;
  // No frame runs before the check, so the fault comes from the answer to the call itself.
  T::WriteStats(task_, 0x0009000000000F0Full);
  EXPECT_EQ(Task().state, ms::kFaulted) << "a write for a player who is no member is refused at once";
}

TEST_F(MatchSessionTaskTest, ListsBeyondTheArgumentAreaFaultAndALeaveTakesThreeIds) {
  Created();
  Store<u32>(list_, 0);
  Store<u32>(list_ + 4, 1);
  Store<u32>(list_ + 8, 2);
  const size_t before = PlatformSessionCalls().size();
  T::JoinLocalUsers(task_, list_, 3);
  EXPECT_EQ(Task().state, ms::kFaulted) << "three local users";
  EXPECT_EQ(PlatformSessionCalls().size(), before);

  // Set by hand to get past the state test. Were the four ids cut to three instead of refused,
  // ids[2] would hold 3.
  Task().state = ms::kLocalJoined;
  T::JoinRemotePlayers(task_, Ids({1, 2, 3, 4}), 4);
  EXPECT_EQ(Task().state, ms::kFaulted) << "four remote players";
  EXPECT_EQ(PlatformSessionCalls().size(), before);
  EXPECT_EQ(Task().arguments.remote.ids[2], 0u) << "nothing copied";

  // Five departed ids: three go out, and with fewer the rest is zeroed.
  struct Case {
    u32 count;
    std::vector<u64> expected;
  } cases[] = {{5, {11, 12, 13}}, {1, {11, 0, 0}}};
  for (const Case& c : cases) {
    Task().state = ms::kStarted;
    // Marks the last two places, so that with a count of 1 the zeros found there must have been
    // written by the leave.
    Task().arguments.remote.ids[1] = 0xFFu;
    Task().arguments.remote.ids[2] = 0xFFu;
    T::LeavePlayers(task_, Ids({11, 12, 13, 14, 15}), c.count);
    EXPECT_EQ(Task().state, ms::kLeavePending) << c.count;
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(Task().arguments.remote.ids[i], c.expected[i]) << c.count << " " << i;
    // No frame settles this leave, and the next case uses the same request block, so the request
    // is cancelled first.
    PlatformCancelOverlapped(task_ + offsetof(T, request));
  }
}

TEST_F(MatchSessionTaskTest, AbortCancelsTheRunningRequestAndQueuesTheSession) {
  DriveTo(ms::kRegistered);
  // The start never completes, which leaves a request running for Abort to cancel.
  PlatformScriptRequests("session.start", RequestOutcome::Never());
  T::Start(task_);
  ASSERT_EQ(Task().state, ms::kStartPending);
  T::Abort(task_);
  EXPECT_EQ(Load<u32>(task_ + offsetof(T, request)), kOnlineRequestCancelled);
  EXPECT_EQ(Task().state, ms::kIdle);
  EXPECT_EQ(Task().base.handle, 0u);
  EXPECT_EQ(Task().base.state, bs::kIdle);
  // The kKept flag may outlive the abort; every other flag must be clear, or Arm could refuse the
  // new game.
  EXPECT_EQ(Task().base.flags & ~bf::kKept, 0);
  T::Arm(task_, players_, 0);
  EXPECT_EQ(Task().state, ms::kArmed) << "an aborted task starts again";
}

}  // namespace
