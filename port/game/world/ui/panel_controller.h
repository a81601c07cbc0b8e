#pragma once

// The results panel's controller that the panel code of the game modes
// plays. Least form: its transition is not built yet; it records its call
// and its arguments in the call log, and the controller keeps the busy byte
// its callers read.

#include <type_traits>

#include "port/game/core/registry/keyed_registry.h"
#include "port/generated/default/orvendrake_pch.h"

// An object of the keyed registry that animates a panel between keys.
struct PanelController {
  be<u32> classTable;             // +0
  KeyedRegistryNode registryNode;  // +4
  u8 transitionBusy;              // +24: nonzero while a transition plays
  u8 padding25[3];

  static void PlayTransition(u32 controller, u32 from_key, u32 to_key, u32 second_to_key, s32 flag_a, s32 flag_b,
                             s32 flag_c);
};
static_assert(offsetof(PanelController, registryNode) == kKeyedRegistryNodeOffset);
static_assert(offsetof(PanelController, transitionBusy) == 24);
static_assert(std::is_trivially_copyable_v<PanelController>);
