#pragma once

// The avatar records whose descriptions are still being fetched, stepped
// once per frame after the frame's end: a remote player's description read
// from the profile, a random one asked of the platform, or one of the
// built-in ones when the read fails. Every entry ends in the ready state;
// state 9 takes it out of the list (it stays its creator's).

#include <array>

#include "port/generated/default/orvendrake_pch.h"

struct AvatarUpdateList {
  static constexpr u32 kCapacity = 16;
  std::array<be<u32>, kCapacity> entries;  // +0: 0 to count - 1 in use, never null
  be<u32> count;                           // +64

  // The per-frame step.
  static void Update();
  // Enters a record with the state its creator chose; false (nothing
  // entered) for a null record or a full list.
  static bool Add(u32 model);
  static AvatarUpdateList& Get();
};
static_assert(sizeof(AvatarUpdateList) == 68);

// The input manager's active pad, 0 without one.
u32 GetActiveUserIndex();
