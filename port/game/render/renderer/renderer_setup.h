#pragma once

// The renderer's start-up steps, shared records and per-frame hook, as far
// as start-up and the system object use them.

#include "port/generated/default/orvendrake_pch.h"
#include "port/game/render/renderer/transform_cache.h"

// guest 0x8267D0F8: the game's graphics device, which all render code reads.
GuestGlobal<be<u32>>& DeviceInstance();

void InitRenderBuffers(u32 vector);
void InitRenderSettings();
void CreateStandardVertexLayouts();

namespace Renderer {
// Least form: the renderer's device objects are not built yet; the call is
// recorded in the kit's call log.
void CreateDeviceObjects();
}  // namespace Renderer

namespace RenderSettings {
// The per-frame refresh of the render settings; least form, recorded in the
// kit's call log.
void BeginFrame();
// Stores the flag as an integer script global.
void SetWideScreen(u8 flag);
GuestGlobal<be<u32>>& WideScreenValue();
// The display flag the cameras' aspect follows: the wide-screen value
// stands in until the render start-up publishes the flag.
inline u32 DisplayFlagValue() { return WideScreenValue()->value(); }
// Render setting 1, the least far distance of the free camera: a port
// global, 0.0 until the per-frame render settings fill it.
be<f32>& SettingValue1();
// The display-mode setting: the address of the script value whose integer
// value, when not 0, selects the view slots' alternative aspect scales; 0
// while there is none. Least form: the render start-up that publishes the
// value is not built yet, so nothing sets it.
be<u32>& DisplayModeSetting();
}  // namespace RenderSettings

namespace RenderCache {
// The renderer's end-of-frame step.
void EndFrame();
}  // namespace RenderCache

// The name start-up gives the matrix-change flags word.
inline be<u32>& RenderFlagWord() { return MatrixChangeFlags(); }
