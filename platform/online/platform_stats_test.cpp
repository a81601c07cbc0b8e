/*
 * Drives the statistics calls through guest memory and checks what they answer and what they leave
 * behind. The first group scripts the service with PlatformScriptOnlineService, starts a write or
 * a row read, and moves it on by calling PlatformPollRequest once per step. The second group fills
 * the leaderboard store, switches it online, lets PlatformAdvanceRequests finish the read, and
 * then follows the guest pointers of the reply by hand. The tests share one request record, whose
 * first word holds the status throughout.
 */
#include "platform/online/platform_stats.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/guest_memory.h"
#include "kit/system/xam_user.h"
#include "platform/content/platform_content.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_requests.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using tol::u32;
using tol::memory::Load;
using tol::memory::Store;
namespace k = tol::kernel;

// Fixes who is on which pad, because the start of a write depends on it: pad 0 is signed in
// online, pad 1 only locally, and the pads after them have nobody. A test that needs a request to
// run must therefore use pad 0.
class PlatformStatsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    k::ClearLocalUsers();
    k::SetLocalUser(0, k::SigninState::kSignedInToLive, 0x10, "Ann");
    k::SetLocalUser(1, k::SigninState::kSignedInLocally, 0x11, "Bo");
    // The request record, reserved afresh for each test; the tests read its first word as the
    // status.
    request_ = image_.Reserve(28);
  }
  void TearDown() override {
    // Users are cleared before the base fixture is torn down, the reverse of the order in SetUp.
    k::ClearLocalUsers();
    GuestTest::TearDown();
  }
  orv::testing::ImageBuilder image_;
  u32 request_ = 0;
};

// Nothing is scripted here, so the refusal must already be both the return value and the record's
// first word when the start returns. The refused write must not show up among the kept writes
// either.
TEST_F(PlatformStatsTest, WithoutAServiceEveryRequestIsRefusedWithinItsStart) {
  EXPECT_EQ(PlatformWriteStatistics(0, 0, 0, request_), kOnlineServiceUnavailable);
  EXPECT_EQ(Load<u32>(request_), kOnlineServiceUnavailable);
  EXPECT_EQ(PlatformPollRequest(request_), kOnlineServiceUnavailable) << "a finished record answers its word";
  EXPECT_TRUE(PlatformStatisticsWrites().empty());
}

// A scripted request finishes at its k-th poll; the users must be signed in
// online, and a record of 0 is refused.
TEST_F(PlatformStatsTest, AScriptedRequestFinishesAtItsKthPollWithTheScriptedStatus) {
  struct Row {
    const char* name;
    u32 polls;
    u32 status;
    u32 pad;
    u32 polls_pending;  // polls answering 997 before the final one
    u32 final_status;
  };
  // With 3 scripted polls, polls 1 and 2 answer 997 and the third gives the status, hence 2
  // pending polls. With 1 scripted poll the first one is already final. The last three rows vary
  // only the pad and must be refused although the service is scripted.
  for (const Row& r : {Row{"three polls, success", 3, 0, 0, 2, 0}, Row{"one poll, failure", 1, 1627, 0, 0, 1627},
                       Row{"signed in locally only", 3, 0, 1, 0, kOnlineServiceUnavailable},
                       Row{"nobody on the pad", 3, 0, 2, 0, kOnlineServiceUnavailable},
                       Row{"past the pads", 3, 0, 7, 0, kOnlineServiceUnavailable}}) {
    SCOPED_TRACE(r.name);
    PlatformScriptOnlineService(r.polls, r.status);
    const u32 started = PlatformWriteStatistics(r.pad, 0, 0, request_);
    // Rows refused at the start have nothing to poll. Both fields are tested because the 1627 row
    // also has no pending polls, yet it does start and must go on to the poll checks below.
    if (r.polls_pending == 0 && r.final_status == kOnlineServiceUnavailable) {
      EXPECT_EQ(started, r.final_status);
      continue;
    }
    EXPECT_EQ(started, kOnlineRequestPending);
    for (u32 i = 0; i < r.polls_pending; ++i) {
      EXPECT_EQ(PlatformPollRequest(request_), kOnlineRequestPending) << "poll " << i + 1;
      EXPECT_EQ(Load<u32>(request_), kOnlineRequestPending);
    }
    EXPECT_EQ(PlatformPollRequest(request_), r.final_status);
    EXPECT_EQ(Load<u32>(request_), r.final_status);
    EXPECT_EQ(PlatformPollRequest(request_), r.final_status) << "a finished request stays finished";
  }
  // With no record there is nowhere to store a status, so 87 can only come back as the return
  // value.
  EXPECT_EQ(PlatformWriteStatistics(0, 0, 0, 0), 87u);
}

