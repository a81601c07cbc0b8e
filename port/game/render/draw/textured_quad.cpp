/*
 * Draws one rectangle with a texture held on sampler 0 just for that draw: bind, clamp, set the
 * shader, draw, unbind. The address modes are edited directly in the device's fetch constant.
 */
#include "port/game/render/draw/textured_quad.h"

#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/renderer/screen_quad.h"

void DrawTexturedQuad(u32 pixel_shader, u32 texture, f32 x0, f32 y0, f32 x1, f32 y1, f32 s0, f32 t0, f32 s1,
                      f32 t1) {
  const u32 device = DeviceInstance()->value();
  const u64 bit = GpuFetchSlotDirtyBit(0);
  GpuSetTexture(device, 0, TextureRecord::Header(texture), bit);
  if (device != 0) {
    // This edit has to follow GpuSetTexture, which writes the fetch constant from the texture's
    // header and would replace modes set earlier.
    GpuDevice& d = *Translate<GpuDevice>(device);
    u32 word = d.fetchConstants[0].words[0];
    word &= ~((7u << gpu_fetch::kClampXShift) | (7u << gpu_fetch::kClampYShift));
    word |= gpu_fetch::kClampClampToEdge << gpu_fetch::kClampXShift | gpu_fetch::kClampClampToEdge << gpu_fetch::kClampYShift;
    d.fetchConstants[0].words[0] = word;
    d.fetchConstantDirty = d.fetchConstantDirty.value() | bit;
  }
  SetPixelShaderCached(pixel_shader);
  DrawScreenQuad(x0, y0, x1, y1, s0, t0, s1, t1);
  GpuSetTexture(device, 0, 0, bit);
}
