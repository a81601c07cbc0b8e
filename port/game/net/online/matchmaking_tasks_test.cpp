// The matchmaking tasks over a real session record: each step's table by
// the search's and the session's state words, the host fallback, the
// aborts in the final states, and the release of the search.

#include "port/game/net/online/matchmaking_tasks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_requests.h"
#include "port/game/net/online/net_session.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using ms = MatchmakingSearch;
using J = SearchJoinTaskRecord;
using H = SearchOrHostTaskRecord;

// Drives both tasks against one real session record and sets the search's and session's state
// words by hand, so that a single Update shows a single transition. Both tasks share session_,
// which is why the tests put the session back to a known state before they switch task or row.
class MatchmakingTasksTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The session comes first because each task stores its address when constructed.
    session_ = NetSession::Construct(image_.Reserve(NetSession::kSize));
    join_ = SearchJoinTask::Construct(image_.Reserve(SearchJoinTask::kSize, 8), session_);
    host_ = SearchOrHostTask::Construct(image_.Reserve(SearchOrHostTask::kSize, 8), session_);
    // A task expects its creator to have filled the players before state 1, so each list gets one
    // player with a nonzero user id here.
    for (u32 task : {join_ + offsetof(J, players), host_ + offsetof(H, players)}) {
      LocalPlayerList::At(task).count = 1;
      Store<u64>(LocalPlayerList::GetUserId(task, 0), 0x0009000000000101ull);
    }
  }
  void TearDown() override { GuestTest::TearDown(); }
  // A search in `state`; one still working waits on its platform request.
  static void SetSearch(u32 search, u32 state, u32 found) {
    ms& s = ms::At(search);
    s.state = state;
    s.foundCount = static_cast<u8>(found);
    // Update steps the search before the task. A pending request holds a working search in the
    // state the row asks for, instead of letting that step move it on.
    const bool waiting = state == ms::kFriends || state == ms::kResults;
    s.flags = waiting ? ms::kPending : 0;
    Store<u32>(search + offsetof(ms, request), waiting ? kOnlineRequestPending : 0);
  }
  u32 SessionState() const { return Load<u32>(session_ + NetSession::kState); }
  void SetSessionState(u32 state) { Store<u32>(session_ + NetSession::kState, state); }
  // Rows reuse one session, and an earlier row may have left it starting. Storing the idle state
  // after the reset makes the starting point explicit; a row's own session state has to be set
  // after this call.
  void Restart() {
    NetSession::Reset(session_);
    SetSessionState(NetSessionState::kIdle);
  }

  orv::testing::ImageBuilder image_;
  u32 session_ = 0, join_ = 0, host_ = 0;
};

// Each row is one Update from a given task, search and session state. A finished search with 0
// results ends the task (1 to 4, result 1) and leaves the session idle, while 1 result moves it to
// 2 and starts the session. From state 2 on, the session's state decides.
TEST_F(MatchmakingTasksTest, TheSearchAndJoinStepsFollowTheSearchThenTheSession) {
  struct Row {
    const char* what;
    u32 state;          // the task's
    u32 search, found;  // the search's state and result count
    u32 session;        // the session's state
    u32 stateAfter, resultAfter, sessionAfter;
  };
  // Task states are 1 searching, 2 joining, 3 joined and 4 ended. The last row pairs a joined task
  // with a failed session to show that state 3 no longer follows the session.
  const Row rows[] = {
      {"search idle: the task waits", 1, 0, 0, 0, 1, 0, 0},
      {"search running", 1, 3, 0, 0, 1, 0, 0},
      {"nothing found: result 1", 1, 4, 0, 0, 4, 1, 0},
      {"found: the join begins", 1, 4, 1, 0, 2, 0, NetSessionState::kStarting},
      {"search stopped: no result code", 1, 5, 0, 0, 4, 0, 0},
      {"joining, session idle again", 2, 4, 1, 0, 4, 0, 0},
      {"joining, session failed: result 2", 2, 4, 1, 4, 4, 2, 4},
      {"joining, session active", 2, 4, 1, 3, 3, 0, 3},
      {"joining, session starting", 2, 4, 1, 1, 2, 0, 1},
      {"joining, session state 2", 2, 4, 1, 2, 2, 0, 2},
      {"joined: final", 3, 4, 1, 4, 3, 0, 4},
  };
  for (const Row& row : rows) {
    Restart();
    SetSessionState(row.session);
    J& t = J::At(join_);
    t.state = row.state;
    // The task record is reused too, so a result of 1 or 2 from an earlier row would otherwise
    // show up in rows that expect 0.
    t.result = 0;
    SetSearch(join_ + SearchJoinTask::kSearchOffset, row.search, row.found);
    SearchJoinTask::Update(join_);
    EXPECT_EQ(t.state, row.stateAfter) << row.what;
    EXPECT_EQ(t.result, row.resultAfter) << row.what;
    EXPECT_EQ(SessionState(), row.sessionAfter) << row.what;
  }
}

