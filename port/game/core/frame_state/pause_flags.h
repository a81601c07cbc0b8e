#pragma once

// The frame's three simulation pause bytes: any set byte pauses the fixed
// simulation step; A or C also hold the script instances, the UI layouts
// and the node layers. B is the controller-disconnected prompt's pause.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct PauseFlags {
  u8 a;  // +0
  u8 b;  // +1
  u8 c;  // +2
};
static_assert(sizeof(PauseFlags) == 3);
static_assert(std::is_trivially_copyable_v<PauseFlags>);
// guest 0x8267CEF9 to 0x8267CEFB
inline constexpr u32 kPauseFlagsAddress = 0x8267CEF9;

PauseFlags& FramePauseFlags();
