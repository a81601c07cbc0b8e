#include "port/game/render/camera/camera.h"

#include <array>

#include "kit/system/call_log.h"

namespace {

GuestGlobal<std::array<be<f32>, 4>> g_shadow_map_block("ShadowMapBlock");

void Note(const char* name) { tol::system::CallLog::Record(name); }

}  // namespace

void Camera::RebuildView(u32 camera) {
  Note("Camera::RebuildView");
  if (camera != 0) {
    Translate<Camera>(camera)->viewDirty = 0;
  }
}
void Camera::Update(u32) { Note("Camera::Update"); }
void Camera::UpdateMatrices(u32) { Note("Camera::UpdateMatrices"); }
void Camera::UpdateWithVector(u32, u32) { Note("Camera::UpdateWithVector"); }

void Camera::GetViewColumnZ(u32 camera, f32 out[4]) {
  const Camera& c = *Translate<Camera>(camera);
  for (u32 i = 0; i < 3; ++i) {
    out[i] = c.viewRows[i][2];
  }
  out[3] = 0.0f;
}

void Camera::GetViewColumnY(u32 camera, f32 out[4]) {
  const Camera& c = *Translate<Camera>(camera);
  for (u32 i = 0; i < 3; ++i) {
    out[i] = c.viewRows[i][1];
  }
  out[3] = 0.0f;
}

void RenderItemPool::Sort(u32, const f32*) { Note("RenderItemPool::Sort"); }

void RenderCameraViewPass(u32) { Note("RenderCameraViewPass"); }
void RenderShadowMapPass(u32, u32) { Note("RenderShadowMapPass"); }
u32 BindShadowMapTexture() {
  Note("BindShadowMapTexture");
  return g_shadow_map_block.address();
}

void ShadowMap::CreateResources() { Note("ShadowMap::CreateResources"); }
void RenderViews::Init() { Note("RenderViews::Init"); }
