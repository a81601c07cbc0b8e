// The leaderboard reads, the held submission and the online user request
// record, on readers a test fills, the kit's local users and the platform's
// scripted statistics service.

#include "port/game/net/services/online_stats.h"
#include "port/game/net/online/session_stats_exchange.h"
#include "port/game/net/online/user_manager.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "kit/system/xam_user.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_friends.h"
#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_stats.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/services/game_online_services.h"
#include "port/game/net/services/online_ui.h"
#include "port/game/net/services/triple_key_table.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace k = tol::kernel;

// The one user these tests sign in. The rows looked up in the service's store are keyed by this
// id.
constexpr u64 kAnn = 0x0009000000000A11ull;

// Builds the guest objects the leaderboard calls reach through globals: a user manager, the system
// services with an input manager, and a holder with its two readers. Pad 1 alone has a signed-in
// user, so a test gets "nobody on the current pad" by moving primaryController to 0 or 2.
class OnlineStatsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    k::ClearLocalUsers();
    // The name matters as much as the id: FindLocalPlayerRow matches rows by the name "Ann".
    k::SetLocalUser(1, k::SigninState::kSignedInToLive, kAnn, "Ann");
    // Local player lists are filled from the user manager.
    *UserManagerInstance() = UserManager::Construct(image_.Reserve(kUserManagerSize));
    input_ = image_.Reserve(sizeof(InputManager));
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    Translate<SystemServicesBase>(system)->inputManager = input_;
    // Must be the index given to SetLocalUser above, or the active user resolves to an empty pad.
    Translate<InputManager>(input_)->primaryController = 1;
    SystemServicesInstance() = system;
    holder_ = image_.Reserve(sizeof(GameOnlineServices));
    // The holder is filled by hand instead of constructed: the class table here, the two reader
    // pointers below. Tests can then write rows, counts and states straight into the readers, with
    // no read ever started.
    H().base.classTable = GameOnlineServices::ClassTable();
    stats_ = image_.Reserve(sizeof(StatsRead));
    ranked_ = image_.Reserve(sizeof(RankedRead));
    H().base.statsRead = stats_;
    H().base.rankedRead = ranked_;
    // The submissions' writers' sessions succeed; the reads keep the
    // service's script.
    for (const char* kind : {"session.create", "session.join", "session.start", "session.stats", "session.results",
                             "session.end", "session.leave", "session.delete"}) {
      // With the session requests fixed to succeed, the polls and status a test passes to
      // PlatformScriptOnlineService decide the outcome by themselves.
      PlatformScriptRequests(kind, RequestOutcome::Success());
    }
  }
  // The globals set in SetUp point into this fixture's image, so they are zeroed before the image
  // goes away. Scripts and local users are shared state too and would otherwise reach the next
  // test. The base class is torn down last, the reverse of SetUp.
  void TearDown() override {
    PlatformClearRequestScripts();
    *UserManagerInstance() = 0;
    k::ClearLocalUsers();
    SystemServicesInstance() = 0;
    GuestTest::TearDown();
  }
  GameOnlineServices& H() { return *Translate<GameOnlineServices>(holder_); }
  // The entry the service's store holds for the user in a view (the
  // placeholder spec of view v names view id v).
  static std::optional<PlatformStatsEntry> Held(u32 view, u64 user) {
    // Takes a view number, not a script code: a record sent with code 5 is found under view 0. A
    // user without a row in the view gives nullopt, which the tests use to show that nothing was
    // written.
    for (const PlatformStatsEntry& e : PlatformStatsView(view)) {
      if (e.userId == user) return e;
    }
    return std::nullopt;
  }
  StatsRead& S() { return *Translate<StatsRead>(stats_); }
  RankedRead& R() { return *Translate<RankedRead>(ranked_); }
  // strncpy fills the rest of the array with zeros, so a short name fully replaces a longer one
  // written earlier.
  static void Name(LeaderboardRow& row, const char* name) { std::strncpy(row.name, name, sizeof(row.name)); }
  // A submission record in guest memory.
  u32 Records(const std::vector<StatisticsRecord>& records) {
    // Aligned to 8 because each 24-byte record holds a 64-bit rating at +16. The records lie back
    // to back, as the submission walks them by count.
    const u32 at = image_.Reserve(static_cast<u32>(records.size() * sizeof(StatisticsRecord)), 8);
    for (size_t i = 0; i < records.size(); ++i) Translate<StatisticsRecord>(at)[i] = records[i];
    return at;
  }
  // The argument named view is a script view code: the submission maps it, so 20 ends up in view
  // 2. The tag and rating stay zero.
  static StatisticsRecord Record(u32 view, s32 value) {
    StatisticsRecord r{};
    r.viewCode = view;
    r.value = value;
    return r;
  }

  // Owns the guest memory behind the four addresses below, which stay valid as long as the
  // fixture.
  orv::testing::ImageBuilder image_;
  u32 input_ = 0;
  u32 holder_ = 0;
  u32 stats_ = 0;
  u32 ranked_ = 0;
};

