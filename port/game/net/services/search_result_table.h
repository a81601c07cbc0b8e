#pragma once

// The sessions a matchmaking search found: up to 50 records of 128 bytes,
// each refreshed in place when seen again (same 60-byte session
// information), and none stored that the search's exclusion list names.
// Also the reading of a host's advertised information into a record.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// One found session.
struct FoundSession {
  static constexpr u32 kKeyBytes = 60;
  u8 sessionInfo[60];    // +0: session id, host address (+8, 36 bytes), key-exchange key
  u8 padding60[4];       // +60
  be<u64> hostId;        // +64
  u8 playerCounts;       // +72: open slots (high nibble), players on the other machines (low)
  u8 padding73;          // +73
  be<u16> roundTripMs;   // +74
  u8 padding76[4];       // +76
  be<u64> hostSettings;  // +80: the session description head: settings word ...
  u8 headWords[8];       // +88: ... and its two words
  char hostName[16];     // +96
  char extraName[16];    // +112
};
static_assert(sizeof(FoundSession) == 128);
static_assert(offsetof(FoundSession, hostId) == 64 && offsetof(FoundSession, playerCounts) == 72);
static_assert(offsetof(FoundSession, hostSettings) == 80 && offsetof(FoundSession, hostName) == 96);
static_assert(std::is_trivially_copyable_v<FoundSession>);

// The table's fields as the search record holds them, from its exclusion
// list pointer on.
struct Record128Table {
  static constexpr u32 kCapacity = 50;
  // The exclusion list's records and the bytes of a result compared with them.
  static constexpr u32 kExcludedRecordBytes = 72;
  static constexpr u32 kExcludedRecords = 10;
  be<u32> exclusions;               // +0: the list of sessions given up (10 records of 72 bytes, a count), or 0
  u8 padding4[4];                   // +4
  FoundSession results[kCapacity];  // +8
  u8 count;                         // +6408

  // Stores one result record (see above); nothing when the table is full.
  static void Upsert(u32 table, u32 record);
  static u32 GetFirstRecord(u32 table);
  static u32 GetCount(u32 table);
};
static_assert(offsetof(Record128Table, results) == 8 && offsetof(Record128Table, count) == 6408);
static_assert(std::is_trivially_copyable_v<Record128Table>);

namespace HostInfo {
// Reads the 256 bits a host advertises (description head, 15 name bytes,
// open slots, players elsewhere) into the found session record; reads past
// the end give zero bits.
void Read(u32 reader, u32 record);
// 1 when bits 53 to 55 of the record's settings word are all set.
u32 HasMaxReservedSlots(u32 record);
}  // namespace HostInfo
