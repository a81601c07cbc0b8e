/*
 * Looks up screen layouts in a binary search tree keyed by identifier and runs each one's life
 * cycle from a data record. Construct binds a layout to its record and builds an array of 8-byte
 * entries, each pairing the address of a widget key with a widget address. Activate scales the
 * layout to the canvas, sizes and allocates one block, creates the widgets through a global
 * placement cursor, then attaches and starts them. Deactivate destroys the widgets by key and
 * frees the block. The broadcast methods and ResolveWidgetLinks work on the same entry array.
 */
#include "port/game/world/ui/ui_layout.h"

#include <cmath>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/render/draw/ui_image_constants.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_data_set.h"
#include "port/game/world/ui/ui_layout_list.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget.h"
#include "port/game/world/ui/widget_factory.h"

namespace {
const GuestGlobal<be<u32>> g_layout_registry(0x83082BD0);
// Bounds the walk in FindUiLayoutById, so a cycle in the links ends as "not found" instead of
// looping forever. A node more than 64 levels down is not found either.
constexpr u32 kMaxLayoutTreeDepth = 64;

UiLayout& L(u32 layout) { return *Translate<UiLayout>(layout); }

// Every entry's widget receives the operation; the count is read afresh
// each time, as a widget's operation may change it. Answers 1.
u32 Broadcast(u32 layout, u32 slot) {
  const UiLayout& l = L(layout);
  for (u32 i = 0; i < l.EntryCount(); ++i) {
    if (const u32 widget = l.EntryWidget(i); widget != 0) {
      GuestVirtualCall<void>(widget, slot);
    }
  }
  return 1;
}
}  // namespace

be<u32>& UiLayoutTreeRoot() { return g_layout_registry.get(); }

// entryCount holds the address of the count inside the record, not the count itself. Answering 0
// while entries is null keeps the loops over entries from indexing a missing array.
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
    // Larger identifiers lie to the right, compared unsigned: looking for 7 at a node with key 5
    // goes right, looking for 3 goes left.
    node = id > key ? u32{layout.treeRight} : u32{layout.treeLeft};
  }
  return 0;
}
GUEST_FUNCTION(0x82114528, FindUiLayoutById);

u32 FindUiLayout(u32 identifier) {
  const be<u32> key = identifier;
  return FindUiLayoutById(&key);
}

// guest 0x8242A110
void UiLayout::Construct(u32 layout, u32 record) {
  UiLayout& l = L(layout);
  // The record is kept by address, and entryCount and the entry key words point into it too, so it
  // must stay in place for as long as the layout is used.
  l.placement = record;
  l.treeHeight = 0;
  l.treeLeft = 0;
  l.treeRight = 0;
  l.treeParent = 0;
  l.instanceBlock = 0;
  l.instanceSize = 0;
  l.entries = 0;
  l.active = 0;
  l.hold = 0;
  // The set current at construction is remembered; sizing, creation and FindRecordByKey use it
  // even if another set becomes current later.
  l.definitionSet = CurrentUiDataSet().get();
  const UiLayoutRecord& r = *Translate<UiLayoutRecord>(record);
  l.identifier = r.identifier;
  l.entryCount = record + offsetof(UiLayoutRecord, widgetCount);
  if (r.widgetCount == 0) {
    return;
  }
  // Eight bytes per entry. A count of 0x20000000 would wrap to a size of 0, so counts above
  // 0x1FFFFFFF request 0xFFFFFFFF bytes instead.
  l.entries = AllocateMemoryAlt(r.widgetCount > 0x1FFFFFFF ? 0xFFFFFFFF : r.widgetCount * 8);
  // Without an entry array the layout has no widgets (EntryCount answers 0).
  for (u32 i = 0; l.entries != 0 && i < r.widgetCount; ++i) {
    // The first word is the address of the key in the record, which is why readers load through
    // EntryKeyWord; the second is the widget, 0 until it is created or resolved.
    Store<u32>(l.entries + i * 8, r.widgetIds + i * 4);
    Store<u32>(l.entries + i * 8 + 4, 0);
  }
}
GUEST_FUNCTION(0x8242A110, UiLayout::Construct);