TEST_F(OnlineStatsTest, ViewCodesMapToTheServicesViewNumbers) {
  struct Row {
    s32 code;
    s32 view;
  };
  // The samples come in pairs with equal offsets: 6 to 36 and 19 to 49 are both 30 up, 21 to 8 and
  // 34 to 21 both 13 down. Codes outside 0 to 51, here 52 and -1, come back unchanged.
  for (const Row& r : {Row{0, 3}, Row{4, 7}, Row{5, 0}, Row{6, 36}, Row{19, 49}, Row{20, 2}, Row{21, 8}, Row{34, 21},
                       Row{35, 1}, Row{36, 22}, Row{49, 35}, Row{50, 50}, Row{51, 51}, Row{52, 52}, Row{-1, -1}}) {
    EXPECT_EQ(MapCode52(r.code), r.view) << "code " << r.code;
  }
  // 52 codes that mark 52 different slots leave no slot unmarked and no view shared by two codes.
  std::vector<bool> seen(kViewCodeCount);
  for (s32 c = 0; c < kViewCodeCount; ++c) seen[static_cast<size_t>(MapCode52(c))] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kViewCodeCount) << "a permutation of 0..51";
}

TEST_F(OnlineStatsTest, GetRecordAnswersTheUserIdOfTheKindsRowOrNothing) {
  // The friends window starts at index 3 and is 95 rows long, so row 2 is index 5. Row 98 would be
  // index 101, one past the reader's 101 rows.
  R().pageStart = 3;
  R().rowsOnPage = 95;
  S().rowCount = 12;
  struct Row {
    const char* name;
    s32 code, kind, row;
    u32 expected;
  };
  // The answer is the guest address of the id, not the id. Rows are 80 bytes with the user id at
  // +40, so row 2 of the page reader, whose rows start at +40, gives 40 + 160 + 40 = 240 bytes
  // into the reader.
  const u32 stats_id = stats_ + 40 + 2 * 80 + 40;
  const u32 ranked_id = ranked_ + 848 + 5 * 80 + 40;
  for (const Row& r :
       {Row{"statistics row 2", 0, 0, 2, stats_id}, Row{"kind 1 reads the statistics", 51, 1, 2, stats_id},
        Row{"ranked view row 2 is row start + 2", 7, 2, 2, ranked_id}, Row{"kind 3", 0, 3, 0, 0},
        Row{"negative row", 0, 0, -1, 0}, Row{"negative code", -2, 0, 0, 0},
        Row{"past the statistics rows", 0, 0, 12, 0}, Row{"past the ranked window", 0, 2, 98, 0}}) {
    // Codes 0 and 51 expect the same address: the code is checked for being negative but does not
    // choose the row.
    EXPECT_EQ(NetSlotTable::GetRecord(holder_, r.code, r.kind, r.row), r.expected) << r.name;
  }
  EXPECT_EQ(NetSlotTable::GetRecord(holder_, 60, 0, 2), stats_id) << "a code past the table goes unmapped";
  S().rowCount = 2;
  EXPECT_EQ(NetSlotTable::GetRecord(holder_, 0, 0, 2), 0u) << "past the rows the read holds";
  S().rowCount = 200;
  // stats_id belongs to row 2, so nine rows further is row 11, the last of the 12 the reader can
  // hold.
  EXPECT_EQ(NetSlotTable::GetRecord(holder_, 0, 0, 11), stats_id + 9 * 80) << "a count past 12 is clamped";
  EXPECT_EQ(NetSlotTable::GetRecord(holder_, 0, 0, 12), 0u);
  H().base.statsRead = 0;
  EXPECT_EQ(NetSlotTable::GetRecord(holder_, 0, 0, 2), 0u) << "no reader";
  EXPECT_EQ(NetSlotTable::GetRecord(0, 0, 0, 2), 0u) << "no holder";
}

