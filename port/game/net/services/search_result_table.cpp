/*
 * Collects search results and decodes what a host advertises about itself. Upsert puts a result
 * through three tests in turn: room in the table, the exclusion list, then a stored record with
 * the same session information, which it overwrites instead of appending. The HostInfo functions
 * work on a single record and do not touch the table.
 */
#include "port/game/net/services/search_result_table.h"

#include <cstring>

#include "port/game/net/online/player_handle.h"
#include "port/game/net/transport/bit_stream.h"

namespace {

// The exclusion list's membership test: one of its first `count` records
// equals the record's first 72 bytes. The count sits after the ten records.
bool Excluded(u32 list, const FoundSession& record) {
  const u8* records = Translate<u8>(list);
  u32 count = records[Record128Table::kExcludedRecords * Record128Table::kExcludedRecordBytes];
  // The count comes from guest memory and is limited to the ten records that exist.
  if (count > Record128Table::kExcludedRecords) {
    count = Record128Table::kExcludedRecords;
  }
  for (u32 i = 0; i < count; ++i) {
    // The 72 bytes take in the host id, so the same session information under another host id is
    // not excluded.
    if (std::memcmp(records + i * Record128Table::kExcludedRecordBytes, &record,
                    Record128Table::kExcludedRecordBytes) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

void Record128Table::Upsert(u32 table, u32 record) {
  Record128Table& t = *Translate<Record128Table>(table);
  // Tested first, so a full table does not refresh a known session either.
  if (t.count >= kCapacity) {
    return;
  }
  FoundSession r;
  std::memcpy(&r, Translate<u8>(record), sizeof(r));
  if (t.exclusions != 0u && Excluded(t.exclusions, r)) {
    return;
  }
  for (u32 i = 0; i < t.count; ++i) {
    if (std::memcmp(t.results[i].sessionInfo, r.sessionInfo, FoundSession::kKeyBytes) == 0) {
      // All 128 bytes are replaced while the position stays, so indexes into the table remain
      // valid.
      t.results[i] = r;
      return;
    }
  }
  t.results[t.count] = r;
  t.count = static_cast<u8>(t.count + 1);
}

u32 Record128Table::GetFirstRecord(u32 table) { return table + offsetof(Record128Table, results); }

u32 Record128Table::GetCount(u32 table) { return Translate<Record128Table>(table)->count; }

void HostInfo::Read(u32 reader, u32 record) {
  PacketRead16And15Bytes(record + offsetof(FoundSession, hostSettings), reader, 1);
  const u32 at = record + offsetof(FoundSession, playerCounts);
  // The two counts must be read in this order. Each store keeps the other half of the byte: 5 open
  // and 3 others give 0x53.
  const u32 open = BitReader::ReadBits(reader, 4);
  Store<u8>(at, static_cast<u8>((Load<u8>(at) & 0x0F) | (open << 4)));
  const u32 others = BitReader::ReadBits(reader, 4);
  Store<u8>(at, static_cast<u8>((Load<u8>(at) & 0xF0) | others));
}

u32 HostInfo::HasMaxReservedSlots(u32 record) {
  // The answer is 1 only for 7, the largest value three bits can hold.
  return SlotSettings::GetReservedSlots(record + offsetof(FoundSession, hostSettings)) == 7 ? 1 : 0;
}
