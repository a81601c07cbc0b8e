#pragma once

// The game-object part's parent link and flag byte, as the match mode keeps
// them. Least form: the game object family lays its part out; until then
// every game object is read with the parent link and the flag byte at the
// match mode's places (+460 and +464).

#include "port/generated/default/orvendrake_pch.h"

namespace GameObject {

inline constexpr u32 kParentOffset = 460;
inline constexpr u32 kFlagOffset = 464;
// Longest parent chain followed before it is called broken.
inline constexpr u32 kMaxDepth = 256;

// Walks the parent links to the topmost object and stores `value` in its
// flag byte; a chain longer than kMaxDepth stores nothing.
void SetRootFlag(u32 object, u8 value);

}  // namespace GameObject
