// The service set's reader views, selection, readers' life span and row
// user queries, on readers a test fills and the platform's scripted
// service.

#include "port/game/net/services/online_service_set.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_stats.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/services/online_stats.h"
#include "port/game/net/services/user_query_step.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace k = tol::kernel;
using Set = OnlineServiceSet;

// The fixture signs one user in at index 1, points the input manager at the same index and builds
// a set with both readers and the query buffer in place. Tests then write reader fields directly
// instead of waiting for a service. The base SetUp runs first and the base TearDown last, so the
// globals planted here are set and cleared between the two.
class OnlineServiceSetTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    k::ClearLocalUsers();
    k::SetLocalUser(1, k::SigninState::kSignedInToLive, 0x0009000000000A11ull, "Ann");
    *UserManagerInstance() = UserManager::Construct(image_.Reserve(kUserManagerSize));
    input_ = image_.Reserve(sizeof(InputManager));
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    Translate<SystemServicesBase>(system)->inputManager = input_;
    // Has to match the index signed in above: a view read looks up its player through the primary
    // controller, and with an index nobody is signed in on the start is refused.
    Translate<InputManager>(input_)->primaryController = 1;
    SystemServicesInstance() = system;
    set_ = AllocatorA().Allocate(sizeof(Set) + 16, 0);
    Set::Construct(set_);
    Set::CreateBuffers(set_);
  }
  void TearDown() override {
    *UserManagerInstance() = 0;
    k::ClearLocalUsers();
    SystemServicesInstance() = 0;
    GuestTest::TearDown();
  }
  // T, S and R translate the address anew on each call, because tests swap or clear the reader
  // words. S and R are of use only while the set holds the reader in question.
  Set& T() { return *Translate<Set>(set_); }
  StatsRead& S() { return *Translate<StatsRead>(T().statsRead); }
  RankedRead& R() { return *Translate<RankedRead>(T().rankedRead); }

  orv::testing::ImageBuilder image_;
  u32 input_ = 0;
  u32 set_ = 0;
};

// Follows the set from construction through Release, then calls the view operations on a set whose
// reader words are 0.
TEST_F(OnlineServiceSetTest, ConstructionClearsTheWordsAndTheBuffersAreMadeAndReleased) {
  EXPECT_EQ(T().classTable.value(), Set::ClassTable());
  EXPECT_EQ(Set::ClassTable(), Set::kClassTable);
  EXPECT_NE(T().statsRead.value(), 0u);
  EXPECT_NE(T().rankedRead.value(), 0u);
  EXPECT_NE(T().queryBuffer.value(), 0u);
  // An outstanding ranked step is cancelled on release.
  const u32 ranked = T().rankedRead;
  // A pending request word together with flag 0x04, one of the two bits in kRankedReadBusy (0x0C),
  // is what makes Release treat the ranked step as outstanding. The statistics read has no such
  // flag set.
  Store<u32>(ranked + Set::kRankedReadRequest, kOnlineRequestPending);
  Store<u8>(ranked + Set::kRankedReadFlags, 0x04);
  T().submission = 0x1234;  // not the release's to touch
  const u32 released = AllocatorReleaseCount(0);
  Set::Release(set_);
  EXPECT_EQ(Load<u32>(ranked + Set::kRankedReadRequest), kOnlineRequestCancelled);
  // Three releases: the statistics read, the ranked reader and the query buffer. A fourth would
  // mean that the submission word had been followed as well.
  EXPECT_EQ(AllocatorReleaseCount(0), released + 3);
  EXPECT_EQ(T().statsRead.value(), 0u);
  EXPECT_EQ(T().rankedRead.value(), 0u);
  EXPECT_EQ(T().queryBuffer.value(), 0u);
  EXPECT_EQ(T().submission.value(), 0x1234u);
  // 0x1234 is no real object, so the word is cleared before anything can follow it.
  T().submission = 0;
  // Without readers every view is idle and empty.
  EXPECT_EQ(Set::PollViews(set_, 0), 0);
  EXPECT_EQ(Set::GetRowCount(set_, 2), 0u);
  EXPECT_EQ(Set::PagePrevious(set_, 2), 0);
  EXPECT_EQ(Set::StartViewRead(set_, 0, 0), -1);
  EXPECT_EQ(Set::FindLocalPlayerRow(set_, 0), -1);
}

