#pragma once

// The two-dimensional draw queue and its render context, as far as start-up
// and the system object's frame presentation use them.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The two-dimensional render context shared with the overlay states and the
// system object (the start-up's "render context").
struct DrawQueueContext {
  be<u32> device;  // +0x00
  u8 wideScreen;   // +0x04: copied from the system object at start-up
  u8 padding[3];
  be<s32> sizeA;          // +0x08
  be<s32> sizeB;          // +0x0C
  be<u32> counter;        // +0x10: advanced by the layout update
  be<u32> outputTexture;  // +0x14: the current output target's colour texture; bound to sampler 2 by flushes
};
static_assert(sizeof(DrawQueueContext) == 24);
static_assert(offsetof(DrawQueueContext, outputTexture) == 0x14);
static_assert(std::is_trivially_copyable_v<DrawQueueContext>);

DrawQueueContext& RenderContext();

namespace DrawQueue {
// Starts the frame's queue.
void BeginFrame();
// Draws and empties the queued items.
void Flush();
}  // namespace DrawQueue
