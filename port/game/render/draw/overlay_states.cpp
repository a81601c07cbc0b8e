#include "port/game/render/draw/overlay_states.h"

#include <cmath>

#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"

namespace {
constexpr u32 kBlendAdd = 0;
constexpr u32 kBlendSubtract = 1;
constexpr u32 kFactorOne = 1;
constexpr u32 kFactorSourceAlpha = 6;
constexpr u32 kFactorOneMinusSourceAlpha = 7;
}  // namespace

void DrawQueue::ApplyBlendMode(u32 blend_mode) {
  if (blend_mode > 2) return;
  const u32 device = DrawDevice();
  GpuSetBlendOp(device, blend_mode == 2 ? kBlendSubtract : kBlendAdd);
  GpuSetSrcBlend(device, kFactorSourceAlpha);
  GpuSetDestBlend(device, blend_mode == 0 ? kFactorOneMinusSourceAlpha : kFactorOne);
}

s32 SaturatingTruncate(f32 value) {
  if (std::isnan(value) || value < -2147483648.0f) return INT32_MIN;
  if (value >= 2147483648.0f) return INT32_MAX;
  return static_cast<s32>(value);
}

void DrawQueue::SetScissorFromRegion(u32 region) {
  // Kept as the game had it: an inverted rectangle goes to the runtime.
  GpuRect rect;
  rect.left = SaturatingTruncate(Load<f32>(region + kRegionClipLeft));
  rect.top = SaturatingTruncate(Load<f32>(region + kRegionClipLeft + 4));
  rect.right = SaturatingTruncate(Load<f32>(region + kRegionClipLeft + 8));
  rect.bottom = SaturatingTruncate(Load<f32>(region + kRegionClipLeft + 12));
  const u32 device = DrawDevice();
  GpuSetScissorEnable(device, 1);
  GpuSetScissorRect(device, &rect);
}

void DrawQueue::DisableScissor() { GpuSetScissorEnable(DrawDevice(), 0); }

f32 MinOf4(f32 a, f32 b, f32 c, f32 d) {
  f32 m = a;
  for (const f32 v : {b, c, d}) {
    if (m > v) m = v;
  }
  return m;
}
