// The statistics rows and the leaderboard readers against the platform's
// statistics service: its store per view, its enumerators and its reads by
// user id, and replies laid by the testing reply builder where a test needs
// a reply the service would not give.

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/xam_user.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_friends.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_stats.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/services/online_stats.h"
#include "port/game/net/services/stats_requests.h"
#include "port/game/net/services/stats_row.h"
#include "port/game/net/services/triple_key_table.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/stats_reply_builder.h"

namespace {

namespace k = tol::kernel;
using orv::testing::BuildStatsReply;
using orv::testing::ReplyColumn;
using orv::testing::ReplyRow;
using orv::testing::ReplyView;
using orv::testing::StatsReplyLayout;

// Ann sits on this pad and is the first player added to the list, so player index 0 in the reads
// below means her.
constexpr u32 kPad = 1;
constexpr u64 kAnn = 0x0009000000000A11ull;
constexpr u32 kView = 3;  // spec index 3 of the placeholder tables reads view 3

// The id carries the rank, so a test can name a player by his place on the board: rank 37 has the
// id 0x0009000000000125.
u64 PlayerId(u32 rank) { return 0x0009000000000100ull + rank; }

// Every value follows from the rank, so a row mixed up with another one shows. Rank 9 gives rating
// 99991, column 1 = 9, column 2 = 0x4000000000000009 and the name P9. Column 2 uses its top byte
// as well, which shows bytes lost or swapped.
PlatformStatsEntry Entry(u64 id, u32 rank) {
  PlatformStatsEntry e;
  e.userId = id;
  e.rank = rank;
  e.rating = 100000 - static_cast<s64>(rank);
  e.column1 = rank & 0xFF;
  e.column2 = 0x4000000000000000ull + rank;
  e.name = "P" + std::to_string(rank);
  return e;
}

// A board of `count` players ranked 1 to count.
std::vector<PlatformStatsEntry> Board(u32 count) {
  std::vector<PlatformStatsEntry> board;
  for (u32 r = 1; r <= count; ++r) board.push_back(Entry(PlayerId(r), r));
  return board;
}

// Holds one page reader and one friends reader in guest memory, with Ann signed in online and
// alone in the player list. A test sets the store's view, begins a read, runs it to its end and
// compares the rows with the store.
class StatsReadersTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    k::ClearLocalUsers();
    k::SetLocalUser(kPad, k::SigninState::kSignedInToLive, kAnn, "Ann");
    *UserManagerInstance() = UserManager::Construct(image_.Reserve(kUserManagerSize));
    list_ = image_.Reserve(sizeof(LocalPlayerList), 8);
    // Add takes the pad, so the user must be signed in and the user manager in place before it.
    ASSERT_EQ(LocalPlayerList::Add(list_, kPad), 1u);
    page_ = image_.Reserve(sizeof(StatsRead), 8);
    friends_ = image_.Reserve(sizeof(FriendsStatsRead), 8);
    StatsRead::Init(page_);
    FriendsStatsRead::Init(friends_);
    PlatformStatsSetOnline(true);
  }
  void TearDown() override {
    // Reads a test left running are cancelled first, while the reader memory they belong to and
    // the user manager still exist.
    StatsRead::CancelAndReset(page_);
    FriendsStatsRead::CancelAndReset(friends_);
    *UserManagerInstance() = 0;
    k::ClearLocalUsers();
    GuestTest::TearDown();
  }
  StatsRead& P() { return *Translate<StatsRead>(page_); }
  FriendsStatsRead& F() { return *Translate<FriendsStatsRead>(friends_); }

  // Ticks the platform and polls until the reader leaves its reading states.
  void RunPage() {
    // The bound of ten rounds keeps a read that never finishes from hanging the test; the state
    // check after the call then fails instead.
    for (u32 i = 0; i < 10 && StatsRead::IsBusy(page_) != 0; ++i) {
      PlatformAdvanceRequests();
      StatsRead::Poll(page_);
    }
  }
  void RunFriends() {
    // The friends read goes through the friend list and then the statistics, so it may take
    // several rounds before it leaves the reading state.
    for (u32 i = 0; i < 10 && FriendsStatsRead::IsBusy(friends_) != 0; ++i) {
      PlatformAdvanceRequests();
      FriendsStatsRead::Poll(friends_);
    }
  }
  // The page's ranks, and a check of every row against the store's entry
  // of the same rank, found by a walk of the store.
  std::vector<u32> PageRanks() {
    std::vector<u32> ranks;
    const std::vector<PlatformStatsEntry> store = PlatformStatsView(kView);
    for (u32 i = 0; i < P().rowCount; ++i) {
      const StatsRow& row = P().rows[i];
      ranks.push_back(row.rank);
      auto e =
          std::find_if(store.begin(), store.end(), [&](const PlatformStatsEntry& x) { return x.rank == row.rank; });
      if (e == store.end()) {
        // The rank stays in the result, so the caller's comparison of ranks fails as well; there
        // is just no entry to compare the row with.
        ADD_FAILURE() << "rank " << row.rank << " is not in the store";
        continue;
      }
      ExpectRowIs(row, *e);
      // The reader keeps the user ids in an array beside the rows; both must have the same order.
      EXPECT_EQ(P().userIds[i].value(), e->userId);
    }
    return ranks;
  }
  static void ExpectRowIs(const StatsRow& row, const PlatformStatsEntry& e) {
    u64 id = 0;
    // The row holds the id as plain bytes, highest first, so it is put together by shifting.
    for (u8 b : row.userId) id = id << 8 | b;
    EXPECT_EQ(id, e.userId);
    EXPECT_EQ(row.rating.value(), e.rating);
    EXPECT_EQ(std::string(row.name), e.name);
    EXPECT_EQ(row.column1, static_cast<u8>(e.column1));
    u64 c2 = 0;
    for (u8 b : row.column2) c2 = c2 << 8 | b;
    EXPECT_EQ(c2, e.column2);
    EXPECT_EQ(row.stamp.value(), 0u) << "rows from the service carry no stamp";
  }
  // Both ends are included: Range(21, 25) has five ranks.
  static std::vector<u32> Range(u32 first, u32 last) {
    std::vector<u32> v;
    for (u32 r = first; r <= last; ++r) v.push_back(r);
    return v;
  }
  // A pivot cell holding the user id.
  u32 Pivot(u64 id) {
    // BeginAroundPlayer takes the guest address of a user id, not the id itself, so the id needs a
    // cell that outlives the call.
    const u32 at = image_.Reserve(8, 8);
    Store<u64>(at, id);
    return at;
  }

  orv::testing::ImageBuilder image_;
  u32 list_ = 0;
  u32 page_ = 0;
  u32 friends_ = 0;
};

