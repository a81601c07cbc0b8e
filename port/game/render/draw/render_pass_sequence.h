#pragma once

// A fixed sequence of pass steps that a drawing object runs through its
// dispatch tables inside the game's current render-target set, and the
// redundant-state filter for the alpha-test reference.

#include "port/generated/default/orvendrake_pch.h"

// The pass runner is the fifth word of the record the object's second word
// points to; its sixth word is a companion with its own table. The steps are
// their virtual operations, counted from 1.
void RunRenderPassSequence(u32 object);

namespace RenderStates {

// Sends the reference to the device only when it differs from the last one.
void SetAlphaRef(u32 value);

}  // namespace RenderStates
