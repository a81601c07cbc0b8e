#include "platform/online/platform_stats.h"

#include <gtest/gtest.h>

#include "kit/core/guest_memory.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_online_layers.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using tol::u32;
using tol::memory::Load;
using tol::memory::Store;
namespace k = tol::kernel;

class PlatformStatsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    k::ClearLocalUsers();
    k::SetLocalUser(0, k::SigninState::kSignedInToLive, 0x10, "Ann");
    k::SetLocalUser(1, k::SigninState::kSignedInLocally, 0x11, "Bo");
    request_ = image_.Reserve(28);
  }
  void TearDown() override {
    k::ClearLocalUsers();
    GuestTest::TearDown();
  }
  orv::testing::ImageBuilder image_;
  u32 request_ = 0;
};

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
  for (const Row& r : {Row{"three polls, success", 3, 0, 0, 2, 0}, Row{"one poll, failure", 1, 1627, 0, 0, 1627},
                       Row{"signed in locally only", 3, 0, 1, 0, kOnlineServiceUnavailable},
                       Row{"nobody on the pad", 3, 0, 2, 0, kOnlineServiceUnavailable},
                       Row{"past the pads", 3, 0, 7, 0, kOnlineServiceUnavailable}}) {
    SCOPED_TRACE(r.name);
    PlatformScriptOnlineService(r.polls, r.status);
    const u32 started = PlatformWriteStatistics(r.pad, 0, 0, request_);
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
  EXPECT_EQ(PlatformWriteStatistics(0, 0, 0, 0), 87u);
}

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

TEST_F(PlatformStatsTest, ACancelledRequestEndsWithTheCancelsStatus) {
  PlatformScriptOnlineService(5, 0);
  ASSERT_EQ(PlatformWriteStatistics(0, 0, 0, request_), kOnlineRequestPending);
  EXPECT_EQ(PlatformCancelOverlapped(request_), 0u);
  EXPECT_EQ(PlatformPollRequest(request_), kOnlineRequestCancelled);
  EXPECT_EQ(PlatformPollRequest(request_), kOnlineRequestCancelled);
}

TEST_F(PlatformStatsTest, ARowReadAnswersHeldRowsAndStampZeroForOthers) {
  PlatformScriptOnlineService(1, 0);
  // A write of one row (user 0xA1, stamp 9) to view 4 holds it once finished.
  const u32 row = image_.Reserve(kStatsRowBytes, 8);
  Store<tol::u64>(row + 16, 9);
  Store<tol::u64>(row + kStatsRowUserIdOffset, 0xA1);
  ASSERT_EQ(PlatformWriteStatisticsRows(0, 4, {0, row}, request_), kOnlineRequestPending);
  EXPECT_FALSE(PlatformStatisticsRow(4, 0xA1).has_value()) << "not before it finishes";
  ASSERT_EQ(PlatformPollRequest(request_), 0u);
  ASSERT_TRUE(PlatformStatisticsRow(4, 0xA1).has_value());
  // Read users 0xA1 and 0xB2 of view 4, and 0xA1 of view 5.
  const u32 ids = image_.Reserve(16, 8);
  Store<tol::u64>(ids, 0xA1);
  Store<tol::u64>(ids + 8, 0xB2);
  const u32 rows = image_.Reserve(2 * kStatsRowBytes, 8);
  tol::memory::Fill(rows, 0xEE, 2 * kStatsRowBytes);
  ASSERT_EQ(PlatformReadStatisticsRows(0, 4, 2, ids, rows, request_), kOnlineRequestPending);
  EXPECT_EQ(Load<u32>(rows), 0xEEEEEEEEu) << "written when the read finishes";
  ASSERT_EQ(PlatformPollRequest(request_), 0u);
  EXPECT_EQ(Load<tol::u64>(rows + 16), 9u);
  EXPECT_EQ(Load<tol::u64>(rows + kStatsRowBytes + 16), 0u) << "a user the service does not hold";
  EXPECT_EQ(Load<tol::u64>(rows + kStatsRowBytes + kStatsRowUserIdOffset), 0xB2u);
  ASSERT_EQ(PlatformReadStatisticsRows(0, 5, 1, ids, rows, request_), kOnlineRequestPending);
  ASSERT_EQ(PlatformPollRequest(request_), 0u);
  EXPECT_EQ(Load<tol::u64>(rows + 16), 0u) << "rows are held per view";
  // A failed read leaves the rows alone.
  PlatformScriptOnlineService(1, 5);
  tol::memory::Fill(rows, 0xEE, kStatsRowBytes);
  ASSERT_EQ(PlatformReadStatisticsRows(0, 4, 1, ids, rows, request_), kOnlineRequestPending);
  EXPECT_EQ(PlatformPollRequest(request_), 5u);
  EXPECT_EQ(Load<u32>(rows), 0xEEEEEEEEu);
}

}  // namespace
