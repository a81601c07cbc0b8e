#pragma once

// The friends lists of up to four local users, read one user after another:
// per friend the user id, the gamer name, the session id of the game the
// friend is in and whether that game is this one. The user query holder
// asks it whether a player is a friend of a local user; the session search
// walks the friends' sessions. One friends enumerator per user, one batch
// at a time, polled once per step.

#include <type_traits>

#include "kit/system/xam_user.h"
#include "port/generated/default/orvendrake_pch.h"

struct FriendsGroup {
  static constexpr u32 kCapacity = 100;
  u8 handled;      // +0: started (or skipped) in this run
  u8 friendCount;  // +1
  u8 padding2[6];
  be<u64> friendIds[kCapacity];     // +8
  char friendNames[kCapacity][16];  // +808
  u8 friendSessions[kCapacity][8];  // +2408
  u8 sameTitle[kCapacity];          // +3208
  u8 padding3308[4];
};
static_assert(sizeof(FriendsGroup) == 3312);
static_assert(offsetof(FriendsGroup, friendNames) == 808 && offsetof(FriendsGroup, sameTitle) == 3208);

struct UserQuery {
  static constexpr u32 kIdle = 0;
  static constexpr u32 kRunning = 1;
  static constexpr u32 kFinished = 2;
  static constexpr u32 kFailed = 3;
  static constexpr u8 kBatchRunning = 0x80;
  static constexpr u32 kGroupCount = 4;
  static constexpr u32 kBufferBytes = 19600;
  // The local players to query (a LocalPlayerList, 168 bytes at +4, whose
  // entries lie 8 bytes in, 40 bytes each, user index first, user id 2 in).
  static constexpr u32 kRequestOffset = 4;

  be<u32> state;    // +0
  u8 request[168];  // +4
  u8 padding172[4];
  FriendsGroup groups[kGroupCount];  // +176
  u8 flags;                          // +13424
  u8 currentGroup;                   // +13425
  u8 padding13426[2];
  be<u32> enumerator;                   // +13428: 0 for none
  u8 buffer[kBufferBytes];              // +13432
  tol::kernel::XOVERLAPPED overlapped;  // +33032
  u8 padding33060[4];

  static UserQuery& At(u32 query) { return *Translate<UserQuery>(query); }

  static void Construct(u32 query);
  // Starts a run over the players of the list (fails when one runs or the
  // list is empty).
  static void Begin(u32 query, u32 list);
  // guest 0x824BB400: one step of a running query.
  static void Step(u32 query);
  static u32 Contains(u32 query, u32 user_index, u64 id);
  // Forgets the run; cancels and closes nothing.
  static void Reset(u32 query);
  // Cancels a running batch and closes a held enumerator.
  static void Cancel(u32 query);
  static u32 IsRunning(u32 query) { return At(query).state == kRunning ? 1 : 0; }
  static u32 HasFailed(u32 query) { return At(query).state == kFailed ? 1 : 0; }
  // The readers below answer 0, or a zeroed record, for a group or index
  // outside the query.
  static u32 FriendCount(u32 query, u32 group);
  static u64 FriendId(u32 query, u32 group, u32 i);
  static u32 FriendName(u32 query, u32 group, u32 i);
  static u32 FriendSession(u32 query, u32 group, u32 i);
  static u32 FriendHasSession(u32 query, u32 group, u32 i);
};
static_assert(offsetof(UserQuery, groups) == 176 && offsetof(UserQuery, flags) == 13424);
static_assert(offsetof(UserQuery, enumerator) == 13428 && offsetof(UserQuery, buffer) == 13432);
static_assert(offsetof(UserQuery, overlapped) == 33032 && sizeof(UserQuery) == 33064);
static_assert(std::is_trivially_copyable_v<UserQuery>);

// The title identifier friends in this game carry.
inline constexpr u32 kGameTitleId = 0x4F520001;
