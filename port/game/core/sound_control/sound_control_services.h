#pragma once

// The least forms of the sound-object framework's registry, object lists,
// command queue, clock and action system, and of the script bridge's
// handle calls, as the framework control routines reach them. They keep the
// owners' names, arguments and global words; the sound subsystems grow
// them.

#include <type_traits>

#include "port/game/sound/service/sound_framework.h"
#include "port/generated/default/orvendrake_pch.h"

// A framework object as the registry finds it: the named-object base, then
// two 16-bit level fields and two words.
struct FrameworkObjectRecord {
  be<u32> classTable;  // +0: level operation at byte 28, stop at byte 64
  be<u32> typeNameId;  // +4
  be<u32> identifier;  // +8
  be<u32> word4;       // +12
  be<u16> levels[2];   // +16
  be<u32> words[2];    // +20
};
static_assert(sizeof(FrameworkObjectRecord) == 28);

// A registry entry: its identifier, two 16-bit state fields, two state words.
struct RegistryEntry {
  be<u32> identifier;  // +0
  be<u16> states[2];   // +4
  be<u32> words[2];    // +8
};
static_assert(sizeof(RegistryEntry) == 16);

// The least registry: the framework objects and the secondary list's
// entries, each an array with its count.
struct ObjectRegistryRecord {
  be<u32> classTable;   // +0
  be<u32> objectCount;  // +4
  be<u32> objects;      // +8: framework object addresses
  be<u32> entryCount;   // +12
  be<u32> entries;      // +16: RegistryEntry records
};
static_assert(sizeof(ObjectRegistryRecord) == 20);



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
