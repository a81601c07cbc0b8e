#include "port/game/render/draw/full_screen_draw.h"

#include <string>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/quad_passes.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"

namespace {

// guest 0x8267CEA8: the views' rectangle records (x, y, width, height).
constexpr u32 kViewRects = 0x8267CEA8;

struct ViewRect {
  be<f32> x, y, w, h;
};

}  // namespace

void FrameRenderer::DrawTextureFullScreen(u32 view) {
  tol::system::CallLog::Record("DrawTextureFullScreen " + std::to_string(view));
  const u32 device = DeviceInstance()->value();
  GpuSetBlendControl(device, 0, gpu_blend::kOpaqueWord);
  GpuSetAlphaTestEnable(device, 0);
  GpuSetDepthTestEnable(device, 0);
  GpuSetDepthWriteEnable(device, 0);
  ViewRect rect{};
  if (view < kViewSlotCount) {
    if (const u32 record = Load<u32>(kViewRects + 4 * view); record != 0) {
      rect = *Translate<ViewRect>(record);
    }
  }
  SetFullScreenViewport(0.0f, 0.0f, rect.w, rect.h);
  const u32 main = MainRenderTargetSet();
  const u32 texture = main != 0 ? Translate<RenderTargetSet>(main)->colourTexture.value() : 0u;
  GuestStackFrame colour(16);
  for (u32 k = 0; k < 4; ++k) {
    Store<f32>(colour.address() + 4 * k, Load<f32>(quad_constants::kOne));
  }
  const f32 x1 = f32{rect.x} + f32{rect.w};
  const f32 y1 = f32{rect.y} + f32{rect.h};
  DrawTextureRectWithColour(texture, colour.address(), rect.x, rect.y, x1, y1);
  GpuSetBlendControl(device, 0, gpu_blend::kOpaqueWord);
  GpuSetAlphaTestEnable(device, 0);
  GpuSetDepthTestEnable(device, 1);
  GpuSetDepthWriteEnable(device, 1);
  Flag() = 0;
}
