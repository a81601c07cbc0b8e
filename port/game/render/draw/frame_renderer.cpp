#include "port/game/render/draw/frame_renderer.h"

#include <array>

#include "kit/system/call_log.h"

namespace {

GuestGlobal<std::array<be<u32>, FrameRenderer::kViewSlotCount>> g_view_sets("ViewRenderTargetSets");
GuestGlobal<u8> g_flag("FrameRendererFlag");

void Note(const char* name) { tol::system::CallLog::Record(name); }

}  // namespace

void FrameRenderer::CreateResources() { Note("FrameRenderer::CreateResources"); }
void FrameRenderer::CreateSurfaces() { Note("FrameRenderer::CreateSurfaces"); }
void FrameRenderer::PrepareTargets() { Note("FrameRenderer::PrepareTargets"); }
void FrameRenderer::BeginMainTarget() {
  Note("FrameRenderer::BeginMainTarget");
  Flag() = 1;
}
void FrameRenderer::PreScenePass(u32) { Note("FrameRenderer::PreScenePass"); }
void FrameRenderer::MidScenePass() { Note("FrameRenderer::MidScenePass"); }
void FrameRenderer::PostScenePass(u32) { Note("FrameRenderer::PostScenePass"); }
void FrameRenderer::FinalPass() { Note("FrameRenderer::FinalPass"); }

be<u32>& FrameRenderer::ViewRenderTargetSet(u32 view) {
  static be<u32> none;
  if (!GuestCheck(view < kViewSlotCount)) {
    none = 0;
    return none;
  }
  return g_view_sets.get()[view];
}
u8& FrameRenderer::Flag() { return g_flag.get(); }
