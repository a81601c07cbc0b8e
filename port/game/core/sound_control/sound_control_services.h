#pragma once

// The least forms of the sound-object framework's object lists, command
// queue, clock and action system, as the framework control routines reach
// them. They keep the owners' names, arguments and global words; the sound
// subsystems grow them.

#include <type_traits>

#include "port/game/sound/actions/action_node.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/generated/default/orvendrake_pch.h"

// A framework object list (the play list's record, as far as the least
// operations below reach it).
struct FrameworkObjectList {
  be<u32> classTable;      // +0
  be<u32> typeNameId;      // +4
  be<u32> identifier;      // +8
  be<u32> owner;           // +12
  be<u32> entries;         // +16
  be<u16> capacity;        // +20
  be<u16> count;           // +22: queued entries
  be<u32> voices;          // +24
  be<u16> voiceCount;      // +28
  u8 unused30[2];
  be<u32> linkIdentifier;  // +32
  u8 state;                // +36: 0 idle, 1 running, 2 paused
  u8 padding[3];
  be<u32> current;         // +40: the object now playing
  be<u32> resets;          // +44: the least reset counts itself here
};
static_assert(offsetof(FrameworkObjectList, count) == 22 && offsetof(FrameworkObjectList, state) == 36);
static_assert(offsetof(FrameworkObjectList, current) == 40);

static_assert(offsetof(FrameworkObjectList, resets) == 44);

namespace ObjectList {
// guest 0x823DA588
// A named list of the registry's with the capacity, idle (least form: its
// entries are only counted, and its update does nothing). Answers it.
u32 Construct(u32 list, u32 name, u32 registry, u32 capacity);
// guest 0x823DB0A8
// The 52-byte kind bound to another list, which it keeps at +44 (least
// form as above).
u32 ConstructLinked(u32 list, u32 name, u32 registry, u32 capacity, u32 bound);
inline constexpr u32 kBoundListOffset = 44;
// guest 0x823D99A0
// Appends the object while there is room (least form: counts it). 0, or 1
// when full.
u32 Add(u32 list, u32 object);
// Stops the list's objects and resets it (least form: empties the queue
// and counts the reset).
void Reset(u32 list, u32 flag);
// Stops every queued object (least form: records its call).
void StopAll(u32 list);
}  // namespace ObjectList


namespace Clock {
void Update(u32 value);
u32 Elapsed();
}  // namespace Clock

// GainToAttenuationU16's image constants.
inline constexpr u32 kAttenuationFloorDouble = 0x820E3BF0;
inline constexpr u32 kAttenuationFactorFloat = 0x820E3BEC;
inline constexpr u32 kAttenuationLimitFloat = 0x820B8A5C;
