#include "port/game/world/ui/ui_layout.h"

#include <cmath>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/ui/ui_canvas.h"
#include "port/game/core/ui/ui_tables.h"
#include "port/game/core/util/keyed_registry.h"
#include "port/game/world/ui/ui_widget.h"

namespace {
const GuestGlobal<be<u32>> g_layout_registry(0x83082BD0);
constexpr u32 kMaxLayoutTreeDepth = 64;

UiLayout& L(u32 layout) { return *Translate<UiLayout>(layout); }
}  // namespace

be<u32>& UiLayoutTreeRoot() { return g_layout_registry.get(); }

u32 UiLayout::EntryCount() const { return entryCount != 0u && entries != 0u ? Load<u32>(entryCount) : 0u; }

// guest 0x82114528
u32 FindUiLayoutById(const be<u32>* identifier) {
  if (identifier == nullptr) {
    return 0;
  }
  const u32 id = *identifier;
  u32 node = UiLayoutTreeRoot();
  for (u32 depth = 0; node != 0 && depth < kMaxLayoutTreeDepth; ++depth) {
    const auto& layout = *Translate<UiLayout>(node);
    const u32 key = layout.identifier;
    if (key == id) {
      return node;
    }
    node = id > key ? u32{layout.treeRight} : u32{layout.treeLeft};
  }
  return 0;
}
GUEST_FUNCTION(0x82114528, FindUiLayoutById);

// guest 0x8242A020
void UiLayout::Deactivate(UiLayout* layout) {
  if (layout == nullptr || !layout->active) {
    return;
  }
  layout->active = 0;
  for (u32 i = 0; i < layout->EntryCount(); ++i) {
    KeyedRegistry::DestroyByKey(Load<u32>(layout->EntryKeyWord(i)));
    Store<u32>(layout->entries + i * 8 + 4, 0);
  }
  if (layout->instanceBlock != 0u) {
    crt::free(layout->instanceBlock);
    layout->instanceBlock = 0u;
  }
}
GUEST_FUNCTION(0x8242A020, UiLayout::Deactivate);

// guest 0x824299D8
void UiLayout::ComputeInstanceSize(u32 layout) {
  UiLayout& l = L(layout);
  u32 total = 0;
  for (u32 i = 0; i < l.EntryCount(); ++i) {
    total += ComputeWidgetInstanceSize(layout, Load<u32>(l.EntryKeyWord(i)), l.definitionSet);
  }
  l.instanceSize = total;
}
GUEST_FUNCTION(0x824299D8, UiLayout::ComputeInstanceSize);

// guest 0x82429BA0
void UiLayout::ComputePlacement(u32 layout) {
  UiLayout& l = L(layout);
  const u32 canvas = UiCanvas::FindCurrent();
  const u32 record = l.placement;
  // The game read the canvas's metrics even when no canvas had the key.
  if (canvas == 0 || record == 0) {
    return;
  }
  const u32 mode = Load<u32>(record + 8);
  if (mode > 5) {
    return;
  }
  const UiCanvas& g = *Translate<UiCanvas>(canvas);
  const f32 gw = g.scaleX, gh = g.scaleY, rw = g.currentScaleX, rh = g.currentScaleY, m = g.extra;
  const f32 dw = Load<f32>(record + 16);
  const f32 dh = Load<f32>(record + 20);
  l.designWidth = dw;
  l.designHeight = dh;
  f32 sx, sy;
  f32 ox = kFitOrigin, oy = kFitOrigin;
  f32 left = kFitOrigin, top = kFitOrigin, right = gw, bottom = gh;
  const f32 width_ratio = gw / rw;
  switch (mode) {
    case 0:
    case 3: {
      const f32 s = rw / dw;
      sx = width_ratio * s;
      sy = (s / (mode == 0 ? rh : rh - m)) * gh;
      oy = std::fmaf(-sy, dh, gh) * kFitCentre;
      if (mode == 0) {
        if (oy > kFitOrigin) top = oy;
        if (gh - oy < gh) bottom = gh - oy;
      }
      break;
    }
    case 1:
    case 5: {
      const f32 s = (rh + m) / dh;
      sx = width_ratio * s;
      sy = (s / rh) * gh;
      ox = std::fmaf(-sx, dw, gw) * kFitCentre;
      oy = m * kFitExtraShare;
      if (mode == 1) {
        if (ox > kFitOrigin) left = ox;
        if (gw - ox < gw) right = gw - ox;
      }
      break;
    }
    default:  // 2 and 4
      sx = width_ratio * (rw / dw);
      sy = (((rh + m) / dh) / rh) * gh;
      oy = m * kFitExtraShare;
      break;
  }
  l.scaleX = sx;
  l.scaleY = sy;
  l.offsetX = ox;
  l.offsetY = oy;
  l.clipLeft = left;
  l.clipTop = top;
  l.clipRight = right;
  l.clipBottom = bottom;
}
GUEST_FUNCTION(0x82429BA0, UiLayout::ComputePlacement);

// guest 0x82429858
u32 UiLayout::BroadcastSlot11(u32 layout) {
  UiLayout& l = L(layout);
  for (u32 i = 0; i < l.EntryCount(); ++i) {
    if (const u32 widget = l.EntryWidget(i); widget != 0) {
      GuestVirtualCall<void>(widget, ui_slot::kBroadcast11);
    }
  }
  return 1;
}
GUEST_FUNCTION(0x82429858, UiLayout::BroadcastSlot11);

// guest 0x824298E8
void UiLayout::ResolveWidgetLinks(u32 layout, u32 flag) {
  UiLayout& l = L(layout);
  for (u32 i = 0; i < l.EntryCount(); ++i) {
    const u32 widget = KeyedRegistry::Find(Load<u32>(l.EntryKeyWord(i)));
    Store<u32>(l.entries + i * 8 + 4, widget);
    if (widget != 0) {
      GuestVirtualCall<void>(widget, (flag & 0xFF) != 0 ? ui_slot::kLinksResolved : ui_slot::kLinksResolvedQuiet,
                             flag);
    }
  }
}
GUEST_FUNCTION(0x824298E8, UiLayout::ResolveWidgetLinks);
