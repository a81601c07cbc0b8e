#include "port/game/render/renderer/renderer_setup.h"

#include "kit/system/call_log.h"
#include "port/game/world/resources/resource_manager.h"

namespace {

GuestGlobal<be<u32>> g_device(0x8267D0F8);
GuestGlobal<be<u32>> g_wide_screen_value("RenderSettingsWideScreen");
GuestGlobal<be<u32>> g_display_mode_setting("DisplayModeSetting");
// The matrix-change flags word the draw state and cameras also use.
GuestGlobal<be<u32>> g_render_flag_word(0x82527118);

}  // namespace

GuestGlobal<be<u32>>& DeviceInstance() { return g_device; }

// Vertex layouts and render buffers come with the renderer; until then
// start-up has nothing to make for them.
void InitRenderBuffers(u32) {}
void InitRenderSettings() {}
void CreateStandardVertexLayouts() {}

void RenderSettings::SetWideScreen(u8 flag) { *g_wide_screen_value = flag; }
GuestGlobal<be<u32>>& RenderSettings::WideScreenValue() { return g_wide_screen_value; }
be<u32>& RenderSettings::DisplayModeSetting() { return g_display_mode_setting.get(); }

void RenderCache::EndFrame() {}

GuestGlobal<be<u32>>& RenderFlagWord() { return g_render_flag_word; }

void Renderer::CreateDeviceObjects() { tol::system::CallLog::Record("Renderer::CreateDeviceObjects"); }

void LoadShaderFromNamedSource(u32 name) {
  tol::system::CallLog::Record("LoadShaderFromNamedSource");
  ResourceManager::AcquireShaderSource(name);
}

void RenderSettings::BeginFrame() { tol::system::CallLog::Record("RenderSettings::BeginFrame"); }
