#pragma once

// The game's formatted debug-text routine.

#include "port/generated/default/orvendrake_pch.h"

// Called with a format text and its values. Its body only keeps the
// variable arguments in the caller's save area and returns: this game
// prints nothing, so the texts its callers produce are never shown.
template <typename... Values>
inline void SpillVarArgRegisters(u32 format, Values... values) {
  static_cast<void>(format);
  (static_cast<void>(values), ...);
}
