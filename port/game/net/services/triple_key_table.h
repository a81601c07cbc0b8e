#pragma once

// The cache of leaderboard rows: 32 rows keyed by view set, view number and
// the row's user identifier, filled when statistics are written and read
// before statistics are read. A full cache loses its oldest row (smallest
// stamp). One global table, empty at start-up.

#include <type_traits>

#include "port/game/net/services/stats_row.h"

struct TripleKeyEntry {
  StatsRow row;       // +0
  be<u32> firstKey;   // +80: the view set
  be<u32> secondKey;  // +84: the view number
};
static_assert(sizeof(TripleKeyEntry) == 88);

struct TripleKeyTable {
  static constexpr u32 kCapacity = 32;
  TripleKeyEntry entries[kCapacity];  // +0
  u8 count;                           // +2816
  u8 padding[7];

  // 1 with `*index` the first entry of the keys and the 8 user id bytes at
  // `user_id`; else 0 with `*index` the count. `index` is a guest u32.
  static u32 Find(u32 table, u32 first, u32 second, u32 user_id, u32 index);
  // Overwrites the row of its keys, or takes a new entry, or replaces the
  // oldest when full.
  static void Store(u32 table, u32 first, u32 second, u32 row);
  // Copies the row of the keys to `destination` and answers 1; 0 and the
  // destination untouched on a miss.
  static u32 Lookup(u32 table, u32 first, u32 second, u32 user_id, u32 destination);
  // The entry with the smallest stamp, the first of equals; 0 below two
  // entries.
  static u32 FindOldest(u32 table);
  // Empties the global table.
  static void Clear();
  // The global table.
  static u32 Global();
};
static_assert(offsetof(TripleKeyTable, count) == 2816);
static_assert(std::is_trivially_copyable_v<TripleKeyTable>);