// Two records of 24 bytes make 48, filled with 0 to 47, so a last byte of 47 shows that the second
// record was taken whole. The list is read while the request is still pending: a write is kept
// from its start, not from its end.
TEST_F(PlatformStatsTest, AWriteKeepsTheRecordsItWasGiven) {
  PlatformScriptOnlineService(2, 0);
  const u32 records = image_.Reserve(48);
  for (u32 i = 0; i < 48; ++i) Store<tol::u8>(records + i, static_cast<tol::u8>(i));
  ASSERT_EQ(PlatformWriteStatistics(0, records, 2, request_), kOnlineRequestPending);
  const auto writes = PlatformStatisticsWrites();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].pad, 0u);
  ASSERT_EQ(writes[0].records.size(), 48u);
  EXPECT_EQ(writes[0].records[47], 47);
}

// The cancel comes before any of the five scripted polls. Polling twice afterwards shows that the
// cancelled status stays and the scripted countdown does not resume.
TEST_F(PlatformStatsTest, ACancelledRequestEndsWithTheCancelsStatus) {
  PlatformScriptOnlineService(5, 0);
  ASSERT_EQ(PlatformWriteStatistics(0, 0, 0, request_), kOnlineRequestPending);
  EXPECT_EQ(PlatformCancelOverlapped(request_), 0u);
  EXPECT_EQ(PlatformPollRequest(request_), kOnlineRequestCancelled);
  EXPECT_EQ(PlatformPollRequest(request_), kOnlineRequestCancelled);
}

TEST_F(PlatformStatsTest, ARowReadAnswersHeldRowsAndStampZeroForOthers) {
  PlatformScriptOnlineService(1, 0);
  // The service holds one row (user 0xA1, stamp 9) of view 4.
  std::array<tol::u8, kStatsRowBytes> held{};
  // Guest numbers are big-endian, so byte 23 is the lowest byte of the 8-byte stamp at +16, which
  // then reads as 9. In the same way +47 is the lowest byte of the user id at +40.
  held[23] = 9;
  held[kStatsRowUserIdOffset + 7] = 0xA1;
  PlatformSetStatisticsRow(4, held);
  ASSERT_TRUE(PlatformStatisticsRow(4, 0xA1).has_value());
  // Read users 0xA1 and 0xB2 of view 4, and 0xA1 of view 5.
  const u32 ids = image_.Reserve(16, 8);
  Store<tol::u64>(ids, 0xA1);
  Store<tol::u64>(ids + 8, 0xB2);
  const u32 rows = image_.Reserve(2 * kStatsRowBytes, 8);
  // A pattern that is neither zero nor row data, so rows not yet written can be told from rows
  // written as zeros.
  tol::memory::Fill(rows, 0xEE, 2 * kStatsRowBytes);
  ASSERT_EQ(PlatformReadStatisticsRows(0, 4, 2, ids, rows, request_), kOnlineRequestPending);
  EXPECT_EQ(Load<u32>(rows), 0xEEEEEEEEu) << "written when the read finishes";
  ASSERT_EQ(PlatformPollRequest(request_), 0u);
  EXPECT_EQ(Load<tol::u64>(rows + 16), 9u);
  EXPECT_EQ(Load<tol::u64>(rows + kStatsRowBytes + 16), 0u) << "a user the service does not hold";
  EXPECT_EQ(Load<tol::u64>(rows + kStatsRowBytes + kStatsRowUserIdOffset), 0xB2u);
  // The same user as before, but in a view where no row was set; the stamp of 9 must not leak over
  // from view 4.
  ASSERT_EQ(PlatformReadStatisticsRows(0, 5, 1, ids, rows, request_), kOnlineRequestPending);
  ASSERT_EQ(PlatformPollRequest(request_), 0u);
  EXPECT_EQ(Load<tol::u64>(rows + 16), 0u) << "rows are held per view";
  // A failed read leaves the rows alone.
  PlatformScriptOnlineService(1, 5);
  // The pattern is put back because the earlier reads wrote this row; without it the check after
  // the failed read would prove nothing.
  tol::memory::Fill(rows, 0xEE, kStatsRowBytes);
  ASSERT_EQ(PlatformReadStatisticsRows(0, 4, 1, ids, rows, request_), kOnlineRequestPending);
  EXPECT_EQ(PlatformPollRequest(request_), 5u);
  EXPECT_EQ(Load<u32>(rows), 0xEEEEEEEEu);
}

}  // namespace