// Runs StartViewRead over codes and modes, offline and online, then puts the readers into running,
// failed and finished states by hand to see what PollViews answers for each kind.
TEST_F(OnlineServiceSetTest, AViewReadStartsTheModesReaderAndThePollReportsOnTheKind) {
  struct Case {
    // The two states are those found right after the start, before any poll. Both readers are
    // checked in each case, as a start resets the one it does not use: the failed statistics read
    // of the first offline case is back at 0 in the second.
    s32 code, mode, answer;
    u32 statsState, friendsState;
  };
  // Offline every statistics read is refused; the friends list is read first.
  const Case offline[] = {{0, 0, -1, StatsRead::kFailed, 0}, {7, 2, 0, 0, RankedRead::kReading}};
  // Mode 3 starts neither reader and still answers 0, while a negative code answers -1 and leaves
  // both readers idle.
  const Case online[] = {{0, 0, 0, StatsRead::kByRank, 0},
                         {5, 1, 0, StatsRead::kAroundPlayer, 0},
                         {7, 2, 0, 0, RankedRead::kReading},
                         {7, 3, 0, 0, 0},
                         {-1, 0, -1, 0, 0}};
  // The case tables differ in length, so they are copied into vectors to give the pairs one common
  // type.
  for (const auto& [cases, on] : {std::pair{std::vector<Case>(std::begin(offline), std::end(offline)), false},
                                  std::pair{std::vector<Case>(std::begin(online), std::end(online)), true}}) {
    PlatformStatsSetOnline(on);
    for (const Case& c : cases) {
      EXPECT_EQ(Set::StartViewRead(set_, c.code, c.mode), c.answer) << c.mode << " online " << on;
      EXPECT_EQ(S().state.value(), c.statsState) << c.mode << " online " << on;
      EXPECT_EQ(R().state.value(), c.friendsState) << c.mode << " online " << on;
    }
  }
  Set::StartViewRead(set_, 0, 0);
  // Both readers wait for their platform requests.
  S().state = 2;
  S().busyFlags = StatsRead::kBatchOutstanding;
  Store<u32>(T().statsRead + offsetof(StatsRead, overlapped), kOnlineRequestPending);
  R().state = 1;
  R().flags = RankedRead::kFriendsOutstanding;
  Store<u32>(T().rankedRead + offsetof(RankedRead, overlapped), kOnlineRequestPending);
  EXPECT_EQ(Set::PollViews(set_, 0), 1);
  EXPECT_EQ(Set::PollViews(set_, 2), 1);
  S().state = StatsRead::kFailed;
  R().state = RankedRead::kFailed;
  // Asked with kind 1 this time, which shares the statistics read with kind 0.
  EXPECT_EQ(Set::PollViews(set_, 1), -1);
  EXPECT_EQ(Set::PollViews(set_, 2), -1);
  // 3 is the finished state of the statistics read and 2 that of the ranked reader, so the same
  // number means different things in the two.
  S().state = 3;
  R().state = 2;
  EXPECT_EQ(Set::PollViews(set_, 0), 0);
  EXPECT_EQ(Set::PollViews(set_, 2), 0);
  Translate<InputManager>(input_)->primaryController = 0;
  EXPECT_EQ(Set::StartViewRead(set_, 0, 0), -1) << "nobody on the current pad";
}

