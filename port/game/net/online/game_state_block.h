#pragma once

#include "port/generated/default/orvendrake_pch.h"

// The global game-state block, as the sign-out reset reaches it.
u32 GameStateBlockAddress();

namespace GameStateBlock {
// Clears the block's fields to their start values.
void Reset(u32 block);
}  // namespace GameStateBlock
