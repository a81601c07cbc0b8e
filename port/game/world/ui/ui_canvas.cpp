#include "port/game/world/ui/ui_canvas.h"

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/draw/ui_image_constants.h"
#include "port/game/world/ui/ui_key_track.h"

namespace {

UiCanvas& CanvasAt(u32 canvas) { return *Translate<UiCanvas>(canvas); }
UiLayoutListNode& NodeAt(u32 node) { return *Translate<UiLayoutListNode>(node); }

u32 ListOf(u32 canvas, u32 index) { return canvas + offsetof(UiCanvas, lists) + index * sizeof(UiLayoutList); }

u32 ListIndexFor(u32 widget) {
  return GuestVirtualCall<u32>(widget, kUiDrawPrioritySlot) <= kLowerListMaxPriority ? 0 : 1;
}

// The list of the canvas that holds the node, found from the node's first
// predecessor; -1 when the node is in neither.
s32 ListHolding(u32 canvas, u32 node) {
  u32 first = node;
  for (u32 steps = 0; NodeAt(first).previous != 0; ++steps) {
    if (!GuestCheck(steps < 0x10000)) {
      return -1;
    }
    first = NodeAt(first).previous;
  }
  for (u32 index = 0; index < 2; ++index) {
    if (CanvasAt(canvas).lists[index].first == first) {
      return static_cast<s32>(index);
    }
  }
  return -1;  // also a node without links that heads no list
}

// The default canvas is a static record of the image: start-up clears its
// links and lists only, so its scales are the image's initial data. The
// values are the port's (a unit scale), so that layouts fitted to it get
// finite placements.
struct InitialDefaultCanvasScales {
  InitialDefaultCanvasScales() {
    const be<f32> scales[5] = {1.0f, 1.0f, 1.0f, 1.0f, kCanvasExtraDefault};
    tol::memory::RegisterGlobalInitializer(kDefaultCanvas + offsetof(UiCanvas, scaleX), scales, sizeof(scales));
  }
} const g_initial_default_canvas_scales;
static_assert(offsetof(UiCanvas, extra) == offsetof(UiCanvas, scaleX) + 16);

}  // namespace

GuestGlobal<be<u32>>& CurrentCanvasKey() {
  static GuestGlobal<be<u32>> key(kCurrentCanvasKey);
  return key;
}

void UiCanvas::Init(u32 canvas) {
  UiCanvas& c = CanvasAt(canvas);
  c.link = TreeLink{0, 0, 0, 0};
  c.lists[0] = UiLayoutList{0, 0, 0};
  c.lists[1] = UiLayoutList{0, 0, 0};
}

u32 UiCanvas::Find(u32 key) { return RegisteredObjectTree::Find(kCanvasTreeRoot, key); }

// guest 0x82110B28
u32 UiCanvas::FindForCurrentLayout() {
  const u32 key = CurrentCanvasKey().get();
  return key == 0 ? kDefaultCanvas : Find(key);
}
GUEST_FUNCTION(0x82110B28, UiCanvas::FindForCurrentLayout);

void UiCanvas::Create(u32 key, u8 flag, f32 scale_x, f32 scale_y) {
  const u32 canvas = AllocatorA().Allocate(sizeof(UiCanvas), 0);
  if (canvas == 0) {
    return;
  }
  Init(canvas);
  UiCanvas& c = CanvasAt(canvas);
  c.key = key;
  c.scaleX = scale_x;
  c.scaleY = scale_y;
  c.currentScaleX = scale_x;
  c.currentScaleY = scale_y;
  c.extra = UiZeroConstant().get();  // the seventh field's constant of the game image
  c.flag = flag;
  // The game left a canvas refused for its key allocated and unreachable.
  if (RegisteredObjectTree::Insert(kCanvasTreeRoot, canvas) == 0) {
    FreeMemory(canvas);
  }
}

// guest 0x82430A18
void UiCanvas::CreateFromRegisters(u32 key, u32, u32, u8 flag, f32 scale_y, f32 scale_x) {
  Create(key, flag, scale_x, scale_y);
}
GUEST_FUNCTION(0x82430A18, UiCanvas::CreateFromRegisters);