// guest 0x8242A210
void UiLayout::Activate(u32 layout) {
  UiLayout& l = L(layout);
  if (l.active == 1) {
    return;
  }
  l.active = 1;
  FitToGroup(layout);
  ComputeInstanceSize(layout);
  AllocateInstanceBlock(layout);
  const u32 block = l.instanceBlock;
  // The game went on with a cursor of 0, so the layout counted as active
  // with no widgets, or with the widgets other layouts had registered under
  // its keys; it stays inactive instead.
  if (block == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Layout {:08X}: no instance block of {} bytes; it stays inactive",
                  u32{l.identifier}, u32{l.instanceSize});
    l.active = 0;
    // ResolveWidgetLinks may have stored widgets earlier; clearing them keeps broadcasts from
    // reaching them through an inactive layout.
    for (u32 i = 0; i < l.EntryCount(); ++i) {
      Store<u32>(l.entries + i * 8 + 4, 0);
    }
    return;
  }
  Store<u32>(kUiWidgetPlacementCursor, block);
  // The end matches the allocation, including its 16 extra bytes: a block at 0x1000 with
  // instanceSize 0x200 ends at 0x1210.
  UiWidgetPlacementEnd().get() = block + l.instanceSize + 16;
  for (u32 i = 0; i < l.EntryCount(); ++i) {
    const u32 key = Load<u32>(l.EntryKeyWord(i));
    CreateUiWidgetByTag(key, l.definitionSet, 0);
    Store<u32>(l.entries + i * 8 + 4, KeyedRegistry::Find(key));
  }
  // The game left the cursor in the block, which Deactivate frees; a later
  // placement would have written into freed memory.
  Store<u32>(kUiWidgetPlacementCursor, 0);
  UiWidgetPlacementEnd().get() = 0;
  if (const u32 canvas = UiCanvas::FindForCurrentLayout(); canvas != 0) {
    UiLayoutList::Sort(canvas + offsetof(UiCanvas, lists));
    UiLayoutList::Sort(canvas + offsetof(UiCanvas, lists) + sizeof(UiLayoutList));
  }
  // A separate pass, so every entry has been created and looked up before the first widget is
  // attached. Keys that yielded no widget are skipped.
  for (u32 i = 0; i < l.EntryCount(); ++i) {
    if (const u32 widget = l.EntryWidget(i); widget != 0) {
      GuestVirtualCall<void>(widget, ui_slot::kAttachToLayout, layout);
      GuestVirtualCall<void>(widget, ui_slot::kStart);
      GuestVirtualCall<void>(widget, ui_slot::kRefresh);
    }
  }
}
GUEST_FUNCTION(0x8242A210, UiLayout::Activate);

// guest 0x82429FC8
void UiLayout::AllocateInstanceBlock(u32 layout) {
  UiLayout& l = L(layout);
  const u32 size = l.instanceSize;
  // A size that wraps past the address space cannot be had.
  l.instanceBlock = size <= 0xFFFFFFFFu - 16 ? AllocatorA().Allocate(size + 16, 0) : 0u;
}
GUEST_FUNCTION(0x82429FC8, UiLayout::AllocateInstanceBlock);

// guest 0x824298D8
u32 UiLayout::FindRecordByKey(u32 layout, u32 key) {
  const u32 set = L(layout).definitionSet;
  return set != 0 ? BinarySearchTableChain(set + kDefinitionSetTextChain, key) : 0u;
}
GUEST_FUNCTION(0x824298D8, UiLayout::FindRecordByKey);

void UiLayout::ReleaseBuffers(u32 layout) {
  UiLayout& l = *Translate<UiLayout>(layout);
  // The two buffers come from different allocators and go back by different calls. Widgets are not
  // destroyed here, and once entries is 0 Deactivate finds no keys, so an active layout needs
  // Deactivate first.
  if (l.entries != 0u) {
    FreeMemory(l.entries);
    l.entries = 0u;
  }
  if (l.instanceBlock != 0u) {
    crt::free(l.instanceBlock);
    l.instanceBlock = 0u;
  }
}

