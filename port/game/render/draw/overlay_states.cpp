/*
 * Turns items of the two-dimensional queue into device states. BeginOverlay stores the current
 * layout, whose size PrepareOverlayProjection then reads, so it has to run first. BindItemStates
 * compares an item with the one before, sets what differs and answers whether to draw it; after a
 * hook item RestoreOverlayStates puts back the queue's vertex layout and fixed states. The UI
 * supplies layout sizes and mask answers through two hooks.
 */
#include "port/game/render/draw/overlay_states.h"

#include "platform/crt/crt_projection.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/ui_global_block.h"
#include "port/game/render/draw/ui_image_constants.h"

namespace {
constexpr u32 kBlendAdd = 0;
constexpr u32 kBlendSubtract = 1;
constexpr u32 kFactorOne = 1;
constexpr u32 kFactorSourceAlpha = 6;
constexpr u32 kFactorOneMinusSourceAlpha = 7;
constexpr u32 kCullNone = 0;
// Bits 0 to 2, the three colour channels; alpha's bit 3 stays clear.
constexpr u32 kWriteColour = 7;
constexpr u64 kSamplerZeroDirty = 0x80000000u;
constexpr u64 kSamplerOneDirty = 0x40000000u;

GuestGlobal<DrawQueueShaders> g_queue_shaders("DrawQueueShaders");
GuestGlobal<OverlayState> g_overlay("OverlayState");

// The current layout's size: its design size, or the screen metrics'
// layout size when no layout is current or the current one is gone (the
// game read through null there).
void CurrentLayoutSize(f32& width, f32& height) {
  const u32 id = GetUiGlobalBlock().currentLayout;
  if (id != 0 && OverlayLayoutSizeHook()(id, &width, &height)) {
    return;
  }
  width = GetUiScreenMetrics().layoutWidth;
  height = GetUiScreenMetrics().layoutHeight;
}

// The quad kinds' shader slots: vertex, pixel.
constexpr u32 kKindShaders[6][2] = {{0, 0}, {1, 2}, {0, 1}, {2, 0}, {3, 3}, {3, 4}};

}  // namespace

DrawQueueShaders& QueueShaders() { return g_queue_shaders.get(); }

OverlayState& GetOverlayState() { return g_overlay.get(); }

LayerHook<bool(u32, f32*, f32*)>& OverlayLayoutSizeHook() {
  // Built on first use, so code that installs a hook during static initialisation finds it ready
  // whichever file is initialised first.
  static LayerHook<bool(u32, f32*, f32*)> hook;
  return hook;
}

LayerHook<u32(u32, u32)>& OverlayMaskHook() {
  static LayerHook<u32(u32, u32)> hook;
  return hook;
}

f32 OverlayFarPlane() { return GetUiScreenMetrics().depthFar; }

void DrawQueue::BeginOverlay(u32 layout_id, u8 flag) {
  GetUiGlobalBlock().currentLayout = layout_id;
  BeginFrame();
  OverlayStateWord() = 0xFFFFFFFF;
  RenderStates::SetOverlay2D(flag);
}

void DrawQueue::PrepareOverlayProjection() {
  const u32 device = DrawDevice();
  GpuSetDepthTestEnable(device, 0);
  GpuSetAlphaTestEnable(device, 0);
  f32 width = 0, height = 0;
  CurrentLayoutSize(width, height);
  const f32 zero = UiZeroConstant().get();
  // Bottom is the height and top is zero, so y grows downwards: in a 1280 by 720 layout (0, 0) is
  // the top left corner and (640, 360) the centre.
  crt::MatrixOrthoOffCenterLH(tol::memory::HostToGuest(&GetOverlayState().projection[0]), zero, width, height, zero,
                              UiOneConstant().get(), OverlayFarPlane());
}