namespace {

// A spec of `view` selecting columns 1 and 2, at `at`.
void PutSpec(tol::u32 at, tol::u32 view) {
  // Clearing all 136 bytes first leaves the 62 unused column ids at 0; the count of 2 at +4 covers
  // only the two ids stored below.
  tol::memory::Fill(at, 0, stats_reply::kSpecBytes);
  Store<u32>(at, view);
  Store<u32>(at + 4, 2);
  Store<tol::u16>(at + 8, 1);
  Store<tol::u16>(at + 10, 2);
}

// Each value is derived from the rank, so a mixed-up row or column shows: rank 2 gives rating 48,
// column 1 0x102 and column 2 0x4000000000000002. The high bit pattern in column 2 makes a value
// cut to 32 bits fail.
PlatformStatsEntry StoreEntry(tol::u64 id, u32 rank) {
  PlatformStatsEntry e;
  e.userId = id;
  e.rank = rank;
  e.rating = 50 - static_cast<tol::s64>(rank);
  e.column1 = 0x100 + rank;
  e.column2 = 0x4000000000000000ull | rank;
  e.name = "Player-number-" + std::to_string(rank);  // longer than 15
  return e;
}

// The entries go in as B, A and are asked for as B, C, A, so the rows must follow the id list
// rather than rank. C has no entry and still takes up a row.
TEST_F(PlatformStatsTest, AReadByUserIdsLaysOneRowPerIdInOrderWithPointersIntoTheBuffer) {
  PlatformStatsSetOnline(true);
  PlatformStatsSetView(4, {StoreEntry(0xB, 2), StoreEntry(0xA, 1)});
  const u32 spec = image_.Reserve(stats_reply::kSpecBytes, 8);
  PutSpec(spec, 4);
  const u32 ids = image_.Reserve(24, 8);
  for (const auto& [i, id] : {std::pair<u32, tol::u64>{0, 0xB}, {1, 0xC}, {2, 0xA}}) Store<tol::u64>(ids + 8 * i, id);
  const u32 needed = PlatformStatsReplyBytes(3, 1, spec);
  // The size counts 52 bytes per row and 28 per column, more than the 48 and 24 bytes at which
  // they are laid out: 24 + 156 + 168 = 348 for three ids and two columns.
  EXPECT_EQ(needed, 8u + 16 + 52 * 3 + 28 * 3 * 2);
  const u32 buffer = image_.Reserve(needed, 8);
  // One byte short fails at the start, and the same record then serves the full-size read.
  EXPECT_EQ(OnlineReadStats(0, 3, ids, 1, spec, needed - 1, buffer, request_), kOnlineBufferTooSmall);
  ASSERT_EQ(OnlineReadStats(0, 3, ids, 1, spec, needed, buffer, request_), kOnlineRequestPending);
  PlatformAdvanceRequests();
  ASSERT_EQ(Load<u32>(request_), 0u);
  // An independent walk of the reply.
  ASSERT_EQ(Load<u32>(buffer), 1u);
  const u32 view = Load<u32>(buffer + 4);
  // These range checks are ASSERTs so that a bad pointer ends the test before it is followed.
  ASSERT_TRUE(view >= buffer && view + 16 <= buffer + needed);
  EXPECT_EQ(Load<u32>(view), 4u);
  EXPECT_EQ(Load<u32>(view + 4), 2u) << "the view's total";
  ASSERT_EQ(Load<u32>(view + 8), 3u);
  const u32 rows = Load<u32>(view + 12);
  const tol::u64 ids_seen[3] = {0xB, 0xC, 0xA};
  const u32 ranks[3] = {2, 0, 1};
  for (u32 j = 0; j < 3; ++j) {
    const u32 row = rows + 48 * j;
    ASSERT_TRUE(row >= buffer && row + 48 <= buffer + needed);
    EXPECT_EQ(Load<tol::u64>(row), ids_seen[j]);
    EXPECT_EQ(Load<u32>(row + 8), ranks[j]) << "rank 0 without an entry";
    ASSERT_EQ(Load<u32>(row + 40), 2u);
    const u32 column = Load<u32>(row + 44);
    ASSERT_TRUE(column >= buffer && column + 48 <= buffer + needed);
    EXPECT_EQ(Load<tol::u16>(column), 1);
    // A row without an entry still has its column records and ids, but their type byte is 0xFF;
    // the values are compared only for rows with a rank.
    EXPECT_EQ(Load<tol::u8>(column + 8), ranks[j] == 0 ? 0xFF : 1);
    if (ranks[j] != 0) {
      EXPECT_EQ(Load<u32>(column + 16), 0x100 + ranks[j]);
      EXPECT_EQ(Load<tol::u64>(column + 24 + 16), 0x4000000000000000ull | ranks[j]);
      EXPECT_EQ(Load<tol::u8>(row + 24 + 15), 0) << "at most 15 name bytes";
    }
  }
}

// The view is filled before going online, so the two refusals come from the offline state and not
// from an empty board. Entry r has user id 0x100 + r, which lets a case name a user by rank.
TEST_F(PlatformStatsTest, EnumeratorsPageByRankOrAroundAUserAndOfflineNothingStarts) {
  std::vector<PlatformStatsEntry> board;
  for (u32 r = 1; r <= 30; ++r) board.push_back(StoreEntry(0x100 + r, r));
  PlatformStatsSetView(4, board);
  const u32 spec = image_.Reserve(stats_reply::kSpecBytes, 8);
  PutSpec(spec, 4);
  const u32 cells = image_.Reserve(8, 8);
  const u32 buffer = image_.Reserve(4096, 8);
  EXPECT_EQ(OnlineCreateStatsEnumeratorByRank(0, 1, 10, 1, spec, cells, cells + 4), kOnlineServiceUnavailable);
  const u32 ids = image_.Reserve(8, 8);
  EXPECT_EQ(OnlineReadStats(0, 1, ids, 1, spec, 4096, buffer, request_), kOnlineServiceUnavailable);
  PlatformStatsSetOnline(true);
  struct Case {
    const char* what;
    bool byRank;
    tol::u64 key;  // first rank, or user id
    u32 firstRank, rows;
  };
  // Thirty entries and pages of ten: from rank 25 only 25 to 30 remain, so 6 rows. Around rank 12
  // the page starts five ranks earlier, at 7. Around rank 30 it is pulled back to 21 so that it
  // still holds ten.
  for (const Case& c :
       {Case{"from rank 1", true, 1, 1, 10}, Case{"from rank 25", true, 25, 25, 6},
        Case{"around rank 12", false, 0x100 + 12, 7, 10}, Case{"around the last", false, 0x100 + 30, 21, 10},
        Case{"around a user without an entry", false, 0x999, 0, 0}}) {
    const u32 created =
        c.byRank ? OnlineCreateStatsEnumeratorByRank(0, static_cast<u32>(c.key), 10, 1, spec, cells, cells + 4)
                 : OnlineCreateStatsEnumeratorByUser(0, c.key, 10, 1, spec, cells, cells + 4);
    ASSERT_EQ(created, 0u) << c.what;
    // The size follows the ten rows asked for, not the rows found: 8 + 16 + 520 + 560 = 1104 bytes
    // in each case, even when no row comes back.
    EXPECT_EQ(Load<u32>(cells), 8u + 16 + 52 * 10 + 28 * 10 * 2) << c.what;
    ASSERT_EQ(PlatformEnumerate(Load<u32>(cells + 4), buffer, 4096, 0, request_), kOnlineRequestPending) << c.what;
    PlatformAdvanceRequests();
    const u32 view = Load<u32>(buffer + 4);
    EXPECT_EQ(Load<u32>(view + 4), 30u) << c.what;
    ASSERT_EQ(Load<u32>(view + 8), c.rows) << c.what;
    // The first-row pointer is followed only when a row was returned.
    if (c.rows != 0) {
      EXPECT_EQ(Load<u32>(Load<u32>(view + 12) + 8), c.firstRank) << c.what;
    }
    PlatformCloseHandle(Load<u32>(cells + 4));
  }
}

}  // namespace
