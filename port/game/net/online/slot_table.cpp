/*
 * Stores, searches and serialises the eight-slot table and the user ids and slot words around it,
 * all through guest addresses. A slot counts as used only with a valid word and a non-zero handle,
 * while lookups by handle ignore the word. Write and Read must keep the same field order, since
 * the stream carries no tags or count.
 */
#include "port/game/net/online/slot_table.h"

#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/transport/bit_stream.h"

namespace {

GuestGlobal<be<u64>> g_null_word("SlotNullEntryWord");
GuestGlobal<be<u16>> g_null_handle("SlotNullHandle");

}  // namespace

void UserId::Write(u32 id, u32 writer) { BitWriter::WriteBytes(writer, id, kBytes); }
void UserId::Read(u32 id, u32 reader) { BitReader::ReadBytes(reader, id, kBytes); }
u32 UserId::Equals(u32 a, u32 b) {
  for (u32 i = 0; i < kBytes; ++i) {
    if (Load<u8>(a + i) != Load<u8>(b + i)) return 0;
  }
  return 1;
}
void UserId::Clear(u32 id) { Store<u64>(id, 0); }
u32 UserId::IsMarked(u32 id) { return IsRefusedUserId(Load<u64>(id)) ? 1 : 0; }

void SlotWord::Clear(u32 word) { Store<u64>(word, 0); }
// Setting a value also makes the word valid, even for 0. On a cleared word, value 1 gives
// 0x8000000004000000. Widening to 64 bits before the shift keeps the value's upper bits.
void SlotWord::SetValue(u32 word, u32 value) {
  Store<u64>(word, (Load<u64>(word) & ~kValueMask) | (u64{value} << kValueShift) | kValid);
}
u32 SlotWord::GetValue(u32 word) { return static_cast<u32>((Load<u64>(word) & kValueMask) >> kValueShift); }
u32 SlotWord::IsValid(u32 word) { return (Load<u64>(word) & kValid) != 0 ? 1 : 0; }

void SlotTable::Construct(u32 table) {
  for (SlotEntry& e : At(table).entries) {
    e.handle = 0;
    e.word = 0;
  }
}

u32 SlotTable::GetEntry(u32 table, u32 index) { return table + index * sizeof(SlotEntry); }

u32 SlotTable::IsUsed(u32 table, u32 index) {
  const SlotEntry& e = At(table).entries[index];
  return (e.word & SlotWord::kValid) != 0 && e.handle != 0 ? 1 : 0;
}

// Handles are compared in 16 bits, so 0x10005 finds 5.
u32 SlotTable::FindByHandle(u32 table, u32 handle, u32* out_index) {
  handle &= 0xFFFF;
  if (handle == 0) return 0;
  u32 i = 0;
  for (; i < kSlots; ++i) {
    if (At(table).entries[i].handle == handle) break;
  }
  if (out_index != nullptr) *out_index = i;
  return i < kSlots ? 1 : 0;
}

u32 SlotTable::ContainsPeer(u32 table, u32 peer) {
  for (u32 p = 0; p < NetPeer::PlayerRecords(peer); ++p) {
    if (Contains(table, NetPeer::At(peer).players[p].playerId) != 0) return 1;
  }
  return 0;
}

u32 SlotTable::CountUsed(u32 table) {
  u32 n = 0;
  for (u32 i = 0; i < kSlots; ++i) n += IsUsed(table, i);
  return n;
}

void SlotTable::Write(u32 table, u32 writer) {
  for (u32 i = 0; i < kSlots; ++i) {
    const u32 entry = GetEntry(table, i);
    BitWriter::Write(writer, Load<u16>(entry), kHandleBits);
    BitWriter::WriteBytes(writer, entry + offsetof(SlotEntry, word), 8);
  }
}

// Overwrites all eight slots and reports no failure; a short stream leaves zeros in the rest.
void SlotTable::Read(u32 table, u32 reader) {
  for (u32 i = 0; i < kSlots; ++i) {
    const u32 entry = GetEntry(table, i);
    Store<u16>(entry, static_cast<u16>(BitReader::ReadBits(reader, kHandleBits)));
    BitReader::ReadBytes(reader, entry + offsetof(SlotEntry, word), 8);
  }
}

void SetContextFlag20(u32, u32, u32, u32 context) {
  if (context != 0) Store<u8>(context, Load<u8>(context) | 0x20);
}

// Callers share one address, so a value written there lasts only until the next call.
u32 GetNullEntryWord() {
  *g_null_word = 0;
  return g_null_word.address();
}

u32 GetNullHandle() {
  *g_null_handle = 0;
  return g_null_handle.address();
}
