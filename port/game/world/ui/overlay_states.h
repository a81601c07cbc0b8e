#pragma once

// The overlay states the two-dimensional queue's items are drawn with:
// the start of an overlay pass, its projection, each item's shaders,
// textures, blend mode and clipping, the states after a hook item, small
// helpers.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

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
// The mask routine: the scissor widget's rectangle mapped onto the screen
// and clamped to the owner's clip; 1 when it is set, 0 (scissor left as
// it was) when it is empty.
u32 ScissorFromWidget(u32 scissor_widget, u32 owner);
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
