/*
 * Drives one OnlineTask through scripted platform requests and checks the session calls that
 * result. The fixture signs in four local users, places the task and a player list in guest
 * memory, and advances time by hand: Frame moves the platform requests on and then updates the
 * task, and Settle repeats that until the task is idle. One test follows a session from Begin
 * through the stats writes and End to its deletion. The others cover calls made at the wrong
 * moment, an abort right after Begin and the limit on players.
 */
#include "port/game/net/services/online_task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/system/xam_user.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "platform/online/platform_users.h"
#include "port/game/net/online/local_player_list.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using T = OnlineTask;
namespace tb = online_task_bit;
namespace bf = online_task_flag;
namespace bs = online_task_state;

// The ids all differ, so an id stored for the wrong player fails the comparison.
constexpr u64 kIds[5] = {0x0009000000000A01ull, 0x0009000000000A02ull, 0x0009000000000A03ull, 0x0009000000000A04ull,
                         0x0009000000000A05ull};

class OnlineTaskTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The local users are process-wide state, so they are cleared here and again in TearDown;
    // otherwise one test's sign-ins would reach the next.
    tol::kernel::ClearLocalUsers();
    for (u32 i = 0; i < 4; ++i) tol::kernel::SetLocalUser(i, tol::kernel::SigninState::kSignedInToLive, kIds[i], "P");
    PlatformScriptRequests("", RequestOutcome::Success());
    task_ = image_.Reserve(sizeof(T), 8);
    T::Init(task_);
    players_ = image_.Reserve(sizeof(LocalPlayerList), 8);
    records_ = image_.Reserve(64, 8);
  }
  void TearDown() override {
    tol::kernel::ClearLocalUsers();
    GuestTest::TearDown();
  }
  T& Task() { return T::At(task_); }
  // A list of the first `count` users (a fifth entry repeats user 3's
  // index with its own id).
  u32 Players(u32 count) {
    LocalPlayerList& l = LocalPlayerList::At(players_);
    l.count = static_cast<u8>(count);
    for (u32 i = 0; i < count && i < 4; ++i) {
      l.entries[i].userIndex = static_cast<u8>(i);
      Store<u64>(LocalPlayerList::GetUserId(players_, i), kIds[i]);
    }
    return players_;
  }
  void Frame() {
    // Requests advance before the task is updated, so a request that completes in this advance is
    // already visible to the same frame's update.
    PlatformAdvanceRequests();
    T::Update(task_);
  }
  void Frames(u32 n) {
    for (u32 i = 0; i < n; ++i) Frame();
  }
  void Settle() {
    // Gives up after 8 frames so that a stuck task cannot hang the run. Callers that depend on the
    // task being idle still have to check IsBusy.
    for (u32 i = 0; i < 8 && T::IsBusy(task_) != 0; ++i) Frame();
  }
  orv::testing::ImageBuilder image_;
  u32 task_ = 0, players_ = 0, records_ = 0;
};

