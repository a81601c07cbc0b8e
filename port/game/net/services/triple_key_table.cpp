/*
 * Keeps leaderboard rows packed at the front of a fixed array and searches them from the start.
 * Find, Store and Lookup share one search that answers the count on a miss, so each compares the
 * index with the count before using the entry.
 */
#include "port/game/net/services/triple_key_table.h"

#include <cstring>

namespace {

GuestGlobal<TripleKeyTable> g_table("TripleKeyTable");

TripleKeyTable& At(u32 table) { return *Translate<TripleKeyTable>(table); }

// The first entry of the keys, or the count.
u32 IndexOf(const TripleKeyTable& t, u32 first, u32 second, const u8* user_id) {
  // A count byte above 32 must not lead the search past the array.
  const u32 count = t.count < TripleKeyTable::kCapacity ? t.count : TripleKeyTable::kCapacity;
  for (u32 i = 0; i < count; ++i) {
    const TripleKeyEntry& e = t.entries[i];
    if (e.firstKey == first && e.secondKey == second && std::memcmp(e.row.userId, user_id, 8) == 0) {
      return i;
    }
  }
  return t.count;
}

}  // namespace

u32 TripleKeyTable::Find(u32 table, u32 first, u32 second, u32 user_id, u32 index) {
  const TripleKeyTable& t = At(table);
  const u32 i = IndexOf(t, first, second, Translate<u8>(user_id));
  tol::memory::Store<u32>(index, i);
  return i < t.count ? 1 : 0;
}

void TripleKeyTable::Store(u32 table, u32 first, u32 second, u32 row) {
  TripleKeyTable& t = At(table);
  // The local copy supplies the user id for the search and stays whole even if the source row lies
  // in the entry being replaced.
  StatsRow copy;
  std::memcpy(&copy, Translate<u8>(row), sizeof(copy));
  u32 i = IndexOf(t, first, second, copy.userId);
  // With 31 rows a new key takes index 31 and the count becomes 32; the next new key replaces a
  // row.
  if (i >= t.count) {
    if (t.count < kCapacity) {
      i = t.count;
      t.count = static_cast<u8>(t.count + 1);
    } else {
      i = FindOldest(table);
    }
  }
  t.entries[i].row = copy;
  t.entries[i].firstKey = first;
  t.entries[i].secondKey = second;
}

u32 TripleKeyTable::Lookup(u32 table, u32 first, u32 second, u32 user_id, u32 destination) {
  const TripleKeyTable& t = At(table);
  const u32 i = IndexOf(t, first, second, Translate<u8>(user_id));
  if (i >= t.count) {
    return 0;
  }
  std::memcpy(Translate<u8>(destination), &t.entries[i].row, sizeof(StatsRow));
  return 1;
}

u32 TripleKeyTable::FindOldest(u32 table) {
  const TripleKeyTable& t = At(table);
  const u32 count = t.count < kCapacity ? t.count : kCapacity;
  u32 oldest = 0;
  for (u32 i = 1; i < count; ++i) {
    // The strict comparison keeps the first of equal stamps: 5, 3, 3 gives index 1.
    if (t.entries[i].row.stamp < t.entries[oldest].row.stamp) {
      oldest = i;
    }
  }
  return oldest;
}

void TripleKeyTable::Clear() { g_table->count = 0; }

u32 TripleKeyTable::Global() { return g_table.address(); }
