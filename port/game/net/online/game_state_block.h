#pragma once

#include "port/generated/default/orvendrake_pch.h"

// The global game-state block, as the sign-out reset reaches it.
u32 GameStateBlockAddress();

namespace GameStateBlock {
// Clears the block's fields to their start values.
void Reset(u32 block);
}  // namespace GameStateBlock

// The word the block's pointer field addresses (0 when the field is null):
// non-zero is a condition of the frame loop's automatic online request.
// Least form: the field is a global of its own until the block's layout
// places it.
u32 OnlineAutoRequestWord();
be<u32>& OnlineAutoRequestPointer();
