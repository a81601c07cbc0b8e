#include "port/game/render/draw/draw_state.h"

#include "kit/system/call_log.h"

#include "platform/gpu/gpu_runtime.h"

namespace {

GuestGlobal<be<u32>> g_draw_device("DrawDevice");
GuestGlobal<be<u32>> g_alpha_ref_cache("AlphaRefCache");
GuestGlobal<be<u32>> g_render_state_flags("RenderStateFlags");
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

void SetShaderStateCached(u32 vertex_layout, u32 vertex_shader, u32 pixel_shader) {
  BoundShaders& bound = g_bound_shaders.get();
  u32 device = DrawDevice();
  if (bound.layout != vertex_layout) {
    GpuSetVertexLayout(device, vertex_layout);
    bound.layout = vertex_layout;
  }
  if (bound.vertexShader != vertex_shader) {
    GpuSetVertexShader(device, vertex_shader);
    bound.vertexShader = vertex_shader;
  }
  if (bound.pixelShader != pixel_shader) {
    GpuSetPixelShader(device, pixel_shader);
    bound.pixelShader = pixel_shader;
  }
}

void UnbindCachedVertexLayout() {
  BoundShaders& bound = g_bound_shaders.get();
  if (bound.layout != 0u) {
    GpuSetVertexLayout(DrawDevice(), 0);
    bound.layout = 0;
  }
}

// The presets' full state bundles come with the renderer's render-state
// code; the frame presentation only needs them selected.
void RenderStates::SetOpaque3D() {}
void RenderStates::SetOverlay2D(u8) {}
void RenderStates::SetStencilDefault() { tol::system::CallLog::Record("RenderStates::SetStencilDefault"); }