TEST_F(OnlineTaskTest, FourPlayersAreJoinedPrivatelyWrittenAndTheSessionEndedAndDeleted) {
  T::Begin(task_, Players(4));
  EXPECT_EQ(Task().playerCount, 4);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(Task().playerUsers[i], i);
    EXPECT_EQ(Task().playerIds[i], kIds[i]);
  }
  Settle();
  ASSERT_EQ(Task().taskFlags & tb::kJoined, tb::kJoined);
  ASSERT_EQ(T::IsBusy(task_), 0u) << "joined and started";
  for (u32 i = 0; i < 4; ++i) {
    T::WriteStats(task_, i, 1, records_);
    EXPECT_EQ(T::IsBusy(task_), 1u);
    Settle();
  }
  // Read before End, because the task's handle goes back to 0 on closing and the expected calls
  // below still need its value.
  const u32 handle = Task().base.handle;
  T::End(task_);
  EXPECT_EQ(T::IsBusy(task_), 1u);
  for (u32 i = 0; i < 8 && Task().base.handle != 0u; ++i) Frame();
  EXPECT_EQ(Task().taskFlags & (tb::kJoined | tb::kFinishing), 0) << "closed in the same step that saw the end";
  EXPECT_EQ(T::IsBusy(task_), 0u);
  EXPECT_EQ(Task().base.state, bs::kIdle);
  // Extra frames after the close, so that a late or repeated platform call would show up in the
  // lists compared below.
  Frames(4);

  ASSERT_EQ(PlatformUserWrites().size(), 1u) << "one context write";
  EXPECT_EQ(PlatformUserWrites()[0].id, T::kContextId);
  std::vector<std::string> calls;
  for (const std::string& c : PlatformSessionCalls()) {
    // rfind from position 0 is a prefix test. Handle closes are left out, so only the session
    // calls are compared.
    if (c.rfind("PlatformCloseHandle", 0) != 0) calls.push_back(c);
  }
  std::vector<std::string> expected = {
      "OnlineSessionCreate flags=0x5 user=0 public=4 private=0",
      fmt::format("OnlineSessionJoin {:#x} user0:private user1:private user2:private user3:private", handle),
      fmt::format("OnlineSessionStart {:#x} flags=0x0", handle),
  };
  for (u64 id : {kIds[0], kIds[1], kIds[2], kIds[3]}) {
    expected.push_back(fmt::format("OnlineSessionWriteStats {:#x} {:#018x} views=1", handle, id));
  }
  expected.push_back(fmt::format("OnlineSessionEnd {:#x}", handle));
  expected.push_back(fmt::format("OnlineSessionDelete {:#x}", handle));
  // The vectors are compared element by element: a missing, extra or reordered call fails, as do
  // stats written in another player order.
  EXPECT_EQ(calls, expected);
}

TEST_F(OnlineTaskTest, CallsOutOfTurnAbortTheTask) {
  struct Case {
    const char* what;
    std::function<void(u32)> call;
  };
  const Case cases[] = {
      {"a write while the start is pending", [](u32 t) { T::WriteStats(t, 0, 1, t); }},
      {"the end while the start is pending", [](u32 t) { T::End(t); }},
      {"a begin while busy", [this](u32 t) { T::Begin(t, Players(1)); }},
  };
  for (const Case& c : cases) {
    T::Init(task_);
    // A start that never completes holds the task in kStartPending, the moment at which each case
    // makes its call.
    PlatformScriptRequests("session.start", RequestOutcome::Never());
    T::Begin(task_, Players(2));
    for (u32 i = 0; i < 6 && (Task().taskFlags & tb::kStartPending) == 0; ++i) Frame();
    ASSERT_EQ(Task().taskFlags & tb::kStartPending, tb::kStartPending) << c.what;
    c.call(task_);
    EXPECT_EQ(OnlineTaskBase::HasFailed(task_), 1u) << c.what;
    // The start would stay outstanding for ever, so it is cancelled before the next case calls
    // Init on the same guest memory.
    T::CancelRequest(task_);
    T::ClearFlags(task_);
    OnlineTaskBase::Discard(task_);
  }
  // Puts the start back to succeeding; with the earlier script Settle would use up its frames and
  // the task would stay busy.
  PlatformScriptRequests("session.start", RequestOutcome::Success());
  T::Init(task_);
  T::Begin(task_, Players(2));
  Settle();
  const size_t before = PlatformSessionCalls().size();
  // With two players the valid indices are 0 and 1, so 2 is the first one refused, and no session
  // call may result.
  T::WriteStats(task_, 2, 1, records_);
  EXPECT_EQ(OnlineTaskBase::HasFailed(task_), 1u) << "a player index past the players";
  EXPECT_EQ(PlatformSessionCalls().size(), before);
}

TEST_F(OnlineTaskTest, AnEarlyAbortJoinsNothingAndABeginTakesFourPlayersAtMost) {
  T::Begin(task_, Players(2));
  // No frame has run since Begin, so the task is stopped before it can get as far as joining.
  OnlineTaskBase::Abort(task_);
  Frames(4);
  for (const std::string& c : PlatformSessionCalls()) {
    EXPECT_EQ(c.find("OnlineSessionJoin"), std::string::npos) << c;
  }
  EXPECT_EQ(Task().taskFlags & tb::kJoined, 0);

  T::Init(task_);
  Task().base.flags = 0;
  // Four entries are filled and the count is then raised to 5, so Begin itself has to apply the
  // limit.
  LocalPlayerList::At(Players(4)).count = 5;
  T::Begin(task_, players_);
  EXPECT_EQ(Task().playerCount, 4) << "the fifth player is left out";
}

}  // namespace