// guest 0x8242A020
void UiLayout::Deactivate(UiLayout* layout) {
  if (layout == nullptr || !layout->active) {
    return;
  }
  // Cleared first, so a nested call during widget destruction returns at once. The entry array
  // survives, which lets the layout be activated again.
  layout->active = 0;
  for (u32 i = 0; i < layout->EntryCount(); ++i) {
    KeyedRegistry::DestroyByKey(Load<u32>(layout->EntryKeyWord(i)));
    Store<u32>(layout->entries + i * 8 + 4, 0);
  }
  // Freed only after the loop, because the widgets were placed in this block.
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
void UiLayout::FitToGroup(u32 layout) {
  UiLayout& l = L(layout);
  const u32 group = UiCanvas::FindForCurrentLayout();
  const u32 record = l.placement;
  // The game read the metrics of a null group when no canvas had the key.
  if (group == 0 || record == 0) {
    return;
  }
  // A mode above kLastFitMode leaves the previous scale, offsets and clip untouched.
  const u32 mode = Load<u32>(record + 8);
  if (mode > kLastFitMode) {
    return;
  }
  const UiCanvas& g = *Translate<UiCanvas>(group);
  const f32 gw = g.scaleX, gh = g.scaleY, rw = g.currentScaleX, rh = g.currentScaleY, m = g.extra;
  const f32 k0 = UiZeroConstant().get();
  const f32 k1 = UiFitExtraShareConstant().get();
  const f32 k2 = UiHalfConstant().get();
  const f32 dw = Load<f32>(record + 16);
  const f32 dh = Load<f32>(record + 20);
  l.designWidth = dw;
  l.designHeight = dh;
  f32 sx, sy;
  f32 ox = k0, oy = k0;
  f32 left = k0, top = k0, right = gw, bottom = gh;
  // A clip value starts as the first value and takes the second only when
  // the comparison holds, so an unordered comparison keeps the first.
  const auto larger = [](f32 first, f32 second) { return second > first ? second : first; };
  const auto smaller = [](f32 first, f32 second) { return second < first ? second : first; };
  switch (mode) {
    case 0:
    case 3: {
      // Width decides the scale and the height is centred. With gw = rw = 1280, gh = rh = 720, dw
      // = 640 and dh = 300, s, sx and sy are 2 and 120 units remain; if k2 is 0.5, oy is 60 and
      // mode 0 clips from 60 to 660. Mode 3 keeps the full clip and takes m off the height
      // divisor.
      const f32 s = rw / dw;
      sx = (gw / rw) * s;
      sy = (s / (mode == 0 ? rh : rh - m)) * gh;
      oy = std::fmaf(-sy, dh, gh) * k2;
      if (mode == 0) {
        top = larger(oy, k0);
        bottom = smaller(gh - oy, gh);
      }
      break;
    }
    case 1:
    case 5: {
      // Height decides the scale, with m added to the available height, and the width is centred.
      // Mode 1 also clips the side bars away; mode 5 leaves the clip at the full canvas.
      const f32 s = (rh + m) / dh;
      sx = (gw / rw) * s;
      sy = (s / rh) * gh;
      ox = std::fmaf(-sx, dw, gw) * k2;
      oy = m * k1;
      if (mode == 1) {
        left = larger(ox, k0);
        right = smaller(gw - ox, gw);
      }
      break;
    }
    default:  // 2 and 4
      // Each axis is scaled on its own, so the design fills both and its proportions may change.
      sx = (gw / rw) * (rw / dw);
      sy = (((rh + m) / dh) / rh) * gh;
      oy = m * k1;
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
GUEST_FUNCTION(0x82429BA0, UiLayout::FitToGroup);

// guest 0x82429858
u32 UiLayout::BroadcastSlot11(u32 layout) { return Broadcast(layout, ui_slot::kBroadcast11); }
GUEST_FUNCTION(0x82429858, UiLayout::BroadcastSlot11);

// guest 0x824297D8
u32 UiLayout::PauseWidgets(u32 layout) { return Broadcast(layout, ui_slot::kBroadcast12); }
GUEST_FUNCTION(0x824297D8, UiLayout::PauseWidgets);

// guest 0x824298E8
void UiLayout::ResolveWidgetLinks(u32 layout, u32 flag) {
  UiLayout& l = L(layout);
  for (u32 i = 0; i < l.EntryCount(); ++i) {
    // Looks each key up again rather than trusting the stored address, so a widget since replaced
    // or removed is picked up or becomes 0.
    const u32 widget = KeyedRegistry::Find(Load<u32>(l.EntryKeyWord(i)));
    Store<u32>(l.entries + i * 8 + 4, widget);
    if (widget != 0) {
      // Only the low byte picks the slot, yet the whole flag is passed on: 0x100 selects
      // kLinksResolvedQuiet and the widget still receives 0x100.
      GuestVirtualCall<void>(widget, (flag & 0xFF) != 0 ? ui_slot::kLinksResolved : ui_slot::kLinksResolvedQuiet, flag);
    }
  }
}
GUEST_FUNCTION(0x824298E8, UiLayout::ResolveWidgetLinks);
