/*
 * Copies script-held settings into fixed guest globals once per frame, so readers within a frame
 * see one set of values. The other functions fill the shared scene and screen-quad vectors, switch
 * the current render target set and give guest code its entry points.
 */
#include "port/game/render/renderer/render_settings.h"

#include <bit>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/renderer/screen_quad.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/vm/script_value.h"
#include "port/generated/default/port_addresses.h"

namespace {

GuestGlobal<ShadowSplitSettings> g_render_settings("RenderSettingsBlock");
GuestGlobal<SettingPairValue> g_setting_pair("SettingPair");
GuestGlobal<be<u32>> g_settings_taken("SettingsTaken");
// Holds settings 2 to 7; setting 1 lives in the pair's x.
GuestGlobal<std::array<be<f32>, 6>> g_setting_values("RenderSettingValues");
GuestGlobal<std::array<be<f32>, 4>> g_scene_parameter_vector(0x8252AB90);

constexpr f32 kVectorFill = 1.0f;
constexpr f32 kHalf = 0.5f;

// A slot of 0 means there is no script value to read, and the setting counts as 0.
f32 SettingFloat(u32 index) {
  const u32 slot = RenderSettingReference(index);
  return slot == 0 ? 0.0f : Translate<ScriptValue>(slot)->ToFloat();
}

}  // namespace

ShadowSplitSettings& RenderSettingsValues() { return g_render_settings.get(); }
u32 RenderSettings::Get() { return g_render_settings.address(); }

// The word holds a float's bit pattern, so it is reinterpreted and not converted: 0x3F800000 reads
// as 1.0.
f32 ShadowLightDistance() { return std::bit_cast<f32>(u32{RenderSettingsValues().timeScale}); }

SettingPairValue& SettingPair() { return g_setting_pair.get(); }
be<u32>& SettingsTaken() { return g_settings_taken.get(); }
// Takes 2 to 7 only, as elements 0 to 5; a smaller number would wrap in the unsigned subtraction.
be<f32>& RenderSettingValue(u32 setting) { return g_setting_values.get()[setting - 2]; }
be<f32>& RenderSettings::SettingValue1() { return SettingPair().x; }
GuestGlobal<std::array<be<f32>, 4>>& SceneParameterVector() { return g_scene_parameter_vector; }

// Before start-up has published the settings (tests of the frame loop
// alone) the copies read 0.
void RenderSettings::BeginFrame() {
  tol::system::CallLog::Record("RenderSettings::BeginFrame");
  RenderFrameCounter().get() = u32{RenderFrameCounter().get()} + 1;
  SettingPair().x = SettingFloat(0);
  SettingsTaken() = 1;
  SettingPair().y = kSettingPairY;
  // Setting numbers run one ahead of the script references: setting 2 reads reference 1 and
  // setting 7 reads reference 6, as setting 1 above reads reference 0.
  for (u32 setting = 2; setting <= 7; ++setting) {
    RenderSettingValue(setting) = SettingFloat(setting - 1);
  }
}

// Without material scaling this writes the same four ones as the reset below, so no earlier scale
// lingers.
void UpdateSceneParameterVector() {
  auto& v = g_scene_parameter_vector.get();
  if (MaterialScaleEnabled() != 0) {
    v = {kHalf, MaterialScale(), 0.0f, kVectorFill};
  } else {
    v = {kVectorFill, kVectorFill, kVectorFill, kVectorFill};
  }
}

void ResetSceneParameterVector() {
  g_scene_parameter_vector.get() = {kVectorFill, kVectorFill, kVectorFill, kVectorFill};
}

// Overwrites the values in the block that RenderSettingsValues hands out, so they last until the
// next writer. The extra float is stored as its bits, because the field is an integer word.
void SetScreenQuadVector(f32 a, f32 b, f32 c) {
  ShadowSplitSettings& r = RenderSettingsValues();
  r.values[0] = kVectorFill;
  r.values[1] = a;
  r.values[2] = b;
  r.values[3] = c;
  r.shadowBlock = std::bit_cast<u32>(kScreenQuadExtra);
}

// The old set is ended while it is still the current one, and the new one is recorded before its
// Begin runs. Passing 0 only ends the old set; passing the current set ends it and begins it
// again.
void SwitchRenderTargetSet(u32 set) {
  if (CurrentRenderTargetSet() != 0) {
    RenderTargetSet::End(CurrentRenderTargetSet());
  }
  CurrentRenderTargetSet() = set;
  if (set != 0) {
    RenderTargetSet::Begin(set);
  }
}

void SetColorWriteAll() { GpuSetColorWriteMask(DeviceInstance()->value(), 15); }

void DrawScreenQuadEntry(f32 x0, f32 y0, f32 x1, f32 y1, f32 s0, f32 t0, f32 s1, f32 t1) {
  DrawScreenQuad(x0, y0, x1, y1, s0, t0, s1, t1);
}

GUEST_FUNCTION(orv::addr::kResetSceneParameterVectorEntry, ResetSceneParameterVector);
GUEST_FUNCTION(orv::addr::kSetScreenQuadVectorEntry, SetScreenQuadVector);
GUEST_FUNCTION(orv::addr::kSetColorWriteAllEntry, SetColorWriteAll);
GUEST_FUNCTION(orv::addr::kDrawScreenQuadEntry, DrawScreenQuadEntry);
