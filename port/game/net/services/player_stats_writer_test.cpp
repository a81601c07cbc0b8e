// The player statistics writer against the platform's session service (its
// results request and statistics writes, which land in the statistics
// store) and the row cache.

#include "port/game/net/services/player_stats_writer.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/xam_user.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "platform/online/platform_stats.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/services/triple_key_table.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace k = tol::kernel;
using W = PlayerStatsWriter;

// One id for each local user slot; rows and lists built for player i carry kIds[i].
constexpr u64 kIds[4] = {0x0009000000000A01ull, 0x0009000000000A02ull, 0x0009000000000A03ull, 0x0009000000000A04ull};
constexpr u32 kSpec = 3;  // the placeholder spec of view 3: columns 1 and 2

// Gives the tests four signed-in users, a cache and two unlinked writers, with helpers that build
// player lists and rows in guest memory and drive the writers to the end of a run.
class PlayerStatsWriterTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    k::ClearLocalUsers();
    for (u32 i = 0; i < 4; ++i) k::SetLocalUser(i, k::SigninState::kSignedInToLive, kIds[i], "P");
    *UserManagerInstance() = UserManager::Construct(image_.Reserve(kUserManagerSize));
    PlatformScriptRequests("", RequestOutcome::Success());
    PlatformStatsSetOnline(true);
    cache_ = image_.Reserve(sizeof(TripleKeyTable), 8);
    a_ = New();
    b_ = New();
  }
  // The writers go first, since Destroy cancels their requests and needs their memory and the
  // platform still in place.
  void TearDown() override {
    W::Destroy(a_);
    W::Destroy(b_);
    PlatformClearRequestScripts();
    *UserManagerInstance() = 0;
    k::ClearLocalUsers();
    GuestTest::TearDown();
  }
  // Construct is needed before any other call, because Begin reads the state and drivesTask from
  // the reserved memory.
  u32 New() {
    const u32 w = image_.Reserve(sizeof(W), 8);
    W::Construct(w);
    return w;
  }
  static W& At(u32 w) { return *Translate<W>(w); }
  // Adds users 0 to count - 1 in order, so a player's place in the list matches his index in kIds
  // and in the rows.
  u32 List(u32 count) {
    const u32 list = image_.Reserve(sizeof(LocalPlayerList), 8);
    for (u32 i = 0; i < count; ++i) EXPECT_EQ(LocalPlayerList::Add(list, i), 1u);
    return list;
  }
  // The players' rows, rating 100 + i; 0 where `present` says none.
  u32 Rows(u32 count, std::vector<bool> present = {}) {
    const u32 addresses = image_.Reserve(16, 8);
    // Fills four address words whatever the count, with 0 for the absent ones, so Rows(0) is a
    // valid array without any row.
    for (u32 i = 0; i < 4; ++i) {
      u32 at = 0;
      if (i < count && (present.empty() || present[i])) {
        at = image_.Reserve(sizeof(StatsRow), 8);
        StatsRow& r = *Translate<StatsRow>(at);
        r = StatsRow{};
        r.rating = 100 + i;
        r.column1 = static_cast<u8>(i + 1);
        // Gives 0.0, 0.5, 1.0 and 1.5, so a row written for the wrong player shows up in the
        // comparison.
        r.SetColumn2AsDouble(0.5 * i);
        // Set at the start so that a test can see the bit cleared once the results request has
        // succeeded.
        r.flags = 0x80;
        r.stamp = 77;
        // The row keeps the id as eight raw bytes, so it is put in big-endian order before the
        // copy.
        const be<u64> id = kIds[i];
        std::memcpy(r.userId, &id, 8);
      }
      Store<u32>(addresses + 4 * i, at);
    }
    return addresses;
  }
  // Steps `w` and ticks the platform until neither writer runs.
  void Run(u32 w) {
    // The limit of 60 rounds turns a writer that never finishes into a failed state check instead
    // of a hang. Only `w` is stepped here, so a partner moves on solely through the hand-over.
    for (u32 i = 0; i < 60 && (W::IsBusy(a_) != 0 || W::IsBusy(b_) != 0); ++i) {
      PlatformAdvanceRequests();
      W::Step(w);
    }
  }
  static size_t Count(const std::string& prefix) {
    size_t n = 0;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    for (const std::string& c : PlatformSessionCalls()) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  u32 CachedCount() { return Translate<TripleKeyTable>(cache_)->count; }

  orv::testing::ImageBuilder image_;
  u32 cache_ = 0, a_ = 0, b_ = 0;
};