TEST_F(OnlineStatsTest, ReadRowFillsTheSelectionWithTheRowsRankValueNameAndTag) {
  LeaderboardRow& row = S().rows[1];
  row.rank = 17;
  // The high word is set on purpose: only the low word, 5, may reach the selection, where its
  // complement is 0xFFFFFFFA.
  row.rating = 0x0000000100000005ll;
  row.column1 = 9;
  Name(row, "Bo");
  S().rowCount = 2;
  // Filling the selection with 0xEE first means the zeros expected below must have been written by
  // the call.
  tol::memory::Fill(holder_ + 36, 0xEE, sizeof(H().base.selection));
  const u32 sel = OnlineStats::ReadRow(holder_, 0, 1);
  ASSERT_EQ(sel, holder_ + 36);
  const SelectedRow& s = *Translate<SelectedRow>(sel);
  EXPECT_EQ(s.rank.value(), 17u);
  EXPECT_EQ(s.value.value(), ~5u) << "the complement of the value's low word";
  // The selection holds the guest address of the name, so the text is read through a translation.
  EXPECT_STREQ(Translate<char>(s.name), "Bo");
  EXPECT_EQ(s.selected.value(), 0u);
  EXPECT_EQ(s.cleared[0].value(), 0u);
  EXPECT_EQ(s.cleared[1].value(), 0u);
  EXPECT_EQ(s.tag, 9);
  EXPECT_EQ(OnlineStats::ReadRow(holder_, 0, 12), 0u) << "no such row";
  EXPECT_EQ(OnlineStats::ReadRow(holder_, 4, 0), 0u) << "no such kind";
}

TEST_F(OnlineStatsTest, FindLocalPlayerRowComparesTheActiveUsersNameWithinTheKindsRows) {
  Name(S().rows[0], "Bo");
  // A longer name that begins with "Ann" sits before the exact one, so a prefix match would
  // wrongly answer 1.
  Name(S().rows[1], "Annie");
  Name(S().rows[2], "Ann");
  S().rowCount = 3;
  EXPECT_EQ(OnlineStats::FindLocalPlayerRow(holder_, 0), 2);
  S().rowCount = 2;
  EXPECT_EQ(OnlineStats::FindLocalPlayerRow(holder_, 0), -1) << "only the rows held count";
  // The window covers indexes 4 to 6. The match at index 6 is answered as 2, counted from the
  // start of the page.
  R().pageStart = 4;
  R().rowsOnPage = 3;
  Name(R().rows[6], "Ann");
  EXPECT_EQ(OnlineStats::FindLocalPlayerRow(holder_, 2), 2) << "ranked rows from start";
  // 4 + 200 runs far beyond the 101 rows. With the only match renamed, the search has to go on to
  // the end, which shows that it stops there.
  R().rowsOnPage = 200;
  Name(R().rows[6], "X");
  EXPECT_EQ(OnlineStats::FindLocalPlayerRow(holder_, 2), -1) << "a count past the window stops at its end";
  EXPECT_EQ(OnlineStats::FindLocalPlayerRow(holder_, 3), -1);
  Translate<InputManager>(input_)->primaryController = 0;
  EXPECT_EQ(OnlineStats::FindLocalPlayerRow(holder_, 0), -1) << "nobody signed in on the current pad";
}