// Differs from the join task's table in two ways: an idle search fails the task at once instead of
// waiting, and an empty search or failed join leads to hosting.
TEST_F(MatchmakingTasksTest, TheSearchOrHostStepsHostWhenNothingIsFoundOrTheJoinFails) {
  struct Row {
    const char* what;
    u32 state, search, found, session;
    u32 stateAfter, sessionAfter;
  };
  // The failed join goes from 2 to 3 in one Update, with the session reset and starting again. A
  // session that fails while hosting gets no second try: the task goes to 5 and the session stays
  // in state 4.
  const Row rows[] = {
      {"search idle: failed", 1, 0, 0, 0, 5, 0},
      {"search stopped: failed", 1, 5, 0, 0, 5, 0},
      {"search running", 1, 2, 0, 0, 1, 0},
      {"nothing found: hosts", 1, 4, 0, 0, 3, NetSessionState::kStarting},
      {"found: joins", 1, 4, 1, 0, 2, NetSessionState::kStarting},
      {"joining, session idle: failed", 2, 4, 1, 0, 5, 0},
      {"joining, session failed: reset and host in the same frame", 2, 4, 1, 4, 3, NetSessionState::kStarting},
      {"joining, session active", 2, 4, 1, 3, 4, 3},
      {"joining, starting", 2, 4, 1, 1, 2, 1},
      {"hosting, idle: failed", 3, 4, 0, 0, 5, 0},
      {"hosting, failed", 3, 4, 0, 4, 5, 4},
      {"hosting, active", 3, 4, 0, 3, 4, 3},
      {"hosting, starting", 3, 4, 0, 1, 3, 1},
      {"in session: final", 4, 4, 0, 0, 4, 0},
  };
  for (const Row& row : rows) {
    Restart();
    SetSessionState(row.session);
    H::At(host_).state = row.state;
    SetSearch(host_ + SearchOrHostTask::kSearchOffset, row.search, row.found);
    SearchOrHostTask::Update(host_);
    EXPECT_EQ(H::At(host_).state, row.stateAfter) << row.what;
    EXPECT_EQ(SessionState(), row.sessionAfter) << row.what;
  }
}

