#pragma once

// Globals the controllers, the manager and the system object share.

#include "port/generated/default/orvendrake_pch.h"

// The active input layer: 0, 1 or 2 own a row of every controller's button
// flags; 3 means no layer is enabled. The word at 0x8252D540.
be<s32>& ActiveInputLayer();
inline constexpr s32 kNoInputLayer = 3;

// One of the game's three per-frame pause bytes: set while the
// controller-disconnected prompt is up (when permitted); holds the
// vibration motors at rest.
u8& ControllerPauseFlag();
