#pragma once

// The leaderboard readers of the online services (the page reader, kinds
// 0 and 1 of the service set, and the friends reader, kind 2), the records
// the natives build for a submission, the selection words, the script's
// view codes and the other names the natives use. Replies come from the
// platform and are checked against the reader's buffer before use.

#include <type_traits>

#include "kit/system/xam_user.h"
#include "port/game/net/services/online_service_set.h"
#include "port/game/net/services/stats_row.h"
#include "port/generated/default/orvendrake_pch.h"

// The leaderboard page reader: one page of a view, from a rank or around
// a player, ten rows at a time, with the view's total.
struct StatsRead {
  static constexpr u32 kRowCapacity = 12;
  static constexpr u32 kPageSize = 10;
  static constexpr u32 kBufferBytes = 2664;
  static constexpr u32 kIdle = 0;
  static constexpr u32 kAroundPlayer = 1;
  static constexpr u32 kByRank = 2;
  static constexpr u32 kDone = 3;
  static constexpr u32 kFailed = 4;
  static constexpr u8 kBatchOutstanding = 0x80;
  static constexpr u8 kRefreshOutstanding = 0x40;

  be<u32> state;                  // +0
  u8 padding4[4];                 // +4
  be<u64> playerId;               // +8
  be<u32> pageStart;              // +16: rank of the page's first row less one
  u8 pageSize;                    // +20
  u8 tableIndex;                  // +21
  u8 padding22[2];                // +22
  be<u32> specIndex;              // +24
  u8 rowCount;                    // +28
  u8 busyFlags;                   // +29
  u8 padding30[2];                // +30
  be<u32> totalRows;              // +32
  u8 padding36[4];                // +36
  StatsRow rows[kRowCapacity];    // +40
  be<u64> userIds[kRowCapacity];  // +1000
  be<u32> enumerator;             // +1096
  u8 overlapped[28];              // +1100
  u8 resultBuffer[kBufferBytes];  // +1128
  be<u32> spec;                   // +3792: inside the reader's table
  u8 padding3796[4];              // +3796

  static void Init(u32 read);
  static void Reset(u32 read);
  static void Cancel(u32 read);
  static void CancelAndReset(u32 read);
  static void BeginFromTop(u32 read, u32 players, u32 table_index, u32 spec_index);
  static void BeginAroundPlayer(u32 read, u32 players, u32 pivot, u32 table_index, u32 spec_index);
  static void Poll(u32 read);
  static void PollRows(u32 read);
  static void PollFirstStep(u32 read);
  static u32 BeginRefresh(u32 read);
  static u32 HasLaterRows(u32 read);
  static u32 HasRows(u32 read);
  static void NextPage(u32 read);
  static void PreviousPage(u32 read);
  static u32 IsBusy(u32 read);
  static u32 HasFailed(u32 read);
  static u32 IsActive(u32 read);

  // The leaderboard code's names for the same operations.
  static void StartForPlayer(u32 read, u32 players, u32 table_index, u32 spec_index) {
    BeginFromTop(read, players, table_index, spec_index);
  }
  static void StartForUserId(u32 read, u32 players, u32 pivot, u32 table_index, u32 spec_index) {
    BeginAroundPlayer(read, players, pivot, table_index, spec_index);
  }
  static u32 CanPageNext(u32 read) { return HasLaterRows(read); }
  static void PageNext(u32 read) { NextPage(read); }
  static void PagePrevious(u32 read) { PreviousPage(read); }
};
static_assert(offsetof(StatsRead, rowCount) == 28 && offsetof(StatsRead, busyFlags) == 29);
static_assert(offsetof(StatsRead, totalRows) == 32 && offsetof(StatsRead, rows) == 40);
static_assert(offsetof(StatsRead, userIds) == 1000 && offsetof(StatsRead, enumerator) == 1096);
static_assert(offsetof(StatsRead, overlapped) == 1100 && sizeof(StatsRead) == 3800);
static_assert(std::is_trivially_copyable_v<StatsRead>);

// The friends leaderboard: the asking player and his accepted friends,
// read by user id, the unranked dropped, sorted by rank, ten a page.
struct FriendsStatsRead {
  static constexpr u32 kRowCapacity = 101;
  static constexpr u32 kMostFriends = 100;
  static constexpr u32 kPageSize = 10;
  static constexpr u32 kBufferBytes = 19600;
  static constexpr u32 kFriendBytes = 196;
  static constexpr u32 kIdle = 0;
  static constexpr u32 kReading = 1;
  static constexpr u32 kDone = 2;
  static constexpr u32 kFailed = 3;
  static constexpr u8 kFriendsOutstanding = 0x08;
  static constexpr u8 kStatsOutstanding = 0x04;

  be<u32> state;                  // +0
  u8 padding4[4];                 // +4
  be<u64> playerId;               // +8
  be<s16> pageStart;              // +16: index in the sorted rows of the page's first
  u8 pageSize;                    // +18
  u8 userIndex;                   // +19
  u8 flags;                       // +20: bits 4-7 the specs handed over
  u8 padding21[3];                // +21
  be<u32> specIndex;              // +24
  u8 rowsOnPage;                  // +28
  u8 padding29;                   // +29
  be<u16> rowCount;               // +30
  be<u64> userIds[kRowCapacity];  // +32
  u8 unused840[8];                // +840
  StatsRow rows[kRowCapacity];    // +848
  be<u32> enumerator;             // +8928
  u8 overlapped[28];              // +8932
  u8 buffer[kBufferBytes];        // +8960
  StatsReadSpec specs[2];         // +28560: only the first is used

