/*
 * Builds a layout for each record of a loaded chunk and keeps it in a tree keyed by identifier,
 * where activation, hold marks, broadcasts and text queries find it again. Those lookups answer 0
 * and change nothing when the identifier is not registered. Whole-tree operations share one
 * in-order walk, while the per-step update follows the separate tick list of widgets. The current
 * canvas key is shared state that activation sets for the widgets being built and clears
 * afterwards.
 */
#include "port/game/world/ui/ui_layout_registry.h"

#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/world/ui/frame_effects.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_data_set.h"
#include "port/game/world/ui/ui_layout_list.h"
#include "port/game/world/ui/ui_widget.h"
#include "port/game/world/ui/widget_factory.h"

namespace {

UiLayout& L(u32 layout) { return *Translate<UiLayout>(layout); }

u32 FindLayout(u32 identifier) { return FindUiLayout(identifier); }

// The buffers go first because their addresses are stored in the layout itself. The layout must
// already be out of the tree, or never have entered it.
void FreeLayout(u32 layout) {
  UiLayout::ReleaseBuffers(layout);
  FreeMemory(layout);
}

// Visits every layout in ascending identifier order without a stack; the
// successor is taken after the visit, so a visit may change the layout.
template <typename Visit>
void ForEachLayout(Visit visit) {
  u32 node = UiLayoutTreeRoot();
  if (node == 0) {
    return;
  }
  auto leftmost = [](u32 n) {
    for (u32 depth = 0; L(n).treeLeft != 0 && GuestCheck(depth < kMaxTreeDepth); ++depth) {
      n = L(n).treeLeft;
    }
    return n;
  };
  node = leftmost(node);
  for (u32 visited = 0; node != 0; ++visited) {
    // Bounds the walk, so that links forming a cycle cannot keep it running for ever.
    if (!GuestCheck(visited < 0x100000)) {
      return;
    }
    visit(node);
    // The links are read after the visit, so a visit must not free the layout or take it out of
    // the tree.
    if (L(node).treeRight != 0) {
      node = leftmost(L(node).treeRight);
      continue;
    }
    // Without a right subtree the walk climbs until it leaves a left child. With 20 above 10 and
    // 30, 10 climbs to 20, and 30 climbs through 20 to 0, which ends the walk.
    u32 from = node;
    node = L(node).treeParent;
    for (u32 depth = 0; node != 0 && L(node).treeRight == from && GuestCheck(depth < kMaxTreeDepth); ++depth) {
      from = node;
      node = L(node).treeParent;
    }
  }
}

// A visit may unlink the widget it is given, but not free the following one, whose link is already
// saved and is followed next.
template <typename Visit>
void WalkTickList(Visit visit) {
  u32 link = Load<u32>(kUiTickListFirst);
  for (u32 seen = 0; link != 0; ++seen) {
    if (!GuestCheck(seen < kMaxTickListWalk)) {
      return;
    }
    const UiLayoutListNode& n = *Translate<UiLayoutListNode>(link);
    const u32 next = n.next;  // a widget may leave the list during its tick
    visit(u32{n.owner});
    link = next;
  }
}

}  // namespace

GuestGlobal<be<u32>>& UiWidgetPlacementEnd() {
  static GuestGlobal<be<u32>> end("UiWidgetPlacementEnd");
  return end;
}

GuestGlobal<be<u32>>& UiFrameCounter() {
  static GuestGlobal<be<u32>> counter("UiFrameCounter");
  return counter;
}

// guest 0x82430D38
void RegisterUiLayouts(u32 payload) {
  const u32 count = Load<u32>(payload);
  for (u32 i = 0; i < count; ++i) {
    // Records follow the count word directly: record 2 starts at payload + 4 + 48.
    const u32 record = payload + 4 + i * sizeof(UiLayoutRecord);
    const u32 layout = AllocatorA().Allocate(sizeof(UiLayout), 0);
    if (layout == 0) {
      // A failed allocation skips this record only; the later ones are still tried.
      continue;
    }
    UiLayout::Construct(layout, record);
    // The game left a layout refused for its identifier allocated.
    if (UiLayoutTree::Insert(kUiLayoutTreeRoot, layout) == 0) {
      // The first layout with an identifier wins. The refused one never entered the tree, so it is
      // freed without a removal.
      FreeLayout(layout);
    }
  }
}
GUEST_FUNCTION(0x82430D38, RegisterUiLayouts);

// guest 0x82430BF8
void UnregisterUiLayouts(u32 payload) {
  // The payload must be at the address it was registered from, because ownership is decided by
  // comparing record addresses.
  const u32 count = Load<u32>(payload);
  for (u32 i = 0; i < count; ++i) {
    const u32 record = payload + 4 + i * sizeof(UiLayoutRecord);
    const u32 layout = FindLayout(Load<u32>(record));
    // Only the layout this record built: a record that was refused for its
    // identifier leaves the other chunk's layout registered.
    if (layout == 0 || L(layout).placement != record) {
      continue;
    }
    // The widgets go while their instance block still exists, and the node leaves the tree before
    // its memory is freed.
    UiLayout::Deactivate(&L(layout));
    UiLayoutTree::Remove(kUiLayoutTreeRoot, layout);
    FreeLayout(layout);
  }
}
GUEST_FUNCTION(0x82430BF8, UnregisterUiLayouts);