TEST_F(OnlineStatsTest, PageMovesStartOnlyWhenTheReadHasRowsThatWay) {
  struct Row {
    const char* name;
    u32 pageStart, total;  // the page reader, done
    s16 friendsStart;      // the friends reader, done
    u16 friendsRows;
    s32 back0, forward0, back2, forward2;
  };
  // Forward needs start plus page size to be below the total: 10 + 10 < 30 turns, 20 + 10 < 30
  // does not. The friends reader also counts by page size, not by rowsOnPage: with 10 rows, 0 + 10
  // leaves nothing further although rowsOnPage is 5. Back needs only a start above 0.
  for (const Row& r : {Row{"rows 11-20 of 30; friends 0-9 of 10", 10, 30, 0, 10, 1, 1, 0, 0},
                       Row{"rows 1-10; friends 5-14 of 30", 0, 30, 5, 30, 0, 1, 1, 1},
                       Row{"the last rows", 20, 30, 20, 25, 1, 0, 1, 0}}) {
    SCOPED_TRACE(r.name);
    // Puts both readers back to the same finished read before each call, whatever the previous
    // turn left in them.
    const auto done = [&] {
      S().state = StatsRead::kDone;
      S().pageSize = StatsRead::kPageSize;
      R().pageSize = RankedRead::kPageSize;
      S().rowCount = 10;
      S().pageStart = r.pageStart;
      S().totalRows = r.total;
      R().state = RankedRead::kDone;
      R().rowsOnPage = 5;
      R().pageStart = r.friendsStart;
      R().rowCount = r.friendsRows;
    };
    done();
    EXPECT_EQ(OnlineStats::TurnPageBack(holder_, 0), r.back0);
    done();
    EXPECT_EQ(OnlineStats::TurnPageForward(holder_, 0), r.forward0);
    done();
    EXPECT_EQ(OnlineStats::TurnPageBack(holder_, 2), r.back2);
    done();
    EXPECT_EQ(OnlineStats::TurnPageForward(holder_, 2), r.forward2);
  }
  // The last case left the page reader at start 20, from where a finished read could turn back, so
  // the 0 comes from the state alone.
  S().state = StatsRead::kByRank;
  R().state = RankedRead::kReading;
  EXPECT_EQ(OnlineStats::TurnPageBack(holder_, 0), 0) << "no result yet";
  EXPECT_EQ(OnlineStats::TurnPageForward(holder_, 2), 0) << "no result yet";
  H().base.statsRead = 0;
  H().base.rankedRead = 0;
  EXPECT_EQ(OnlineStats::TurnPageBack(holder_, 0), 0);
  EXPECT_EQ(OnlineStats::TurnPageForward(holder_, 2), 0);
}

TEST_F(OnlineStatsTest, TheTaskStateIsTheSessionStatisticsExchangesBusyAnswerThenItsEnd) {
  EXPECT_EQ(OnlineStats::GetTaskState(), 0) << "no exchange";
  const u32 exchange = image_.Reserve(SessionStatsExchange::kSize);
  std::memset(Translate<u8>(exchange), 0, SessionStatsExchange::kSize);
  // GetTaskState finds the exchange through this guest word; while it is 0 there is no exchange.
  Store<u32>(0x8307E478, exchange);
  SessionStatsExchangeRecord& x = *Translate<SessionStatsExchangeRecord>(exchange);
  struct Row {
    const char* what;
    s32 state;
    u8 pending;
    s32 service;  // the peer message service's state
    s32 answer;
  };
  // The pending flag and the service's state count only in states 2 and 3. There either a pending
  // value or a playing service answers 1, while service states 0, 13 and 14 count as at rest.
  // States 0 and 4 carry the same flag and service values, yet answer 0 and -1.
  const Row rows[] = {
      {"idle", 0, 1, 5, 0},
      {"reading the statistics", 1, 0, 0, 1},
      {"written, a value pending", 2, 1, 0, 1},
      {"written, nothing pending, the service idle", 2, 0, 0, 0},
      {"written, nothing pending, the service playing", 2, 0, 5, 1},
      {"service started, nothing pending, the service ended", 3, 0, 14, 0},
      {"service started, nothing pending, the service finished", 3, 0, 13, 0},
      {"service started, nothing pending, the service playing", 3, 0, 5, 1},
      {"ended", 4, 1, 5, -1},
      {"a negative state", -3, 1, 5, 0},
  };
  for (const Row& r : rows) {
    x.state = static_cast<u32>(r.state);
    x.pendingFlag = r.pending;
    x.service.state = r.service;
    EXPECT_EQ(OnlineStats::GetTaskState(), r.answer) << r.what;
  }
  // The exchange lives in this test's image, so the word is cleared before that memory goes.
  Store<u32>(0x8307E478, 0);
}

