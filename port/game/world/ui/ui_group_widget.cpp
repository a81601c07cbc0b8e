// The group kind: its children by key, created through the factory and
// linked in kind-record order, the operations it passes on to them, and
// the transform, colour and draw-order value they inherit.

#include <cmath>

#include "platform/crt/crt_math.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/render/draw/ui_image_constants.h"
#include "port/game/world/ui/ui_data_set.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget_kinds.h"
#include "port/game/world/ui/ui_widget_math.h"
#include "port/game/world/ui/widget_factory.h"
#include "port/generated/default/port_addresses.h"

namespace {

// Widgets are passed around as guest addresses. The reference is a view into guest memory, not a
// copy, so a field read through it after a virtual call shows what that call wrote.
UiWidget& W(u32 widget) { return *Translate<UiWidget>(widget); }
// Does not test the widget's kind: the address must be that of a group. UpdateTransform relies on
// this for parents, which CreateChildrenWith sets to the creating group.
UiGroupWidget& G(u32 widget) { return *Translate<UiGroupWidget>(widget); }

// Kind record words.
constexpr u32 kTrackKey = 0;
constexpr u32 kObjectKey = 4;
// This word and the next are filled in at run time: Construct stores the key track and object it
// looked up in the record itself, and ResolveObjects renews the object.
constexpr u32 kTrack = 8;
constexpr u32 kObject = 12;
// The state's offsets the group clears (+88..+100).
constexpr u32 kOffsets = 88;

// Child creation runs inside the factory's creation of the group, so a
// subtree is built depth first; past the sizing's nesting limit the data
// names a group inside itself.
thread_local u32 g_creation_depth = 0;

// Neither the array nor the index is tested here; ForEachChild does both before it calls this.
u32 ChildAt(u32 widget, u32 i) { return Load<u32>(G(widget).children + 4 * i); }

// Every child that exists, in kind-record order. A group without a child
// array has no children.
template <typename F>
void ForEachChild(u32 widget, F&& f) {
  // The array belongs to the widget but its length is read from the kind record, so both must be
  // present. Entries are 0 until creation fills them, and stay 0 for a child that could not be
  // made, so f never sees a null child.
  const UiGroupWidget& g = G(widget);
  if (g.children == 0 || g.kindRecord == 0) {
    return;
  }
  for (u32 i = 0; i < g.ChildCount(); ++i) {
    if (const u32 child = ChildAt(widget, i); child != 0) {
      f(child);
    }
  }
}

void ResetState(u32 widget) {
  UiWidget& w = W(widget);
  w.phase = 0;
  w.playing = 0;
  // Must come before shownCopy is taken below, so that the copy matches the state this call leaves
  // behind.
  CopyFirstKeyState(widget, w.keyTrack);
  w.channelMask = 0;
  w.changed = 1;
  w.shownCopy = w.state.shown;
  w.currentFrame = UiZeroConstant().get();
}

// Shared body of the two creation slots, which differ only in the flag handed to the factory. Each
// key of the kind record gets one array entry at the same index, 0 if no new widget came of it.
void CreateChildrenWith(u32 widget, u8 flag) {
  UiGroupWidget& g = G(widget);
  const u32 kind = g.kindRecord;
  if (g.children == 0 || kind == 0) {
    return;
  }
  // Tested before the counter is raised, so this early return leaves the counter balanced. The
  // group itself survives with the zeroed array from Construct and behaves as one without
  // children.
  if (g_creation_depth >= kMaxUiGroupNesting) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Group {:08X}: nested deeper than {} groups; its children are not made",
                  u32{g.base.registryNode.key}, kMaxUiGroupNesting);
    return;
  }
  ++g_creation_depth;
  // The same data set word that Construct searches for the key track, so children are looked up in
  // the package the group came from.
  const u32 data_set = Load<u32>(g.base.definitionEntry + 12);
  u32 previous = 0;
  for (u32 i = 0; i < g.ChildCount(); ++i) {
    const u32 key = Load<u32>(Load<u32>(kind + kGroupChildArray) + 4 * i);
    // The lookup before creation is what tells a new widget from an older one. With keys 7, 7 the
    // first pass finds nothing before and A after, so entry 0 is A; the second finds A both times,
    // so entry 1 becomes 0 and A is not held twice.
    const u32 before = KeyedRegistry::Find(key);
    CreateUiWidgetByTag(key, data_set, flag);
    u32 child = KeyedRegistry::Find(key);
    // A key registered before belongs to another widget: the factory has
    // destroyed the new one, and the other keeps its parent.
    if (child != 0 && child == before) {
      child = 0;
    }
    Store<u32>(g.children + 4 * i, child);
    // Links neighbouring entries only, gaps included: for entries A, 0, C, A's nextSibling becomes
    // 0 and no sibling points to C. The loops here walk the array, not this chain.
    if (previous != 0) {
      W(previous).nextSibling = child;
    }
    if (child != 0) {
      // The parent is set after the factory has returned, so a child's own creation, including
      // that of its whole subtree, runs before this link exists.
      W(child).parent = widget;
    }
    previous = child;
  }
  --g_creation_depth;
}