// Checks that kinds 0 and 1 count rows from the reader's first row, that kind 2 counts from the
// page start, and that a row outside the reader answers 0.
TEST_F(OnlineServiceSetTest, RowAccessorsStayWithinTheRowsTheReaderHolds) {
  S().rowCount = 3;
  S().totalRows = 40;
  S().rows[0].rank = 9;
  S().rows[2].flags = 0x80;
  S().rows[1].flags = 0x7F;
  // With a start of 99, ranked row 1 is rows[100], the last of the 101 held, and row 2 would be
  // rows[101], which does not exist.
  R().pageStart = 99;
  R().rowsOnPage = 5;
  R().rowCount = 300;
  R().rows[100].flags = 0x80;
  struct Case {
    s32 kind, i;
    u32 flag;
  };
  // 0x7F sets each bit except bit 7, so row 1 of the statistics read shows that no other bit
  // counts as the flag. Kind 3 has no reader.
  const Case cases[] = {{0, 2, 1}, {1, 1, 0}, {0, 3, 0}, {0, -1, 0}, {2, 1, 1}, {2, 2, 0}, {3, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(Set::RowHasFlag(set_, c.kind, c.i), c.flag) << c.kind << "/" << c.i;
  // Ranks count from 1 and row indices from 0, so a first rank of 9 gives index 8. The ranked
  // reader answers its page start directly.
  EXPECT_EQ(Set::GetFirstRowIndex(set_, 0), 8);
  EXPECT_EQ(Set::GetFirstRowIndex(set_, 2), 99);
  EXPECT_EQ(Set::GetTotalRows(set_, 1), 40u);
  EXPECT_EQ(Set::GetTotalRows(set_, 2), 300u);
  R().rowsOnPage = 0;
  EXPECT_EQ(Set::GetFirstRowIndex(set_, 2), 0) << "no rows held";
  R().rowsOnPage = 250;
  EXPECT_EQ(Set::GetRowCount(set_, 2), 101u) << "clamped to the window";
  EXPECT_EQ(Set::RowHasFlag(set_, 2, 2), 0u) << "start + i past the window";
  // Row 1 from a start of -3 would be rows[-2], in front of the array.
  R().pageStart = -3;
  EXPECT_EQ(Set::GetRowUserId(set_, 0, 2, 1), 0u) << "a negative start";
}

// Sets single bytes at computed offsets and asks for their bit 7, then tries indices and starts
// that lead out of the reader.
TEST_F(OnlineServiceSetTest, TheTablesFlagQueryReadsByte104OfTheEntryAndNothingOutsideTheReader) {
  const u32 stats = T().statsRead;
  const u32 ranked = T().rankedRead;
  R().pageStart = 3;
  // Entry 2 of the statistics read has its byte at 80 * 2 + 104 = 264. For the ranked reader,
  // index 1 from a start of 3 is entry 4, at 808 + 320 + 104 = 1232.
  Store<u8>(stats + 80 * 2 + 104, 0x80);
  Store<u8>(stats + 80 * 1 + 104, 0x7F);
  Store<u8>(ranked + 808 + 80 * (3 + 1) + 104, 0x80);
  Store<u8>(ranked + 808 + 80 * 1 + 104, 0x80);  // only reached from a start of 0
  struct Case {
    u32 kind, index, flag;
    const char* what;
  };
  // In the 3800-byte block the last usable index is 46, whose byte is at 46 * 80 + 104 = 3784.
  // Index 47 would read at 3864 and has to answer 0.
  const Case cases[] = {
      {0, 2, 1, "kind 0"},
      {1, 2, 1, "kind 1 reads the same block"},
      {1, 1, 0, "bit 7 only"},
      {2, 1, 1, "kind 2 counts on from the start"},
      {2, 0, 0, "start + 0"},
      {3, 2, 0, "a kind above 2"},
      {0, (Set::kStatsReadBytes - 104) / 80, 0, "the last entry whose byte lies inside"},
      {0, Set::kStatsReadBytes / 80, 0, "past the block"},
      {2, 0xFFFFFFFFu, 0, "a huge index"},
  };
  for (const Case& c : cases) {
    // Called through its guest address, which also checks that the operation is registered there.
    EXPECT_EQ(GuestCall<u32>(orv::addr::kRecordFlagBit7, set_, c.kind, c.index), c.flag) << c.what;
  }
  R().pageStart = 0;
  EXPECT_EQ(Set::RecordFlagBit7(set_, 2, 1), 1u);
  // 808 - 30 * 80 + 104 is -1488, so the byte would lie in front of the reader.
  R().pageStart = -30;
  EXPECT_EQ(Set::RecordFlagBit7(set_, 2, 0), 0u) << "before the reader";
  T().statsRead = 0;
  EXPECT_EQ(Set::RecordFlagBit7(set_, 0, 2), 0u) << "no reader";
  T().statsRead = stats;
  EXPECT_EQ(Set::RecordFlagBit7(0, 0, 2), 0u) << "no holder";
}

// Wider than a byte on purpose, so the test can tell that just the low byte, 0x34, is kept.
u32 RowSelectedAnswer(u32) { return 0x1234; }

// Replaces the class table so that the row-selected call lands in a function of the test, then
// compares the selection with the row it was filled from.
TEST_F(OnlineServiceSetTest, SelectingARowFillsTheWordsAndKeepsTheRowSelectedAnswersByte) {
  // The operation sits at byte 28 of the table, which is entry 7 of 4-byte slots, hence the seven
  // zeros before it.
  T().classTable = image_.DispatchTable(
      {0, 0, 0, 0, 0, 0, 0, orv::testing::ImageBuilder::Bind(GuestEntry<&RowSelectedAnswer>, "RowSelected")});
  S().rowCount = 1;
  S().rows[0].rank = 4;
  S().rows[0].rating = -2;
  S().rows[0].column1 = 6;
  const u32 sel = Set::SelectRow(set_, 0, 0);
  // The selection is part of the set itself, at +36, so the next selection overwrites what this
  // address shows.
  ASSERT_EQ(sel, set_ + 36);
  const SelectedRow& s = *Translate<SelectedRow>(sel);
  EXPECT_EQ(s.rank.value(), 4u);
  EXPECT_EQ(s.value.value(), 1u) << "the complement of -2's low word";
  EXPECT_EQ(s.selected.value(), 0x34u) << "a byte answer";
  EXPECT_EQ(s.tag, 6);
  EXPECT_EQ(Set::SelectRow(set_, 0, 1), 0u) << "no such row: nothing";
}

// Drives whole queries with scripted outcomes and counts the polls that answer 2 before the end.
TEST_F(OnlineServiceSetTest, ARowUserQueryEndsFreedAndKeepsTheResultOnSuccess) {
  S().rowCount = 1;
  // Sets how many calls of PlatformAdvanceRequests the request takes to finish. With 2, two polls
  // answer 2, each followed by an advance, and the third gives the result.
  auto ticks = [](RequestOutcome o, u32 n) {
    o.ticks = n;
    return o;
  };
  struct Case {
    const char* what;
    RequestOutcome outcome;
    s32 start, running, result;
  };
  const Case cases[] = {{"succeeds after two frames", ticks(RequestOutcome::Success(), 2), 1, 2, 1},
                        {"fails after one", ticks(RequestOutcome::Error(5), 1), 1, 1, -1},
                        {"refused within its start", ticks(RequestOutcome::Error(5), 0), 1, 0, -1},
                        {"offline", ticks(RequestOutcome::Error(1245), 1), 1, 1, -1}};
  for (const Case& c : cases) {
    // The offline case installs no script and meets the platform's own refusal, so its outcome
    // field is not used.
    if (std::string(c.what) != "offline") PlatformScriptRequests("storage.download", c.outcome);
    // A stale value, to show that the start clears the result word.
    T().queryResult = 77;
    ASSERT_EQ(Set::StartRowUserQuery(set_, 3, 0, 0), c.start) << c.what;
    EXPECT_EQ(T().queryResult.value(), 0u);
    s32 running = 0, r = 2;
    // The limit of 10 turns a query that never ends into a failed count instead of a hang.
    while ((r = Set::PollRowUserQuery(set_, 3)) == 2 && running < 10) {
      ++running;
      PlatformAdvanceRequests();
    }
    EXPECT_EQ(running, c.running) << c.what;
    EXPECT_EQ(r, c.result) << c.what;
    EXPECT_EQ(T().queryStep.value(), 0u) << c.what << ": freed";
    EXPECT_EQ(Set::PollRowUserQuery(set_, 3), -1) << c.what << ": no step";
    PlatformClearRequestScripts();
  }
}

// Refused starts differ in what they leave behind: a negative code is turned away before a step
// exists, the others leave an idle step that the next poll frees.
TEST_F(OnlineServiceSetTest, ABadRowUserQueryAnswersMinusOneAndLeavesAnIdleStep) {
  S().rowCount = 1;
  struct Case {
    const char* what;
    s32 code, kind, i;
    bool step_held;
  };
  const Case cases[] = {{"kind 3", 3, 3, 0, true},
                        {"no such row", 3, 0, 1, true},
                        {"negative row", 3, 0, -1, true},
                        {"a code past the description table", 60, 0, 0, true},
                        {"a negative code", -1, 0, 0, false}};
  // Each case that holds a step also polls it away, so the word is 0 again when the negative code
  // is tried and a step found there would be its own.
  for (const Case& c : cases) {
    EXPECT_EQ(Set::StartRowUserQuery(set_, c.code, c.kind, c.i), -1) << c.what;
    EXPECT_EQ(T().queryStep.value() != 0u, c.step_held) << c.what;
    if (c.step_held) {
      EXPECT_EQ(Translate<UserQueryStep>(T().queryStep)->state.value(), UserQueryStep::kIdle) << c.what;
      EXPECT_EQ(Set::PollRowUserQuery(set_, 3), -1) << c.what;
      EXPECT_EQ(T().queryStep.value(), 0u) << c.what << ": the poll frees it";
    }
  }
}

// Starts a second query while the first one's request is still pending.
TEST_F(OnlineServiceSetTest, ANewRowUserQueryCancelsAndFreesTheHeldOne) {
  S().rowCount = 1;
  // The request never finishes by itself, so the second start is sure to find a live one.
  PlatformScriptRequests("storage.download", RequestOutcome::Never());
  ASSERT_EQ(Set::StartRowUserQuery(set_, 3, 0, 0), 1);
  const u32 first = T().queryStep;
  const u32 request = first + offsetof(UserQueryStep, request);
  ASSERT_EQ(Load<u32>(request), kOnlineRequestPending);
  const u32 released = AllocatorReleaseCount(0);
  // Opened after the first start, so the log holds just the second start's calls. The cancel has
  // to come before the new download, because both requests use the set's one query buffer.
  tol::system::ScopedCallLog log;
  ASSERT_EQ(Set::StartRowUserQuery(set_, 3, 0, 0), 1);
  EXPECT_EQ(log.Only({"PlatformCancelOverlapped", "OnlineDownloadStorage"}),
            (std::vector<std::string>{"PlatformCancelOverlapped", "OnlineDownloadStorage"}))
      << "its request no longer writes into the buffer";
  // One release, that of the old step: the query buffer is kept for the new request.
  EXPECT_EQ(AllocatorReleaseCount(0), released + 1);
  EXPECT_EQ(UserQueryStep::IsPending(T().queryStep), 1u);
  PlatformClearRequestScripts();
}

// Works on a bare step without a set, to show which states accept a start.
TEST_F(OnlineServiceSetTest, AStepStartedWhileEndedChangesNothing) {
  const u32 step = image_.Reserve(sizeof(UserQueryStep), 8);
  UserQueryStep::Reset(step);
  const u32 list = image_.Reserve(sizeof(LocalPlayerList), 8);
  ASSERT_EQ(LocalPlayerList::Add(list, 1), 1u);
  UserQueryStep::Start(step, LocalPlayerList::GetUserId(list, 0), list, 0, 0);
  EXPECT_EQ(UserQueryStep::IsEnded(step), 1u) << "no buffer";
  UserQueryStep::Start(step, LocalPlayerList::GetUserId(list, 0), list, 0, image_.Reserve(16));
  EXPECT_EQ(UserQueryStep::IsEnded(step), 1u) << "a start in state 4 changes nothing";
  EXPECT_EQ(Translate<UserQueryStep>(step)->buffer.value(), 0u);
  PlatformScriptOnlineService(3, 0);
  // An ended step ignores starts, so its state has to be cleared before it can run again.
  UserQueryStep::ClearState(step);
  UserQueryStep::Start(step, LocalPlayerList::GetUserId(list, 0), list, 0, image_.Reserve(16));
  EXPECT_EQ(UserQueryStep::IsPending(step), 1u);
  UserQueryStep::Start(step, LocalPlayerList::GetUserId(list, 0), list, 0, image_.Reserve(16));
  EXPECT_EQ(UserQueryStep::IsEnded(step), 1u) << "a start while pending ends the step";
}

}  // namespace
