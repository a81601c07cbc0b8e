#pragma once

// The online user request record of the online state block (its word
// +0x38): the gamer card it opened last and the profile query of a list of
// local players, whose verdict tells whether a listed row's user may be
// viewed: whether the row's user is a friend of the list's first user.

#include <type_traits>

#include "kit/system/xam_user.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/services/user_query.h"
#include "port/generated/default/orvendrake_pch.h"

struct OnlineUserRequest {
  be<u32> cardState;        // +0: 1 busy, 2 shown, 3 failed
  be<u32> errorCode;        // +4
  LocalPlayerList players;  // +8: the query's players
  UserQuery query;          // +176

  static constexpr u32 kCardBusy = 1;
  static constexpr u32 kCardShown = 2;
  static constexpr u32 kCardFailed = 3;

  static OnlineUserRequest& At(u32 q) { return *Translate<OnlineUserRequest>(q); }
};
static_assert(offsetof(OnlineUserRequest, players) == 8 && offsetof(OnlineUserRequest, query) == 176);
static_assert(sizeof(OnlineUserRequest) == 0x81D8);
static_assert(std::is_trivially_copyable_v<OnlineUserRequest>);

namespace OnlineUi {
// guest 0x824AFFD0: opens the gamer card of the user id in the row's first
// eight bytes for the pad, unless a request is busy.
void ShowGamerCard(u32 q, u32 pad, u32 row);
// guest 0x824B00C8: copies the list and starts the query.
void StartProfileQuery(u32 q, u32 list);
// guest 0x824B0050: the finished query's verdict on the row's user id; 0
// while it has no result.
u8 QueryIncludesRow(u32 q, u32 row);
}  // namespace OnlineUi
