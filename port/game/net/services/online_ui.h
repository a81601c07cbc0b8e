#pragma once

// The user query holder of the online state block (its word +0x38): the
// gamer card it opened last, the friends query of a list of local players
// (whether a row's user is a friend of the list's first user, for a user
// allowed to see profiles) and the local user's privilege test.

#include <type_traits>

#include "kit/system/xam_user.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/services/user_query.h"
#include "port/generated/default/orvendrake_pch.h"

struct UserQueryHolder {
  be<u32> cardState;             // +0: 1 busy, 2 shown, 3 ended or failed
  be<u32> cardError;             // +4
  LocalPlayerList queryRequest;  // +8: the query's players
  UserQuery query;               // +176

  static constexpr u32 kCardNone = 0;
  static constexpr u32 kCardBusy = 1;
  static constexpr u32 kCardShown = 2;
  static constexpr u32 kCardEnded = 3;
  // The privilege IsUserFound needs (selector 4).
  static constexpr u32 kProfileSelector = 4;

  static UserQueryHolder& At(u32 q) { return *Translate<UserQueryHolder>(q); }
  static u32 QueryOf(u32 q) { return q + offsetof(UserQueryHolder, query); }

  static void Construct(u32 q);
  // Cancels a running query and closes its enumerator.
  static void Destroy(u32 q);
  static void ClearCard(u32 q);
  // guest 0x824AFFD0: opens the gamer card of the user id at `id` for the
  // pad; a busy request ends instead.
  static void ShowGamerCard(u32 q, u32 pad, u32 id);
  static u32 IsCardState1(u32 q) { return At(q).cardState == kCardBusy ? 1 : 0; }
  static u32 IsCardEnded(u32 q) { return At(q).cardState == kCardEnded ? 1 : 0; }
  // guest 0x824B00C8: copies the list and starts the query.
  static void StartQuery(u32 q, u32 list);
  static u32 IsQueryRunning(u32 q) { return UserQuery::IsRunning(QueryOf(q)); }
  static void Update(u32 q);
  // Whether the request's local user holds the selector's privilege; a
  // user index of 4 or more answers 0 without asking.
  static u32 HasPrivilege(u32 q, u32 selector);
  static u32 PrivilegeFor(u32 selector);
  // guest 0x824B0050: whether the user id at `id` is a friend of the
  // request's local user, for a user who may see profiles.
  static u8 IsUserFound(u32 q, u32 id);
};
static_assert(offsetof(UserQueryHolder, queryRequest) == 8 && offsetof(UserQueryHolder, query) == 176);
static_assert(sizeof(UserQueryHolder) == 0x81D8);
// Where the online block's release finds the query's running flag, its
// enumerator and its request block.
static_assert(offsetof(UserQueryHolder, query) + offsetof(UserQuery, flags) == 0x3520);
static_assert(offsetof(UserQueryHolder, query) + offsetof(UserQuery, enumerator) == 0x3524);
static_assert(offsetof(UserQueryHolder, query) + offsetof(UserQuery, overlapped) == 0x81B8);
static_assert(std::is_trivially_copyable_v<UserQueryHolder>);
