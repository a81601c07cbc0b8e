#include "port/game/world/ui/sorted_key_table.h"

#include <cstring>

#include "port/game/core/memory/allocation_wrappers.h"

namespace {

SortedKeyTable& TableAt(u32 table) { return *Translate<SortedKeyTable>(table); }
SortedKeyEntry& EntryAt(u32 entries, u32 index) { return *Translate<SortedKeyEntry>(entries + index * 8); }

// Bytes of `entries` entries, or 0 when that would not fit in 32 bits.
u32 EntryBytes(u32 entries) { return entries <= 0xFFFFFFFFu / 8 ? entries * 8 : 0; }

// Grows a full table by one step; false when no larger array was obtained.
bool Grow(SortedKeyTable& t) {
  const u32 step = t.growthStep;
  if (!GuestCheck(step != 0)) {
    return false;
  }
  if (t.entries == 0) {
    const u32 bytes = EntryBytes(step);
    const u32 array = bytes != 0 ? crt::malloc(bytes) : 0;
    // The game wrote its first entry at address 0 when malloc failed.
    if (array == 0) {
      return false;
    }
    std::memset(Translate<u8>(array), 0, bytes);
    t.entries = array;
    t.capacity = step;
    return true;
  }
  const u32 old_bytes = EntryBytes(t.capacity);
  const u32 grown = t.capacity <= 0xFFFFFFFFu - step ? t.capacity + step : 0;
  const u32 bytes = EntryBytes(grown);
  const u32 array = bytes != 0 ? crt::malloc(bytes) : 0;
  if (array == 0) {
    return false;
  }
  tol::memory::Copy(array, t.entries, old_bytes);
  // The entries past the old capacity are the zero ones past count.
  std::memset(Translate<u8>(array + old_bytes), 0, bytes - old_bytes);
  crt::free(t.entries);
  t.entries = array;
  t.capacity = grown;
  return true;
}

}  // namespace

namespace sorted_key_table_detail {

// The search as the game runs it, one guest address per probe: it also
// serves tables whose entries wrap the address space or cross into the
// shifted top range.
s32 FindByAddress(u32 table, u32 key) {
  const SortedKeyTable& t = TableAt(table);
  const s32 count = static_cast<s32>(u32{t.count});
  s32 low = 0;
  s32 high = count - 1;
  while (high >= low) {
    const s32 mid = low + (high - low) / 2;
    const u32 k = EntryAt(t.entries, static_cast<u32>(mid)).key;
    if (k < key) {
      low = mid + 1;
    } else if (k > key) {
      high = mid - 1;
    } else {
      return mid;
    }
  }
  return -1;
}

}  // namespace sorted_key_table_detail

s32 FindSortedKeyIndex(u32 table, u32 key) {
  const SortedKeyTable& t = TableAt(table);
  const u32 entries = t.entries;
  const s32 count = static_cast<s32>(u32{t.count});
  if (count <= 0) {
    return -1;
  }
  // The same probes on one translation of the array, when the whole array
  // lies on one side of the top range's shift.
  const u64 end = u64{entries} + u64{static_cast<u32>(count)} * sizeof(SortedKeyEntry);
  const bool crosses_shift = entries < tol::layout::kHighRangeStart && end > tol::layout::kHighRangeStart;
  if (crosses_shift || end > 0x100000000ull) [[unlikely]] {
    return sorted_key_table_detail::FindByAddress(table, key);
  }
  // The halving steps pick their bound by selection rather than by branch:
  // their direction is a coin toss the processor cannot predict.
  const SortedKeyEntry* e = Translate<const SortedKeyEntry>(entries);
  s32 low = 0;
  s32 high = count - 1;
  while (high >= low) {
    const s32 mid = low + (high - low) / 2;
    const u32 k = e[mid].key;
    if (k == key) [[unlikely]] {
      return mid;
    }
    const s32 below = -static_cast<s32>(k < key);  // all ones or zero
    low += (mid + 1 - low) & below;
    high += (mid - 1 - high) & ~below;
  }
  return -1;
}

u32 SortedKeyTable::Insert(u32 table, u32 key, u32 value) {
  SortedKeyTable& t = TableAt(table);
  if (FindSortedKeyIndex(table, key) != -1) {
    return 0;
  }
  if ((t.count >= t.capacity || t.capacity == 0) && !Grow(t)) {
    return 0;
  }
  u32 at = t.count;
  while (at > 0 && EntryAt(t.entries, at - 1).key > key) {
    EntryAt(t.entries, at) = EntryAt(t.entries, at - 1);
    --at;
  }
  EntryAt(t.entries, at) = SortedKeyEntry{key, value};
  t.count = t.count + 1;
  return 1;
}

u32 SortedKeyTable::Remove(u32 table, u32 key) {
  SortedKeyTable& t = TableAt(table);
  if (t.count == 0) {
    return 0;
  }
  const s32 found = FindSortedKeyIndex(table, key);
  if (found == -1) {
    return 0;
  }
  for (u32 i = static_cast<u32>(found); i + 1 < t.count; ++i) {
    EntryAt(t.entries, i) = EntryAt(t.entries, i + 1);
  }
  t.count = t.count - 1;
  if (t.count == 0) {
    crt::free(t.entries);
    t.entries = 0;
    t.capacity = 0;
    return 1;
  }
  if (t.count < t.capacity - t.growthStep) {
    const u32 shrunk = t.capacity - t.growthStep;
    const u32 array = crt::malloc(EntryBytes(shrunk));
    // Without a smaller array the table keeps its larger one.
    if (array != 0) {
      tol::memory::Copy(array, t.entries, EntryBytes(shrunk));
      crt::free(t.entries);
      t.entries = array;
      t.capacity = shrunk;
    }
  }
  for (u32 i = t.count; i < t.capacity; ++i) {
    EntryAt(t.entries, i) = SortedKeyEntry{0, 0};
  }
  return 1;
}