// The group's evaluation: the base's, with the group's visibility refresh
// (which ends in its refresh, +148) in place of the bare refresh.
void EvaluateGroup(u32 widget) {
  // The order matters: the track writes the state, shownCopy mirrors the new shown value, and the
  // visibility refresh then reads the same state to decide on the draw list.
  UiWidget& w = W(widget);
  UiKeyTrack::Evaluate(w.keyTrack, widget + offsetof(UiWidget, state), w.currentFrame, w.easeMode, w.channelMask);
  w.shownCopy = w.state.shown;
  UiGroupWidget::RefreshVisibility(widget);
}

UiClassEntries GroupEntries() {
  // Starts from the base widget's table with the group's destructor; slots not replaced below keep
  // the base behaviour.
  UiClassEntries e = UiWidgetBaseEntries(GUEST_CLASS_ADDRESS(0x82427050, "UiGroupWidget::Destroy"));
  // Slot constants are byte offsets into a table of 4-byte entries, hence the division: the
  // refresh slot at +148 is entry 37.
  const auto put = [&e](u32 slot, GuestClassEntry entry) { e[slot / 4] = entry; };
  put(ui_slot::kCreatedNotified, GUEST_CLASS_ADDRESS(0x824273E8, "UiGroupWidget::CreateChildrenFlagged"));
  put(ui_slot::kCreated, GUEST_CLASS_ADDRESS(0x824272F0, "UiGroupWidget::CreateChildren"));
  put(ui_slot::kBeforeDestroy, GUEST_CLASS_ADDRESS(0x82426F48, "UiGroupWidget::DestroyChildren"));
  put(ui_slot::kPlay, GUEST_CLASS_ADDRESS(0x82426D58, "UiGroupWidget::Play"));
  put(ui_slot::kNotify, GUEST_CLASS_ADDRESS(0x82426860, "UiGroupWidget::ClearOffsets"));
  // The slot names do not describe what a group does in them: kBroadcast11 and kBroadcast12 resume
  // and pause, kLinksResolved and kLinksResolvedQuiet show and hide, kKeyMissing resets. Follow
  // the function named in the entry.
  put(ui_slot::kBroadcast11, GUEST_CLASS_ADDRESS(0x82426300, "UiGroupWidget::Resume"));
  put(ui_slot::kBroadcast12, GUEST_CLASS_ADDRESS(orv::addr::kUiGroupWidgetPause, "UiGroupWidget::Pause"));
  put(ui_slot::kLinksResolved, GUEST_CLASS_ADDRESS(orv::addr::kUiGroupWidgetSetShown, "UiGroupWidget::SetShown"));
  put(ui_slot::kAddToCanvas, GUEST_CLASS_ADDRESS(0x82426728, "UiGroupWidget::AddToDrawList"));
  put(ui_slot::kEnterCanvas, GUEST_CLASS_ADDRESS(0x82426698, "UiGroupWidget::InsertIntoDrawList"));
  put(ui_slot::kLeaveCanvas, GUEST_CLASS_ADDRESS(0x82426610, "UiGroupWidget::RemoveFromDrawList"));
  put(ui_slot::kLinksResolvedQuiet, GUEST_CLASS_ADDRESS(0x82426478, "UiGroupWidget::Hide"));
  put(ui_slot::kKeyMissing, GUEST_CLASS_ADDRESS(0x82426370, "UiGroupWidget::Reset"));
  put(ui_slot::kStart, GUEST_CLASS_ADDRESS(0x82426E00, "UiGroupWidget::ResolveObjects"));
  put(ui_slot::kAttachToLayout, GUEST_CLASS_ADDRESS(0x824267E8, "UiGroupWidget::SetLayout"));
  put(ui_slot::kRefresh, GUEST_CLASS_ADDRESS(0x82426ED0, "UiGroupWidget::Refresh"));
  put(ui_slot::kEvaluate, GUEST_CLASS_ENTRY(EvaluateGroup));
  return e;
}

