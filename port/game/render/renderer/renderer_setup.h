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

// Acquires the named shader source, which the resource loader compiles into
// a pixel shader.
void LoadShaderFromNamedSource(u32 name);

namespace RenderSettings {
// The per-frame refresh of the render settings; least form, recorded in the
// kit's call log.
void BeginFrame();
// Stores the flag as an integer script global.
void SetWideScreen(u8 flag);
GuestGlobal<be<u32>>& WideScreenValue();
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

// guest 0x82527118: the matrix-change flags word (the draw state's
// RenderStateFlags).
GuestGlobal<be<u32>>& RenderFlagWord();
