#pragma once

// The receiving side of a peer's sequenced channels: one entry per message
// type 32-39, each a `Channel` that takes only newer packets and a handler
// that gets their payloads. A payload the handler does not take is kept in
// a block of allocator A and offered again later. The table reports back
// which channels have taken nothing yet (clear records) and the last number
// each channel took (set records).

#include <type_traits>

#include "port/game/net/transport/channel_table.h"
#include "port/generated/default/orvendrake_pch.h"

namespace keyed_report_flag {
inline constexpr u8 kPending = 0x80;  // a set record is to be sent
}

struct KeyedEntry {
  Channel channel;      // +0
  be<u32> handler;      // +20: (channel reader, owner, context) -> low byte non-zero: consumed
  be<u32> context;      // +24
  u8 key;               // +28
  u8 reportFlags;       // +29: keyed_report_flag
  u8 padding[2];        // +30
  be<u32> heldBits;     // +32
  be<u32> heldPayload;  // +36: 0 when nothing is held
};
static_assert(sizeof(KeyedEntry) == 40);
static_assert(offsetof(KeyedEntry, handler) == 20 && offsetof(KeyedEntry, key) == 28);
static_assert(offsetof(KeyedEntry, heldBits) == 32 && offsetof(KeyedEntry, heldPayload) == 36);

struct KeyedEntryTable {
  be<u32> owner;         // +0
  be<u32> sendFunction;  // +4
  u8 clearType;          // +8: 40
  u8 setType;            // +9: 41
  u8 count;              // +10
  u8 padding;            // +11
  KeyedEntry entries[16];

  static constexpr u32 kMaxEntries = 16;
  static constexpr u32 kRecordBufferBytes = 256;

  static KeyedEntryTable& At(u32 table) { return *Translate<KeyedEntryTable>(table); }
  static u32 EntryAt(u32 table, u32 index) {
    return table + offsetof(KeyedEntryTable, entries) + index * sizeof(KeyedEntry);
  }

  // No entry has taken a number; owner 0, no entries.
  static void Construct(u32 table);
  // Bound to the owner, sending through `send` (the peer's send hook when
  // none is given).
  static void Bind(u32 table, u32 owner, u32 send);
  static void Bind(u32 table, u32 owner);
  static void Clear(u32 table);
  // 1 and the index (to `out_index` when not 0) of the entry with the key;
  // 0 with the index at the count.
  static u32 Find(u32 table, u32 key, u32* out_index);
  static u32 Contains(u32 table, u32 key) { return Find(table, key, nullptr); }
  // A full table or a key already present is refused with a log line;
  // answers whether it was added.
  static bool Add(u32 table, u32 key, u32 handler, u32 context);
  static void Remove(u32 table, u32 key);
  // One channel packet of the entry's type: the handler gets it when it is
  // newer; what it does not take is kept. The entry reports either way.
  static void Receive(u32 table, u32 key, u32 reader);
  // Offers kept payloads again; a payload taken is freed.
  static void RetryPayloads(u32 table);
  static void SendClearRecords(u32 table);
  static void SendSetRecords(u32 table);
  static void SendRecords(u32 table) {
    SendClearRecords(table);
    SendSetRecords(table);
  }
  // Frees every entry's kept payload; the pointers stay (callers empty the
  // table or destroy it next).
  static void FreePayloads(u32 table);
  static void Reset(u32 table);
  static void Destroy(u32 table) { FreePayloads(table); }
};
static_assert(sizeof(KeyedEntryTable) == 652);
static_assert(offsetof(KeyedEntryTable, count) == 10 && offsetof(KeyedEntryTable, entries) == 12);
static_assert(std::is_trivially_copyable_v<KeyedEntryTable>);