const UiClassTable kGroupClass(0x82001480, GroupEntries());

}  // namespace

// Reads through kindRecord without a test, so callers must have ruled out 0 first.
u32 UiGroupWidget::ChildCount() const { return Load<u32>(kindRecord + kGroupChildCount); }

// guest 0x824270E0
u32 UiGroupWidget::Construct(u32 memory, u32 definition) {
  // The base part is built first; the group then sets its own definition and class table. The
  // definition is read unconditionally below, so it must not be 0, while its kind record may be.
  UiWidget::Construct(memory);
  UiGroupWidget& g = G(memory);
  UiWidget& w = g.base;
  w.definitionEntry = definition;
  w.classTable = kGroupClass.address();
  const u32 kind = Load<u32>(definition + 8);
  g.kindRecord = kind;
  // Version 0 means that no matrix has been computed yet. The cached angle 0 and scale 1 set below
  // equal those of an untransformed group, so without this mark UpdateTransform could take the
  // matrix for up to date and never fill it.
  g.version = 0;
  g.parentVersion = 0;
  const f32 zero = UiZeroConstant().get();
  const f32 one = UiOneConstant().get();
  g.cachedAngle = zero;
  g.sine = zero;
  g.cachedScaleX = one;
  g.cachedScaleY = one;
  g.cosine = one;
  const u32 count = kind != 0 ? g.ChildCount() : 0u;
  u32 children;
  if (count == 0) {
    // An empty group still gets one zeroed word, so a children address of 0 after construction
    // means that the allocation failed, not that the group is empty.
    children = AllocateMemoryAlt(4);
    if (children != 0) {
      Store<u32>(children, 0);
    }
  } else {
    // From 0x40000000 entries on, count * 4 no longer fits in 32 bits and would wrap to 0. The
    // largest possible size is requested instead, so a huge count cannot yield a tiny array.
    children = AllocateMemoryAlt(count >= 0x40000000u ? 0xFFFFFFFFu : count * 4);
    if (children != 0) {
      for (u32 i = 0; i < count; ++i) {
        // Child loops may run before the creation slot has filled the array; zeroed entries make
        // them skip.
        Store<u32>(children + 4 * i, 0);
      }
    }
  }
  // Without its array the group has no children: every child loop tests it.
  g.children = children;
  u32 track = 0;
  if (kind != 0) {
    const u32 set = Load<u32>(definition + 12);
    // The key tracks are sorted by key, which the binary search needs. A definition without a data
    // set simply gets no track.
    track = set != 0 ? BinarySearchRecords20(set + offsetof(UiDataSet, keyTracks), Load<u32>(kind + kTrackKey)) : 0u;
    Store<u32>(kind + kTrack, track);
    // A first lookup only: the object may be registered after this group, and ResolveObjects
    // repeats the search and replaces both stored copies.
    const u32 object = KeyedRegistry::Find(Load<u32>(kind + kObjectKey));
    Store<u32>(kind + kObject, object);
    w.kindObject = object;
  }
  w.keyTrack = track;
  w.phase = 0;
  w.playing = 0;
  // From here on the same starting values as in ResetState, using the track just found, which may
  // be 0.
  CopyFirstKeyState(memory, track);
  w.shownCopy = w.state.shown;
  w.currentFrame = zero;
  w.channelMask = 0;
  w.changed = 1;
  return memory;
}
GUEST_FUNCTION(0x824270E0, UiGroupWidget::Construct);

