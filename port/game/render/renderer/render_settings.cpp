#include "port/game/render/renderer/render_settings.h"

#include <bit>

namespace {

GuestGlobal<ShadowSplitSettings> g_render_settings("RenderSettingsBlock");

}  // namespace

ShadowSplitSettings& RenderSettingsValues() { return g_render_settings.get(); }
u32 RenderSettings::Get() { return g_render_settings.address(); }

f32 ShadowLightDistance() { return std::bit_cast<f32>(u32{RenderSettingsValues().timeScale}); }
