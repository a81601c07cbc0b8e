#pragma once

// The least forms of the sound-object framework's registry, object lists,
// command queue, clock and action system, and of the script bridge's
// handle calls, as the framework control routines reach them. They keep the
// owners' names, arguments and global words; the sound subsystems grow
// them.

#include <type_traits>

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

namespace ObjectRegistry {
inline constexpr u32 kInstanceWord = 0x8267D6F0;
// The two framework type identifiers.
inline constexpr u32 kTypeWordA = 0x8315D8C4;
inline constexpr u32 kTypeWordB = 0x8315D8C8;
// Largest array the least registry walks.
inline constexpr u32 kMaxObjects = 4096;

// The registry, 0 before start-up made it.
u32 Instance();
u32 FindTypedCached(u32 identifier);
u32 FindCached(u32 identifier);
u32 FindByIdLocked(u32 registry, u32 identifier);
// Every entry's two state fields and two state words := 0.
void ResetEntryStates(u32 registry);
}  // namespace ObjectRegistry

namespace HandleObject {
// The object's level operation with the value; 1 when the handle does not
// resolve.
u32 CallSlot28(u32 handle, u32 value);
// The object's stop operation; 1 when the handle does not resolve.
u32 CallSlot64(u32 handle);
u32 IsPrimaryKind(u32 handle);
}  // namespace HandleObject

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

namespace ObjectSystem {
// The lists, 0 while absent.
u32 FirstList();
u32 SecondList();
u32 ThirdList();
void SetLists(u32 first, u32 second, u32 third);
void PostToSecondList(u32 object);
}  // namespace ObjectSystem

namespace ObjectList {
// Stops the list's objects and resets it.
void Reset(u32 list, u32 flag);
}  // namespace ObjectList

// The command queue: read and write indexes; absent while 0.
struct CommandQueueRecord {
  be<u32> readIndex;   // +0
  be<u32> writeIndex;  // +4
};
namespace CommandQueue {
u32 Instance();
void SetInstance(u32 queue);
u32 IsEmpty();
}  // namespace CommandQueue

namespace Clock {
void Update(u32 value);
u32 Elapsed();
}  // namespace Clock

namespace ActionSystem {
// Runs the timed actions once; the least system consumes one command.
void Run(u32 value);
}  // namespace ActionSystem

// The 16-bit attenuation for a linear level, from the image's floor,
// factor and limit; 10000 below the floor or past the limit.
u32 GainToAttenuationU16(f32 level);
inline constexpr u32 kAttenuationFloorDouble = 0x820E3BF0;
inline constexpr u32 kAttenuationFactorFloat = 0x820E3BEC;
inline constexpr u32 kAttenuationLimitFloat = 0x820B8A5C;