// guest 0x82427050
void UiGroupWidget::Destroy(u32 widget, u32 flags) {
  UiGroupWidget& g = G(widget);
  // Puts the group's own table in place so that virtual calls made during the teardown reach the
  // group's entries.
  g.base.classTable = kGroupClass.address();
  if (g.children != 0) {
    // Frees the array alone. The child widgets are owned through the registry and are destroyed by
    // key in DestroyChildren.
    FreeMemoryArray(g.children);
    // With the address cleared, ForEachChild sees no children, so nothing later in the teardown
    // can read the freed array.
    g.children = 0;
  }
  RemoveFromDrawList(widget, 0);
  // Has to be last, as the widget's memory may not be touched once the deleting destructor has
  // run.
  UiWidget::DeletingDestructor(widget, flags);
}
GUEST_FUNCTION(0x82427050, UiGroupWidget::Destroy);

// guest 0x824273E8
void UiGroupWidget::CreateChildrenFlagged(u32 widget) { CreateChildrenWith(widget, 1); }
GUEST_FUNCTION(0x824273E8, UiGroupWidget::CreateChildrenFlagged);

// guest 0x824272F0
void UiGroupWidget::CreateChildren(u32 widget) { CreateChildrenWith(widget, 0); }
GUEST_FUNCTION(0x824272F0, UiGroupWidget::CreateChildren);

// guest 0x82426F48
void UiGroupWidget::DestroyChildren(u32 widget) {
  // Works from the keys in the kind record, not from the array, so it does not need the array to
  // exist. The array entries are not cleared, so the children must not be walked afterwards.
  const UiGroupWidget& g = G(widget);
  if (g.kindRecord == 0) {
    return;
  }
  for (u32 i = 0; i < g.ChildCount(); ++i) {
    KeyedRegistry::DestroyByKey(Load<u32>(Load<u32>(g.kindRecord + kGroupChildArray) + 4 * i));
  }
}
GUEST_FUNCTION(0x82426F48, UiGroupWidget::DestroyChildren);

// guest 0x82426300
void UiGroupWidget::Resume(u32 widget) {
  // Undoes the flag that Pause sets. Each child is reached through its own slot, so a nested group
  // passes the call on to its members.
  W(widget).disabled = 0;
  ForEachChild(widget, [](u32 child) { GuestVirtualCall<void>(child, ui_slot::kBroadcast11); });
}
GUEST_FUNCTION(0x82426300, UiGroupWidget::Resume);

// guest 0x82426370
void UiGroupWidget::Reset(u32 widget, u8 flag) {
  // Children are reset first, and a child group refreshes itself while this group still has its
  // old transform. The refresh of this group below runs down the subtree again and places them
  // against the new one.
  ForEachChild(widget, [flag](u32 child) { GuestVirtualCall<void>(child, ui_slot::kKeyMissing, u32{flag}); });
  ResetState(widget);
  GuestVirtualCall<void>(widget, ui_slot::kRefresh);
  // ResetState has cleared playing, so the group no longer needs ticks.
  GuestVirtualCall<void>(widget, ui_slot::kLeaveTickList);
}
GUEST_FUNCTION(0x82426370, UiGroupWidget::Reset);

// guest 0x82426478
void UiGroupWidget::Hide(u32 widget, u8 flag) {
  // The flag decides whether the children are hidden too; each is passed 1, so the whole subtree
  // follows.
  if (flag != 0) {
    ForEachChild(widget, [](u32 child) { GuestVirtualCall<void>(child, ui_slot::kLinksResolvedQuiet, 1u); });
  }
  // This flag is separate from state.shown, the value the track drives and the draw-list functions
  // test. Clearing it does not take the group out of the draw list.
  W(widget).shown = 0;
}
GUEST_FUNCTION(0x82426478, UiGroupWidget::Hide);

