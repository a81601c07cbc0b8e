#pragma once

// The statistics requests of the online services as the leaderboard code
// embeds them: the read of the listed players' rows of one view, looked up
// in the row cache first, and the write of chosen rows through the player
// statistics writer.
//
// The read asks the platform's statistics service for the players' rows of
// the view its table's spec names.

#include <type_traits>

#include "port/game/net/services/online_task.h"
#include "port/game/net/services/player_stats_writer.h"
#include "port/game/net/services/stats_row.h"

struct StatsReadRequest {
  static constexpr u32 kIdle = 0;
  static constexpr u32 kPending = 1;
  static constexpr u32 kDone = 2;
  static constexpr u32 kFailed = 3;
  static constexpr u8 kOutstanding = 0x80;

  be<u32> state;          // +0
  be<u32> tableIndex;     // +4: the view set
  be<u32> specIndex;      // +8: the view number
  be<u32> playerCount;    // +12
  be<u64> userIds[4];     // +16
  StatsRow entries[4];    // +48: one per listed player, in list order
  u8 spec[136];           // +368: a StatsReadSpec; its first word the view id
  u8 resultBuffer[1096];  // +504: the service's rows land here
  u8 overlapped[28];      // +1600
  u8 pendingFlag;         // +1628: bit 7 while the platform read is outstanding
  u8 padding[3];

  static constexpr u32 kMaxPlayers = 4;
  static constexpr u32 kResultBytes = 1096;

  // Refused for a marked player (state 3), a start while pending (3) or a
  // view its table does not hold (3); a failed request stays failed.
  // Otherwise loads cached rows (stamp 0 for the others) and starts the
  // platform read of the view's spec: state 1, or 3 when refused.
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

// The write of a score submission is the player statistics writer.
using StatsWriteRequest = PlayerStatsWriter;
