#pragma once

// The leaderboards and statistics of the online request services as the
// script natives see them: the statistics read (kinds 0 and 1, up to 12
// rows of the active player) and the ranked read (kind 2, a window of the
// leaderboard by rank), the row made current, the local player's row, the
// page moves, and the score submissions that the holder keeps until its
// poll sees them end. The active user is the user of the input manager's
// current pad.
//
// Least forms: the reads are filled by the online services (tests fill
// them); a page move only records its call; a submission is one platform
// statistics write of all its records, polled through the platform.

#include <type_traits>

#include "kit/system/xam_user.h"
#include "port/generated/default/orvendrake_pch.h"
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
};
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

// The held submission (least form): its state and its platform request.
struct HeldStatisticsWrite {
  be<u32> state;                     // +0: 1 running, 5 done, 6 failed
  tol::kernel::XOVERLAPPED request;  // +4
  static constexpr u32 kRunning = 1;
  static constexpr u32 kDone = 5;
  static constexpr u32 kFailed = 6;
};
static_assert(sizeof(HeldStatisticsWrite) == 32);
static_assert(std::is_trivially_copyable_v<HeldStatisticsWrite>);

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
// guest 0x8248E268
s32 MapCode52(s32 code);

namespace NetSlotTable {
// guest 0x8248E530: the user id of the row of (kind, row), or 0 (no reader,
// a negative code or row, a kind above 2, a row past the read's rows). A
// code of 52 or more is refused with the assertion.
u32 GetRecord(u32 holder, s32 code, s32 kind, s32 row);
}  // namespace NetSlotTable

namespace OnlineStats {
// The kinds' readers.
inline constexpr s32 kRankedKind = 2;
// guest 0x8248E5D0: 1 while the session statistics exchange of the online
// state block runs, -1 once it ended (state 4), else 0 (also without one).
s32 GetTaskState();
// guest 0x8248E740: makes the row of (kind, row) current; the address of
// the selection words, or 0 when there is no such row.
u32 ReadRow(u32 holder, s32 kind, s32 row);
// guest 0x8248E970: the row whose name is the active user's, or -1.
s32 FindLocalPlayerRow(u32 holder, s32 kind);
// guest 0x8248EA98 and 0x8248EB28: 1 after starting the read of the
// previous or next rows of the kind's reader, 0 when there are none.
s32 TurnPageBack(u32 holder, s32 kind);
s32 TurnPageForward(u32 holder, s32 kind);
// guest 0x8248EFC8: starts the submission of `count` statistics records
// for the active user; 1, or -1 on failure.
s32 SubmitRecords(u32 holder, u32 records, s32 count);
}  // namespace OnlineStats

// guest 0x8248F158: starts the submission of one record for the active
// user; 1, or -1 on failure.
s32 CreateLeaderboardReader(u32 holder, s32 code, s32 value, u8 tag, f32 rating);

// The pad of the active user (the input manager's current pad, 0 without
// one).
u32 ActiveUserPad();
