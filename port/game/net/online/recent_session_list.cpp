/*
 * Keeps a ring of byte records that are compared whole. Add looks for the record first and writes
 * only a new one at the cursor, so no two entries added this way are equal.
 */
#include "port/game/net/online/recent_session_list.h"

#include <algorithm>
#include <cstring>

namespace {

using R = RecentSessionListRecord;

bool Equal(const u8* a, const u8* b) { return std::memcmp(a, b, R::kRecordBytes) == 0; }

}  // namespace

u32 RecentSessionList::Construct(u32 list) {
  Clear(list);
  return list;
}

void RecentSessionList::Clear(u32 list) {
  // The record bytes stay in place; a count of 0 is enough to hide them from Contains.
  R::At(list).count = 0;
  R::At(list).next = 0;
}

u32 RecentSessionList::RecordsEqual(u32 a, u32 b) { return Equal(Translate<u8>(a), Translate<u8>(b)) ? 1 : 0; }

u32 RecentSessionList::Contains(u32 list, u32 record) {
  const R& l = R::At(list);
  // A count byte above 10 is cut to the capacity, so the search stays inside the array.
  const u32 count = std::min<u32>(l.count, R::kCapacity);
  for (u32 i = 0; i < count; ++i) {
    if (Equal(l.records[i], Translate<u8>(record))) return 1;
  }
  return 0;
}

void RecentSessionList::Add(u32 list, u32 record) {
  // A repeated record keeps its old place in the ring and is not renewed.
  if (Contains(list, record) != 0) return;
  R& l = R::At(list);
  // A damaged cursor restarts the ring rather than writing past it.
  const u32 slot = l.next < R::kCapacity ? l.next : 0;
  std::memcpy(l.records[slot], Translate<u8>(record), R::kRecordBytes);
  if (l.count < R::kCapacity) l.count = static_cast<u8>(l.count + 1);
  // After slot 9 the cursor returns to 0, while the count stays at 10.
  l.next = static_cast<u8>((slot + 1) % R::kCapacity);
}

void RecentSessionList::EmptyHook(u32) {}
