/*
 * Supplies the overlay drawing code, through two hooks installed during static initialisation,
 * with a layout's design size and with a scissor taken from a widget. For the scissor, the
 * widget's rectangle is computed into guest stack memory, each edge is mapped through the owner
 * layout's scale and offset and clamped to its clip bounds, and the result goes to the draw
 * device.
 */
#include "port/game/world/ui/overlay_masks.h"

#include <cmath>

#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/overlay_states.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_widget.h"

namespace {

f32 Clamp(f32 v, f32 low, f32 high) {
  v = v < low ? low : v;
  return v > high ? high : v;
}

bool LayoutDesignSize(u32 layout_id, f32* width, f32* height) {
  const u32 layout = FindUiLayout(layout_id);
  if (layout == 0) {
    return false;
  }
  *width = Translate<UiLayout>(layout)->designWidth;
  *height = Translate<UiLayout>(layout)->designHeight;
  return true;
}

const LayerHookInstaller<bool(u32, f32*, f32*)> g_layout_size(OverlayLayoutSizeHook(), &LayoutDesignSize);
const LayerHookInstaller<u32(u32, u32)> g_mask(OverlayMaskHook(), &DrawQueue::ScissorFromWidget);

}  // namespace

u32 DrawQueue::ScissorFromWidget(u32 scissor_widget, u32 owner) {
  GuestStackFrame frame(16);
  const u32 rect = frame.address();
  UiWidget::ComputeScissorRect(rect, scissor_widget, owner);
  const UiLayout& o = *Translate<UiLayout>(owner);
  auto map = [](s32 v, f32 scale, f32 offset, f32 low, f32 high) {
    // With v = 100, scale 1.5, offset 10 and bounds 0 to 120, the sum 160 is clamped to 120.
    return TruncateToS32(Clamp(std::fma(static_cast<f32>(v), scale, offset), low, high));
  };
  GpuRect r;
  r.left = map(Load<s32>(rect), o.scaleX, o.offsetX, o.clipLeft, o.clipRight);
  r.top = map(Load<s32>(rect + 4), o.scaleY, o.offsetY, o.clipTop, o.clipBottom);
  r.right = map(Load<s32>(rect + 8), o.scaleX, o.offsetX, o.clipLeft, o.clipRight);
  r.bottom = map(Load<s32>(rect + 12), o.scaleY, o.offsetY, o.clipTop, o.clipBottom);
  // A widget wholly beyond one clip edge collapses to zero size here, and the device's scissor
  // stays untouched.
  if (r.top.value() == r.bottom.value() || r.left.value() == r.right.value()) return 0;
  const u32 device = DrawDevice();
  GpuSetScissorEnable(device, 1);
  GpuSetScissorRect(device, &r);
  return 1;
}