// Polls until the held submission ends; the polls that answered 2 and the
// final answer.
std::pair<u32, s32> PollToEnd(u32 holder) {
  u32 running = 0;
  for (;;) {
    // Requests move on before each poll, so one that a poll starts can end at the next round at
    // the earliest.
    PlatformAdvanceRequests();
    // The 0 leaves the kept result in place, so the caller can still read it through
    // GameOnlineServices::Poll.
    const s32 r = OnlineServiceSet::PollSubmission(holder, 0);
    // The cap of 50 makes a submission that never ends return {50, 2}, which fails the expectation
    // instead of hanging the run.
    if (r != 2 || running == 50) return {running, r};
    ++running;
  }
}

TEST_F(OnlineStatsTest, ASubmissionIsHeldUntilThePollSeesItEndAndItsResultIsKept) {
  struct Row {
    const char* name;
    u32 polls;
    u32 status;
    s32 result;
    u32 running;  // polls answering 2
  };
  // Writing takes the writer's results request, session, two writes and end.
  for (const Row& r :
       {Row{"each request ends at its first poll", 1, 0, 1, 10},
        // The rows the first case wrote are held now: equal values are not written again.
        Row{"each read ends at its third poll, nothing to write", 3, 0, 1, 3},
        Row{"the reads fail at their second poll", 2, 1627, -1, 1}, Row{"refused within its start", 0, 1627, -1, 0}}) {
    SCOPED_TRACE(r.name);
    // The cases share one service store and must keep their order: the second expects 3 polls
    // instead of 10 only because the first wrote the same values.
    PlatformScriptOnlineService(r.polls, r.status);
    ASSERT_EQ(OnlineStats::SubmitRecords(holder_, Records({Record(5, 40), Record(20, 7)}), 2), 1);
    ASSERT_NE(H().base.submission.value(), 0u);
    EXPECT_EQ(PollToEnd(holder_), (std::pair<u32, s32>{r.running, r.result}));
    EXPECT_EQ(H().base.submission.value(), 0u) << "freed once it ended";
    // Polling with 1 answers the result and resets it. The failing cases prove the reset, as they
    // answer -1 here and 1 on the next line; in the successful ones both answers are 1.
    EXPECT_EQ(GameOnlineServices::Poll(holder_, 1), r.result) << "the kept result, once";
    EXPECT_EQ(GameOnlineServices::Poll(holder_, 0), 1) << "reset to 1 after a reset poll";
  }
  // Codes 5 and 20 are views 0 and 2; the service now holds Ann's rows there.
  for (const auto& [view, value] : {std::pair<u32, s64>{0, 40}, {2, 7}}) {
    // Checked after all four cases, so this also shows that the two failed submissions left the
    // rows as they were.
    const auto held = Held(view, kAnn);
    ASSERT_TRUE(held.has_value()) << view;
    EXPECT_EQ(held->rating, value);
  }
}

