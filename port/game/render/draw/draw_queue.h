#pragma once

// The two-dimensional draw queue and its render context, as far as start-up,
// the system object's frame presentation and the widgets use them.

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

// One queued item. The four words and the matrix are what the queue is
// given; where they sit in the 144 bytes is the port's choice.
struct DrawQueueItem {
  be<f32> world[16];  // +0: the world matrix when the item was queued
  be<u32> kind;       // +64
  be<u32> wordA;      // +68
  be<u32> wordB;      // +72
  be<u32> layout;     // +76
  be<u32> widget;     // +80
  u8 unused84[60];    // +84
};
static_assert(sizeof(DrawQueueItem) == 144);
static_assert(std::is_trivially_copyable_v<DrawQueueItem>);

inline constexpr u32 kDrawQueueItems = 0x83082C30;
inline constexpr u32 kDrawQueueCount = 0x8267D030;
// The world matrix items copy.
inline constexpr u32 kDrawQueueWorldMatrix = 0x8315AC30;
// The items array runs up to the world matrix.
inline constexpr u32 kDrawQueueCapacity = (kDrawQueueWorldMatrix - kDrawQueueItems) / sizeof(DrawQueueItem);
// The kind of the items widgets queue.
inline constexpr u32 kDrawQueueWidgetItem = 7;

namespace DrawQueue {
// Starts the frame's queue: no items.
void BeginFrame();
// Draws and empties the queued items.
void Flush();
// guest 0x8242CF90: queues a widget's element: the two words, its layout,
// itself and the current world matrix.
void AddItem(u32 word_a, u32 word_b, u32 layout, u32 widget);
// Least form: the two-dimensional draw shaders are not built; the call is
// recorded.
void CreateShaders();
// The queued items.
u32 Count();
const DrawQueueItem& Item(u32 index);
// Every item queued since start-up, however often the queue was emptied:
// the difference over a frame is the items that frame queued.
u32 QueuedTotal();
}  // namespace DrawQueue
