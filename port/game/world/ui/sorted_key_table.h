#pragma once

// A sorted table of {u32 key, u32 value} pairs in one array from the run
// time's malloc, grown and shrunk in whole growth steps so that loading a
// chunk does not reallocate per entry. Keys are unique and ascend unsigned.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct SortedKeyEntry {
  be<u32> key;
  be<u32> value;
};
static_assert(sizeof(SortedKeyEntry) == 8);

struct SortedKeyTable {
  be<u32> entries;     // +0: 0 while the table holds nothing
  be<u32> count;       // +4
  be<u32> capacity;    // +8: entries from count to capacity are zero
  be<u32> growthStep;  // +12

  // 1 inserted; 0 when the key is present (its value stays) or when the
  // array could not grow (nothing changes).
  static u32 Insert(u32 table, u32 key, u32 value);
  // 1 removed; 0 when the key is absent or the table empty.
  static u32 Remove(u32 table, u32 key);
};
static_assert(sizeof(SortedKeyTable) == 16);
static_assert(std::is_trivially_copyable_v<SortedKeyTable>);

// The index of the entry with the key, or -1; reads only the entry array
// address and the count (as a signed number).
s32 FindSortedKeyIndex(u32 table, u32 key);

namespace sorted_key_table_detail {
// FindSortedKeyIndex's general path, which translates every probe on its
// own; exposed so that tests can hold the two against each other.
s32 FindByAddress(u32 table, u32 key);
}  // namespace sorted_key_table_detail