TEST_F(OnlineStatsTest, SubmissionsFailWithoutRecordsAUserOrAValidViewCode) {
  PlatformScriptOnlineService(1, 0);
  // The count decides, not the memory: a valid record is there, but a count of 0 submits nothing.
  EXPECT_EQ(OnlineStats::SubmitRecords(holder_, Records({Record(5, 1)}), 0), -1) << "no records";
  // 0xFFFFFFFF is taken as code -1. One bad code refuses the whole submission, even though the
  // record before it is valid.
  EXPECT_EQ(OnlineStats::SubmitRecords(holder_, Records({Record(5, 1), Record(0xFFFFFFFF, 1)}), 2), -1)
      << "a negative view code";
  EXPECT_EQ(H().base.submission.value(), 0u) << "the chain built so far is released";
  Translate<InputManager>(input_)->primaryController = 2;
  EXPECT_EQ(OnlineStats::SubmitRecords(holder_, Records({Record(5, 1)}), 1), -1) << "nobody on the current pad";
  EXPECT_EQ(H().base.submission.value(), 0u);
  EXPECT_EQ(CreateLeaderboardReader(holder_, 5, 0, 0, 0.0f), -1) << "nobody on the current pad";
  // Back on Ann's pad, so the next two failures come from the negative code and the missing holder
  // alone.
  Translate<InputManager>(input_)->primaryController = 1;
  EXPECT_EQ(CreateLeaderboardReader(holder_, -1, 0, 0, 0.0f), -1);
  EXPECT_EQ(CreateLeaderboardReader(0, 5, 0, 0, 0.0f), -1) << "no holder";
  EXPECT_EQ(H().base.submission.value(), 0u);
}

TEST_F(OnlineStatsTest, AOneRecordSubmissionCarriesTheViewValueTagAndRatingAndReplacesTheHeldOne) {
  // Four polls for each read keep the first submission unfinished when the second one replaces it.
  PlatformScriptOnlineService(4, 0);
  const u32 released = AllocatorReleaseCount(0);
  ASSERT_EQ(CreateLeaderboardReader(holder_, 5, 3, 0x11, 2.5f), 1);
  const u32 first = H().base.submission;
  // The negative value checks that the 32-bit value is sign-extended: the 64-bit rating in the
  // store must be -4, not 4294967292.
  ASSERT_EQ(CreateLeaderboardReader(holder_, 6, -4, 0x22, 0.5f), 1);
  EXPECT_NE(H().base.submission.value(), 0u);
  EXPECT_GT(AllocatorReleaseCount(0), released) << "the replaced submission " << first << " is freed";
  EXPECT_EQ(PollToEnd(holder_).second, 1);
  EXPECT_FALSE(Held(0, kAnn).has_value()) << "the replaced one never wrote";
  const auto held = Held(36, kAnn);  // code 6
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->rating, -4);
  EXPECT_EQ(held->column1, 0x22u);
  // The single rating is widened to a double and its bits are stored as an integer. 0.5 is exact
  // in both formats, so the bits can be compared directly.
  EXPECT_EQ(held->column2, std::bit_cast<u64>(0.5));
  // The written row is cached with its stamp.
  const u32 id = image_.Reserve(8, 8);
  Store<u64>(id, kAnn);
  const u32 found = image_.Reserve(sizeof(StatsRow), 8);
  // The cache is keyed by the mapped view 36, not by code 6, and takes the user id by guest
  // address. The row found is copied to the last argument.
  ASSERT_EQ(TripleKeyTable::Lookup(TripleKeyTable::Global(), 0, 36, id, found), 1u);
  EXPECT_NE(Translate<StatsRow>(found)->stamp.value(), 0u);
}

// Adds a query holder, a guest cell with a user id and a player list containing pad 1. The holder
// is not constructed here; tests that need it call Construct and Destroy themselves.
class OnlineUiTest : public OnlineStatsTest {
 protected:
  void SetUp() override {
    OnlineStatsTest::SetUp();
    q_ = image_.Reserve(sizeof(UserQueryHolder), 8);
    row_ = image_.Reserve(8);
    // The same id the tests give Ann as a friend, so the cell names a friend until a test
    // overwrites it.
    Store<u64>(row_, 0x0009000000000B0Bull);
    list_ = image_.Reserve(sizeof(LocalPlayerList));
    LocalPlayerList::Add(list_, 1);
  }
  UserQueryHolder& Q() { return UserQueryHolder::At(q_); }
  u32 q_ = 0;
  u32 row_ = 0;
  u32 list_ = 0;
};

