#pragma once

// The playable group: an owned object whose start plays one of its member
// sounds. Its destruction leaves the member records alone: they come from
// the arena or the allocator the group was built from and live as long as
// that memory.

#include "port/game/sound/objects/owned_object.h"
#include "port/generated/default/orvendrake_pch.h"

struct OwnedObjectGroup {
  // guest 0x823E00D0
  // The group's table, then the owned object's destruction (detached from
  // its owner when attached).
  static void Destruct(u32 group);
  // Destruct, then the memory freed when bit 0 of the flags is set.
  static u32 Destroy(u32 group, u32 flags);
};

inline constexpr u32 kOwnedObjectGroupClassTable = 0x820010D8;
