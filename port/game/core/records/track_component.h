#pragma once

// The typed component a game object keeps for its tracks, as far as its
// type query goes: the track operations act on a component only when it
// answers this class's identifier.

#include "port/generated/default/orvendrake_pch.h"

struct TrackComponent {
  static constexpr u32 kTypeHash = 0x8E729927;

  // Reached through the component's class table; answers the class's
  // identifier whatever the component's state.
  static u32 GetTypeHash(u32 component);
};
