#pragma once

// The statistics requests of the online services as the leaderboard code
// embeds them: the read of the listed players' rows of one view, looked up
// in the row cache first, and the write of chosen rows, whose chain of
// write requests is carried by the head's online task.
//
// The read asks the platform's statistics service for the players' rows of
// the view its table's specification names. Least form: the write goes to
// the service as one request of rows, and the head's poll steps every
// write of its chain.

#include <type_traits>

#include "port/game/net/services/online_task.h"
#include "port/game/net/services/stats_row.h"


struct StatsReadRequest {
  static constexpr u32 kIdle = 0;
  static constexpr u32 kPending = 1;
  static constexpr u32 kDone = 2;
  static constexpr u32 kFailed = 3;
  static constexpr u8 kOutstanding = 0x80;

  be<u32> state;           // +0
  be<u32> tableIndex;      // +4: the view set
  be<u32> specIndex;       // +8: the view number
  be<u32> playerCount;     // +12
  be<u64> userIds[4];      // +16
  StatsRow entries[4];     // +48: one per listed player, in list order
  u8 spec[136];            // +368: a StatsReadSpec; its first word the view id
  u8 resultBuffer[1096];   // +504: the service's rows land here
  u8 overlapped[28];       // +1600
  u8 pendingFlag;          // +1628: bit 7 while the platform read is outstanding
  u8 padding[3];

  static constexpr u32 kMaxPlayers = 4;
  static constexpr u32 kResultBytes = 1096;

  // Refused for a marked player (state 3), a start while pending (3) or a
  // view its table does not hold (3); a failed request stays failed.
  // Otherwise loads cached rows (stamp 0 for the others) and starts the
  // platform read of the view's specification: state 1, or 3 when refused.
  static void Start(u32 request, u32 players, u32 cache, u32 table_index, u32 spec_index);
  // State 1 only: once the platform read ended, 2 with the rows taken (a
  // reply row replaces a loaded one unless the loaded stamp is newer), or
  // 3, also for a reply that does not lie in the buffer.
  static void Poll(u32 request);
  static void Init(u32 request);
  static void Reset(u32 request);
  static void CancelIfPending(u32 request);
  static void CancelAndReset(u32 request);
  static u32 LoadSpec(u32 request);
  static void LoadCachedEntry(u32 request, u32 j, u32 players, u32 cache);
  static u32 CopyRowIfView(u32 request, StatsRow& row, u32 view_id, u32 platform_row);
  // 0 when the reply does not lie in the buffer.
  static u32 ProcessResults(u32 request);
  static bool StampAllowsReplace(u64 old_stamp, u64 new_stamp) { return new_stamp >= old_stamp; }
  static u32 Entry(u32 request, u32 i) { return request + offsetof(StatsReadRequest, entries) + i * sizeof(StatsRow); }
  static u32 IsEntryStamped(u32 request, u32 i) {
    return Translate<StatsReadRequest>(request)->entries[i].stamp != 0u ? 1 : 0;
  }
  static u32 IsPending(u32 request) { return Translate<StatsReadRequest>(request)->state == kPending ? 1 : 0; }
  static u32 HasFailed(u32 request) { return Translate<StatsReadRequest>(request)->state == kFailed ? 1 : 0; }
};
static_assert(offsetof(StatsReadRequest, entries) == 48 && offsetof(StatsReadRequest, overlapped) == 1600);
static_assert(sizeof(StatsReadRequest) == 1632);
static_assert(std::is_trivially_copyable_v<StatsReadRequest>);
using LeaderboardQuery = StatsReadRequest;

struct StatsWriteRequest {
  static constexpr u32 kRunning = 1;
  static constexpr u32 kFinished = 5;
  static constexpr u32 kFailed = 6;

  u8 overlapped[28];     // +0
  be<u32> state;         // +28: 0 idle, 1 to 4 running, 5 finished, 6 failed
  OnlineTask task;       // +32
  be<u32> taskRef;       // +728: the task carrying the chain's write
  be<u32> nextWrite;     // +732: the next submission's write request, or 0
  u8 ownsTask;           // +736: 1 when taskRef is this record's task
  u8 padding737[3];
  be<u32> cache;         // +740
  be<u32> viewSet;       // +744
  be<u32> view;          // +748
  be<u32> rows[4];       // +752: the rows written, 0 where none

  // Refused (state 6) while running, for a marked first player or without
  // any row; a failed write stays failed; otherwise state 1 and the rows go
  // to the service.
  static void Start(u32 write, u32 players, u32 cache, u32 view_set, u32 view, u32 rows);
  // Advances the write of the whole chain from its head: 5 once every
  // started write finished (their rows then go to the cache), 6 when one
  // failed.
  static void Poll(u32 write);
};
static_assert(offsetof(StatsWriteRequest, state) == 28 && offsetof(StatsWriteRequest, rows) == 752);
static_assert(sizeof(StatsWriteRequest) == 768);
static_assert(std::is_trivially_copyable_v<StatsWriteRequest>);
