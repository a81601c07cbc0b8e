#pragma once

// The overlay states the two-dimensional queue's items are drawn with:
// blend modes, the scissor from an item's region, small helpers.

#include "port/generated/default/orvendrake_pch.h"

namespace DrawQueue {
// Sets the blend operation and factors of a queue blend mode (0 alpha,
// 1 additive, 2 subtractive); any other mode leaves the blend state.
void ApplyBlendMode(u32 blend_mode);
// The scissor on, over the region's clip rectangle in whole pixels.
void SetScissorFromRegion(u32 region);
void DisableScissor();
}  // namespace DrawQueue

// The smallest of four floats; a NaN after the first is passed over.
f32 MinOf4(f32 a, f32 b, f32 c, f32 d);
// A float's truncation toward zero, saturated as the vector unit does it:
// NaN and values below the range give the lowest integer.
s32 SaturatingTruncate(f32 value);