u8 DrawQueue::BindItemStates(u32 item_address, u32 previous_address) {
  DrawQueueItem& item = *Translate<DrawQueueItem>(item_address);
  const DrawQueueItem& previous = *Translate<DrawQueueItem>(previous_address);
  const u32 device = DrawDevice();
  const s32 kind = item.kind;
  if (kind != kDrawQueueHookItem) {
    // Shaders depend on the kind alone, so a run of one kind keeps them. Kind 3, say, takes vertex
    // slot 2 and pixel slot 0; a kind outside 1 to 5 leaves the last ones in place.
    if (previous.kind != kind && kind >= 1 && kind <= 5) {
      const DrawQueueShaders& shaders = g_queue_shaders.get();
      SetVertexShaderCached(shaders.vertex[kKindShaders[kind][0]]);
      SetPixelShaderCached(shaders.pixel[kKindShaders[kind][1]]);
      if (kind == 1) item.texture = 0;
    }
    // Not compared with the previous item, as two items of one kind may carry different textures.
    if (kind >= 2 && kind <= 5) GpuSetTexture(device, 0, item.texture, kSamplerZeroDirty);
    if (kind == 4) GpuSetDeviceModeFlag(device, 0);
    if (kind == 5) {
      GpuSetDeviceModeFlag(device, 0);
      GpuSetTexture(device, 1, item.texture2, kSamplerOneDirty);
    }
  }
  // Hook items reach this point too, so they get a blend mode and clipping though no shaders or
  // textures.
  if (item.blendMode != previous.blendMode || previous.kind == 4) ApplyBlendMode(item.blendMode);
  // The mask routine takes the place of the region's scissor, and its answer can drop the item.
  if (item.mask != 0) return MaskAnswerDraws(OverlayMaskHook()(item.mask, item.region)) ? 1 : 0;
  SetScissorFromRegion(item.region);
  return 1;
}

void DrawQueue::RestoreOverlayStates() {
  SetVertexLayoutCached(g_queue_shaders.get().layout);
  const u32 device = DrawDevice();
  GpuSetDepthTestEnable(device, 0);
  GpuSetDepthWriteEnable(device, 0);
  GpuSetCullMode(device, kCullNone);
  GpuSetColorWriteMask(device, kWriteColour);
}

void DrawQueue::ApplyBlendMode(u32 blend_mode) {
  if (blend_mode > 2) return;
  const u32 device = DrawDevice();
  GpuSetBlendOp(device, blend_mode == 2 ? kBlendSubtract : kBlendAdd);
  GpuSetSrcBlend(device, kFactorSourceAlpha);
  GpuSetDestBlend(device, blend_mode == 0 ? kFactorOneMinusSourceAlpha : kFactorOne);
}

void DrawQueue::SetScissorFromRegion(u32 region) {
  // Kept as the game had it: an inverted rectangle goes to the runtime.
  GpuRect rect;
  // The conversion drops the fraction and saturates: 10.9 becomes 10, -0.5 becomes 0 and 3e9 the
  // largest s32.
  rect.left = TruncateToS32(Load<f32>(region + kRegionClipLeft));
  rect.top = TruncateToS32(Load<f32>(region + kRegionClipLeft + 4));
  rect.right = TruncateToS32(Load<f32>(region + kRegionClipLeft + 8));
  rect.bottom = TruncateToS32(Load<f32>(region + kRegionClipLeft + 12));
  const u32 device = DrawDevice();
  GpuSetScissorEnable(device, 1);
  GpuSetScissorRect(device, &rect);
}

void DrawQueue::DisableScissor() { GpuSetScissorEnable(DrawDevice(), 0); }

f32 MinOf4(f32 a, f32 b, f32 c, f32 d) {
  f32 m = a;
  for (const f32 v : {b, c, d}) {
    // A comparison with NaN is false, so a later NaN changes nothing, while a NaN in the first
    // place stays to the end.
    if (m > v) m = v;
  }
  return m;
}

f32 MaxOf4(f32 a, f32 b, f32 c, f32 d) {
  f32 m = a;
  for (const f32 v : {b, c, d}) {
    if (v > m) m = v;
  }
  return m;
}

s32 LineLength16(u32 text) {
  s32 n = 0;
  // Two bytes a step. The text must hold a zero or a line feed, as nothing else ends the loop; an
  // empty text gives 0.
  for (u32 at = text;; at += 2) {
    const u16 unit = Load<u16>(at);
    if (unit == 0 || unit == 10) return n;
    ++n;
  }
}