// Follows one unchained writer from Begin to kDone and checks what each phase leaves behind: the
// results, the session calls, the cleared flags, the cache and the stored view.
TEST_F(PlayerStatsWriterTest, AWriterRanksWritesEndsAndCachesItsPlayersRows) {
  const u32 rows = Rows(2);
  W::Begin(a_, List(2), cache_, 0, kSpec, rows);
  ASSERT_EQ(At(a_).state.value(), W::kRanking);
  // Checked before the run, since the count returns to 0 when the results request succeeds.
  EXPECT_EQ(At(a_).rankEntryCount, 2);
  Run(a_);
  ASSERT_EQ(At(a_).state.value(), W::kDone);
  EXPECT_EQ(PlatformGameResults(), (std::vector<PlatformGameResult>{{3, 100}, {3, 101}}))
      << "the view id and each player's rating";
  EXPECT_EQ(Count("OnlineSessionWriteStats"), 2u);
  EXPECT_EQ(Count("OnlineSessionEnd"), 1u);
  for (u32 i = 0; i < 2; ++i) {
    const StatsRow& r = *Translate<StatsRow>(Load<u32>(rows + 4 * i));
    EXPECT_EQ(r.flags & 0x80, 0) << "the results went out for row " << i;
  }
  EXPECT_EQ(CachedCount(), 2u);
  const std::vector<PlatformStatsEntry> view = PlatformStatsView(3);
  ASSERT_EQ(view.size(), 2u);
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_EQ(view[i].userId, kIds[i]);
    EXPECT_EQ(view[i].rating, 100 + static_cast<s64>(i));
    EXPECT_EQ(view[i].column1, i + 1);
    StatsRow probe{};
    probe.SetColumn2AsDouble(0.5 * i);
    u64 c2 = 0;
    // Folds the bytes from the highest down, so the row's big-endian column can be compared with
    // the store's 64-bit number.
    for (u8 byte : probe.column2) c2 = c2 << 8 | byte;
    EXPECT_EQ(view[i].column2, c2);
  }
  // Done does nothing more.
  const size_t calls = PlatformSessionCalls().size();
  W::Step(a_);
  EXPECT_EQ(PlatformSessionCalls().size(), calls);
  EXPECT_EQ(At(a_).state.value(), W::kDone);
}

// Calls FillView directly with a spec built by hand, so no task or request is involved and the
// properties can be read straight from the writer.
TEST_F(PlayerStatsWriterTest, ThePropertiesFollowTheSpecsColumns) {
  const u32 spec = image_.Reserve(sizeof(StatsReadSpec), 8);
  StatsReadSpec& s = *Translate<StatsReadSpec>(spec);
  s = StatsReadSpec{};
  s.viewId = 44;
  s.columnCount = 3;
  s.columnIds[0] = 1;
  s.columnIds[1] = 2;
  s.columnIds[2] = 5;
  // A mark in the slot of column id 5; finding it again afterwards proves that FillView left the
  // slot alone.
  At(a_).properties[2].id = 0xDEAD;
  // The second address, so the row has column 1 equal to 2 and rating 101.
  const u32 row = Load<u32>(Rows(2) + 4);
  W::FillView(a_, spec, row);
  const W& w = At(a_);
  EXPECT_EQ(w.viewId.value(), 44u);
  EXPECT_EQ(w.propertyCount.value(), 4u);
  EXPECT_EQ(w.firstProperty.value(), a_ + offsetof(W, properties));
  EXPECT_EQ(w.properties[0].id.value(), W::kPropertyColumn1);
  EXPECT_EQ(w.properties[0].type, 1);
  EXPECT_EQ(Load<u32>(a_ + offsetof(W, properties) + 16), 2u) << "column 1 widened";
  EXPECT_EQ(w.properties[1].id.value(), W::kPropertyColumn2);
  EXPECT_EQ(w.properties[1].type, 3);
  EXPECT_EQ(std::memcmp(w.properties[1].value, Translate<StatsRow>(row)->column2, 8), 0);
  EXPECT_EQ(w.properties[2].id.value(), 0xDEADu) << "column 5 writes nothing";
  EXPECT_EQ(w.properties[3].id.value(), W::kPropertyRating);
  EXPECT_EQ(w.properties[3].type, 2);
  // Property 3 starts 72 bytes in and its value 16 bytes later, at 88.
  EXPECT_EQ(Load<s64>(a_ + offsetof(W, properties) + 3 * 24 + 16), 101);
}

// Covers the two limits that differ: kRankEntries holds two ratings, while kMaxPlayers allows four
// views. Three players therefore give two results but three writes.
TEST_F(PlayerStatsWriterTest, ThreePlayersAndAbsentRows) {
  // Three players: the results take the first two ratings; every view is
  // still written and cached.
  W::Begin(a_, List(3), cache_, 0, kSpec, Rows(3));
  EXPECT_EQ(At(a_).rankEntryCount, 2);
  Run(a_);
  EXPECT_EQ(At(a_).state.value(), W::kDone);
  EXPECT_EQ(PlatformGameResults().size(), 2u);
  EXPECT_EQ(Count("OnlineSessionWriteStats"), 3u);
  EXPECT_EQ(CachedCount(), 3u);
  // A player without a row: no write, no cache entry, but he counts.
  TripleKeyTable::Clear();
  // A second table, so its count covers the second run alone.
  const u32 cache = image_.Reserve(sizeof(TripleKeyTable), 8);
  // The call log keeps growing over the test, so the second run is measured as a difference.
  const size_t writes = Count("OnlineSessionWriteStats");
  W::ResetState(a_);
  // Player 1 has no row, yet nextPlayer still runs over 0, 1 and 2; players 0 and 2 make the two
  // writes.
  W::Begin(a_, List(3), cache, 0, kSpec, Rows(3, {true, false, true}));
  EXPECT_EQ(At(a_).playerCount, 3);
  Run(a_);
  EXPECT_EQ(At(a_).state.value(), W::kDone);
  EXPECT_EQ(Count("OnlineSessionWriteStats") - writes, 2u);
  EXPECT_EQ(Translate<TripleKeyTable>(cache)->count, 2u);
}

