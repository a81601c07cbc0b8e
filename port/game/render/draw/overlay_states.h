#pragma once

// The overlay states the two-dimensional queue's items are drawn with:
// the start of an overlay pass, its projection, each item's shaders,
// textures, blend mode and clipping, the states after a hook item, small
// helpers.

#include <type_traits>

#include "port/game/core/classes/layer_hook.h"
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

// What the UI answers for the queue's states, installed by the UI before
// main: the design size of the layout with the identifier (false when there
// is none: the screen metrics' layout size is taken), and a mask item's
// routine (DrawQueue::ScissorFromWidget; with none installed a masked item
// is not drawn).
LayerHook<bool(u32 layout_id, f32* width, f32* height)>& OverlayLayoutSizeHook();
LayerHook<u32(u32 scissor_widget, u32 owner)>& OverlayMaskHook();

// The queue's shaders by slot and its vertex layout, made by the queue's
// initialisation.
struct DrawQueueShaders {
  be<u32> vertex[4];
  be<u32> pixel[5];
  be<u32> layout;
};
static_assert(sizeof(DrawQueueShaders) == 40);
static_assert(std::is_trivially_copyable_v<DrawQueueShaders>);
DrawQueueShaders& QueueShaders();

// The overlay projection's far plane: the screen metrics' depth.
f32 OverlayFarPlane();

namespace DrawQueue {
// Makes the layout current, starts a queue frame and sets the overlay
// states.
void BeginOverlay(u32 layout_id, u8 flag);
// Depth and alpha test off, and the overlay projection over the current
// layout's size into the overlay record.
void PrepareOverlayProjection();
// The states of the item at `item` after the loop's copy of the one before
// (`previous`): 1 to draw it, 0 to skip it.
u8 BindItemStates(u32 item, u32 previous);
// After a hook item: the queue's layout, no depth, no culling, colour
// without alpha.
void RestoreOverlayStates();
// Whether a mask routine's answer draws the item: its bit 0.
inline bool MaskAnswerDraws(u32 answer) { return (answer & 1) != 0; }
// Sets the blend operation and factors of a queue blend mode (0 alpha,
// 1 additive, 2 subtractive); any other mode leaves the blend state.
void ApplyBlendMode(u32 blend_mode);
// The scissor on, over the region's clip rectangle in whole pixels.
void SetScissorFromRegion(u32 region);
void DisableScissor();
}  // namespace DrawQueue

// The smallest of four floats; a NaN after the first is passed over.
f32 MinOf4(f32 a, f32 b, f32 c, f32 d);
// The largest of four floats; a NaN after the first is passed over.
f32 MaxOf4(f32 a, f32 b, f32 c, f32 d);
// The code units of a 16-bit text before its first line feed or its end.
s32 LineLength16(u32 text);
