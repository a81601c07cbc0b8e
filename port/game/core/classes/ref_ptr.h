#pragma once

// A one-word holder that owns one reference to a reference-counted engine
// object (or holds 0).

#include "port/game/core/classes/fatal_error.h"
#include "port/generated/default/orvendrake_pch.h"

struct RefPtr {
  be<u32> object;

  static u32 InitNull(u32 holder);
  static u32 Get(u32 holder);
  // Holds `object` instead: the new object gains its reference before the
  // old one loses its own, so moving from an object to itself, or to an
  // object the old one keeps alive, is safe. Holding the same object
  // changes nothing.
  static void Reset(u32 holder, u32 object);
  static u32 AssignRaw(u32 holder, u32 object);
  static u32 AssignCopy(u32 holder, u32 other_holder);
};
static_assert(sizeof(RefPtr) == 4);
