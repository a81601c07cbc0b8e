#include "port/game/render/camera/shadow_pass.h"

#include "kit/system/call_log.h"

namespace {

GuestGlobal<ShadowMap> g_shadow_map("ShadowMap");

void Note(const char* name) { tol::system::CallLog::Record(name); }

}  // namespace

ShadowMap& GlobalShadowMap() { return g_shadow_map.get(); }
u32 ShadowMapAddress() { return g_shadow_map.address(); }

void RenderShadowMapPass(u32, u32) { Note("RenderShadowMapPass"); }

u32 BindShadowMapTexture() {
  Note("BindShadowMapTexture");
  return ShadowMapAddress();
}

void ShadowMap::CreateResources() { Note("ShadowMap::CreateResources"); }
