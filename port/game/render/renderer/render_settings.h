#pragma once

// The renderer's settings record: the shadow split values, the light
// distance and the shadow map the frame binds, then the screen quad's
// objects. The frame code fills the first four floats and word 4 every
// frame; the shadow pass reads them.

#include <array>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct ShadowSplitSettings {
  be<f32> values[4];         // +0: s0 to s3: the start of cascade 0, then the depths of cascades 0 to 2
  be<u32> timeScale;         // +16: the frame timing's time-scale word, read as the light distance
  be<u32> shadowBlock;       // +20: the ShadowMap, stored when the shadow texture is bound
  be<u32> quadVertexLayout;  // +24
  be<u32> quadVertexShader;  // +28
  be<u32> quadPixelShader;   // +32
  be<u32> word36;            // +36
  be<u32> stencilWord;       // +40: cleared by the stencil defaults
};
static_assert(offsetof(ShadowSplitSettings, shadowBlock) == 20 && sizeof(ShadowSplitSettings) == 44);
static_assert(std::is_trivially_copyable_v<ShadowSplitSettings>);
// The frame code's name for the record.
using RenderSettingsBlock = ShadowSplitSettings;

ShadowSplitSettings& RenderSettingsValues();
namespace RenderSettings {
// The record's guest address.
u32 Get();
}  // namespace RenderSettings
inline ShadowSplitSettings& ShadowSplits() { return RenderSettingsValues(); }
// The light distance D: word 4 read as a float.
f32 ShadowLightDistance();

// Settings 1 to 7 as the frame reads them: setting 1 in x with the image's
// constant in y, settings 2 to 7 in their own floats.
struct SettingPairValue {
  be<f32> x;
  be<f32> y;
};
inline constexpr f32 kSettingPairY = 1.0f;
// The bits the screen quad vector setter writes into the record's word 4.
inline constexpr f32 kScreenQuadExtra = 0.0f;
SettingPairValue& SettingPair();
be<u32>& SettingsTaken();
// Settings 2 to 7 by number.
be<f32>& RenderSettingValue(u32 setting);

// guest 0x8252AB90: the vector the mesh draw and the post-scene pass read.
GuestGlobal<std::array<be<f32>, 4>>& SceneParameterVector();
// With the material scale switched on: (0.5, scale, 0, 1); else all 1.
void UpdateSceneParameterVector();
void ResetSceneParameterVector();
// The record's first four floats become (1, a, b, c), word 4 the extra bits.
void SetScreenQuadVector(f32 a, f32 b, f32 c);
// Ends the current render-target set, makes `set` current and begins it.
void SwitchRenderTargetSet(u32 set);
// Colour writes on for all four channels.
void SetColorWriteAll();
// The screen quad's second entry, reached through a function table.
void DrawScreenQuadEntry(f32 x0, f32 y0, f32 x1, f32 y1, f32 s0, f32 t0, f32 s1, f32 t1);
