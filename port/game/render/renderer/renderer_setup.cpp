#include "port/game/render/renderer/renderer_setup.h"

#include "kit/system/call_log.h"
#include "port/game/world/resources/resource_manager.h"

namespace {

GuestGlobal<be<u32>> g_device(0x8267D0F8);
GuestGlobal<be<u32>> g_wide_screen_value("RenderSettingsWideScreen");
GuestGlobal<be<u32>> g_render_flag_word("RenderFlagWord");

constexpr u32 kTransformCacheAddress = 0x8315AD90;

}  // namespace

GuestGlobal<be<u32>>& DeviceInstance() { return g_device; }

// Shader caches, their workers, vertex layouts and render buffers come with
// the renderer; until then start-up has nothing to make for them.
void InitRenderBuffers(u32) {}
void InitRenderSettings() {}
void InitShaderCaches() {}
void StartShaderWorkers() {}
void CreateStandardVertexLayouts() {}

void RenderSettings::SetWideScreen(u8 flag) { *g_wide_screen_value = flag; }
GuestGlobal<be<u32>>& RenderSettings::WideScreenValue() { return g_wide_screen_value; }

void RenderCache::EndFrame() {}

TransformCache& GetTransformCache() { return *Translate<TransformCache>(kTransformCacheAddress); }

GuestGlobal<be<u32>>& RenderFlagWord() { return g_render_flag_word; }

void Renderer::CreateDeviceObjects() { tol::system::CallLog::Record("Renderer::CreateDeviceObjects"); }

void LoadShaderFromNamedSource(u32 name) {
  tol::system::CallLog::Record("LoadShaderFromNamedSource");
  ResourceManager::AcquireShaderSource(name);
}

void RenderSettings::BeginFrame() { tol::system::CallLog::Record("RenderSettings::BeginFrame"); }
