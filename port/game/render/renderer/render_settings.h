#pragma once

// The renderer's settings record: the shadow split values, the light
// distance and the shadow map the frame binds, then the screen quad's
// objects. The frame code fills the first four floats and word 4 every
// frame; the shadow pass reads them.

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
