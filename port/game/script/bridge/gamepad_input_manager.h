#pragma once

// The game's input manager: the base manager with the four standard
// gamepads created once, and further pads added into free slots.

#include "port/game/core/input/input_manager.h"
#include "port/generated/default/orvendrake_pch.h"

struct GamepadInputManager {
  InputManager base;

  u32 address() const { return tol::memory::HostToGuest(this); }

  // guest 0x824D9918
  static u32 Construct(GamepadInputManager* self);
  // guest 0x824D9908
  void Destruct();
  // guest 0x824D9900
  void Clear();
  // guest 0x824D9A28: the manager's first virtual operation.
  s32 CreateStandardControllers();
  // guest 0x824D9960: the slot of the new pad, or 0 when none is free or
  // no memory is left for it.
  u32 AddController();
};
static_assert(sizeof(GamepadInputManager) == kInputManagerSize);

inline constexpr s32 kStandardGamepadCount = 4;
// Logical channels whose flags repeat while held (the stick directions and
// the d-pad), in every row.
inline constexpr u8 kAutoRepeatChannels[] = {13, 14, 15, 16, 23, 24, 25, 26};

// The game's subclass's dispatch table.
u32 GamepadInputManagerClassTable();
