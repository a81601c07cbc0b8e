#include "port/game/render/draw/draw_queue.h"

namespace {
GuestGlobal<DrawQueueContext> g_render_context("DrawQueueContext");
}  // namespace

DrawQueueContext& RenderContext() { return g_render_context.get(); }

// The queue's items, vertex buffers and shaders come with the draw code;
// until then a frame's queue stays empty.
void DrawQueue::BeginFrame() {}
void DrawQueue::Flush() {}