// Without columns the row carries only id, rank, rating and name, which is how the tests see what
// a missing column leaves behind.
ReplyRow Row(u64 id, u32 rank, s64 rating, std::string name, std::vector<ReplyColumn> columns = {}) {
  ReplyRow r;
  r.userId = id;
  r.rank = rank;
  r.rating = rating;
  r.name = std::move(name);
  r.columns = std::move(columns);
  return r;
}

// `returned` and `pointer` let a reply claim a row count or a row address that does not match the
// rows laid in it. Left out, they stay empty.
ReplyView View(u32 id, u32 total, std::vector<ReplyRow> rows, std::optional<u32> returned = {},
               std::optional<u32> pointer = {}) {
  ReplyView v;
  v.id = id;
  v.total = total;
  v.rows = std::move(rows);
  v.rowsReturned = returned;
  v.rowPointer = pointer;
  return v;
}

// The same for the outer level: `count` and `pointer` replace the view count and the address of
// the views.
StatsReplyLayout Layout(std::vector<ReplyView> views, std::optional<u32> count = {}, std::optional<u32> pointer = {}) {
  StatsReplyLayout l;
  l.views = std::move(views);
  l.viewCount = count;
  l.viewPointer = pointer;
  return l;
}

// A platform row at `at` from the builder's layout.
u32 LayRow(orv::testing::ImageBuilder& image, const ReplyRow& row) {
  const u32 at = image.Reserve(512, 8);
  // The reply holds guest addresses into itself, so it is built for the place it is then written
  // to; copied elsewhere its pointers would still lead here.
  const std::vector<u8> bytes = BuildStatsReply(at, Layout({View(1, 1, {row})}));
  tol::memory::Write(at, bytes.data(), static_cast<u32>(bytes.size()));
  return Load<u32>(Load<u32>(at + 4) + 12);  // the first row of the first view
}