TEST_F(OnlineUiTest, AGamerCardOpensForThePadUnlessARequestIsBusy) {
  // The log spans the first two calls, so the count of one below means that the first opened the
  // card and the second did not.
  tol::system::ScopedCallLog log;
  UserQueryHolder::ShowGamerCard(q_, 1, row_);
  EXPECT_EQ(Q().cardState.value(), UserQueryHolder::kCardShown);
  Q().cardState = UserQueryHolder::kCardBusy;
  UserQueryHolder::ShowGamerCard(q_, 1, row_);
  EXPECT_EQ(Q().cardState.value(), UserQueryHolder::kCardEnded);
  EXPECT_EQ(log.Only({"XamShowGamerCardUIForXUID"}).size(), 1u) << "a busy request opens nothing";
  // Pad 6 is outside the four user indexes 0 to 3. The state is already kCardEnded from the busy
  // case, so the error code is what shows this failure.
  UserQueryHolder::ShowGamerCard(q_, 6, row_);
  EXPECT_EQ(Q().cardState.value(), UserQueryHolder::kCardEnded);
  EXPECT_EQ(Q().cardError.value(), 87u) << "the system's error";
}

TEST_F(OnlineUiTest, TheProfileQueryRunsUntilThePlatformAnswersAndItsVerdictNamesFriends) {
  PlatformSetFriends(1, {0x0009000000000B0Bull});
  // IsUserFound answers 0 without privilege 248, even for a friend.
  tol::kernel::SetLocalUserPrivilege(1, 248, true);
  UserQueryHolder::StartQuery(q_, list_);
  EXPECT_EQ(Q().queryRequest.count, 1);
  EXPECT_EQ(Q().query.state.value(), UserQuery::kRunning);
  EXPECT_EQ(UserQueryHolder::IsUserFound(q_, row_), 0) << "no result yet";
  // The query sits at +176 in its holder and is stepped directly. It takes three steps with the
  // platform advancing after the first: start the batch, read it, then find nothing more and
  // finish.
  UserQuery::Step(q_ + 176);  // the batch starts
  PlatformAdvanceRequests();
  UserQuery::Step(q_ + 176);  // it is read
  EXPECT_EQ(Q().query.state.value(), UserQuery::kRunning);
  UserQuery::Step(q_ + 176);
  EXPECT_EQ(Q().query.state.value(), UserQuery::kFinished);
  EXPECT_EQ(UserQueryHolder::IsUserFound(q_, row_), 1);
  // The id is read through the guest address on each call, so changing the cell changes the
  // question without a new query.
  Store<u64>(row_, 0x42);
  EXPECT_EQ(UserQueryHolder::IsUserFound(q_, row_), 0) << "not a friend";

  PlatformScriptRequests("online.enumerate", RequestOutcome::Error(1627));
  UserQueryHolder::StartQuery(q_, list_);
  UserQuery::Step(q_ + 176);
  PlatformAdvanceRequests();
  UserQuery::Step(q_ + 176);
  EXPECT_EQ(Q().query.state.value(), UserQuery::kFailed);
  PlatformClearRequestScripts();
  // The failed query is cancelled and the error script removed first, so the next failure can only
  // come from the empty list.
  UserQuery::Cancel(q_ + 176);
  const u32 empty = image_.Reserve(sizeof(LocalPlayerList));
  // With no player in the list the query fails as it starts, without a step.
  UserQueryHolder::StartQuery(q_, empty);
  EXPECT_EQ(Q().query.state.value(), UserQuery::kFailed) << "nobody to ask for";
}

