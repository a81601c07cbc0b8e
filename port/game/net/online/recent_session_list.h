#pragma once

// The ten latest session identity records this machine gave up joining, so
// that a search does not offer the same session again. A ring: the
// eleventh record replaces the oldest.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct RecentSessionListRecord {
  static constexpr u32 kCapacity = 10;
  static constexpr u32 kRecordBytes = 72;
  u8 records[kCapacity][kRecordBytes];  // +0
  u8 count;                             // +720
  u8 next;                              // +721
  u8 padding[6];                        // +722

  static RecentSessionListRecord& At(u32 list) { return *Translate<RecentSessionListRecord>(list); }
};
static_assert(sizeof(RecentSessionListRecord) == 0x2D8 && offsetof(RecentSessionListRecord, count) == 0x2D0);
static_assert(std::is_trivially_copyable_v<RecentSessionListRecord>);

namespace RecentSessionList {
inline constexpr u32 kSize = sizeof(RecentSessionListRecord);
u32 Construct(u32 list);
void Clear(u32 list);
// Adds the 72 bytes at `record` unless the list holds them already.
void Add(u32 list, u32 record);
u32 Contains(u32 list, u32 record);
u32 RecordsEqual(u32 a, u32 b);
void EmptyHook(u32 list);
}  // namespace RecentSessionList
