#pragma once

// The end of a match for the local players' statistics: their new ratings
// go out in one results request, each player's leaderboard view is
// written through a statistics session task, the session is ended and the
// rows are kept in the row cache. Two writers can be chained: the partner
// shares the first writer's task, and in each phase a writer lets its
// partner finish the phase first.

#include <type_traits>

#include "port/game/net/services/online_task.h"
#include "port/game/net/services/stats_row.h"

// One property of a written view, in the platform's layout.
struct StatsProperty {
  be<u32> id;      // +0
  u8 padding4[4];  // +4
  u8 type;         // +8: 1 a 32-bit integer, 2 a 64-bit one, 3 a double
  u8 padding9[7];  // +9
  u8 value[8];     // +16: a 32-bit value in the first four bytes
};
static_assert(sizeof(StatsProperty) == 24);

struct PlayerStatsWriter {
  static constexpr u32 kIdle = 0;
  static constexpr u32 kRanking = 1;
  static constexpr u32 kRankPending = 2;
  static constexpr u32 kWriting = 3;
  static constexpr u32 kEnding = 4;
  static constexpr u32 kDone = 5;
  static constexpr u32 kFailed = 6;
  static constexpr u32 kRankEntries = 2;
  static constexpr u32 kMaxPlayers = 4;
  static constexpr u32 kRankEntryBytes = 12;
  static constexpr u32 kPropertyRating = 0x20000008;
  static constexpr u32 kPropertyColumn1 = 0x1000000A;
  static constexpr u32 kPropertyColumn2 = 0x3000000D;
  // One property per column a spec may select, and the rating.
  static constexpr u32 kProperties = StatsReadSpec::kMaxColumns + 1;

  u8 rankEntries[kRankEntries * kRankEntryBytes];  // +0: {u32 view id, i64 rating}, packed
  u8 rankEntryCount;                               // +24
  u8 rankReply[16];                                // +25
  u8 padding41[3];                                 // +41
  u8 rankRequest[28];                              // +44
  be<u32> state;                                   // +72
  be<u32> cache;                                   // +76
  be<u32> tableIndex;                              // +80
  be<u32> specIndex;                               // +84
  u8 playerCount;                                  // +88
  u8 nextPlayer;                                   // +89
  u8 padding90[6];                                 // +90
  OnlineTask task;                                 // +96
  be<u32> taskRef;                                 // +792
  be<u32> partner;                                 // +796
  u8 drivesTask;                                   // +800
  u8 padding801[3];                                // +801
  be<u32> rows[kMaxPlayers];                       // +804
  be<u32> viewId;                                  // +820
  be<u32> propertyCount;                           // +824
  be<u32> firstProperty;                           // +828: always properties
  StatsProperty properties[kProperties];           // +832

  static void Construct(u32 writer);
  static void Destroy(u32 writer);
  static void SetPartner(u32 writer, u32 other);
  // Refused (Failed, nothing started) during a run, for a refused first
  // player, without any row or for a spec its table does not
  // hold; a failed writer stays failed.
  static void Begin(u32 writer, u32 players, u32 cache, u32 table_index, u32 spec_index, u32 rows);
  static void Step(u32 writer);
  static u32 HasFailed(u32 writer);
  static u32 IsBusy(u32 writer);
  static void ResetState(u32 writer);
  static void CancelRankRequest(u32 writer);
  static void ClearEntries(u32 writer);
  static void WriteNext(u32 writer, u32 player);
  static void FillView(u32 writer, u32 spec, u32 row);
};
static_assert(offsetof(PlayerStatsWriter, rankRequest) == 44 && offsetof(PlayerStatsWriter, state) == 72);
static_assert(offsetof(PlayerStatsWriter, task) == 96 && offsetof(PlayerStatsWriter, taskRef) == 792);
static_assert(offsetof(PlayerStatsWriter, rows) == 804 && offsetof(PlayerStatsWriter, properties) == 832);
static_assert(std::is_trivially_copyable_v<PlayerStatsWriter>);