TEST_F(OnlineUiTest, TheGamerCardOpensAgainFromTheShownAndEndedStates) {
  UserQueryHolder::Construct(q_);
  // Created before the first card opens, so it receives both overlay notifications of each round.
  const u32 listener = PlatformCreateNotificationListener(~0ull);
  const u32 cells = image_.Reserve(8);
  for (u32 from : {UserQueryHolder::kCardShown, UserQueryHolder::kCardEnded}) {
    Q().cardState = from;
    tol::system::ScopedCallLog log;
    UserQueryHolder::ShowGamerCard(q_, 1, row_);
    EXPECT_EQ(Q().cardState.value(), UserQueryHolder::kCardShown) << from;
    EXPECT_EQ(log.Only({"XamShowGamerCardUIForXUID"}).size(), 1u) << from;
    // Each card queues two notifications, with parameter 1 and then 0. Taking both leaves the
    // queue empty for the second round. The id is written to the first cell and the parameter to
    // the second.
    for (u32 shown : {1u, 0u}) {
      ASSERT_NE(XNotifyGetNext(listener, 0, cells, cells + 4), 0u);
      EXPECT_EQ(Load<u32>(cells), kNotifySystemUi);
      EXPECT_EQ(Load<u32>(cells + 4), shown) << "the card's overlay opens, then closes";
    }
  }
  PlatformCloseHandle(listener);
  // The last round left the card shown, which does not count as ended.
  EXPECT_EQ(UserQueryHolder::IsCardEnded(q_), 0u);
  UserQueryHolder::ClearCard(q_);
  EXPECT_EQ(Q().cardState.value(), UserQueryHolder::kCardNone);
  UserQueryHolder::Destroy(q_);
}

TEST_F(OnlineUiTest, PrivilegesAreTestedThroughTheSelectorTable) {
  struct Row {
    u32 selector, privilege;
  };
  // Selectors 13 and 0xFFFFFFFF answer 254, the same privilege as selector 0, so a selector
  // outside the table still gets a definite privilege.
  for (const Row& r :
       {Row{0, 254}, Row{1, 252}, Row{4, 248}, Row{10, 235}, Row{12, 222}, Row{13, 254}, Row{0xFFFFFFFF, 254}}) {
    EXPECT_EQ(UserQueryHolder::PrivilegeFor(r.selector), r.privilege) << r.selector;
  }
  UserQueryHolder::Construct(q_);
  // Starting the query copies the list into queryRequest, and HasPrivilege asks about the pad
  // stored there.
  UserQueryHolder::StartQuery(q_, list_);
  tol::kernel::SetLocalUserPrivilege(1, 235, true);
  EXPECT_EQ(UserQueryHolder::HasPrivilege(q_, 10), 1u);
  EXPECT_EQ(UserQueryHolder::HasPrivilege(q_, 13), 0u) << "254 is not held";
  // Replaces pad 1 with the first index past the four users. Privilege 235 is still granted to pad
  // 1, so the 0 below comes from the index.
  Q().queryRequest.entries[0].userIndex = 4;
  // Opened only now, so the privilege checks made above do not count.
  tol::system::ScopedCallLog log;
  EXPECT_EQ(UserQueryHolder::HasPrivilege(q_, 10), 0u);
  EXPECT_TRUE(log.Only({"XamUserCheckPrivilege"}).empty()) << "pads of 4 or more are not asked about";
  UserQueryHolder::Destroy(q_);
}

TEST_F(OnlineUiTest, AFriendIsFoundOnlyForAUserWhoMaySeeProfiles) {
  PlatformSetFriends(1, {0x0009000000000B0Bull});
  UserQueryHolder::Construct(q_);
  UserQueryHolder::StartQuery(q_, list_);
  // Ten rounds are the limit, so a query that never finishes fails the assertion below instead of
  // looping forever.
  for (u32 i = 0; i < 10 && UserQueryHolder::IsQueryRunning(q_) != 0; ++i) {
    UserQueryHolder::Update(q_);
    PlatformAdvanceRequests();
  }
  ASSERT_EQ(Q().query.state.value(), UserQuery::kFinished);
  UserQueryHolder::Update(q_);
  EXPECT_EQ(Q().query.state.value(), UserQuery::kFinished) << "a finished query is not stepped";
  // The privilege is tested at the lookup, not when the query ran: the same finished result
  // answers 0 without it and 1 once it is granted.
  tol::kernel::SetLocalUserPrivilege(1, 248, false);
  EXPECT_EQ(UserQueryHolder::IsUserFound(q_, row_), 0) << "a refused user id";
  tol::kernel::SetLocalUserPrivilege(1, 248, true);
  EXPECT_EQ(UserQueryHolder::IsUserFound(q_, row_), 1);
  UserQueryHolder::Destroy(q_);
}

}  // namespace
