#pragma once

// One score posted for the local players to one leaderboard view: the
// players' current rows are read, a row is written only for players whose
// stored value is absent or lower, and the whole ends in success (5) or
// failure (6). Submissions chain: the newest is the head, the chain goes
// from reading to writing only when every member has read, and succeeds or
// fails as a whole. Each member's write is a player statistics writer;
// the writers of the members that write are chained behind the first of
// them, which carries their writes through its online task.

#include <type_traits>

#include "port/game/net/online/local_player_list.h"
#include "port/game/net/services/stats_requests.h"

struct LeaderboardSubmission {
  static constexpr u32 kIdle = 0;
  static constexpr u32 kReading = 1;
  static constexpr u32 kWriting = 2;
  static constexpr u32 kRead = 3;
  static constexpr u32 kWritten = 4;
  static constexpr u32 kSucceeded = 5;
  static constexpr u32 kFailed = 6;

  be<u32> state;            // +0
  be<u32> rowCache;         // +4: the TripleKeyTable given to Begin
  be<u32> viewSet;          // +8
  be<u32> viewCode;         // +12: the view number (already mapped)
  LocalPlayerList players;  // +16
  StatsReadRequest read;    // +184
  StatsRow rows[4];         // +1816: the rows to write, one per player
  StatsWriteRequest write;  // +2136
  u8 follower;              // 1 when not the head of its chain
  u8 padding[3];
  be<u32> next;  // the submission constructed before this one, or 0

  static u32 Construct(u32 self, u32 next);
  static void Begin(u32 self, u32 players, u32 cache, u32 view_set, u32 view, s64 value, u8 tag, f64 rating);
  // One per-frame step of the chain from this record, the tail first.
  static void Update(u32 self);
  // Releases the chain behind this record (freeing it) and this record's
  // requests; the caller frees this record.
  static void Release(u32 self);
  static void FillRow(u32 self, u32 i, s64 value, u8 tag, f64 rating);
  static void StepRead(u32 self);
  static void StepWrite(u32 self);
  static void StartWrite(u32 self);
  // Chains the writers of the members from `self` that have a row to
  // write, before their writes start.
  static void LinkWriters(u32 self);
  static void ClearState(u32 self);
  static u32 HasFailed(u32 self);
  static u32 IsRunning(u32 self);
};
static_assert(offsetof(LeaderboardSubmission, read) == 184 && offsetof(LeaderboardSubmission, rows) == 1816);
static_assert(offsetof(LeaderboardSubmission, write) == 2136);
static_assert(std::is_trivially_copyable_v<LeaderboardSubmission>);
