#include "port/game/render/renderer/renderer_setup.h"

#include "kit/system/call_log.h"

namespace {

GuestGlobal<be<u32>> g_device(0x8267D0F8);
GuestGlobal<be<u32>> g_wide_screen_value("RenderSettingsWideScreen");
GuestGlobal<be<u32>> g_display_mode_setting("DisplayModeSetting");
GuestGlobal<be<f32>> g_setting_value_1("RenderSettingValue1");

}  // namespace

GuestGlobal<be<u32>>& DeviceInstance() { return g_device; }

// Vertex layouts and render buffers come with the renderer; until then
// start-up has nothing to make for them.
void InitRenderBuffers(u32) {}
void InitRenderSettings() {}
void CreateStandardVertexLayouts() {}

void RenderSettings::SetWideScreen(u8 flag) { *g_wide_screen_value = flag; }
GuestGlobal<be<u32>>& RenderSettings::WideScreenValue() { return g_wide_screen_value; }
be<f32>& RenderSettings::SettingValue1() { return g_setting_value_1.get(); }
be<u32>& RenderSettings::DisplayModeSetting() { return g_display_mode_setting.get(); }

void RenderCache::EndFrame() {}

void Renderer::CreateDeviceObjects() { tol::system::CallLog::Record("Renderer::CreateDeviceObjects"); }

void RenderSettings::BeginFrame() { tol::system::CallLog::Record("RenderSettings::BeginFrame"); }
