/*
 * Holds the state that the frame passes share and hands it out by reference, so a write through an
 * accessor is seen by every later reader. It also keeps the chain of render contexts, a linked
 * list threaded through the contexts themselves: they are pushed at the front, flushed from front
 * to back, and dropped together by zeroing the head.
 */
#include "port/game/render/draw/frame_renderer.h"

#include <array>
#include "kit/system/call_log.h"
#include "port/game/render/draw/pixel_shader_holders.h"

namespace {

GuestGlobal<std::array<be<u32>, FrameRenderer::kViewSlotCount>> g_view_sets(0x8267CAA8);
GuestGlobal<u8> g_flag(0x8267CA55);
GuestGlobal<be<u32>> g_pass_target_set("FramePassTargetSet");
GuestGlobal<u8> g_material_pass_flag("MaterialPassFlag");
GuestGlobal<u8> g_pre_pass_flag("PrePassFlag");
GuestGlobal<be<u32>> g_deferred_list("DeferredDrawList");
GuestGlobal<be<u32>> g_deferred_anchor("DeferredDrawAnchor");
GuestGlobal<be<u32>> g_pre_scene_object("PreScenePassObject");
GuestGlobal<std::array<be<f32>, 4>> g_final_pass_factors(0x8267CB38);
GuestGlobal<FrameRenderer::PassParameters> g_pass_parameters("PassParameterRecord");
constexpr std::array<f32, 4> kPassDefaultVector = {1.0f, 1.0f, 1.0f, 1.0f};
GuestGlobal<be<f32>> g_material_scale("MaterialScale", be<f32>(1.0f));
GuestGlobal<u8> g_material_scale_enabled("MaterialScaleEnabled");
GuestGlobal<be<u32>> g_render_context_chain(0x8267D0E8);
// A chain longer than this is taken as broken.
constexpr u32 kMaxRenderContexts = 1024;

void Note(const char* name) { tol::system::CallLog::Record(name); }

}  // namespace

void FrameRenderer::MidScenePass() { Note("FrameRenderer::MidScenePass"); }

be<u32>& FrameRenderer::ViewRenderTargetSet(u32 view) {
  static be<u32> none;
  if (!GuestCheck(view < kViewSlotCount)) {
    // The reference is writable, so a caller may have stored something here after an earlier bad
    // view; zeroing it again makes each bad view read as "no set".
    none = 0;
    return none;
  }
  return g_view_sets.get()[view];
}
u8& FrameRenderer::CaptureValid() { return g_flag.get(); }
be<u32>& FrameRenderer::PassTargetSet() { return g_pass_target_set.get(); }
u8& FrameRenderer::MaterialPassFlag() { return g_material_pass_flag.get(); }
u8& FrameRenderer::PrePassFlag() { return g_pre_pass_flag.get(); }
be<u32>& DeferredDraw::List() { return g_deferred_list.get(); }
be<u32>& DeferredDraw::Anchor() { return g_deferred_anchor.get(); }
be<u32>& FrameRenderer::PreScenePassObject() { return g_pre_scene_object.get(); }
FrameRenderer::PassParameters& FrameRenderer::PassParameterRecord() { return g_pass_parameters.get(); }
const std::array<f32, 4>& FrameRenderer::PassDefaultVector() { return kPassDefaultVector; }
GuestGlobal<std::array<be<f32>, 4>>& FinalPassFactors() { return g_final_pass_factors; }
be<f32>& MaterialScale() { return g_material_scale.get(); }
u8& MaterialScaleEnabled() { return g_material_scale_enabled.get(); }
be<u32>& RenderContextChain() { return g_render_context_chain.get(); }

// The old head is saved in the context's link before the head is replaced, or the rest of the
// chain would be lost. Pushing A, then B on an empty chain gives B, A, 0. A context must not be in
// the chain already, since its link is overwritten.
void PushRenderContext(u32 context) {
  Store<u32>(context + 4, RenderContextChain().value());
  RenderContextChain() = context;
}

void ClearRenderContextChain() { RenderContextChain() = 0; }

void FlushRenderContexts() {
  u32 walked = 0;
  for (u32 context = RenderContextChain(); context != 0 && walked < kMaxRenderContexts; ++walked) {
    GuestVirtualCall<void>(context, kRenderContextFlushSlot);
    // Read after the flush call, so a context must outlive its own flush, and a link changed by
    // the flush is the one followed.
    context = Load<u32>(context + 4);
  }
}
