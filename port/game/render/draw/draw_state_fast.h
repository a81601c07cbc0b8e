#pragma once

// The device word, the alpha-reference cache and the shader bind filters in
// an inline form, for the per-draw code only (material draws); everything
// else calls draw_state.h.

#include "platform/gpu/gpu_setter_state.h"
#include "port/game/render/draw/draw_state.h"

namespace draw_state {

struct BoundShaders {
  be<u32> layout;
  be<u32> vertexShader;
  be<u32> pixelShader;
};
extern const GuestGlobal<be<u32>> g_draw_device;
extern const GuestGlobal<be<u32>> g_alpha_ref_cache;
extern const GuestGlobal<BoundShaders> g_bound_shaders;

}  // namespace draw_state

namespace draw_fast {

inline be<u32>& DrawDevice() { return draw_state::g_draw_device.get(); }
inline be<u32>& AlphaRefCache() { return draw_state::g_alpha_ref_cache.get(); }

inline void SetVertexShaderCached(u32 vertex_shader) {
  draw_state::BoundShaders& bound = draw_state::g_bound_shaders.get();
  if (bound.vertexShader != vertex_shader) {
    gpu_fast::SetVertexShader(DrawDevice(), vertex_shader);
    bound.vertexShader = vertex_shader;
  }
}

inline void SetPixelShaderCached(u32 pixel_shader) {
  draw_state::BoundShaders& bound = draw_state::g_bound_shaders.get();
  if (bound.pixelShader != pixel_shader) {
    gpu_fast::SetPixelShader(DrawDevice(), pixel_shader);
    bound.pixelShader = pixel_shader;
  }
}

// The same filters in a run of the draw's setters, the bound words given.
template <typename Run>
inline void SetVertexShaderCached(Run& gpu, draw_state::BoundShaders& bound, u32 vertex_shader) {
  if (bound.vertexShader != vertex_shader) {
    gpu.SetVertexShader(vertex_shader);
    bound.vertexShader = vertex_shader;
  }
}
template <typename Run>
inline void SetPixelShaderCached(Run& gpu, draw_state::BoundShaders& bound, u32 pixel_shader) {
  if (bound.pixelShader != pixel_shader) {
    gpu.SetPixelShader(pixel_shader);
    bound.pixelShader = pixel_shader;
  }
}

}  // namespace draw_fast
