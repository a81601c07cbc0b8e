#pragma once

// The UI's part of the draw queue's overlay states: a mask item's scissor
// from its widget, and the current layout's design size for the overlay
// projection. Both are installed into the queue's hooks before main.

#include "port/generated/default/orvendrake_pch.h"

namespace DrawQueue {
// The mask routine: the scissor widget's rectangle mapped onto the screen
// and clamped to the owner's clip; 1 when it is set, 0 (scissor left as
// it was) when it is empty.
u32 ScissorFromWidget(u32 scissor_widget, u32 owner);
}  // namespace DrawQueue