// Idle tasks have nothing to undo, and tasks in a session must not pull it down, so those two
// states leave the session alone. The final failure states still reset it.
TEST_F(MatchmakingTasksTest, AbortResetsTheSessionOnlyOutsideTheIdleAndJoinedStates) {
  struct Row {
    const char* what;
    bool orHost;
    u32 state;
    bool resets;
  };
  const Row rows[] = {
      {"join task idle", false, 0, false}, {"join task joined", false, 3, false},
      {"join task ended", false, 4, true}, {"join task joining", false, 2, true},
      {"or-host idle", true, 0, false},    {"or-host in session", true, 4, false},
      {"or-host failed", true, 5, true},   {"or-host hosting", true, 3, true},
  };
  for (const Row& row : rows) {
    Restart();
    // The session starts out ended, so a reset is visible as a change to idle.
    SetSessionState(NetSessionState::kEnded);
    const u32 task = row.orHost ? host_ : join_;
    // The join task's offset serves both tasks because both records keep their state at +8.
    Store<u32>(task + SearchJoinTask::kStateOffset, row.state);
    row.orHost ? SearchOrHostTask::Abort(task) : SearchJoinTask::Abort(task);
    EXPECT_EQ(SessionState(), row.resets ? NetSessionState::kIdle : NetSessionState::kEnded) << row.what;
    EXPECT_EQ(Load<u32>(task + SearchJoinTask::kStateOffset), row.state) << row.what << ": the task's state stays";
    // Active means any state but idle, so ended, failed and joined tasks count as active too.
    EXPECT_EQ(row.orHost ? SearchOrHostTask::IsActive(task) : SearchJoinTask::IsActive(task), row.state != 0 ? 1u : 0u)
        << row.what;
  }
  // The last join row left this task in state 2, which is active but not joined.
  EXPECT_EQ(SearchJoinTask::IsJoined(join_), 0u);
  H::At(host_).state = 4;
  EXPECT_EQ(SearchOrHostTask::IsInSession(host_), 1u);
  // State 5 is one in which Abort resets the session, so with the address at 0 the call has to
  // notice that there is none.
  H::At(host_).session = 0;
  H::At(host_).state = 5;
  SearchOrHostTask::Abort(host_);  // no session: nothing to reset
  SearchOrHostTask::Update(host_);
  EXPECT_EQ(H::At(host_).state, 5u);
}

// The two searches finish with different counts so that each task reaches for the session: 0
// results send the first towards hosting, 1 result sends the second towards joining. Both must end
// in their failure state.
TEST_F(MatchmakingTasksTest, AStartedTaskWithoutASessionFailsInsteadOfUsingIt) {
  H::At(host_).session = 0;
  H::At(host_).state = H::kSearching;
  SetSearch(host_ + SearchOrHostTask::kSearchOffset, ms::kFinished, 0);
  SearchOrHostTask::Update(host_);
  EXPECT_EQ(H::At(host_).state, H::kFailed);
  J::At(join_).session = 0;
  J::At(join_).state = J::kSearching;
  SetSearch(join_ + SearchJoinTask::kSearchOffset, ms::kFinished, 1);
  SearchJoinTask::Update(join_);
  EXPECT_EQ(J::At(join_).state, J::kEnded);
  EXPECT_EQ(J::At(join_).result, J::kJoinFailed);
}

TEST_F(MatchmakingTasksTest, TheReleaseResetsAJoiningSessionAndShutsTheSearchDown) {
  H::At(host_).state = H::kJoining;
  SetSessionState(NetSessionState::kStarting);
  // The friends query's enumerator is a handle the release must close.
  const u32 open = PlatformOpenHandleCount();
  // The open count was taken before this handle existed, so an equal count afterwards means the
  // release closed it. Any kind of handle will do, as only the number is compared.
  ms::At(host_ + SearchOrHostTask::kSearchOffset).friendsQuery.enumerator = PlatformCreateNotificationListener(1);
  SearchOrHostTask::Release(host_);
  EXPECT_EQ(SessionState(), NetSessionState::kIdle) << "the joining task's release reset the session";
  EXPECT_EQ(PlatformOpenHandleCount(), open) << "the search was shut down";
  // The first release left the shared session idle, so it is made active again before the joined
  // task is released.
  SetSessionState(NetSessionState::kActive);
  J::At(join_).state = J::kJoined;
  SearchJoinTask::Release(join_);
  EXPECT_EQ(SessionState(), NetSessionState::kActive) << "a joined task leaves the session";
}

}  // namespace
