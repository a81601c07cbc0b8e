#pragma once

// Element widgets drawn as one textured, coloured, turned quad into the
// two-dimensional draw queue, and the hook items of the kinds that draw
// themselves.

#include <type_traits>

#include "port/game/render/draw/draw_queue.h"
#include "port/generated/default/orvendrake_pch.h"

// The overlay drawing's one scratch record: the element's colour, the
// quad being assembled, the overlay projection and the settings word.
struct OverlayState {
  be<f32> colour[4];         // +0: red, green, blue, alpha
  QueueVertex quad[4];       // +16
  QueueVertex glyphQuad[4];  // +208: the text's glyph being assembled
  be<f32> projection[16];    // +400
  u8 flag;                   // +464: set by the settings reset
  u8 padding465[3];          // +465
  be<u32> settings;          // +468
};
static_assert(offsetof(OverlayState, quad) == 16 && offsetof(OverlayState, glyphQuad) == 208);
static_assert(offsetof(OverlayState, projection) == 400);
static_assert(offsetof(OverlayState, flag) == 464 && offsetof(OverlayState, settings) == 468 &&
              sizeof(OverlayState) == 472);
static_assert(std::is_trivially_copyable_v<OverlayState>);
OverlayState& GetOverlayState();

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
