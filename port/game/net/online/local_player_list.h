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
  u8 userId[8];      // +2: compared byte by byte
  char name[16];     // +10: at most 15 characters and the terminator
  u8 padding26[6];   // +26
  be<u64> slotWord;  // +32: bit 63 valid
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

  // guest 0x82494358: adds the signed-in user of the pad; 1 added, 0 not
  // (a full list, a user already listed, nobody signed in, or a fourth
  // guest behind a guest first entry).
  static u32 Add(u32 list, u32 user_index);

  static LocalPlayerList& At(u32 list) { return *Translate<LocalPlayerList>(list); }
};
static_assert(sizeof(LocalPlayerList) == 168);
static_assert(offsetof(LocalPlayerList, entries) == 8);
static_assert(std::is_trivially_copyable_v<LocalPlayerList>);