// guest 0x82426610
void UiGroupWidget::RemoveFromDrawList(u32 widget, u8 flag) {
  UiWidget& w = W(widget);
  // A group that is not in the list returns before reaching its children, whatever the flag. With
  // flag 0 a listed group clears only its own mark, as in Destroy.
  if (w.inDrawList != 1) {
    return;
  }
  if (flag != 0) {
    ForEachChild(widget, [](u32 child) { GuestVirtualCall<void>(child, ui_slot::kLeaveCanvas, 1u); });
  }
  w.inDrawList = 0;
}
GUEST_FUNCTION(0x82426610, UiGroupWidget::RemoveFromDrawList);

// guest 0x82426698
void UiGroupWidget::InsertIntoDrawList(u32 widget, u8 flag) {
  UiWidget& w = W(widget);
  // Three conditions guard the insertion: a nonzero flag, not being listed already, which prevents
  // double insertion, and a state that is shown.
  if (flag == 0 || w.inDrawList != 0 || w.state.shown == 0) {
    return;
  }
  ForEachChild(widget, [](u32 child) { GuestVirtualCall<void>(child, ui_slot::kEnterCanvas, 1u); });
  // For a group, being in the draw list is only this mark; the children do their own insertion
  // through their slots, in kind-record order.
  w.inDrawList = 1;
}
GUEST_FUNCTION(0x82426698, UiGroupWidget::InsertIntoDrawList);

// guest 0x82426728
void UiGroupWidget::AddToDrawList(u32 widget, u8 flag) {
  // Same conditions as InsertIntoDrawList; the difference is the slot through which the children
  // are added.
  UiWidget& w = W(widget);
  if (flag == 0 || w.inDrawList != 0 || w.state.shown == 0) {
    return;
  }
  ForEachChild(widget, [](u32 child) { GuestVirtualCall<void>(child, ui_slot::kAddToCanvas, 1u); });
  w.inDrawList = 1;
}
GUEST_FUNCTION(0x82426728, UiGroupWidget::AddToDrawList);

// guest 0x824267E8
void UiGroupWidget::SetLayout(u32 widget, u32 layout) {
  // Only stores the layout down the subtree. Positions depend on the layout's design size, so they
  // change at the next refresh, not here.
  W(widget).layout = layout;
  ForEachChild(widget, [layout](u32 child) { GuestVirtualCall<void>(child, ui_slot::kAttachToLayout, layout); });
}
GUEST_FUNCTION(0x824267E8, UiGroupWidget::SetLayout);

// guest 0x82426860
void UiGroupWidget::ClearOffsets(u32 widget) {
  W(widget).playing = 0;
  const f32 zero = UiZeroConstant().get();
  for (u32 i = 0; i < 4; ++i) {
    // Clears the four floats at +88, +92, +96 and +100.
    Store<f32>(widget + kOffsets + 4 * i, zero);
  }
  ForEachChild(widget, [](u32 child) { GuestVirtualCall<void>(child, ui_slot::kNotify); });
}
GUEST_FUNCTION(0x82426860, UiGroupWidget::ClearOffsets);

// guest 0x82426D58
void UiGroupWidget::Play(u32 widget, f32 start, f32 loop, f32 end, u32 ease, s32 passes, u8 recursion) {
  UiWidget::Play(widget, start, loop, end, ease, passes);
  UiWidget& w = W(widget);
  if (recursion != 0) {
    // The frames are read back after the base's Play, so the children get the values it stored in
    // the group rather than the raw arguments. Ease and passes go on as they were given.
    const f32 s = w.startFrame;
    const f32 l = w.loopFrame;
    const f32 e = w.endFrame;
    ForEachChild(widget, [&](u32 child) {
      GuestVirtualCall<void>(child, ui_slot::kPlay, s, l, e, ease, static_cast<u32>(passes), 1u);
    });
  }
  w.changed = 1;
}
GUEST_FUNCTION(0x82426D58, UiGroupWidget::Play);

// guest 0x82426E00
void UiGroupWidget::ResolveObjects(u32 widget) {
  // Children resolve their objects first, then the group looks up its own by the key in the kind
  // record. The result goes to both the record and the widget, which keeps the two copies equal.
  ForEachChild(widget, [](u32 child) { GuestVirtualCall<void>(child, ui_slot::kStart); });
  UiGroupWidget& g = G(widget);
  if (g.kindRecord == 0) {
    return;
  }
  const u32 object = KeyedRegistry::Find(Load<u32>(g.kindRecord + kObjectKey));
  Store<u32>(g.kindRecord + kObject, object);
  g.base.kindObject = object;
}
GUEST_FUNCTION(0x82426E00, UiGroupWidget::ResolveObjects);