// guest 0x82430988
void UiCanvas::Destroy(u32 key) {
  const u32 canvas = Find(key);
  if (canvas == 0) {
    return;
  }
  // The game left the canvas's widgets pointing at the freed record, whose
  // scale their transforms read later; they lose their canvas instead.
  for (UiLayoutList& list : CanvasAt(canvas).lists) {
    u32 node = list.first;
    for (u32 seen = 0; node != 0 && GuestCheck(seen <= list.count); ++seen) {
      UiLayoutListNode& n = NodeAt(node);
      const u32 next = n.next;
      const u32 widget = n.owner;
      n.next = 0;
      n.previous = 0;
      Store<u8>(widget + kWidgetInDrawList, 0);
      Store<u32>(widget + kWidgetCanvas, 0);
      node = next;
    }
    list = UiLayoutList{0, 0, 0};
  }
  RbTree::Remove(kCanvasTreeRoot, canvas);
  FreeMemory(canvas);
}
GUEST_FUNCTION(0x82430988, UiCanvas::Destroy);

// guest 0x8242A610
void UiCanvas::InsertWidget(u32 canvas, u32 widget) {
  // A widget made while no canvas had the current key has none.
  if (canvas == 0) {
    return;
  }
  UiLayoutList::InsertInOrder(ListOf(canvas, ListIndexFor(widget)), widget + kWidgetDrawNode);
}
GUEST_FUNCTION(0x8242A610, UiCanvas::InsertWidget);

// guest 0x8242A480
void UiCanvas::AppendWidget(u32 canvas, u32 widget) {
  if (canvas == 0) {
    return;
  }
  UiLayoutList& list = *Translate<UiLayoutList>(ListOf(canvas, ListIndexFor(widget)));
  const u32 node = widget + kWidgetDrawNode;
  UiLayoutListNode& n = NodeAt(node);
  n.next = 0;
  n.previous = list.last;
  if (list.last != 0) {
    NodeAt(list.last).next = node;
  } else {
    list.first = node;
  }
  list.last = node;
  list.count = list.count + 1;
}
GUEST_FUNCTION(0x8242A480, UiCanvas::AppendWidget);

// guest 0x8242A3A0
void UiCanvas::RemoveWidget(u32 canvas, u32 widget) {
  if (canvas == 0) {
    return;
  }
  const u32 node = widget + kWidgetDrawNode;
  UiLayoutListNode& n = NodeAt(node);
  // The game chose the list by the widget's priority now, which may no
  // longer be the list it was inserted into; the list is found instead.
  const s32 index = ListHolding(canvas, node);
  if (index < 0) {
    return;
  }
  UiLayoutList& list = CanvasAt(canvas).lists[index];
  if (n.previous != 0) {
    NodeAt(n.previous).next = n.next;
  } else {
    list.first = n.next;
  }
  if (n.next != 0) {
    NodeAt(n.next).previous = n.previous;
  } else {
    list.last = n.previous;
  }
  n.next = 0;
  n.previous = 0;
  list.count = list.count - 1;
}
GUEST_FUNCTION(0x8242A3A0, UiCanvas::RemoveWidget);

// guest 0x8242A580
void UiCanvas::DrawList(u32 canvas, u32 index) {
  const u32 list = ListOf(canvas, index);
  if (Load<u8>(kUiDrawListResortPending + index) != 0) {
    UiLayoutList::Sort(list);
    Store<u8>(kUiDrawListResortPending + index, 0);
  }
  const UiLayoutList& l = *Translate<UiLayoutList>(list);
  u32 node = l.first;
  for (u32 seen = 0; node != 0; ++seen) {
    if (!GuestCheck(seen < l.count)) {
      return;
    }
    GuestVirtualCall<void>(NodeAt(node).owner, kUiDrawSlot);
    node = NodeAt(node).next;
  }
}
GUEST_FUNCTION(0x8242A580, UiCanvas::DrawList);

void DrawDefaultCanvasLowerList() {
  if (Load<u8>(kCanvasSuppression) == 0) {
    UiCanvas::DrawList(kDefaultCanvas, 0);
  }
}

void DrawDefaultCanvasUpperList() {
  if (Load<u8>(kCanvasSuppression) == 0) {
    UiCanvas::DrawList(kDefaultCanvas, 1);
  }
}

// guest 0x82430778
void DrawCanvasByKey(u32 key, u8 draw_lower, u8 draw_upper) {
  const u32 canvas = UiCanvas::Find(key);
  if (canvas == 0) {
    return;
  }
  if (draw_upper != 0) {
    UiCanvas::DrawList(canvas, 1);
  }
  if (draw_lower != 0) {
    UiCanvas::DrawList(canvas, 0);
  }
}
GUEST_FUNCTION(0x82430778, DrawCanvasByKey);
