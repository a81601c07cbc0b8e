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

// The timed action system's root (the word at 0x8267D6EC, 0 while
// absent). The least root is a zeroed block: kind, clock, state and
// sub-state as StartKind and Start set them.
struct ActionNode {
  u8 fields[32];   // +0
  be<u32> clock;   // +32
  be<u32> kind;    // +36
  be<u32> state;   // +40: 0 idle, 5 ending
  u8 subState;     // +44
  u8 padding[3];   // +45
  be<u32> word48;  // +48
  u8 rest[64];     // +52

  static constexpr u32 kSize = 116;
  static constexpr u32 kEndState = 5;
  // Moves a running root to its end state and updates it once (the least
  // form records "ActionNode::Update" instead of updating).
  static void Start(u32 node);
};
static_assert(sizeof(ActionNode) == ActionNode::kSize);
static_assert(offsetof(ActionNode, state) == 40 && offsetof(ActionNode, subState) == 44);
be<u32>& ActionRootInstance();
// Two sub-state bytes per action kind: the start's, then the end's.
inline constexpr u32 kActionKindSubStates = 0x82526C40;

namespace Clock {
void Update(u32 value);
u32 Elapsed();
}  // namespace Clock

// GainToAttenuationU16's image constants.
inline constexpr u32 kAttenuationFloorDouble = 0x820E3BF0;
inline constexpr u32 kAttenuationFactorFloat = 0x820E3BEC;
inline constexpr u32 kAttenuationLimitFloat = 0x820B8A5C;