// guest 0x82426ED0
void UiGroupWidget::Refresh(u32 widget) {
  // The group must come before its children: a child group's UpdateTransform reads the parent's
  // matrix, version, colour and draw order.
  UpdateTransform(widget);
  ForEachChild(widget, [](u32 child) { GuestVirtualCall<void>(child, ui_slot::kRefresh); });
}
GUEST_FUNCTION(0x82426ED0, UiGroupWidget::Refresh);

// guest 0x82426C10
void UiGroupWidget::RefreshVisibility(u32 widget) {
  UiWidget& w = W(widget);
  w.changed = 1;
  ForEachChild(widget, [](u32 child) { W(child).changed = 1; });
  // A group not yet given its layout counts as not held.
  if (w.playing != 0 && (w.layout == 0 || Translate<UiLayout>(w.layout)->hold == 0)) {
    GuestVirtualCall<void>(widget, ui_slot::kPlayingStep);
  }
  // playing is read again here, so if the step above ended the playback the group leaves the tick
  // list in the same pass.
  if (w.inTickList == 1 && w.playing == 0) {
    GuestVirtualCall<void>(widget, ui_slot::kLeaveTickList);
  }
  GuestVirtualCall<void>(widget, ui_slot::kRefresh);
  bool on = false;
  u32 at = widget;
  // Walks up to the root and turns on only if the group and all its ancestors have state.shown
  // set. With the group and its parent shown but the grandparent hidden, the walk stops there and
  // the group is taken off the canvas. A chain longer than the bound also counts as hidden, which
  // keeps a parent loop from hanging.
  for (u32 depth = 0; depth < kMaxWidgetParentWalk; ++depth) {
    if (W(at).state.shown == 0) {
      break;
    }
    at = W(at).parent;
    if (at == 0) {
      on = true;
      break;
    }
  }
  // The argument 1 makes the change apply to the children as well. Adding a group that is already
  // listed returns early.
  GuestVirtualCall<void>(widget, on ? ui_slot::kAddToCanvas : ui_slot::kLeaveCanvas, 1u);
}
GUEST_FUNCTION(0x82426C10, UiGroupWidget::RefreshVisibility);

// guest 0x82426508
u32 UiGroupWidget::Activate(u32 widget) { return GuestVirtualCall<u32>(widget, ui_slot::kForwarded76, 1u); }
GUEST_FUNCTION(0x82426508, UiGroupWidget::Activate);

// guest 0x824267B8
u32 UiGroupWidget::ReturnZero(u32 /*widget*/) { return 0; }
GUEST_FUNCTION(0x824267B8, UiGroupWidget::ReturnZero);

// guest 0x824267C0
f32 ModulateColourChannel(f32 a, f32 b) {
  // Both channels are scaled by the first constant before they are multiplied, and the product by
  // the second. Keep the grouping: float multiplication is not associative, so another order can
  // change the last bits.
  const f32 k = UiColourScaleConstant().get();
  const f32 k2 = UiChannelFactorConstant().get();
  return ((a * k) * (b * k)) * k2;
}
GUEST_FUNCTION(0x824267C0, ModulateColourChannel);

