#pragma once

// The leaderboard readers of the online services as the service set reads
// them (the statistics read, kinds 0 and 1, up to 12 rows of the active
// player, and the ranked read, kind 2, a window of the leaderboard by
// rank), the records the natives build for a submission, the selection
// words, the script's view codes and the other names the natives use.
//
// Least forms: the readers' records keep their fields at the places the
// natives read (tests fill them); their starts, polls and page moves
// record their calls, and a start leaves the read pending.

#include <type_traits>

#include "kit/system/xam_user.h"
#include "port/generated/default/orvendrake_pch.h"
#include "port/game/net/services/online_service_set.h"
#include "port/game/net/services/stats_row.h"


// The statistics read (table A): its fields at the places the natives read.
struct StatsRead {
  static constexpr u32 kRowCapacity = 12;
  be<u32> state;                      // +0: 0 idle, 1 and 2 pending, 3 done, 4 failed
  u8 unused4[25];                     // +4
  u8 hasResult;                       // +29
  u8 unused30[2];                     // +30
  be<s32> rowCount;                   // +32
  be<u32> total;                      // +36
  LeaderboardRow rows[kRowCapacity];  // +40: row 0's rank less one is the first row's index

  static constexpr u32 kFailed = 4;
  // Cancels, state 0, counts 0.
  static void Reset(u32 read);
  static void StartForPlayer(u32 read, u32 players, u32 unused, u32 view);
  static void StartForUserId(u32 read, u32 players, u32 user_id, u32 unused, u32 view);
  // Both steps of the read (its first step and its row step).
  static void Poll(u32 read);
  static u32 HasRows(u32 read);
  static u32 CanPageNext(u32 read);
  static void PreviousPage(u32 read);
  static void NextPage(u32 read);
};
static_assert(offsetof(StatsRead, hasResult) == 29 && offsetof(StatsRead, rowCount) == 32);
static_assert(offsetof(StatsRead, rows) == 40);
static_assert(std::is_trivially_copyable_v<StatsRead>);

// The ranked read (table B): view row i is row start + i.
struct RankedRead {
  static constexpr u32 kRowCapacity = 101;
  be<u32> state;                      // +0: 0 idle, 1 pending, 2 done, 3 failed
  u8 unused4[12];                     // +4
  be<s16> start;                      // +16
  u8 unused18[10];                    // +18
  u8 hasResult;                       // +28
  u8 unused29;                        // +29
  be<u16> rowCount;                   // +30
  be<u16> total;                      // +32
  u8 unused34[6];                     // +34
  LeaderboardRow rows[kRowCapacity];  // +40

  static constexpr u32 kFailed = 3;
  static void Reset(u32 read);
  static void Start(u32 read, u32 players, u32 unused, u32 view);
  static void Poll(u32 read);
  // start != 0 and rows held.
  static u32 CanPagePrevious(u32 read);
  // Rows read so far below the total.
  static u32 HasMoreRows(u32 read);
  static void PreviousPage(u32 read);
  static void NextPage(u32 read);
};
using FriendsStatsRead = RankedRead;
static_assert(offsetof(RankedRead, start) == 16 && offsetof(RankedRead, hasResult) == 28);
static_assert(offsetof(RankedRead, rowCount) == 30 && offsetof(RankedRead, rows) == 40);
static_assert(std::is_trivially_copyable_v<RankedRead>);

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
// block: 1 while it runs, -1 once it ended (state 4), else 0 (also without
// one).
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
