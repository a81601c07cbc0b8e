#pragma once

// The session's eight slots, each the handle of the player that holds it
// and a slot word, and the two small values the slot and player records
// share: the 8-byte user identifier and the 64-bit slot word.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// 8 bytes at an address, compared byte by byte and sent in order.
struct UserId {
  static constexpr u32 kBytes = 8;
  static void Write(u32 id, u32 writer);
  // The next 8 bytes (0 past the end); the reader moves 64 bits.
  static void Read(u32 id, u32 reader);
  static u32 Equals(u32 a, u32 b);
  static void Clear(u32 id);
  static void Reset(u32 id) { Clear(id); }
  // The platform's guests: second byte with 9 in its low nibble and one of
  // its top two bits set.
  static u32 IsMarked(u32 id);
};

// Bit 63 valid; bits 26-57 the value; the others belong to the session.
struct SlotWord {
  static constexpr u64 kValid = u64{1} << 63;
  static constexpr u32 kValueShift = 26;
  static constexpr u64 kValueMask = u64{0xFFFFFFFF} << kValueShift;
  static void Clear(u32 word);
  static void SetValue(u32 word, u32 value);
  static u32 GetValue(u32 word);
  static u32 IsValid(u32 word);
};

struct SlotEntry {
  be<u16> handle;   // +0: PlayerHandle, 0 free
  u8 padding2[6];   // +2
  be<u64> word;     // +8: SlotWord
  u8 padding16[8];  // +16: not read by the slot operations
};
static_assert(sizeof(SlotEntry) == 24 && offsetof(SlotEntry, word) == 8);

struct SlotTable {
  static constexpr u32 kSlots = 8;
  static constexpr u32 kHandleBits = 16;
  SlotEntry entries[kSlots];

  static SlotTable& At(u32 table) { return *Translate<SlotTable>(table); }
  // Every handle and word 0.
  static void Construct(u32 table);
  static void Clear(u32 table) { Construct(table); }
  static void Reset(u32 table) { Construct(table); }
  static u32 GetEntry(u32 table, u32 index);
  // A valid word and a handle other than 0.
  static u32 IsUsed(u32 table, u32 index);
  static u32 IsOccupied(u32 table, u32 index) { return IsUsed(table, index); }
  // 1 and the first entry with the handle (never for handle 0, and then
  // the index is not touched); else 0 with index 8.
  static u32 FindByHandle(u32 table, u32 handle, u32* out_index);
  static u32 Contains(u32 table, u32 handle) { return FindByHandle(table, handle, nullptr); }
  // 1 when one of the peer's players holds a slot.
  static u32 ContainsPeer(u32 table, u32 peer);
  static u32 CountUsed(u32 table);
  // Per slot: the handle in 16 bits, then the word's 8 bytes.
  static void Write(u32 table, u32 writer);
  static void Read(u32 table, u32 reader);
};
static_assert(sizeof(SlotTable) == 192);
static_assert(std::is_trivially_copyable_v<SlotTable>);

// A callback (its context the fourth argument): sets bit 5 of the byte
// the context points to, when it is not 0.
void SetContextFlag20(u32 a, u32 b, u32 c, u32 context);

// One shared zero word and one shared zero handle, set to 0 on each call.
u32 GetNullEntryWord();
u32 GetNullHandle();