// Unlike activation by identifier, this neither sets the canvas key nor resolves the widget links.
void ActivateUiLayout(UiLayout* layout) { UiLayout::Activate(tol::memory::HostToGuest(layout)); }

// guest 0x82430E18
u32 ActivateUiLayoutById(u32 identifier, u32 link, u32 canvas_key) {
  const u32 layout = FindLayout(identifier);
  if (layout == 0) {
    return 0;
  }
  // An active layout returns before the canvas key is touched, so both `link` and `canvas_key` are
  // ignored for it.
  if (L(layout).active != 0) {
    return 1;
  }
  CurrentCanvasKey().get() = canvas_key;
  UiLayout::Activate(layout);
  // A layout that could not be activated keeps its entries empty rather
  // than taking other layouts' widgets registered under its keys.
  if (L(layout).active != 0) {
    UiLayout::ResolveWidgetLinks(layout, link);
    TOL_LOG_DEBUG(GetCoreLogCategory(), "UI layout {:08X} activated", identifier);
  }
  // Cleared after success and failure alike, to 0 and not to the key that was set before the call.
  CurrentCanvasKey().get() = 0;
  return L(layout).active != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x82430E18, ActivateUiLayoutById);

u32 IsUiLayoutActiveById(u32 identifier) {
  const u32 layout = FindLayout(identifier);
  return layout != 0 ? L(layout).active : 0;
}

u32 MarkUiLayoutById(u32 identifier) {
  const u32 layout = FindLayout(identifier);
  if (layout == 0) {
    return 0;
  }
  L(layout).hold = 1;
  return 1;
}

u32 UnmarkUiLayoutById(u32 identifier) {
  const u32 layout = FindLayout(identifier);
  if (layout == 0) {
    return 0;
  }
  L(layout).hold = 0;
  return 1;
}

// guest 0x8242FC40
void MarkAllUiLayouts() {
  ForEachLayout([](u32 layout) { L(layout).hold = 1; });
}
GUEST_FUNCTION(0x8242FC40, MarkAllUiLayouts);

// guest 0x8242FB98
void UnmarkAllUiLayouts() {
  ForEachLayout([](u32 layout) { L(layout).hold = 0; });
}
GUEST_FUNCTION(0x8242FB98, UnmarkAllUiLayouts);

void DeactivateAllUiLayouts() {
  // The layouts stay registered and can be activated again.
  ForEachLayout([](u32 layout) { UiLayout::Deactivate(&L(layout)); });
}

u32 BroadcastToUiLayoutById(u32 identifier) {
  const u32 layout = FindLayout(identifier);
  return layout != 0 ? UiLayout::BroadcastSlot11(layout) : 0;
}

void TickLayoutWidgets() {
  const u32 layout = FindLayout(kTickedLayoutId);
  if (layout == 0) {
    return;
  }
  WalkTickList([layout](u32 widget) {
    if (Translate<UiWidget>(widget)->layout == layout) {
      GuestVirtualCall<void>(widget, ui_slot::kTick);
    }
  });
}

// guest 0x82430088
void UpdateUi() {
  // Counted before the effects and ticks run, so both see the number of the current step.
  UiFrameCounter().get() = UiFrameCounter().get() + 1;
  FrameEffects::UpdateAll();
  WalkTickList([](u32 widget) { GuestVirtualCall<void>(widget, ui_slot::kTick); });
}
GUEST_FUNCTION(0x82430088, UpdateUi);

// guest 0x824304F0
void InitUiManagerStatics() {
  // Only the root words are zeroed and nothing is freed, so this has to run before anything is
  // registered.
  for (u32 word : {kUiLayoutTreeRoot, kUiLayoutTreeRoot + 4, kUiTickListFirst, kUiTickListLast, kCanvasTreeRoot}) {
    Store<u32>(word, 0);
  }
  UiCanvas::Init(kDefaultCanvas);
  Store<u8>(kCanvasSuppression, 0);
}
GUEST_FUNCTION(0x824304F0, InitUiManagerStatics);
namespace {
const StaticInitialiserRegistrar kUiManagerInit(0x824304F0, &InitUiManagerStatics);
}  // namespace

u32 FindUiLayoutText(u32 identifier, u32 key) {
  const u32 layout = FindLayout(identifier);
  // Without this test a missing set would have address 0x2D8 searched as a chain.
  if (layout == 0 || L(layout).definitionSet == 0u) {
    return 0;
  }
  return BinarySearchTableChain(L(layout).definitionSet + kDefinitionSetTextChain, key);
}
