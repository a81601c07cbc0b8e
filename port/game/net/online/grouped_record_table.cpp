/*
 * Copies the players behind a session's used slots into a flat group of records and computes
 * statistics from those copies. The build and the test without a table share the same slot and
 * local-user lookups, but start from different conditions. Find, the averages and the adjusted
 * value read only the table, so they see the players as they were at the last build. When Find
 * meets no local player, the indexes it gives are ones AdjustedStat answers with 0.
 */
#include "port/game/net/online/grouped_record_table.h"

#include <cstring>

#include "port/game/net/online/net_session.h"
#include "port/game/net/services/online_utilities.h"

// Rows are raw big-endian bytes, put together with the first byte highest, so the result does not
// depend on the host's byte order. Index 1 reads bytes 8 to 15. The caller keeps row below 2 and
// index below 10.
u64 GroupedRecord::Value(u32 row, u32 index) const {
  u64 v = 0;
  for (u32 i = 0; i < 8; ++i) v = (v << 8) | rows[row][index * 8 + i];
  return v;
}

namespace {

// What a used slot names: its player with statistics, or 0 (missing,
// beyond the peer's players, or nothing stored yet).
u32 SlotPlayer(u32 session, u32 slot) {
  const u32 table = NetSession::GetSlotTable(session);
  const u32 handle = SlotTable::At(table).entries[slot].handle;
  const u32 player = NetSession::GetPlayerByHandle(session, handle);
  return player != 0 && PeerPlayer::IsPresent(player) != 0 ? player : 0;
}

// Matches by user id, not by handle or slot. The position found is not needed; the lookup just
// wants somewhere to put it.
bool IsLocalUser(u32 session, u32 player) {
  u32 index = 0;
  return LocalPlayerList::FindByUserId(NetSession::GetLocalPlayers(session), player + offsetof(PeerPlayer, userId),
                                       &index) != 0;
}

}  // namespace

u32 GroupedRecordTable::BuildFromSlots(u32 table, u32 session) {
  if (NetSession::IsActive(session) == 0) return 0;
  RecordGroup& group = At(table).groups[0];
  group.count = 0;
  bool any_local = false;
  const u32 slots = NetSession::GetSlotTable(session);
  for (u32 slot = 0; slot < SlotTable::kSlots; ++slot) {
    if (SlotTable::IsUsed(slots, slot) == 0) continue;
    const u32 player = SlotPlayer(session, slot);
    if (player == 0) return 0;
    GroupedRecord& record = group.records[group.count];
    // The table is reused between builds and the local bit is only ever OR-ed in, so without the
    // clearing a record could keep the mark of an earlier player.
    std::memset(&record, 0, sizeof(record));
    if (IsLocalUser(session, player)) {
      record.flags |= GroupedRecord::kLocal;
      any_local = true;
    }
    const PeerPlayer& p = PeerPlayer::At(player);
    record.playerId = p.playerId;
    std::memcpy(record.userId, p.userId, sizeof(record.userId));
    std::memcpy(record.rows, p.rows, sizeof(record.rows));
    // Raised only after the record is complete, so a build that stops at a later slot leaves no
    // half-filled record within the count.
    group.count = group.count + 1;
  }
  return any_local && group.count != 0 ? 1 : 0;
}

u32 NetSession::HasLocalSlotPlayer(u32 session) {
  // A stricter start than BuildFromSlots has: with an active session, local mark 2 and host mark 1
  // this answers 0, while the build still runs and can answer 1.
  if (LocalPrecedesHost(session) == 0) return 0;
  u32 used = 0;
  bool any_local = false;
  const u32 slots = GetSlotTable(session);
  for (u32 slot = 0; slot < SlotTable::kSlots; ++slot) {
    if (SlotTable::IsUsed(slots, slot) == 0) continue;
    const u32 player = SlotPlayer(session, slot);
    if (player == 0) return 0;
    ++used;
    any_local = any_local || IsLocalUser(session, player);
  }
  return any_local && used != 0 ? 1 : 0;
}

void GroupedRecordTable::Find(u32 table, u32* out_group, u32* out_record) {
  const RecordGroup& group = At(table).groups[0];
  const u32 count = group.count;
  *out_group = 0;
  *out_record = 0;
  // The second bound keeps the walk inside the eight records whatever count the guest memory
  // holds.
  for (u32 i = 0; i < count && i < RecordGroup::kMaxRecords; ++i) {
    if ((group.records[i].flags & GroupedRecord::kLocal) != 0) {
      *out_record = i;
      return;
    }
  }
  *out_group = kGroups;
  *out_record = count;
}

u32 GroupedRecordTable::AnyRowValueSet(u32 table) {
  const RecordGroup& group = At(table).groups[0];
  for (u32 i = 0; i < group.count && i < RecordGroup::kMaxRecords; ++i) {
    // Row 1, value 2 is bytes 16 to 23 of the second block; a value set in the first block does
    // not count.
    if (group.records[i].Value(1, GroupedRecord::kFlagValue) != 0) return 1;
  }
  return 0;
}

void GroupedRecordTable::AverageStat(u32 group_address, u32 second_row, u64* out_average, f32* out_weight) {
  const RecordGroup& group = *Translate<RecordGroup>(group_address);
  const u32 count = group.count;
  const u32 row = second_row != 0 ? 1 : 0;
  // The mean is rounded down: 10, 20 and 31 add up to 61 and give 20. The weight is divided in
  // floating point, so an empty group yields infinity there, while the integer division needs its
  // own test for zero.
  u64 sum = 0;
  for (u32 i = 0; i < count && i < RecordGroup::kMaxRecords; ++i)
    sum += group.records[i].Value(row, GroupedRecord::kStatValue);
  *out_average = count != 0 ? sum / count : 0;
  *out_weight = static_cast<f32>(static_cast<f64>(rating::kGroupWeight) / static_cast<f64>(count));
}

s64 GroupedRecordTable::AdjustedStat(u32 table, u32 group, u32 record, u32 mode, u32 second_row) {
  // Callers pass what Find gave; anything else lies outside the one group.
  if (group >= kGroups || record >= RecordGroup::kMaxRecords) return 0;
  u64 average = 0;
  f32 weight = 0;
  AverageStat(GroupAt(table, group), second_row, &average, &weight);
  s32 adjustment = 0;
  if (group != 0) {
    u64 average0 = 0;
    f32 weight0 = 0;
    AverageStat(GroupAt(table, 0), second_row, &average0, &weight0);
    adjustment = ComputeRatingChange(average, average0, static_cast<u8>(mode), weight, weight0);
  }
  const GroupedRecord& r = Translate<RecordGroup>(GroupAt(table, group))->records[record];
  return static_cast<s64>(r.Value(second_row != 0 ? 1 : 0, GroupedRecord::kStatValue)) + adjustment;
}
