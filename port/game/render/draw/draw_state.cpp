#include "port/game/render/draw/draw_state.h"

#include <fmt/format.h>

#include "kit/system/call_log.h"

#include "platform/gpu/gpu_runtime.h"

namespace {

GuestGlobal<be<u32>> g_draw_device("DrawDevice");
GuestGlobal<be<u32>> g_alpha_ref_cache("AlphaRefCache");
// guest 0x82527118: the one matrix-change flags word.
GuestGlobal<be<u32>> g_render_state_flags(kMatrixChangeFlagsAddress);
GuestGlobal<be<u32>> g_overlay_state_word("OverlayStateWord");

struct BoundShaders {
  be<u32> layout;
  be<u32> vertexShader;
  be<u32> pixelShader;
};
GuestGlobal<BoundShaders> g_bound_shaders("BoundShaderState");

}  // namespace

be<u32>& DrawDevice() { return g_draw_device.get(); }
be<u32>& AlphaRefCache() { return g_alpha_ref_cache.get(); }
be<u32>& RenderStateFlags() { return g_render_state_flags.get(); }
be<u32>& OverlayStateWord() { return g_overlay_state_word.get(); }

void SetVertexLayoutCached(u32 vertex_layout) {
  BoundShaders& bound = g_bound_shaders.get();
  if (bound.layout != vertex_layout) {
    GpuSetVertexLayout(DrawDevice(), vertex_layout);
    bound.layout = vertex_layout;
  }
}

void SetVertexShaderCached(u32 vertex_shader) {
  BoundShaders& bound = g_bound_shaders.get();
  if (bound.vertexShader != vertex_shader) {
    GpuSetVertexShader(DrawDevice(), vertex_shader);
    bound.vertexShader = vertex_shader;
  }
}

void SetPixelShaderCached(u32 pixel_shader) {
  BoundShaders& bound = g_bound_shaders.get();
  if (bound.pixelShader != pixel_shader) {
    GpuSetPixelShader(DrawDevice(), pixel_shader);
    bound.pixelShader = pixel_shader;
  }
}

void SetShaderStateCached(u32 vertex_layout, u32 vertex_shader, u32 pixel_shader) {
  SetVertexLayoutCached(vertex_layout);
  SetVertexShaderCached(vertex_shader);
  SetPixelShaderCached(pixel_shader);
}

void UnbindCachedVertexLayout() {
  BoundShaders& bound = g_bound_shaders.get();
  if (bound.layout != 0u) {
    GpuSetVertexLayout(DrawDevice(), 0);
    bound.layout = 0;
  }
}

namespace {

constexpr u32 kCullCounterClockwise = 2;
constexpr u32 kCullNone = 0;
constexpr u32 kWriteColourOnly = 7;
constexpr u32 kWriteAllChannels = 15;

}  // namespace

// guest 0x8242F0B8
void RenderStates::SetOpaque3D() {
  const u32 device = DrawDevice();
  GpuSetDepthTestEnable(device, 1);
  GpuSetDepthWriteEnable(device, 1);
  GpuSetDeviceModeFlag(device, 0);
  GpuSetCullMode(device, kCullCounterClockwise);
  GpuSetColorWriteMask(device, kWriteColourOnly);
}
GUEST_FUNCTION(0x8242F0B8, RenderStates::SetOpaque3D);

// guest 0x8242F150
// A flag of 0 draws the overlay blended (device mode flag 1). The overlay's
// blend factors come with the draw code's blend presets.
void RenderStates::SetOverlay2D(u8 flag) {
  const u32 device = DrawDevice();
  GpuSetDepthTestEnable(device, 0);
  GpuSetDepthWriteEnable(device, 0);
  GpuSetDeviceModeFlag(device, flag == 0 ? 1u : 0u);
  GpuSetCullMode(device, kCullNone);
  GpuSetColorWriteMask(device, kWriteAllChannels);
  OverlayStateWord() = 0xFFFFFFFF;
}
GUEST_FUNCTION(0x8242F150, RenderStates::SetOverlay2D);
void RenderStates::SetStencilDefault() { tol::system::CallLog::Record("RenderStates::SetStencilDefault"); }

void SetFullScreenViewport(f32 x, f32 y, f32 width, f32 height) {
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record(fmt::format("SetFullScreenViewport {} {} {} {}", x, y, width, height));
  }
}
