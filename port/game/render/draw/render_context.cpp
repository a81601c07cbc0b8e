/*
 * Holds one render context and three shared values in guest memory and hands out references to
 * them, so a caller's write is what later readers see. The context's table answers 1 to each
 * offer, which leaves the drawing to the caller.
 */
#include "port/game/render/draw/render_context.h"

#include "port/game/core/memory/guest_class_table.h"
#include "port/game/render/draw/frame_renderer.h"

namespace {

// The offers of a mesh part, a mesh record and an indirect record: the
// caller draws the item as usual.
u32 CallerDraws(u32 /*context*/, u32 /*item*/, u32 /*argument*/) { return 1; }
void Nothing(u32 /*context*/) {}

// The flush slot is a byte offset, so dividing by 4 and adding 1 makes flush the last entry.
const GuestClassTable<kRenderContextFlushSlot / 4 + 1> g_context_2d_table(
    "TwoDimensionalRenderContext class table",
    {GUEST_CLASS_ENTRY(Nothing), GUEST_CLASS_ENTRY(CallerDraws), GUEST_CLASS_ENTRY(CallerDraws),
     GUEST_CLASS_ENTRY(CallerDraws), GUEST_CLASS_ENTRY(Nothing)});

GuestGlobal<RenderContext2D> g_context_2d("TwoDimensionalRenderContext");
GuestGlobal<u8> g_draw_flag("RendererDrawFlag");
GuestGlobal<be<u32>> g_target_override("FrameRendererTargetOverride");
GuestGlobal<u8> g_target_cleared("FrameRendererTargetCleared");

}  // namespace

RenderContext2D& TwoDimensionalRenderContext() { return g_context_2d.get(); }
u32 TwoDimensionalRenderContextAddress() { return g_context_2d.address(); }

void MakeTwoDimensionalContextCurrent() {
  // The table goes in before the push, so this call never puts the context on the chain without
  // one.
  TwoDimensionalRenderContext().classTable = g_context_2d_table.address();
  PushRenderContext(TwoDimensionalRenderContextAddress());
}

u8& RendererDrawFlag() { return g_draw_flag.get(); }

be<u32>& FrameRenderer::TargetOverride() { return g_target_override.get(); }
u8& FrameRenderer::TargetCleared() { return g_target_cleared.get(); }
