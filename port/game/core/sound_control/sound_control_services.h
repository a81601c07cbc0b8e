#pragma once

// The least forms of the sound-object framework's object lists, command
// queue, clock and action system, as the framework control routines reach
// them. They keep the owners' names, arguments and global words; the sound
// subsystems grow them.

#include <type_traits>

#include "port/game/sound/service/sound_framework.h"
#include "port/generated/default/orvendrake_pch.h"

// The framework's global object lists: {.., state byte at +36}.
struct FrameworkObjectList {
  be<u32> classTable;  // +0
  u8 fields[32];       // +4
  u8 state;            // +36: 0 idle, 1 running, 2 done
  u8 padding[3];       // +37
  be<u32> count;       // +40
  be<u32> resets;      // +44
};
static_assert(offsetof(FrameworkObjectList, state) == 36);

namespace ObjectList {
// Stops the list's objects and resets it.
void Reset(u32 list, u32 flag);
}  // namespace ObjectList

namespace Clock {
void Update(u32 value);
u32 Elapsed();
}  // namespace Clock

// GainToAttenuationU16's image constants.
inline constexpr u32 kAttenuationFloorDouble = 0x820E3BF0;
inline constexpr u32 kAttenuationFactorFloat = 0x820E3BEC;
inline constexpr u32 kAttenuationLimitFloat = 0x820B8A5C;
