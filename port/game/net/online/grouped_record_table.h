#pragma once

// The players holding the session's slots, gathered for writing a game's
// results: one record per player with its identifiers and both statistics
// row blocks, copied from the peers' player records. One group in this
// program; the walks stop after group 0.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct GroupedRecord {
  u8 flags;          // +0: bit 7 a local player; bits 1-4 the results code's
  u8 padding1;       // +1
  be<u16> playerId;  // +2
  u8 padding4[4];    // +4
  u8 userId[8];      // +8: UserId
  u8 rows[2][80];    // +16: the player's row blocks 0 and 1, ten u64 each

  static constexpr u8 kLocal = 0x80;
  static constexpr u32 kRowValues = 10;
  // The value of a row block the averages and the results read.
  static constexpr u32 kStatValue = 1;
  // The value of the second row block the any-value test reads.
  static constexpr u32 kFlagValue = 2;
  u64 Value(u32 row, u32 index) const;
};
static_assert(sizeof(GroupedRecord) == 176 && offsetof(GroupedRecord, userId) == 8);
static_assert(offsetof(GroupedRecord, rows) == 16);
static_assert(std::is_trivially_copyable_v<GroupedRecord>);

struct RecordGroup {
  be<u32> count;  // +0: 0-8
  GroupedRecord records[8];

  static constexpr u32 kMaxRecords = 8;
};
static_assert(sizeof(RecordGroup) == 1412);

struct GroupedRecordTable {
  RecordGroup groups[1];

  static constexpr u32 kGroups = 1;
  static GroupedRecordTable& At(u32 table) { return *Translate<GroupedRecordTable>(table); }
  static u32 GroupAt(u32 table, u32 group) { return table + group * sizeof(RecordGroup); }

  // Group 0 from the session's used slots; 1 when it holds a local player.
  // A session that is not active leaves the table alone; a used slot whose
  // player is missing or has no statistics yet ends the build with 0, the
  // records built so far kept.
  static u32 BuildFromSlots(u32 table, u32 session);
  static u32 FillFromSession(u32 table, u32 session) { return BuildFromSlots(table, session); }
  // Group 0 and the first local player's record; group 1 and the count
  // when there is none.
  static void Find(u32 table, u32* out_group, u32* out_record);
  // 1 when a record of group 0 has value 2 of its second row block set.
  static u32 AnyRowValueSet(u32 table);
  static u32 AnyRecordHasValue(u32 table) { return AnyRowValueSet(table); }
  // The mean of value 1 of the chosen row block over the group (0 for an
  // empty group) and the group weight over the count (infinite when empty).
  static void AverageStat(u32 group, u32 second_row, u64* out_average, f32* out_weight);
  // The record's value 1 of the chosen row block plus the adjustment of its
  // group against group 0, none for group 0 itself.
  static s64 AdjustedStat(u32 table, u32 group, u32 record, u32 mode, u32 second_row);
  static u64 ComputeResultValue(u32 table, u32 group, u32 record, u32 mode, u32 second_row) {
    return static_cast<u64>(AdjustedStat(table, group, record, mode, second_row));
  }
};
static_assert(sizeof(GroupedRecordTable) == 1412);
static_assert(std::is_trivially_copyable_v<GroupedRecordTable>);

namespace NetSession {
// The build's test without a table: an active session with the local
// machine ahead of the host whose used slots all resolve to players with
// statistics, one of them local.
u32 HasLocalSlotPlayer(u32 session);
inline u32 CountLocalSlotEntries(u32 session) { return HasLocalSlotPlayer(session); }
}  // namespace NetSession
