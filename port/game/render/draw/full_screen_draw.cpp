/*
 * Puts a textured rectangle on the current target, either through a given pixel shader or as the
 * captured picture in one view's viewport. The first draw works on sampler 0 and leaves it
 * unbound; the second reads the capture target and the view's rectangle from shared globals.
 * DrawTextureFullScreen doesn't test CaptureValid but clears it, so its caller decides whether a
 * picture is pending.
 */
#include "port/game/render/draw/full_screen_draw.h"

#include <string>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/quad_passes.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/renderer/screen_quad.h"

namespace {

struct ViewLayout {
  be<f32> left, top, width, height;
};

void Opaque(u32 device, u32 depth) {
  GpuSetBlendControl(device, 0, gpu_blend::kOpaqueWord);
  GpuSetAlphaTestEnable(device, 0);
  GpuSetDepthTestEnable(device, depth);
  GpuSetDepthWriteEnable(device, depth);
}

}  // namespace

void DrawFullScreenWithShader(u32 pixel_shader, u32 texture, f32 left, f32 top, f32 right, f32 bottom, f32 texture_left,
                              f32 texture_top, f32 texture_right, f32 texture_bottom) {
  const u32 device = DeviceInstance()->value();
  const u64 bit = GpuFetchSlotDirtyBit(0);
  GpuSetTexture(device, 0, TextureRecord::Header(texture), bit);
  if (device != 0) {
    GpuDevice& d = *Translate<GpuDevice>(device);
    u32 word = d.fetchConstants[0].words[0];
    // Both three-bit fields are emptied first, as an OR alone would mix the new mode with bits of
    // the old one.
    word &= ~((7u << gpu_fetch::kClampXShift) | (7u << gpu_fetch::kClampYShift));
    word |= gpu_fetch::kClampClampToEdge << gpu_fetch::kClampXShift | gpu_fetch::kClampClampToEdge
                                                                          << gpu_fetch::kClampYShift;
    d.fetchConstants[0].words[0] = word;
    d.fetchConstantDirty = d.fetchConstantDirty.value() | bit;
  }
  SetPixelShaderCached(pixel_shader);
  DrawScreenQuad(left, top, right, bottom, texture_left, texture_top, texture_right, texture_bottom);
  GpuSetTexture(device, 0, 0, bit);
}

void FrameRenderer::DrawTextureFullScreen(u32 view) {
  tol::system::CallLog::Record("DrawTextureFullScreen " + std::to_string(view));
  if (view >= kViewSlotCount) {
    TOL_LOG_WARN(RenderLog(), "The captured picture cannot be shown in view {}: there are {} view slots", view,
                 kViewSlotCount);
    return;
  }
  const u32 device = DeviceInstance()->value();
  Opaque(device, 0);
  const u32 layout = ViewRect(view);
  const u32 capture = CaptureTarget();
  if (layout == 0 || capture == 0) {
    // Shared by both reasons and by all views, so the first miss alone is logged and a lasting one
    // doesn't fill the log.
    static bool logged = false;
    if (!logged) {
      logged = true;
      TOL_LOG_DEBUG(RenderLog(), "The captured picture is not drawn into view {}: {}", view,
                    layout == 0 ? "the view has no layout" : "there is no capture target");
    }
  } else {
    const ViewLayout& l = *Translate<ViewLayout>(layout);
    SetFullScreenViewport(0.0f, 0.0f, l.width, l.height);
    // The draw takes its colour as a guest address, so the four ones go into a guest stack frame
    // that outlives the call.
    GuestStackFrame colour(16);
    for (u32 k = 0; k < 4; ++k) {
      Store<f32>(colour.address() + 4 * k, 1.0f);
    }
    // Width and height become the far corner of the texture rectangle: left 0.5 and width 0.5 give
    // right 1.0, the capture's right half.
    const f32 right = f32{l.left} + f32{l.width};
    const f32 bottom = f32{l.top} + f32{l.height};
    DrawTextureRectWithColour(Translate<RenderTargetSet>(capture)->colourTexture, colour.address(), l.left, l.top,
                              right, bottom);
  }
  Opaque(device, 1);
  // Cleared even when nothing was drawn; a view out of range returns earlier and leaves the flag
  // as it was.
  CaptureValid() = 0;
}
