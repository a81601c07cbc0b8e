#include "port/game/render/camera/camera.h"

#include <array>

#include "kit/system/call_log.h"

namespace {

GuestGlobal<std::array<be<f32>, 4>> g_shadow_map_block("ShadowMapBlock");

void Note(const char* name) { tol::system::CallLog::Record(name); }

}  // namespace

void RenderItemPool::Sort(u32, const f32*) { Note("RenderItemPool::Sort"); }

void RenderCameraViewPass(u32) { Note("RenderCameraViewPass"); }
void RenderShadowMapPass(u32, u32) { Note("RenderShadowMapPass"); }
u32 BindShadowMapTexture() {
  Note("BindShadowMapTexture");
  return g_shadow_map_block.address();
}

void ShadowMap::CreateResources() { Note("ShadowMap::CreateResources"); }
void RenderViews::Init() { Note("RenderViews::Init"); }
