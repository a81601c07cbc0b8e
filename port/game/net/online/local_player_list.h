#pragma once

// The signed-in users of this machine that take part in an online request
// or session: at most four, each with its user index, user id, name and
// slot word. Users whose ids the platform marks as guests go after the
// others.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct LocalPlayerEntry {
  u8 userIndex;      // +0
  u8 userFlags;      // +1
  u8 userId[8];      // +2: UserId
  char name[16];     // +10: at most 15 characters and the terminator
  u8 padding26[6];   // +26
  be<u64> slotWord;  // +32: SlotWord
};
static_assert(sizeof(LocalPlayerEntry) == 40);
static_assert(offsetof(LocalPlayerEntry, userId) == 2 && offsetof(LocalPlayerEntry, name) == 10);
static_assert(offsetof(LocalPlayerEntry, slotWord) == 32);
static_assert(std::is_trivially_copyable_v<LocalPlayerEntry>);

struct LocalPlayerList {
  static constexpr u32 kCapacity = 4;
  static constexpr u64 kSlotWordValid = u64{1} << 63;

  u8 count;  // +0
  u8 padding[7];
  LocalPlayerEntry entries[kCapacity];  // +8

  static LocalPlayerList& At(u32 list) { return *Translate<LocalPlayerList>(list); }
  static u32 EntryAt(u32 list, u32 index) {
    return list + offsetof(LocalPlayerList, entries) + index * sizeof(LocalPlayerEntry);
  }

  // guest 0x82494358: adds the user signed in online on the pad; 1 added,
  // 0 not (a full list, a user already listed, nobody signed in online, or
  // a fourth guest behind a guest first entry).
  static u32 Add(u32 list, u32 user_index);
  // 1 and the first entry's index; else 0 (the index then equals count).
  static u32 FindByUserIndex(u32 list, u32 user_index, u32* out_index);
  static u32 FindByUserId(u32 list, u32 id, u32* out_index);
  // The 8 bytes at `word` become the user's slot word; 0 when not listed.
  static u32 SetSlotWordByUser(u32 list, u32 user_index, u32 word);
  static u32 IsMarkedUser(u32 list, u32 index);
  // Count 0 and every slot word 0; names and ids stay.
  static void Reset(u32 list);
  static void Clear(u32 list) { At(list).count = 0; }
  static void Empty(u32 list) { At(list).count = 0; }
  static u32 HasRoom(u32 list) { return At(list).count < kCapacity ? 1 : 0; }
  static u32 GetCount(u32 list) { return At(list).count; }
  static u32 GetUserIndex(u32 list, u32 index) { return At(list).entries[index].userIndex; }
  static u32 GetUserFlags(u32 list, u32 index) { return At(list).entries[index].userFlags; }
  static u32 GetUserId(u32 list, u32 index) { return EntryAt(list, index) + offsetof(LocalPlayerEntry, userId); }
  static u32 GetName(u32 list, u32 index) { return EntryAt(list, index) + offsetof(LocalPlayerEntry, name); }
  static u32 GetSlotWord(u32 list, u32 index) { return EntryAt(list, index) + offsetof(LocalPlayerEntry, slotWord); }
};
static_assert(sizeof(LocalPlayerList) == 168);
static_assert(offsetof(LocalPlayerList, entries) == 8);
static_assert(std::is_trivially_copyable_v<LocalPlayerList>);

// The entry of the user signed in online on the pad, from the user
// manager; false (the entry untouched) for anyone else.
bool FillPlayerRecordFromUser(u32 user_index, u32 entry);

inline constexpr u32 kOnlinePlayPrivilege = 247;
// guest 0x824D46A8
// 1 when every player of the list is signed in online and holds the online
// play privilege; 0 at the first who is not; 1 for an empty list.
u32 LocalPlayersHavePrivilege(u32 list);