// Each case assigns one platform row to a prepared StatsRow. A rank already held wins over the
// row's 3, a missing column 1 reads 4, a missing column 2 reads 0, and names are cut to 15
// characters and the closing zero.
TEST_F(StatsReadersTest, APlatformRowBecomesARowByTheColumnAndRankRules) {
  struct Case {
    const char* what;
    ReplyRow row;
    u32 heldRank, viewId;
    u32 rank;
    const char* name;
    u8 column1;
    u64 column2;
    bool copied;
  };
  // The 0xFF marks a column without a value; the 9 behind it must not turn up in the row.
  const ReplyColumn none1{1, 0xFF, 9}, none2{2, 0xFF, 9};
  const Case cases[] = {
      {"the 16-character name keeps 15", Row(1, 3, 5, "ABCDEFGHIJKLMNOP", {}), 0, 1, 3, "ABCDEFGHIJKLMNO", 4, 0, true},
      {"column 1 = 0x105 reads 5", Row(1, 3, 5, "A", {{1, 1, 0x105}}), 0, 1, 3, "A", 5, 0, true},
      {"column 2's 8 bytes", Row(1, 3, 5, "A", {{2, 3, 0x4010000000000000ull}}), 0, 1, 3, "A", 4, 0x4010000000000000ull,
       true},
      {"columns without a value are skipped", Row(1, 3, 5, "A", {none1, none2}), 0, 1, 3, "A", 4, 0, true},
      {"the later of two column 1s wins", Row(1, 3, 5, "A", {{1, 1, 7}, {1, 1, 8}}), 0, 1, 3, "A", 8, 0, true},
      {"an unknown column is ignored", Row(1, 3, 5, "A", {{5, 1, 7}}), 0, 1, 3, "A", 4, 0, true},
      {"rank 7 kept", Row(1, 3, 5, "A", {}), 7, 1, 7, "A", 4, 0, true},
      {"the view limit 0xFFFF0000 is copied", Row(1, 3, 5, "A", {}), 0, 0xFFFF0000u, 3, "A", 4, 0, true},
      {"a view above it is not", Row(1, 3, 5, "A", {}), 0, 0xFFFF0001u, 0, "", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const u32 platform_row = LayRow(image_, c.row);
    StatsRow row{};
    row.rank = c.heldRank;
    // All bits set, so the test can tell a cleared bit 7 (0x7F) from flags that were left alone or
    // overwritten.
    row.flags = 0xFF;
    row.stamp = 9;
    StatsRow::AssignFromView(row, c.viewId, platform_row);
    EXPECT_EQ(row.rank.value(), c.rank);
    EXPECT_STREQ(row.name, c.name);
    EXPECT_EQ(row.column1, c.column1);
    u64 c2 = 0;
    for (u8 b : row.column2) c2 = c2 << 8 | b;
    EXPECT_EQ(c2, c.column2);
    EXPECT_EQ(row.flags, c.copied ? 0x7F : 0xFF) << "bit 7 cleared by a copy";
    EXPECT_EQ(row.stamp.value(), 9u) << "the stamp stays";
  }
}

// With 25 players and ten rows a page, the three reads give ranks 1 to 10, 11 to 20 and 21 to 25.
TEST_F(StatsReadersTest, ThePageReaderReadsTheBoardFromTheTopAndPagesForward) {
  PlatformStatsSetView(kView, Board(25));
  StatsRead::BeginFromTop(page_, list_, 0, kView);
  EXPECT_EQ(P().state.value(), StatsRead::kByRank);
  RunPage();
  ASSERT_EQ(P().state.value(), StatsRead::kDone);
  EXPECT_EQ(PageRanks(), Range(1, 10));
  // pageStart counts from 0 while ranks count from 1: the page that starts at 0 begins with rank
  // 1.
  EXPECT_EQ(P().pageStart.value(), 0u);
  EXPECT_EQ(P().totalRows.value(), 25u);
  // Ten rows are held here, yet the answer is 0; on the last page, which starts at 20, it is 1.
  EXPECT_EQ(StatsRead::HasRows(page_), 0u);
  ASSERT_EQ(StatsRead::HasLaterRows(page_), 1u);
  // Noted before the page turn, since the next page's read puts its own enumerator into the field.
  const u32 first_enumerator = P().enumerator;
  StatsRead::NextPage(page_);
  EXPECT_EQ(PlatformObjectOfHandle(first_enumerator), nullptr) << "the page's enumerator is closed";
  RunPage();
  EXPECT_EQ(PageRanks(), Range(11, 20));
  StatsRead::NextPage(page_);
  RunPage();
  EXPECT_EQ(PageRanks(), Range(21, 25));
  EXPECT_EQ(StatsRead::HasLaterRows(page_), 0u);
  EXPECT_EQ(StatsRead::HasRows(page_), 1u);
  EXPECT_NE(PlatformObjectOfHandle(P().enumerator), nullptr) << "one enumerator held";
}

// The page around a player begins five ranks above him: rank 42 gives a first rank of 37 and
// pageStart 36, rank 11 gives 6 and 5.
TEST_F(StatsReadersTest, ThePageAroundAPlayerSetsThePageStartAndPagesBack) {
  struct Case {
    const char* what;
    u32 players, playerRank;
    u32 pageStart, previousStart, previousFirstRank;
  };
  // The second case turns back from 5, less than a full page, so the start stops at 0 instead of
  // going below it; the first goes from 36 to 26.
  for (const Case& c : {Case{"a reply from rank 37", 50, 42, 36, 26, 27}, Case{"pageStart 5", 30, 11, 5, 0, 1}}) {
    SCOPED_TRACE(c.what);
    PlatformStatsSetView(kView, Board(c.players));
    StatsRead::CancelAndReset(page_);
    StatsRead::BeginAroundPlayer(page_, list_, Pivot(PlayerId(c.playerRank)), 0, kView);
    EXPECT_EQ(P().state.value(), StatsRead::kAroundPlayer);
    RunPage();
    ASSERT_EQ(P().state.value(), StatsRead::kDone);
    EXPECT_EQ(P().pageStart.value(), c.pageStart);
    EXPECT_EQ(P().rows[0].rank.value(), c.pageStart + 1);
    EXPECT_EQ(StatsRead::HasRows(page_), 1u);
    StatsRead::PreviousPage(page_);
    // Turning back reads by rank from the new start; the player is no longer the pivot.
    EXPECT_EQ(P().state.value(), StatsRead::kByRank);
    EXPECT_EQ(P().pageStart.value(), c.previousStart);
    RunPage();
    EXPECT_EQ(P().rows[0].rank.value(), c.previousFirstRank);
    EXPECT_EQ(PageRanks(), Range(c.previousFirstRank, c.previousFirstRank + 9));
  }
}

TEST_F(StatsReadersTest, LaterPagesFollowTheTotalAndAnEmptyPageKeepsThePageStart) {
  // The two totals lie on either side of a full first page: 11 leaves one row for a later page, 10
  // leaves none.
  for (const auto& [total, later] : {std::pair<u32, u32>{11, 1}, {10, 0}}) {
    PlatformStatsSetView(kView, Board(total));
    StatsRead::CancelAndReset(page_);
    StatsRead::BeginFromTop(page_, list_, 0, kView);
    RunPage();
    EXPECT_EQ(StatsRead::HasLaterRows(page_), later) << "total " << total;
  }
  // A player without an entry: the page around him is empty.
  StatsRead::CancelAndReset(page_);
  // A start that no read here would give, set after the reset, so the check below can see that an
  // empty reply does not write it.
  P().pageStart = 17;
  StatsRead::BeginAroundPlayer(page_, list_, Pivot(0x0009000000000999ull), 0, kView);
  RunPage();
  EXPECT_EQ(P().state.value(), StatsRead::kDone);
  EXPECT_EQ(P().rowCount, 0);
  EXPECT_EQ(P().pageStart.value(), 17u);
  EXPECT_EQ(StatsRead::HasRows(page_), 0u);
  EXPECT_EQ(StatsRead::HasLaterRows(page_), 0u);
}

TEST_F(StatsReadersTest, ThePageReaderRefusesAndFailsWithoutANewRead) {
  PlatformStatsSetView(kView, Board(30));
  StatsRead::BeginFromTop(page_, list_, 0, kView);
  ASSERT_EQ(P().state.value(), StatsRead::kByRank);
  // Counted with the first read still under way, so an equal count afterwards means the refused
  // page turn started nothing.
  const u32 running = PlatformRunningRequestCount();
  StatsRead::NextPage(page_);
  EXPECT_EQ(P().state.value(), StatsRead::kFailed) << "a page turn while reading";
  EXPECT_EQ(PlatformRunningRequestCount(), running) << "no new read";
  StatsRead::BeginFromTop(page_, list_, 0, kView);
  EXPECT_EQ(P().state.value(), StatsRead::kFailed) << "failed stays failed";

  struct Case {
    const char* what;
    u64 user;
    bool online;
    u32 spec;
  };
  // Each case breaks one condition and the loop sets the other two to good values again, so the
  // failure has a single cause.
  for (const Case& c : {Case{"a refused user", 0x0049000000000001ull, true, kView}, Case{"offline", kAnn, false, kView},
                        Case{"a spec index past the table", kAnn, true, 60}}) {
    // GetUserId gives the guest address of the id in the list, so the player can be replaced
    // without signing another user in.
    Store<u64>(LocalPlayerList::GetUserId(list_, 0), c.user);
    PlatformStatsSetOnline(c.online);
    StatsRead::CancelAndReset(page_);
    StatsRead::BeginFromTop(page_, list_, 0, c.spec);
    EXPECT_EQ(P().state.value(), StatsRead::kFailed) << c.what;
  }
  // The last case left the platform online, and the spec index is good again, so only the missing
  // player can fail this read.
  const u32 empty = image_.Reserve(sizeof(LocalPlayerList), 8);
  StatsRead::CancelAndReset(page_);
  StatsRead::BeginFromTop(page_, empty, 0, kView);
  EXPECT_EQ(P().state.value(), StatsRead::kFailed) << "an empty list";
}

// Each reply is laid for the reader's own result buffer. Counts and addresses that lead out of the
// buffer must fail the read, while a count that is merely too large for the row array is cut.
TEST_F(StatsReadersTest, AMalformedPageReplyFailsTheReadOrLeavesRowsAbsent) {
  PlatformStatsSetView(kView, Board(30));
  // The addresses inside a scripted reply are absolute, so the builder has to know where the
  // reader keeps its buffer.
  const u32 buffer = page_ + offsetof(StatsRead, resultBuffer);
  const auto rows = [](u32 n) {
    std::vector<ReplyRow> r;
    for (u32 i = 1; i <= n; ++i) r.push_back(Row(PlayerId(i), i, 1, "X", {{1, 1, 2}}));
    return r;
  };
  struct Case {
    const char* what;
    StatsReplyLayout reply;
    u32 state, rowCount;
  };
  // The good reply comes first, to show that the scripted route works. Twenty well-formed rows are
  // no failure: the reader keeps twelve of them.
  const Case cases[] = {
      {"a good reply", Layout({View(kView, 30, rows(3))}), StatsRead::kDone, 3},
      {"no view", Layout({}), StatsRead::kFailed, 0},
      {"a view count past the buffer", Layout({View(kView, 30, rows(3))}, 0x10000000u), StatsRead::kFailed, 0},
      {"views outside the buffer", Layout({View(kView, 30, rows(3))}, {}, 0x80000000u), StatsRead::kFailed, 0},
      {"rows returned past the buffer", Layout({View(kView, 30, rows(3), 60)}), StatsRead::kFailed, 0},
      {"rows before the buffer", Layout({View(kView, 30, rows(3), {}, buffer - 48)}), StatsRead::kFailed, 0},
      {"more rows than a page holds", Layout({View(kView, 30, rows(20))}), StatsRead::kDone, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A failed reader refuses every further read, so without the reset one failing case would fail
    // those after it.
    StatsRead::CancelAndReset(page_);
    PlatformScriptRequests("online.enumerate", RequestOutcome::Success(1, BuildStatsReply(buffer, c.reply)));
    StatsRead::BeginFromTop(page_, list_, 0, kView);
    RunPage();
    EXPECT_EQ(P().state.value(), c.state);
    if (c.state == StatsRead::kDone) {
      EXPECT_EQ(P().rowCount, c.rowCount);
    }
  }
  // A row whose columns lie outside.
  std::vector<ReplyRow> bad = rows(2);
  // Only the second row is bad and the first is well formed, yet the whole read fails rather than
  // giving one row.
  bad[1].columnCount = 5000;
  StatsRead::CancelAndReset(page_);
  PlatformScriptRequests("online.enumerate",
                         RequestOutcome::Success(1, BuildStatsReply(buffer, Layout({View(kView, 30, bad)}))));
  StatsRead::BeginFromTop(page_, list_, 0, kView);
  RunPage();
  EXPECT_EQ(P().state.value(), StatsRead::kFailed) << "columns outside the buffer";
  // Scripted outcomes stay with the platform until cleared and would answer the reads of later
  // tests.
  PlatformClearRequestScripts();
}

TEST_F(StatsReadersTest, TheFriendsBoardHoldsThePlayerAndHisRankedFriendsSortedByRank) {
  // Ann ranks 9; her friends rank 5 and 2; one friend has no entry; two are
  // pending or declined (bits 31 and 30 of the state).
  std::vector<PlatformStatsEntry> store = {Entry(kAnn, 9), Entry(PlayerId(5), 5), Entry(PlayerId(2), 2),
                                           Entry(PlayerId(7), 7), Entry(PlayerId(8), 8)};
  // The two friends who are not accepted have entries in the view too, so only their state bits
  // can keep them off the board.
  PlatformStatsSetView(kView, store);
  std::vector<PlatformFriend> friends(5);
  friends[0].id = PlayerId(5);
  friends[1].id = PlayerId(2);
  // An id the view does not have: the friend is asked for, but gets no row.
  friends[2].id = 0x0009000000000777ull;
  friends[3].id = PlayerId(7);
  friends[3].state = 0x80000000u;
  friends[4].id = PlayerId(8);
  friends[4].state = 0x40000000u;
  PlatformSetFriendList(kPad, friends);
  FriendsStatsRead::Begin(friends_, list_, 0, kView);
  EXPECT_EQ(F().state.value(), FriendsStatsRead::kReading);
  RunFriends();
  ASSERT_EQ(F().state.value(), FriendsStatsRead::kDone);
  // The board the store gives: Ann and her accepted friends, ranked, by rank.
  std::vector<PlatformStatsEntry> expected = {store[0], store[1], store[2]};
  // The store lists ranks 9, 5 and 2 in that order; the reader has to give 2, 5, 9.
  std::sort(expected.begin(), expected.end(),
            [](const PlatformStatsEntry& a, const PlatformStatsEntry& b) { return a.rank < b.rank; });
  ASSERT_EQ(F().rowCount.value(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(F().rows[i].rank.value(), expected[i].rank);
    ExpectRowIs(F().rows[i], expected[i]);
  }
  EXPECT_EQ(F().rowsOnPage, 3);
  EXPECT_EQ(F().enumerator.value(), 0u) << "the friends enumerator is closed";
  EXPECT_EQ(FriendsStatsRead::HasMoreRows(friends_), 0u);
  EXPECT_EQ(FriendsStatsRead::HasEarlierRows(friends_), 0u);
}

// Ann's own id is asked for whether or not she has friends, so the board has one row if she is
// ranked and none if she is not.
TEST_F(StatsReadersTest, APlayerWithoutFriendsGetsABoardOfHimselfOrNone) {
  PlatformSetFriendList(kPad, {});
  for (const auto& [ranked, rows] : {std::pair<bool, u16>{true, 1}, {false, 0}}) {
    // The other store holds three players but not Ann; none of them may appear on her board.
    PlatformStatsSetView(kView, ranked ? std::vector<PlatformStatsEntry>{Entry(kAnn, 4)} : Board(3));
    FriendsStatsRead::CancelAndReset(friends_);
    FriendsStatsRead::Begin(friends_, list_, 0, kView);
    RunFriends();
    EXPECT_EQ(F().state.value(), FriendsStatsRead::kDone) << "an empty list ends the batch, not the read";
    EXPECT_EQ(F().rowCount.value(), rows);
    EXPECT_EQ(F().rowsOnPage, rows);
    EXPECT_EQ(FriendsStatsRead::HasMoreRows(friends_), 0u);
    EXPECT_EQ(FriendsStatsRead::HasEarlierRows(friends_), 0u);
  }
}

// Ann and fourteen friends make fifteen rows: ten on the first page, five on the second. The
// sorted ranks are 16 to 29 and then Ann's 40.
TEST_F(StatsReadersTest, FifteenRankedRowsArePagedTenAtATimeWithAFullReadEachTurn) {
  std::vector<PlatformStatsEntry> store = {Entry(kAnn, 40)};
  std::vector<u64> ids;
  for (u32 r = 1; r <= 14; ++r) {
    store.push_back(Entry(PlayerId(r), 30 - r));  // enumeration order is not rank order
    ids.push_back(PlayerId(r));
  }
  PlatformStatsSetView(kView, store);
  PlatformSetFriends(kPad, ids);
  FriendsStatsRead::Begin(friends_, list_, 0, kView);
  RunFriends();
  ASSERT_EQ(F().state.value(), FriendsStatsRead::kDone);
  EXPECT_EQ(F().rowCount.value(), 15);
  EXPECT_EQ(F().rowsOnPage, 10);
  // Compares neighbours over all fifteen rows, not just the page, as the whole board is held and
  // sorted.
  for (u32 i = 1; i < 15; ++i) EXPECT_LT(F().rows[i - 1].rank.value(), F().rows[i].rank.value());
  ASSERT_EQ(FriendsStatsRead::HasMoreRows(friends_), 1u);
  FriendsStatsRead::NextPage(friends_);
  EXPECT_EQ(F().state.value(), FriendsStatsRead::kReading);
  FriendsStatsRead::NextPage(friends_);
  EXPECT_EQ(F().state.value(), FriendsStatsRead::kFailed) << "a page turn while reading";
  // The refused page turn left the reader failed, so the board is read afresh before the turn is
  // tried properly.
  FriendsStatsRead::CancelAndReset(friends_);
  FriendsStatsRead::Begin(friends_, list_, 0, kView);
  RunFriends();
  FriendsStatsRead::NextPage(friends_);
  RunFriends();
  EXPECT_EQ(F().pageStart.value(), 10);
  EXPECT_EQ(F().rowsOnPage, 5);
  // Row counts from the page's start: index 0 on the second page is row 10 of the board, rank 26.
  EXPECT_EQ(Translate<StatsRow>(FriendsStatsRead::Row(friends_, 0))->rank.value(), F().rows[10].rank.value());
  EXPECT_EQ(FriendsStatsRead::HasMoreRows(friends_), 0u);
  EXPECT_EQ(FriendsStatsRead::HasEarlierRows(friends_), 1u);
  // The board shrinks below the page: nothing on it.
  PlatformStatsSetView(kView, {Entry(kAnn, 1)});
  FriendsStatsRead::PreviousPage(friends_);
  // PreviousPage has begun its read and chosen its own start. Putting 10 back while the read runs
  // makes the reply's single row end before the page begins.
  F().pageStart = 10;
  RunFriends();
  EXPECT_EQ(F().rowsOnPage, 0);
  EXPECT_EQ(FriendsStatsRead::HasMoreRows(friends_), 0u);
  EXPECT_EQ(FriendsStatsRead::HasEarlierRows(friends_), 0u);
}

// Ann and one friend are asked for, so a good reply has two rows. Too few rows only shorten the
// board; a count or an address outside the buffer fails the read.
TEST_F(StatsReadersTest, AMalformedFriendsReplyFailsTheReadOrDropsTheAbsentRows) {
  PlatformStatsSetView(kView, {Entry(kAnn, 3), Entry(PlayerId(1), 1)});
  // The friend list still comes from the platform here; the script replaces only the statistics
  // reply.
  PlatformSetFriends(kPad, {PlayerId(1)});
  const u32 buffer = friends_ + offsetof(FriendsStatsRead, buffer);
  const ReplyRow ann = Row(kAnn, 3, 1, "Ann"), friend1 = Row(PlayerId(1), 1, 1, "F");
  struct Case {
    const char* what;
    StatsReplyLayout reply;
    u32 state;
    u16 rows;
  };
  // In the last case the second view has no rows, and the two from the first view must remain.
  const Case cases[] = {
      {"a good reply", Layout({View(kView, 2, {ann, friend1})}), FriendsStatsRead::kDone, 2},
      {"fewer rows than asked", Layout({View(kView, 2, {ann})}), FriendsStatsRead::kDone, 1},
      {"rows returned past the buffer", Layout({View(kView, 2, {ann, friend1}, 1000)}), FriendsStatsRead::kFailed, 0},
      {"a view pointer outside", Layout({View(kView, 2, {ann})}, {}, 16), FriendsStatsRead::kFailed, 0},
      {"two views, the second short", Layout({View(kView, 2, {ann, friend1}), View(kView, 2, {})}),
       FriendsStatsRead::kDone, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlatformScriptRequests("stats.read", RequestOutcome::Success(0, BuildStatsReply(buffer, c.reply)));
    FriendsStatsRead::CancelAndReset(friends_);
    FriendsStatsRead::Begin(friends_, list_, 0, kView);
    RunFriends();
    EXPECT_EQ(F().state.value(), c.state);
    if (c.state == FriendsStatsRead::kDone) {
      EXPECT_EQ(F().rowCount.value(), c.rows);
    }
  }
  // A friends batch claiming more records than the buffer holds.
  PlatformScriptRequests("online.enumerate", RequestOutcome::Success(101, {}));
  FriendsStatsRead::CancelAndReset(friends_);
  FriendsStatsRead::Begin(friends_, list_, 0, kView);
  RunFriends();
  EXPECT_EQ(F().state.value(), FriendsStatsRead::kFailed);
  PlatformClearRequestScripts();
}

// Adds Bo and Cy, so the list is Ann, Bo, Cy, and entry i of the request belongs to player i of
// the list. The cache is a table of rows that a request may take its entries from.
class PlayersStatsTest : public StatsReadersTest {
 protected:
  void SetUp() override {
    StatsReadersTest::SetUp();
    k::SetLocalUser(2, k::SigninState::kSignedInToLive, PlayerId(20), "Bo");
    k::SetLocalUser(3, k::SigninState::kSignedInToLive, PlayerId(30), "Cy");
    // The user manager was built before these two signed in, so its slots are brought up to date
    // before the list takes their pads.
    Translate<UserManager>(UserManagerInstance()->value())->RefreshSlots();
    LocalPlayerList::Add(list_, 2);
    LocalPlayerList::Add(list_, 3);
    request_ = image_.Reserve(sizeof(StatsReadRequest), 8);
    StatsReadRequest::Init(request_);
    cache_ = image_.Reserve(sizeof(TripleKeyTable), 8);
  }
  void TearDown() override {
    // The request is cancelled before the base class takes down the users and the user manager.
    StatsReadRequest::CancelAndReset(request_);
    StatsReadersTest::TearDown();
  }
  StatsReadRequest& Q() { return *Translate<StatsReadRequest>(request_); }
  void Run() {
    for (u32 i = 0; i < 10 && Q().state == StatsReadRequest::kPending; ++i) {
      PlatformAdvanceRequests();
      StatsReadRequest::Poll(request_);
    }
  }
  // Puts a row for the user into the cache under table index 0 and the view the tests read. Only
  // rank, stamp and id are set, as the stamp decides whether a request keeps the row.
  void Cache(u64 id, u32 rank, u64 stamp) {
    const u32 at = image_.Reserve(sizeof(StatsRow), 8);
    StatsRow& r = *Translate<StatsRow>(at);
    r = StatsRow{};
    r.rank = rank;
    r.stamp = stamp;
    // The id goes into the row's bytes highest first, whatever the host's byte order, to match the
    // order ExpectRowIs reads.
    const be<u64> big = id;
    std::memcpy(r.userId, &big, 8);
    TripleKeyTable::Store(cache_, 0, kView, at);
  }
  u32 request_ = 0;
  u32 cache_ = 0;
};

// The three players cover the three outcomes: Ann's cached rank 99 has no stamp and gives way to
// the service's 30, Bo's stamped 12 stays although the service says 20, and Cy is in neither
// place.
TEST_F(PlayersStatsTest, TheServicesRowsFillTheEntriesUnlessACachedRowIsStamped) {
  PlatformStatsSetView(kView, {Entry(kAnn, 30), Entry(PlayerId(20), 20)});
  Cache(kAnn, 99, 0);          // found, but without a stamp: the service's row replaces it
  Cache(PlayerId(20), 12, 5);  // stamped: kept
  StatsReadRequest::Start(request_, list_, cache_, 0, kView);
  ASSERT_EQ(Q().state.value(), StatsReadRequest::kPending);
  EXPECT_EQ(Q().playerCount.value(), 3u);
  Run();
  ASSERT_EQ(Q().state.value(), StatsReadRequest::kDone);
  EXPECT_EQ(Q().entries[0].rank.value(), 30u);
  ExpectRowIs(Q().entries[0], Entry(kAnn, 30));
  EXPECT_EQ(Q().entries[1].rank.value(), 12u) << "the cached stamp-5 row wins";
  EXPECT_EQ(Q().entries[1].stamp.value(), 5u);
  EXPECT_EQ(StatsReadRequest::IsEntryStamped(request_, 1), 1u);
  EXPECT_EQ(Q().entries[2].rank.value(), 0u) << "no entry in the view: an all-zero row";
  EXPECT_EQ(Q().entries[2].name[0], 0);
}

TEST_F(PlayersStatsTest, OnlyViewsOfTheRequestedIdFillTheEntries) {
  const u32 buffer = request_ + offsetof(StatsReadRequest, resultBuffer);
  const std::vector<ReplyRow> first = {Row(kAnn, 1, 1, "A"), Row(PlayerId(20), 2, 2, "B"),
                                       Row(PlayerId(30), 3, 3, "C")};
  // Cy is missing here on purpose: when this view follows the first one, his rank 3 from there
  // must not remain.
  const std::vector<ReplyRow> second = {Row(kAnn, 7, 70, "A"), Row(PlayerId(20), 8, 80, "B")};
  struct Case {
    const char* what;
    StatsReplyLayout reply;
    u32 state;
    std::vector<u32> ranks;
  };
  // The expected ranks are in list order. A failed read has an empty list of ranks, so its entries
  // are not looked at.
  const Case cases[] = {
      {"two views, only the second of the id",
       Layout({View(kView + 1, 9, first), View(kView, 9, first)}),
       StatsReadRequest::kDone,
       {1, 2, 3}},
      {"a later matching view overwrites; its missing row is absent",
       Layout({View(kView, 9, first), View(kView, 9, second)}),
       StatsReadRequest::kDone,
       {7, 8, 0}},
      {"no view of the id", Layout({View(kView + 1, 9, first)}), StatsReadRequest::kDone, {0, 0, 0}},
      {"a row count past the buffer", Layout({View(kView, 9, first, 40)}), StatsReadRequest::kFailed, {}},
      {"views before the buffer", Layout({View(kView, 9, first)}, {}, buffer - 8), StatsReadRequest::kFailed, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlatformScriptRequests("stats.read", RequestOutcome::Success(0, BuildStatsReply(buffer, c.reply)));
    StatsReadRequest::CancelAndReset(request_);
    // No cache is given, so every rank seen below comes from the scripted reply.
    StatsReadRequest::Start(request_, list_, 0, 0, kView);
    Run();
    EXPECT_EQ(Q().state.value(), c.state);
    for (size_t j = 0; j < c.ranks.size(); ++j) EXPECT_EQ(Q().entries[j].rank.value(), c.ranks[j]) << j;
  }
  PlatformClearRequestScripts();
}

// Walks one request through its refusals. A refused start leaves it failed, and only
// CancelAndReset makes it usable again, while a done request can be started anew.
TEST_F(PlayersStatsTest, StartRefusesMarkedPlayersAndStartsWhilePending) {
  PlatformStatsSetView(kView, Board(3));
  const u32 empty = image_.Reserve(sizeof(LocalPlayerList), 8);
  StatsReadRequest::Start(request_, empty, 0, 0, kView);
  EXPECT_EQ(Q().state.value(), StatsReadRequest::kPending) << "a list of 0 players reads 0 ids";
  Run();
  EXPECT_EQ(Q().state.value(), StatsReadRequest::kDone);
  // A marked third player fails even a done request.
  Store<u8>(LocalPlayerList::GetUserId(list_, 2) + 1, 0x49);
  StatsReadRequest::Start(request_, list_, 0, 0, kView);
  EXPECT_EQ(Q().state.value(), StatsReadRequest::kFailed);
  // The id is good again, so the next start can fail only because of the state the request is in.
  Store<u8>(LocalPlayerList::GetUserId(list_, 2) + 1, 0x09);
  StatsReadRequest::Start(request_, list_, 0, 0, kView);
  EXPECT_EQ(Q().state.value(), StatsReadRequest::kFailed) << "failed stays failed";
  StatsReadRequest::CancelAndReset(request_);
  StatsReadRequest::Start(request_, list_, 0, 0, kView);
  ASSERT_EQ(Q().state.value(), StatsReadRequest::kPending);
  // Taken while the one good read runs; the two refused starts below must not add to it.
  const u32 running = PlatformRunningRequestCount();
  StatsReadRequest::Start(request_, list_, 0, 0, kView);
  EXPECT_EQ(Q().state.value(), StatsReadRequest::kFailed) << "a start while pending";
  StatsReadRequest::Start(request_, list_, 0, 0, kView);
  EXPECT_EQ(Q().state.value(), StatsReadRequest::kFailed);
  EXPECT_EQ(PlatformRunningRequestCount(), running) << "no new read";
  StatsReadRequest::CancelAndReset(request_);
  StatsReadRequest::Start(request_, list_, 0, 3, kView);
  EXPECT_EQ(Q().state.value(), StatsReadRequest::kFailed) << "a table index past the request's table";
}

TEST_F(StatsReadersTest, TheSpareListCancelsOnlyWhatItMarkedOutstanding) {
  const u32 spare = image_.Reserve(sizeof(SpareStatsList), 8);
  // A pattern instead of zeros shows exactly which bits and words Init writes: 0xAA without bit 3
  // (0x08) is 0xA2.
  tol::memory::Fill(spare, 0xAA, sizeof(SpareStatsList));
  SpareStatsList::Init(spare);
  const SpareStatsList& l = *Translate<SpareStatsList>(spare);
  EXPECT_EQ(l.state.value(), 0u);
  EXPECT_EQ(l.flags, 0xA2) << "only bit 3 cleared";
  EXPECT_EQ(Load<u32>(spare + offsetof(SpareStatsList, overlapped)), 0u);
  // A value that a cancel would be expected to disturb. Init cleared the mark in bit 3, so it must
  // come through untouched.
  Store<u32>(spare + offsetof(SpareStatsList, overlapped), 77);
  SpareStatsList::CancelIfPending(spare);
  EXPECT_EQ(Load<u32>(spare + offsetof(SpareStatsList, overlapped)), 77u) << "nothing marked, nothing cancelled";
}

}  // namespace