// A drives and B is its partner. B must finish each phase first although only A is ever stepped.
TEST_F(PlayerStatsWriterTest, ChainedWritersShareTheDriversTaskAndLetThePartnerGoFirst) {
  W::SetPartner(a_, b_);
  EXPECT_EQ(At(b_).taskRef.value(), a_ + offsetof(W, task));
  EXPECT_EQ(At(b_).drivesTask, 0);
  // Linked before this Begin, B has drivesTask at 0 and starts no task; A's Begin starts the
  // shared one.
  W::Begin(b_, List(1), cache_, 0, kSpec, Rows(1));
  // The next spec writes to view 4, which lets the checks below tell A's two entries from B's
  // single one.
  W::Begin(a_, List(2), cache_, 0, kSpec + 1, Rows(2));
  ASSERT_EQ(At(b_).state.value(), W::kRanking);
  W::Step(a_);
  EXPECT_EQ(At(b_).state.value(), W::kRankPending) << "B's step ran in A's place";
  EXPECT_EQ(At(a_).state.value(), W::kRanking);
  Run(a_);
  EXPECT_EQ(At(a_).state.value(), W::kDone);
  EXPECT_EQ(At(b_).state.value(), W::kDone);
  EXPECT_EQ(Count("OnlineSessionCreate"), 1u) << "one statistics session for both";
  // One write from B and two from A, all through A's task.
  EXPECT_EQ(Count("OnlineSessionWriteStats"), 3u);
  EXPECT_EQ(PlatformStatsView(3).size(), 1u);
  EXPECT_EQ(PlatformStatsView(4).size(), 2u);
}

// Checks that a ring of partners ends the recursion: the path holds A and then B, so B's attempt
// to step A returns at once.
TEST_F(PlayerStatsWriterTest, WritersThatAreEachOthersPartnerHandOverOnlyOnce) {
  W::SetPartner(a_, b_);
  // The second link clears A's drivesTask as well, so neither writer begins or updates a task and
  // the test sees the hand-over alone.
  W::SetPartner(b_, a_);
  W::Begin(a_, List(1), cache_, 0, kSpec, Rows(1));
  W::Begin(b_, List(1), cache_, 0, kSpec, Rows(1));
  W::Step(a_);  // returns: A hands to B, B finds A on the way
  EXPECT_EQ(At(a_).state.value(), W::kRanking);
  EXPECT_EQ(At(b_).state.value(), W::kRanking);
}

// Each case breaks one condition of Begin and must end in kFailed with the session call log
// unchanged.
TEST_F(PlayerStatsWriterTest, BeginRefusesWithoutAnyPlatformCall) {
  struct Case {
    const char* what;
    u32 state;
    u64 firstId;
    bool rows;
    u32 spec;
  };
  for (const Case& c :
       {Case{"a run under way", W::kWriting, kIds[0], true, kSpec},
        Case{"a refused first player", W::kIdle, 0x00C9000000000001ull, true, kSpec},
        Case{"no row", W::kIdle, kIds[0], false, kSpec}, Case{"failed stays failed", W::kFailed, kIds[0], true, kSpec},
        Case{"a spec index past the table", W::kIdle, kIds[0], true, 60}}) {
    // Forced for each case, because the case before it left the writer in kFailed and that alone
    // would make Begin refuse.
    At(a_).state = c.state;
    const u32 list = List(1);
    // Overwrites the id the list took from the local user, since Begin checks the entry at index
    // 0.
    Store<u64>(LocalPlayerList::GetUserId(list, 0), c.firstId);
    const size_t calls = PlatformSessionCalls().size();
    // Rows(0) still passes a readable array, so the refusal comes from its zero addresses.
    W::Begin(a_, list, cache_, 0, c.spec, c.rows ? Rows(1) : Rows(0));
    EXPECT_EQ(At(a_).state.value(), W::kFailed) << c.what;
    EXPECT_EQ(PlatformSessionCalls().size(), calls) << c.what;
  }
  // A results request that fails fails the writer.
  W::ResetState(a_);
  // Whether the error shows when the request starts or when its result is read, both paths lead to
  // kFailed. The reset before it matters, as a failed writer would refuse Begin without sending
  // anything.
  PlatformScriptRequests("session.results", RequestOutcome::Error(1627));
  W::Begin(a_, List(1), cache_, 0, kSpec, Rows(1));
  Run(a_);
  EXPECT_EQ(At(a_).state.value(), W::kFailed);
}

}  // namespace
