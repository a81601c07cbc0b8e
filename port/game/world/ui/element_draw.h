#pragma once

// Element widgets drawn as one textured, coloured, turned quad into the
// two-dimensional draw queue, and the hook items of the kinds that draw
// themselves.

#include <type_traits>

#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/overlay_states.h"
#include "port/generated/default/orvendrake_pch.h"

// A parent group's world matrix and colour factors.
inline constexpr u32 kGroupMatrix = 272;
inline constexpr u32 kGroupFactors = 336;

// The half texel a frame's limits are moved inward by, over its size.
be<f32>& ElementFrameInset();

// Packs four unit channels as a, r, g, b bytes; out-of-range channels
// are clamped rather than wrapped.
u32 PackOverlayColour(const be<f32> (&channels)[4], f32 to_byte);

namespace ElementDraw {
// The element at `element` (a widget's +48) under `parent` (0 at the top).
void Draw(u32 element, u32 parent, u32 widget);
// Queues a hook item with the definition's blend mode and mask.
void QueueHookItem(u32 widget);
}  // namespace ElementDraw
