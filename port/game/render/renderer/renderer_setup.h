#pragma once

// The renderer's start-up steps, shared records and per-frame hook, as far
// as start-up and the system object use them.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// guest 0x8267D0F8: the game's graphics device, which all render code reads.
GuestGlobal<be<u32>>& DeviceInstance();

void InitRenderBuffers(u32 vector);
void InitRenderSettings();
void InitShaderCaches();
void StartShaderWorkers();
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
}  // namespace RenderSettings

namespace RenderCache {
// The renderer's end-of-frame step.
void EndFrame();
}  // namespace RenderCache

// guest 0x8315AD90: the renderer's transform cache, a dirty word and then
// 16-byte aligned matrices, the world matrix first.
struct TransformCache {
  be<u32> dirty;  // +0x00
  u8 padding[12];
  be<f32> world[4][4];  // +0x10
};
static_assert(offsetof(TransformCache, world) == 0x10);
static_assert(std::is_trivially_copyable_v<TransformCache>);
TransformCache& GetTransformCache();

// A word of the renderer's flags.
GuestGlobal<be<u32>>& RenderFlagWord();
