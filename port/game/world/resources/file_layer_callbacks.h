#pragma once

// Small callbacks that the file layer reaches through tables of the game
// image: three that hand a record's second word on to the object's
// operation at byte 48, and one that does nothing.

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kForwardedOperation = 48;

// guest 0x824A2CA8, 0x824A2CC0, 0x824A2CD8: (object, record) -> what the
// object's operation at byte 48 answers for (the u32 at record + 4, 0).
u32 ForwardToSlot48A(u32 object, u32 record);
u32 ForwardToSlot48B(u32 object, u32 record);
u32 ForwardToSlot48C(u32 object, u32 record);
// guest 0x824A2CA0: returns at once.
void EmptyCallback();
