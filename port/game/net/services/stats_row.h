#pragma once

// The one leaderboard row layout: the statistics readers fill it, the row
// cache keeps copies of it, the score submission builds it for writing and
// the service set hands its fields to the scripts. 80 bytes wherever rows
// are kept in arrays.
//
// The leaderboard code names the same places differently:
//   its `value` (the number that orders the board) is `rating`,
//   its `rating` (a second number written with the row) is `column2`,
//   its `tag` is `column1`, and its `rowFlags` is `flags`.

#include <cstring>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct StatsRow {
  be<u32> rank;    // +0: 1-based; 0 when the player has no entry, and in rows the game builds
  u8 padding4[4];  // +4
  be<s64> rating;  // +8: orders the leaderboard
  be<u64> stamp;   // +16: time of the last write (100 ns since 1601); 0 in a row the service does not hold
  char name[16];   // +24: NUL-terminated within the 16 bytes
  u8 userId[8];    // +40
  u8 column2[8];   // +48: the column's 8 bytes as the platform gives them
  u8 column1;      // +56
  u8 flags;        // +57: bit 7 read by the scripts
  u8 rest[22];     // +58

  static constexpr u8 kFlagBit = 0x80;

  // column2 read and written as the double the leaderboard code keeps there.
  f64 Column2AsDouble() const {
    be<f64> v;
    std::memcpy(&v, column2, sizeof(column2));
    return v.value();
  }
  void SetColumn2AsDouble(f64 d) {
    const be<f64> v = d;
    std::memcpy(column2, &v, sizeof(column2));
  }
};
static_assert(sizeof(StatsRow) == 80);
static_assert(offsetof(StatsRow, rating) == 8 && offsetof(StatsRow, stamp) == 16);
static_assert(offsetof(StatsRow, name) == 24 && offsetof(StatsRow, userId) == 40);
static_assert(offsetof(StatsRow, column2) == 48 && offsetof(StatsRow, column1) == 56);
static_assert(offsetof(StatsRow, flags) == 57);
static_assert(std::is_trivially_copyable_v<StatsRow>);

using LeaderboardRow = StatsRow;
