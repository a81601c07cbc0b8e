#pragma once

// The seven per-frame effect slots at the end of the keyed registry's block
// (the UI updaters); the first holds the static wobble effect from start-up.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kFrameEffectSlots = 0x8315ACD0;
inline constexpr u32 kFrameEffectSlotCount = 7;
// The slot objects' per-frame update is their third class operation.
inline constexpr u32 kFrameEffectUpdateSlot = 8;

struct FrameEffects {
  // Gives every filled slot its per-frame update, in slot order (the UI
  // updaters' run).
  static void UpdateAll();
};

// Clears the resource table list, then installs the wobble effect in the
// first slot.
void InitUiResourceStatics();
// Before main: the seven slots cleared, then the wobble effect in the first.
void InitKeyedRegistryBlock();
// Puts the wobble effect into the first slot; clears nothing.
void InstallPhaseTicker();