// guest 0x824268E8
void UiGroupWidget::UpdateTransform(u32 widget) {
  // Builds the group's matrix, draw order and colour from its state and then combines them with
  // the parent's. The matrix is rebuilt only on a change; draw order and colour are worked out on
  // each call.
  UiGroupWidget& g = G(widget);
  const UiWidget& w = g.base;
  const u32 image = RenderParamsOf(widget);
  // Without an image the anchor is the group's origin (the game read the
  // record through a null address).
  const f32 ax = image != 0 ? Translate<UiRenderParams>(image)->AnchorX() : UiZeroConstant().get();
  const f32 ay = image != 0 ? Translate<UiRenderParams>(image)->AnchorY() : UiZeroConstant().get();
  bool changed = false;
  const f32 angle = w.state.angle;
  const f32 scale_x = w.state.scaleX;
  const f32 scale_y = w.state.scaleY;
  // Sine and cosine are computed only when angle or scale differs from the cached values, or on
  // the first pass, when version is still 0.
  if (angle != g.cachedAngle || scale_x != g.cachedScaleX || scale_y != g.cachedScaleY || g.version == 0) {
    g.cachedAngle = angle;
    g.cachedScaleX = scale_x;
    g.cachedScaleY = scale_y;
    g.cosine = static_cast<f32>(crt::cos(angle));
    g.sine = static_cast<f32>(crt::sin(angle));
    changed = true;
  }
  // A group not yet given its layout is placed at scale 0.
  const f32 lx = w.layout != 0 ? f32{Translate<UiLayout>(w.layout)->designWidth} : 0.0f;
  const f32 ly = w.layout != 0 ? f32{Translate<UiLayout>(w.layout)->designHeight} : 0.0f;
  const f32 c = g.cosine;
  const f32 s = g.sine;
  const f32 px = ax * lx;
  const f32 py = ay * ly;
  // Rotates the anchor, in design units, about the origin. The fused operations round once, so
  // splitting them into a multiply and an add can give slightly different positions.
  const f32 u = std::fmaf(px, c, -(py * s));
  const f32 v = std::fmaf(py, c, px * s);
  // Chosen so that the anchor stays put under rotation and scaling. With x 0, anchor 0.5, width
  // 640, angle 0 and scale 2: u is 320, tx is 320 - 640 = -320, and the anchor at 320 maps to 320
  // * 2 - 320 = 320.
  const f32 tx = std::fmaf(f32{w.state.x} + ax, lx, -(u * scale_x));
  const f32 ty = std::fmaf(f32{w.state.y} + ay, ly, -(v * scale_y));
  const u32 parent = w.parent;
  if (!changed) {
    // The version comparison catches a parent that moved while this group's own values stayed the
    // same. Since a rebuilt group raises its own version in turn, a change travels down the tree
    // level by level during a refresh.
    changed = tx != g.translationX || ty != g.translationY || (parent != 0 && G(parent).version != g.parentVersion);
  }
  const f32 zero = UiZeroConstant().get();
  const f32 one = UiOneConstant().get();
  if (changed) {
    g.translationX = tx;
    g.translationY = ty;
    // Keeps the version odd and therefore never 0, even when it wraps: 0 becomes 3, then 5, then
    // 7, and 0xFFFFFFFF becomes 1.
    g.version = (g.version + 2) | 1u;
    const f32 sx = g.cachedScaleX;
    const f32 sy = g.cachedScaleY;
    // Row-vector layout: the translation sits in the last row, and the scale is applied after the
    // rotation, sx to the x column and sy to the y column.
    const f32 rows[16] = {sx * c, sy * s, zero, zero, -(sx * s), sy * c, zero, zero,
                          zero,   zero,   one,  zero, tx,        ty,     zero, one};
    for (u32 i = 0; i < 16; ++i) {
      g.matrix[i] = rows[i];
    }
  }
  // Draw order and colour restart from the group's own state on each call, because a parent's can
  // change without a new version. Without the restart the parent's share would pile up: own 3
  // under parent 10 gives 13, and would give 23 the next time.
  g.drawOrder = w.state.depth;
  const u8 own[4] = {w.state.tint[0], w.state.tint[1], w.state.tint[2], w.state.opacity};
  for (u32 i = 0; i < 4; ++i) {
    g.colour[i] = static_cast<f32>(own[i]);
  }
  if (parent == 0) {
    return;
  }
  const UiGroupWidget& p = G(parent);
  // Only a freshly built matrix is local to the group. An unchanged one already includes the
  // parent's, and multiplying again would apply the parent twice.
  if (changed) {
    g.parentVersion = p.version;
    Matrix4x4MultiplyCopy(widget + offsetof(UiGroupWidget, matrix), widget + offsetof(UiGroupWidget, matrix),
                          parent + offsetof(UiGroupWidget, matrix));
  }
  g.drawOrder = p.drawOrder + g.drawOrder;
  for (u32 i = 0; i < 4; ++i) {
    g.colour[i] = ModulateColourChannel(p.colour[i], g.colour[i]);
  }
}
GUEST_FUNCTION(0x824268E8, UiGroupWidget::UpdateTransform);