  static void Init(u32 read);
  static void Reset(u32 read);
  static void Cancel(u32 read);
  static void CancelAndReset(u32 read);
  static void Begin(u32 read, u32 players, u32 table_index, u32 spec_index);
  static void Poll(u32 read);
  static u32 HasMoreRows(u32 read);
  static u32 HasEarlierRows(u32 read);
  static void NextPage(u32 read);
  static void PreviousPage(u32 read);
  static u32 StartStatsRead(u32 read);
  static u32 Row(u32 read, u32 i);
  static u32 IsBusy(u32 read);
  static u32 HasFailed(u32 read);
  static u32 IsActive(u32 read);

  // The leaderboard code's names for the same operations.
  static void Start(u32 read, u32 players, u32 table_index, u32 spec_index) {
    Begin(read, players, table_index, spec_index);
  }
  static u32 CanPagePrevious(u32 read) { return HasEarlierRows(read); }
  static void PageNext(u32 read) { NextPage(read); }
  static void PagePrevious(u32 read) { PreviousPage(read); }
};
static_assert(offsetof(FriendsStatsRead, pageStart) == 16 && offsetof(FriendsStatsRead, flags) == 20);
static_assert(offsetof(FriendsStatsRead, rowsOnPage) == 28 && offsetof(FriendsStatsRead, rowCount) == 30);
static_assert(offsetof(FriendsStatsRead, userIds) == 32 && offsetof(FriendsStatsRead, rows) == 848);
static_assert(offsetof(FriendsStatsRead, enumerator) == 8928 && offsetof(FriendsStatsRead, overlapped) == 8932);
static_assert(sizeof(FriendsStatsRead) == 28832);
static_assert(std::is_trivially_copyable_v<FriendsStatsRead>);
using RankedRead = FriendsStatsRead;

// The service set's third list record: a busy bit and a request block,
// never begun.
struct SpareStatsList {
  static constexpr u8 kOutstanding = 0x08;
  be<u32> state;      // +0
  u8 rowsOnPage;      // +4
  u8 padding5;        // +5
  be<u16> rowCount;   // +6
  u8 flags;           // +8
  u8 padding9[3];     // +9
  u8 overlapped[28];  // +12

  static void Init(u32 list);
  static void Reset(u32 list);
  static void CancelIfPending(u32 list);
};
static_assert(sizeof(SpareStatsList) == 40);
static_assert(std::is_trivially_copyable_v<SpareStatsList>);

// A statistics row record as the natives build them for a submission.
struct StatisticsRecord {
  be<u32> field0;    // +0: not read by the submission
  be<u32> viewCode;  // +4
  be<s32> value;     // +8
  u8 tag;            // +12
  u8 padding13[3];   // +13
  be<f64> rating;    // +16
};
static_assert(sizeof(StatisticsRecord) == 24);
static_assert(offsetof(StatisticsRecord, tag) == 12 && offsetof(StatisticsRecord, rating) == 16);
static_assert(std::is_trivially_copyable_v<StatisticsRecord>);
using SubmissionEntry = StatisticsRecord;

// The row made current (the holder's selection words).
struct SelectedRow {
  be<u32> rank;        // +0
  be<u32> value;       // +4: the complement of the value's low word
  be<u32> name;        // +8: the row's name text
  be<u32> selected;    // +12: the row-selected answer
  be<u32> cleared[2];  // +16
  u8 tag;              // +24
  u8 padding[3];
};
static_assert(sizeof(SelectedRow) == 28);
static_assert(std::is_trivially_copyable_v<SelectedRow>);

// The script's view codes: 0 to 51 map to the service's view numbers.
inline constexpr s32 kViewCodeCount = 52;

// The online code's other names for the service set's operations.
inline s32 MapCode52(s32 code) { return MapViewCode(code); }

namespace NetSlotTable {
inline u32 GetRecord(u32 holder, s32 code, s32 kind, s32 row) {
  return OnlineServiceSet::GetRowUserId(holder, code, kind, row);
}
}  // namespace NetSlotTable

namespace OnlineStats {
inline constexpr s32 kRankedKind = OnlineServiceSet::kRankedKind;
// guest 0x8248E5D0: the session statistics exchange of the online state
// block: 1 while SessionStatsExchange::IsBusy answers non-zero, else -1
// once it ended (state 4), else 0 (also without one).
s32 GetTaskState();
inline u32 ReadRow(u32 holder, s32 kind, s32 row) { return OnlineServiceSet::SelectRow(holder, kind, row); }
inline s32 FindLocalPlayerRow(u32 holder, s32 kind) { return OnlineServiceSet::FindLocalPlayerRow(holder, kind); }
inline s32 TurnPageBack(u32 holder, s32 kind) { return OnlineServiceSet::PagePrevious(holder, kind); }
inline s32 TurnPageForward(u32 holder, s32 kind) { return OnlineServiceSet::PageNext(holder, kind); }
inline s32 SubmitRecords(u32 holder, u32 records, s32 count) {
  return OnlineServiceSet::CreateLeaderboardSubmissions(holder, records, count);
}
}  // namespace OnlineStats
inline s32 PollSessionStatsExchange() { return OnlineStats::GetTaskState(); }

// guest 0x8248F158: CreateLeaderboardSubmission with the natives' 32-bit
// value and single rating.
s32 CreateLeaderboardReader(u32 holder, s32 code, s32 value, u8 tag, f32 rating);

// The pad of the active user (the input manager's current pad, 0 without
// one).
u32 ActiveUserPad();
