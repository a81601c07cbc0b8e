#include "port/game/render/draw/render_context.h"

namespace {

GuestGlobal<be<u32>> g_current_context("CurrentRenderContext");
GuestGlobal<RenderContext2D> g_context_2d("TwoDimensionalRenderContext");
GuestGlobal<u8> g_draw_flag("RendererDrawFlag");
GuestGlobal<be<u32>> g_target_override("FrameRendererTargetOverride");
GuestGlobal<u8> g_target_cleared("FrameRendererTargetCleared");

}  // namespace

be<u32>& CurrentRenderContext() { return g_current_context.get(); }
RenderContext2D& TwoDimensionalRenderContext() { return g_context_2d.get(); }
u32 TwoDimensionalRenderContextAddress() { return g_context_2d.address(); }

void MakeTwoDimensionalContextCurrent() {
  TwoDimensionalRenderContext().link = CurrentRenderContext().value();
  CurrentRenderContext() = TwoDimensionalRenderContextAddress();
}

u8& RendererDrawFlag() { return g_draw_flag.get(); }

be<u32>& FrameRenderer::TargetOverride() { return g_target_override.get(); }
u8& FrameRenderer::TargetCleared() { return g_target_cleared.get(); }