namespace {

// Pausing and showing pass down through nested groups; past the nesting
// bound the members are not reached (the data names a group inside
// itself).
thread_local u32 g_forward_depth = 0;

// The counter is shared by pausing and showing and is per thread. The text in what is used only in
// the log message.
template <typename F>
void ForEachChildBounded(u32 widget, const char* what, F&& f) {
  if (g_forward_depth >= kMaxUiGroupNesting) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Group {:08X}: nested deeper than {} groups; its children are not {}",
                  u32{W(widget).registryNode.key}, kMaxUiGroupNesting, what);
    return;
  }
  ++g_forward_depth;
  ForEachChild(widget, f);
  --g_forward_depth;
}

}  // namespace

// Evaluates before setting disabled, and goes through the slot, so the group's state, transform
// and draw-list membership are all brought up to date once more.
void UiGroupWidget::Pause(u32 widget) {
  // One last evaluation of the group's own track before it holds still.
  GuestVirtualCall<void>(widget, ui_slot::kEvaluate);
  W(widget).disabled = 1;
  ForEachChildBounded(widget, "paused", [](u32 child) { GuestVirtualCall<void>(child, ui_slot::kBroadcast12); });
}
GUEST_FUNCTION(orv::addr::kUiGroupWidgetPause, UiGroupWidget::Pause);

// Counterpart of Hide: sets the shown flag, for the children too if recurse is nonzero, and leaves
// the draw list alone.
void UiGroupWidget::SetShown(u32 widget, u8 recurse) {
  if (recurse != 0) {
    ForEachChildBounded(widget, "shown", [](u32 child) { GuestVirtualCall<void>(child, ui_slot::kLinksResolved, 1u); });
  }
  W(widget).shown = 1;
}
GUEST_FUNCTION(orv::addr::kUiGroupWidgetSetShown, UiGroupWidget::SetShown);

namespace {

// A widget's instance size by its kind; a group adds its children's, down
// to the nesting bound the layout's sizing keeps.
u32 InstanceSizeAt(u32 widget, u32 depth) {
  // Adds up the widgets that exist, since ForEachChild skips empty entries. The recursion is
  // direct, so the depth travels as a parameter instead of a thread counter.
  const u32 tag = W(widget).Tag();
  if (tag != kTagGroup) {
    for (const UiWidgetTagRow& row : kUiWidgetTags) {
      if (row.tag == tag) {
        return row.instanceSize;
      }
    }
    // A tag missing from the table is counted as a bare base widget.
    return sizeof(UiWidget);
  }
  u32 total = sizeof(UiGroupWidget);
  // At the bound the group's own size is still counted, only its children are left out, so a group
  // nested in itself gives a finite total.
  if (depth >= kMaxUiGroupNesting) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Group {:08X}: nested deeper than {} groups; its children are not counted",
                  u32{W(widget).registryNode.key}, kMaxUiGroupNesting);
    return total;
  }
  ForEachChild(widget, [&total, depth](u32 child) { total += InstanceSizeAt(child, depth + 1); });
  return total;
}

}  // namespace

u32 UiGroupWidget::GetInstanceSize(u32 widget) { return InstanceSizeAt(widget, 0); }
GUEST_FUNCTION(orv::addr::kUiGroupWidgetGetInstanceSize, UiGroupWidget::GetInstanceSize);

// Returns the first two colour channels as UpdateTransform last left them, already modulated by
// the parent's. The output needs room for two floats.
void UiGroupWidget::GetFloatPair(u32 widget, u32 out) {
  const UiGroupWidget& g = G(widget);
  Store<f32>(out, g.colour[0]);
  Store<f32>(out + 4, g.colour[1]);
}
GUEST_FUNCTION(orv::addr::kUiGroupWidgetGetFloatPair, UiGroupWidget::GetFloatPair);
