/*
 * Animates two-dimensional UI elements kept in guest memory and decides when each is drawn and
 * stepped. Play stores a frame range and evaluates the key track; StepAnimation then moves one
 * frame per call and evaluates again. An evaluation fills the state and ends in the refresh slot,
 * where RefreshVisibility enters or leaves the canvas list and drops stopped widgets from the
 * update list. These steps call each other through the widget's class table, so a kind can replace
 * any of them. The inDrawList and inTickList flags must agree with the real list membership,
 * because joining and leaving test only them. A canvas has to exist before its widgets are
 * constructed or rebound, since its key is looked up then.
 */
#include "port/game/world/ui/ui_widget.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "platform/crt/crt_math.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/ui_global_block.h"
#include "port/game/render/draw/ui_image_constants.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_data_set.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget_kinds.h"

namespace {

// The reference is a live view of the guest record, so a field read after a virtual call shows
// what that call wrote. RefreshVisibility depends on this when it tests playing again.
UiWidget& W(u32 widget) { return *Translate<UiWidget>(widget); }

// Where a text widget's kind record keeps its font: the key and the
// resource it resolved to.
constexpr u32 kTextKindResourceKey = 0;
constexpr u32 kTextKindResource = 20;
// The layout's byte that holds its playing widgets' steps.
constexpr u32 kLayoutHold = offsetof(UiLayout, hold);

// The base behaviour of the slots no base operation fills.
void SlotNoOperation(u32 /*widget*/) {}
void NoOperationFlag(u32 /*widget*/, u32 /*flag*/) {}
u32 AnswerZero(u32 /*widget*/) { return 0; }
// The draw depth the draw lists order by: the evaluated state's.
f32 AnswerStateDepth(u32 widget) { return W(widget).state.depth; }
// Until this has run, layout is 0 as ConstructTail left it, which is why RefreshVisibility and
// ComputeScreenPosition both handle a widget without a layout.
void AttachToLayout(u32 widget, u32 layout) { W(widget).layout = layout; }

}  // namespace

// Which operation sits in which slot is the image's class tables' to say;
// these follow the slots' call sites.
UiClassEntries UiWidgetBaseEntries(GuestClassEntry destroy) {
  UiClassEntries e;
  // The fill comes first so that a slot with no operation below still holds a callable entry; done
  // last, it would wipe the others out.
  e.fill(GUEST_CLASS_ENTRY(SlotNoOperation));
  // Slot constants are byte offsets into a table of 4-byte entries: kPlay 16 becomes index 4, and
  // kEvaluate 156 becomes 39, the last of the 40.
  const auto put = [&e](u32 slot, GuestClassEntry entry) { e[slot / 4] = entry; };
  put(ui_slot::kDestroy, destroy);
  put(ui_slot::kPlay, GUEST_CLASS_ADDRESS(0x82428940, "UiWidget::Play"));
  // Completion notifications call this slot on their target, so one widget's finish can start
  // another widget's animation from three key ids.
  put(ui_slot::kInvoke, GUEST_CLASS_ADDRESS(0x82428C08, "UiWidget::PlayBetweenKeys"));
  put(ui_slot::kQuery, GUEST_CLASS_ENTRY(AnswerZero));
  put(ui_slot::kTick, GUEST_CLASS_ADDRESS(0x82429260, "UiWidget::StepAnimation"));
  put(ui_slot::kDraw, GUEST_CLASS_ENTRY(AnswerZero));
  // The two ways into a canvas differ in position: this slot inserts by draw order, kEnterCanvas
  // below appends at the end.
  put(ui_slot::kAddToCanvas, GUEST_CLASS_ADDRESS(0x824294A8, "UiWidget::InsertIntoDrawList"));
  put(ui_slot::kEnterCanvas, GUEST_CLASS_ADDRESS(0x82429098, "UiWidget::AddToDrawList"));
  put(ui_slot::kLeaveCanvas, GUEST_CLASS_ADDRESS(0x82429050, "UiWidget::RemoveFromDrawList"));
  put(ui_slot::kJoinTickList, GUEST_CLASS_ADDRESS(0x82429190, "UiWidget::AddToUpdateList"));
  put(ui_slot::kLeaveTickList, GUEST_CLASS_ADDRESS(0x824290F8, "UiWidget::UnlinkFromLayout"));
  put(ui_slot::kLinksResolved, GUEST_CLASS_ADDRESS(0x82428E48, "UiWidget::Show"));
  put(ui_slot::kForwarded76, GUEST_CLASS_ENTRY(AnswerZero));
  put(ui_slot::kLinksResolvedQuiet, GUEST_CLASS_ADDRESS(0x82428638, "UiWidget::Hide"));
  put(ui_slot::kForwarded84, GUEST_CLASS_ENTRY(AnswerZero));
  put(ui_slot::kFrameOffsets, GUEST_CLASS_ENTRY(AnswerZero));
  put(ui_slot::kMoveTo, GUEST_CLASS_ENTRY(AnswerZero));
  put(ui_slot::kImage, GUEST_CLASS_ENTRY(UiWidget::GetImage));
  put(ui_slot::kPriority, GUEST_CLASS_ENTRY(AnswerZero));
  put(ui_slot::kKeyMissing, GUEST_CLASS_ENTRY(NoOperationFlag));
  put(ui_slot::kAttachToLayout, GUEST_CLASS_ENTRY(AttachToLayout));
  // Answers the widget's own depth without the parent's draw order; GetEffectiveDepth is the one
  // that adds it.
  put(ui_slot::kDepth, GUEST_CLASS_ENTRY(AnswerStateDepth));
  put(ui_slot::kRefresh, GUEST_CLASS_ADDRESS(0x82428810, "UiWidget::RefreshVisibility"));
  put(ui_slot::kEvaluate, GUEST_CLASS_ADDRESS(0x82428E98, "UiWidget::EvaluateAtCurrentFrame"));
  return e;
}

namespace {

u32 TextureDeletingDestructor(u32 widget, u32 flags) { return UiWidget::DeletingDestructor(widget, flags); }

// Starts from the base table and overrides three slots, so changes to the base operations reach
// the texture kind too. The image slot has to be replaced because this kind answers its kind
// record at +260, not the kindObject the base answers.
UiClassEntries TextureEntries() {
  UiClassEntries e = UiWidgetBaseEntries(GUEST_CLASS_ENTRY(TextureDeletingDestructor));
  e[ui_slot::kDraw / 4] = GUEST_CLASS_ENTRY(UiTextureWidget::Draw);
  e[ui_slot::kImage / 4] = GUEST_CLASS_ENTRY(UiTextureWidget::GetDefinition);
  // Activation's second call: the sprites and links are found once every
  // widget of the layout is registered.
  e[ui_slot::kStart / 4] = GUEST_CLASS_ENTRY(UiTextureWidget::ResolveLinks);
  return e;
}

// Answers 0 for a tag without a row. For the texture tag it gives 0x820015C0, the place where
// kTextureClass puts its entries.
constexpr u32 ClassTableOf(u32 tag) {
  for (const UiWidgetTagRow& row : kUiWidgetTags) {
    if (row.tag == tag) {
      return row.classTable;
    }
  }
  return 0;
}

const UiClassTable kBaseClass(kUiWidgetBaseClassTable,
                              UiWidgetBaseEntries(GUEST_CLASS_ADDRESS(0x82429208, "UiWidget::DeletingDestructor")));
const UiClassTable kTextureClass(ClassTableOf(kTagTexture), TextureEntries());

// Gives the unrounded size, 264 for the texture kind where its row's rounded size is 272. A tag
// without a row gives 0, and nothing here rejects that at compile time.
constexpr u32 InstanceSizeOf(u32 tag) {
  for (const UiWidgetTagRow& row : kUiWidgetTags) {
    if (row.tag == tag) {
      return row.instanceSize;
    }
  }
  return 0;
}

// In the factory's order of tags.
constexpr std::array<UiWidgetKind, 10> kKinds{{
    {kTagGroup, InstanceSizeOf(kTagGroup), 260, &UiGroupWidget::Construct},
    {kTagText, InstanceSizeOf(kTagText), 260, &UiTextWidget::Construct},
    {kTagTexture, InstanceSizeOf(kTagTexture), 260, &UiTextureWidget::Construct},
    {kTagScissor, InstanceSizeOf(kTagScissor), 260, &UiScissorWidget::Construct},
    {kTagMessage, InstanceSizeOf(kTagMessage), 260, &UiMessageBoxWidget::Construct},
    {kTagParticle, InstanceSizeOf(kTagParticle), 360, &UiParticleWidget::Construct},
    {kTagGord, InstanceSizeOf(kTagGord), 316, &UiGordWidget::Construct},
    {kTagHelp, InstanceSizeOf(kTagHelp), 260, &UiHelpWidget::Construct},
    {kTagGeneric, InstanceSizeOf(kTagGeneric), 316, &UiGenericWidget::Construct},
    {kTagPointer, InstanceSizeOf(kTagPointer), kPointerKindRecord, &UiPointerWidget::Construct},
}};
// Compares only the number of rows. A new kind needs a row in both tables under the same tag, or
// InstanceSizeOf answers 0 for it.
static_assert(kKinds.size() == kUiWidgetTags.size());

// The draw group of a canvas key: the canvas with that key, or the
// built-in one for key 0. A widget without one is never drawn; it says so
// once, when it is given it.
u32 DrawGroupFor(u32 widget, u32 key) {
  const u32 group = key == 0 ? kDefaultCanvas : UiCanvas::Find(key);
  // The 0 is still returned and stored as the widget's canvas; both methods that enter a draw list
  // test for it.
  if (group == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Widget at {:08X}: no canvas has the key {:08X}; it is never drawn", widget,
                 key);
  }
  return group;
}

u32 TrackKeyFrame(u32 key) { return Load<u32>(key + offsetof(UiKey40, frame)); }

u32 FindKey(u32 widget, u32 key_id) { return UiKeyTrack::FindKey40ById(W(widget).keyTrack, key_id); }

// Shared exit of the key-addressed plays: it tells the widget with flag 1 and gives them the 0
// they return. The rebinding methods use the same slot, so the flag alone does not say that a key
// was missing.
u32 MissingKey(u32 widget) {
  GuestVirtualCall<void>(widget, ui_slot::kKeyMissing, 1u);
  return 0;
}

// The evaluation every evaluating operation shares: the key track at the
// frame into the destination, the state's shown word kept, the refresh.
void EvaluateInto(u32 widget, u32 destination, f32 frame) {
  UiWidget& w = W(widget);
  UiKeyTrack::Evaluate(w.keyTrack, destination, frame, w.easeMode, w.channelMask);
  // The copy comes from the widget's own state even when the destination is another record, so
  // evaluating elsewhere leaves it matching the widget.
  w.shownCopy = w.state.shown;
  // The refresh runs for foreign destinations as well, so EvaluateAtFrame and EvaluateAtKey can
  // also change list membership.
  GuestVirtualCall<void>(widget, ui_slot::kRefresh);
}

// The frame fields compared as the player compares them.
s32 FrameNumber(f32 frame) { return TruncateToS32(frame); }
// Adds as unsigned so that a step past the s32 limits wraps instead of being undefined. Stepping
// 10 by -1 adds 0xFFFFFFFF and gives 9.
s32 StepBy(s32 frame, s32 delta) { return static_cast<s32>(static_cast<u32>(frame) + static_cast<u32>(delta)); }

// A pass ends: one fewer unless endless; answers whether passes remain.
bool PassRemains(UiWidget& w) {
  // With 3 passes this answers true twice and then false; -1 is left untouched and so never runs
  // out. A finite count has to start at 1 or more, since 0 would step to -1, the endless value.
  if (w.passes != -1) {
    w.passes = w.passes - 1;
  }
  return w.passes != 0;
}

void SendNotifications(u32 widget) {
  UiWidget& w = W(widget);
  // The game sent as many as the count said, reading past the three it
  // holds for a larger count.
  const s32 count = w.notifyCount;
  // A count of 5 sends three and a negative one sends none; without the clamp the loop would index
  // past the arrays.
  const u32 due = count <= 0 ? 0u : std::min<u32>(static_cast<u32>(count), kMaxWidgetNotifications);
  for (u32 i = 0; i < due; ++i) {
    const u32 target = KeyedRegistry::Find(w.notifyKey[i]);
    // A target that is not registered under its key at this moment is skipped, and the remaining
    // notifications still go out.
    if (target == 0) {
      continue;
    }
    // The stored word counts repeats beyond the first pass: 0 asks for one pass and 2 for three.
    // 0xFFFFFFFF is passed on unchanged because it means endless, and adding 1 would turn it into
    // 0.
    const u32 e = w.notifyE[i];
    GuestVirtualCall<void>(target, ui_slot::kInvoke, u32{w.notifyA[i]}, u32{w.notifyB[i]}, u32{w.notifyC[i]},
                           u32{w.notifyD[i]}, e == 0xFFFFFFFFu ? e : e + 1, 1u);
  }
  // Notifications are sent once and then forgotten. Clearing happens after the calls, so one added
  // to this widget by a target during the loop is dropped too.
  w.notifyCount = 0;
  w.notifyOnFinish = 0;
}

void RebindGroup(u32 widget) {
  // Looks the canvas up again under the key stored at construction, not under the current one. The
  // widget should be out of its draw list by then, because RemoveFromDrawList takes it out of
  // whichever canvas is stored here.
  UiWidget& w = W(widget);
  w.canvas = DrawGroupFor(widget, w.canvasKey);
}

}  // namespace

u32 UiWidgetClassTable() { return kBaseClass.address(); }
u32 UiTextureWidgetClassTable() { return kTextureClass.address(); }
u32 UiTextureWidget::GetDefinition(u32 widget) { return Translate<UiTextureWidget>(widget)->kindRecord; }
// The pointer leads into a constant table, so it stays valid for the whole run and is not the
// caller's to free.
const UiWidgetKind* FindWidgetKind(u32 tag) {
  for (const UiWidgetKind& kind : kKinds) {
    if (kind.tag == tag) {
      return &kind;
    }
  }
  return nullptr;
}

u32 UiWidget::Tag() const {
  const u32 entry = definitionEntry;
  return entry != 0 ? Load<u32>(entry + 4) : 0u;
}

// guest 0x82429748
u32 UiWidget::Construct(u32 widget) {
  // Fields are set one by one; the memory is not cleared as a whole. The state, easeMode and
  // kindObject are not among them, so they hold no meaningful value until a later step writes
  // them. The state gets its first values from InitCommon's evaluation.
  UiWidget& w = W(widget);
  w.classTable = kBaseClass.address();
  w.registryNode.height = 0;
  w.registryNode.left = 0;
  w.registryNode.right = 0;
  w.registryNode.parent = 0;
  w.drawNode.next = 0;
  w.drawNode.previous = 0;
  w.tickNode.next = 0;
  w.tickNode.previous = 0;
  w.passes = 0;
  w.keyTrack = 0;
  w.definitionSet = 0;
  w.nextSibling = 0;
  w.playing = 0;
  w.changed = 0;
  const f32 start = UiZeroConstant().get();
  w.startFrame = start;
  w.endFrame = start;
  w.loopFrame = start;
  w.currentFrame = start;
  w.shownCopy = 1;
  ConstructTail(widget);
  return widget;
}
GUEST_FUNCTION(0x82429748, UiWidget::Construct);

// guest 0x82429678
void UiWidget::ConstructTail(u32 widget) {
  UiWidget& w = W(widget);
  w.notifyCount = 0;
  w.phase = 0;
  w.definitionEntry = 0;
  w.parent = 0;
  w.linkedWidget = 0;
  w.layout = 0;
  w.notifyOnFinish = 0;
  w.inDrawList = 0;
  w.inTickList = 0;
  w.disabled = 0;
  w.channelMask = 0;
  for (u32 i = 0; i < kMaxWidgetNotifications; ++i) {
    w.notifyA[i] = 0;
    w.notifyC[i] = 0;
    w.notifyB[i] = 0;
    w.notifyD[i] = 0;
    w.notifyKey[i] = 0;
    w.notifyE[i] = 0;
  }
  w.shown = 1;
  // The list nodes lie inside the widget, at +24 and +36, and the lists link node addresses. The
  // owner word leads from a node back to its widget.
  w.drawNode.owner = widget;
  w.tickNode.owner = widget;
  // The key is kept beside the canvas it resolved to, so the rebinding methods can repeat the
  // lookup after the canvases have changed.
  w.canvasKey = CurrentCanvasKey().get();
  w.canvas = DrawGroupFor(widget, w.canvasKey);
}
GUEST_FUNCTION(0x82429678, UiWidget::ConstructTail);

// guest 0x82428780
void UiWidget::InitCommon(u32 widget, u8 flag) {
  UiWidget& w = W(widget);
  w.phase = 0;
  w.playing = 0;
  w.currentFrame = UiZeroConstant().get();
  // The state must be evaluated before the widget enters a canvas, since both entering methods
  // refuse while its shown word is 0. In the base class the evaluation's refresh may already
  // insert a visible widget; the entering call below then finds inDrawList set and does nothing.
  GuestVirtualCall<void>(widget, ui_slot::kEvaluate);
  w.channelMask = 0;
  w.changed = 1;
  // A nonzero flag inserts in draw order, 0 appends. The kinds' flags are in the last column of
  // kUiWidgetTags.
  GuestVirtualCall<void>(widget, flag != 0 ? ui_slot::kAddToCanvas : ui_slot::kEnterCanvas, 0u);
  GuestVirtualCall<void>(widget, ui_slot::kLeaveTickList);
}
GUEST_FUNCTION(0x82428780, UiWidget::InitCommon);

// Puts the base table back first, so that a virtual call from here on cannot reach a kind's
// operation. The widget must then leave both lists, because their nodes lie in the memory that is
// about to be released or reused.
void UiWidget::DestroyBase(u32 widget) {
  UiWidget& w = W(widget);
  w.classTable = kBaseClass.address();
  UnlinkFromLayout(widget);
  if (w.inDrawList == 1) {
    UiCanvas::RemoveWidget(w.canvas, widget);
    w.inDrawList = 0;
  }
}

// guest 0x82429208
u32 UiWidget::DeletingDestructor(u32 widget, u32 flags) {
  DestroyBase(widget);
  // Bit 0 may be set only for a widget with an allocation of its own. One built inside a layout's
  // instance block must be destroyed with the bit clear, as the block is not its to free.
  if ((flags & 1) != 0) {
    FreeMemory(widget);
  }
  return widget;
}
GUEST_FUNCTION(0x82429208, UiWidget::DeletingDestructor);

// guest 0x824290F8
void UiWidget::UnlinkFromLayout(u32 widget) {
  // Works only on the global update list, whose first and last nodes are kept in two guest words;
  // the widget's layout field stays as it is.
  UiWidget& w = W(widget);
  if (w.inTickList != 1) {
    return;
  }
  const u32 link = widget + offsetof(UiWidget, tickNode);
  UiLayoutListNode& n = w.tickNode;
  // Both links are 0 for a list's only member and also for a node that is in no list; the
  // first-node word tells them apart. Without this exit a stray node would take the end-node
  // branches below and store 0 as both first and last, losing the whole list.
  if (n.next == 0 && n.previous == 0 && Load<u32>(kUiTickListFirst) != link) {
    w.inTickList = 0;
    return;
  }
  if (n.previous != 0) {
    Translate<UiLayoutListNode>(n.previous)->next = n.next;
  } else {
    Store<u32>(kUiTickListFirst, n.next);
  }
  if (n.next != 0) {
    Translate<UiLayoutListNode>(n.next)->previous = n.previous;
  } else {
    Store<u32>(kUiTickListLast, n.previous);
  }
  n.next = 0;
  n.previous = 0;
  w.inTickList = 0;
}
GUEST_FUNCTION(0x824290F8, UiWidget::UnlinkFromLayout);

// guest 0x82429190
void UiWidget::AddToUpdateList(u32 widget) {
  UiWidget& w = W(widget);
  if (w.inTickList != 0 || w.disabled != 0) {
    return;
  }
  // The list holds the address of the node, widget + 36, so comparisons with the first and last
  // words must use this and not the widget's own address.
  const u32 link = widget + offsetof(UiWidget, tickNode);
  const u32 last = Load<u32>(kUiTickListLast);
  w.tickNode.next = 0;
  w.tickNode.previous = last;
  if (last != 0) {
    Translate<UiLayoutListNode>(last)->next = link;
  } else {
    Store<u32>(kUiTickListFirst, link);
  }
  // The new node becomes the last one, so widgets stand in the update list in the order they
  // joined.
  Store<u32>(kUiTickListLast, link);
  w.inTickList = 1;
}
GUEST_FUNCTION(0x82429190, UiWidget::AddToUpdateList);

// guest 0x82429098
void UiWidget::AddToDrawList(u32 widget, u8 /*flag*/) {
  UiWidget& w = W(widget);
  // A widget without a draw group stays out of every list (the game handed
  // the group operations a null group).
  if (w.state.shown == 0 || w.inDrawList != 0 || w.disabled != 0 || w.canvas == 0) {
    return;
  }
  // The guard above reads the evaluated shown word in the state, not the shown byte that Show and
  // Hide write; the two are separate. Its inDrawList test keeps the node from being linked twice.
  UiCanvas::AppendWidget(w.canvas, widget);
  w.inDrawList = 1;
}
GUEST_FUNCTION(0x82429098, UiWidget::AddToDrawList);

// guest 0x824294A8
void UiWidget::InsertIntoDrawList(u32 widget, u8 /*flag*/) {
  UiWidget& w = W(widget);
  if (w.state.shown == 0 || w.inDrawList != 0 || w.disabled != 0 || w.canvas == 0) {
    return;
  }
  UiCanvas::InsertWidget(w.canvas, widget);
  w.inDrawList = 1;
}
GUEST_FUNCTION(0x824294A8, UiWidget::InsertIntoDrawList);

// guest 0x82429050
void UiWidget::RemoveFromDrawList(u32 widget, u8 /*flag*/) {
  UiWidget& w = W(widget);
  if (w.inDrawList == 1) {
    // Relies on canvas still being the one the widget was added to.
    UiCanvas::RemoveWidget(w.canvas, widget);
    w.inDrawList = 0;
  }
}
GUEST_FUNCTION(0x82429050, UiWidget::RemoveFromDrawList);

u32 UiWidget::IsVisibleInHierarchy(u32 widget) {
  // The walk is bounded as every parent walk is: a chain past the bound
  // loops, and counts as not visible.
  u32 at = widget;
  // The widget itself counts as step 0, so it and up to 64 parents are examined; a 65th parent
  // makes the answer 0.
  for (u32 steps = 0; at != 0; ++steps) {
    if (steps > kMaxWidgetParentWalk || W(at).state.shown == 0) {
      return 0;
    }
    at = W(at).parent;
  }
  return 1;
}

f32 UiWidget::GetEffectiveDepth(u32 widget) {
  const UiWidget& w = W(widget);
  const f32 depth = w.state.depth;
  if (w.parent == 0) {
    return depth;
  }
  // Only the direct parent is read, because its value already includes the groups above it. A
  // depth of 2 under a parent value of 100 gives 102. The parent has to be a group, since
  // drawOrder is a field of that kind.
  return depth + f32{Translate<UiGroupWidget>(w.parent)->drawOrder};
}

// The terminator is compared like any other byte, so a prefix does not match: AB against ABC
// differs at the third byte. Reading stops at the first difference or the shared terminator and so
// never runs past the shorter name.
u32 MatchRecordName(u32 record, u32 name) {
  for (u32 i = 0;; ++i) {
    const u8 a = Load<u8>(record + 8 + i);
    if (a != Load<u8>(name + i)) {
      return 0;
    }
    if (a == 0) {
      return 1;
    }
  }
}

// guest 0x82428940
void UiWidget::Play(u32 widget, f32 start, f32 loop, f32 end, u32 ease, s32 passes) {
  UiWidget& w = W(widget);
  w.playing = 1;
  if (start == loop && loop == end && passes != -1) {
    w.playing = 0;
    // Has to come before startFrame is overwritten below. Asking again for the frame already set
    // does not mark the widget changed.
    if (!(start == w.startFrame)) {
      w.changed = 1;
    }
  }
  w.phase = 0;
  w.startFrame = start;
  w.loopFrame = loop;
  w.easeMode = ease;
  w.endFrame = end;
  w.passes = passes;
  w.currentFrame = start;
  // The frame fields must be complete here, as the evaluation reads currentFrame and its refresh
  // reads playing.
  GuestVirtualCall<void>(widget, ui_slot::kEvaluate);
  GuestVirtualCall<void>(widget, ui_slot::kAddToCanvas, 0u);
  // A single-frame request joins as well. In the base class its next step moves nothing, and the
  // refresh after that step finds playing at 0 and takes the widget off the list again.
  GuestVirtualCall<void>(widget, ui_slot::kJoinTickList);
}
GUEST_FUNCTION(0x82428940, UiWidget::Play);

// guest 0x82428B28
u32 UiWidget::PlayToKey(u32 widget, u32 key_id, u32 ease) {
  const u32 key = FindKey(widget, key_id);
  if (key == 0) {
    return MissingKey(widget);
  }
  UiWidget& w = W(widget);
  w.passes = 1;
  const f32 now = w.currentFrame;
  // Start and loop frame are both the current one: at frame 5 with the key at 20, it runs from 5
  // to 20 once. If the key lies on the current frame, all three are equal and Play only shows it.
  GuestVirtualCall<void>(widget, ui_slot::kPlay, now, now, static_cast<f32>(TrackKeyFrame(key)), ease, 1u);
  return 1;
}
GUEST_FUNCTION(0x82428B28, UiWidget::PlayToKey);

// guest 0x82428A00
u32 UiWidget::SeekBetweenKeys(u32 widget, u32 key_a, u32 key_b, f32 t) {
  const u32 a = FindKey(widget, key_a);
  // The second key is sought only when the first exists, so a failed call reports once however
  // many keys are missing.
  const u32 b = a != 0 ? FindKey(widget, key_b) : 0;
  if (a == 0 || b == 0) {
    return MissingKey(widget);
  }
  const f32 from = static_cast<f32>(TrackKeyFrame(a));
  const f32 to = static_cast<f32>(TrackKeyFrame(b));
  // With keys at 10 and 30, t 0.25 gives frame 15. t is not clamped, so values outside 0 to 1 give
  // frames beyond the keys.
  const f32 frame = std::fmaf(to - from, t, from);
  // Three equal frames and one pass are what makes Play show the frame and stay stopped.
  GuestVirtualCall<void>(widget, ui_slot::kPlay, frame, frame, frame, 0u, 1u);
  return 1;
}
GUEST_FUNCTION(0x82428A00, UiWidget::SeekBetweenKeys);

// guest 0x82428C08
u32 UiWidget::PlayBetweenKeys(u32 widget, u32 start_key, u32 loop_key, u32 end_key, u32 ease, s32 passes) {
  const u32 start = FindKey(widget, start_key);
  const u32 loop = start != 0 ? FindKey(widget, loop_key) : 0;
  const u32 end = loop != 0 ? FindKey(widget, end_key) : 0;
  if (start == 0 || loop == 0 || end == 0) {
    return MissingKey(widget);
  }
  W(widget).passes = passes;
  // The keys' whole frame numbers become floats here. The endless value -1 travels as 0xFFFFFFFF
  // and is -1 again in Play's signed parameter.
  GuestVirtualCall<void>(widget, ui_slot::kPlay, static_cast<f32>(TrackKeyFrame(start)),
                         static_cast<f32>(TrackKeyFrame(loop)), static_cast<f32>(TrackKeyFrame(end)), ease,
                         static_cast<u32>(passes));
  return 1;
}
GUEST_FUNCTION(0x82428C08, UiWidget::PlayBetweenKeys);

// guest 0x82429260
void UiWidget::StepAnimation(u32 widget) {
  UiWidget& w = W(widget);
  // Playback counts in whole frames, so a fractional frame loses its fraction at its first step:
  // 15.5 continues from 15.
  const s32 s = FrameNumber(w.startFrame);
  const s32 e = FrameNumber(w.endFrame);
  const s32 l = FrameNumber(w.loopFrame);
  s32 t = FrameNumber(w.currentFrame);
  bool finished = false;
  if (e == s) {
    // A bounce: out to the loop-back frame and back to the end frame.
    if (!(t == e && l == t)) {
      // With start and end at 0 and the loop frame at 3, the frames run 1, 2, 3, then phase 1
      // brings 2, 1, 0 and the pass ends. When start, loop, end and current frame are all equal,
      // the step leaves the frame alone.
      if (w.phase == 0) {
        t = StepBy(t, s < l ? 1 : -1);
        if (t == l) {
          w.phase = 1;
        }
      } else if (w.phase == 1) {
        t = StepBy(t, l >= e ? -1 : 1);
        if (t == e) {
          const bool more = PassRemains(w);
          // Reset after the last pass too, so no finished bounce leaves the phase pointing
          // backwards.
          w.phase = 0;
          if (more) {
            t = s;
          } else {
            finished = true;
          }
        }
      }
    }
  } else {
    const bool forward = s < e;
    t = StepBy(t, forward ? 1 : -1);
    // Tests for reaching or passing the end, so a current frame already beyond it still ends the
    // pass. From 0 to 10 with loop frame 4 and two passes, the first arrival at 10 jumps to 4 and
    // the second stays on 10; the end frame is thus shown only by the last pass.
    if (forward ? t >= e : t <= e) {
      if (PassRemains(w)) {
        t = l;
      } else {
        finished = true;
      }
    }
  }
  bool notify = false;
  if (finished) {
    // Must be cleared before the evaluation below, whose refresh takes a stopped widget off the
    // update list.
    w.playing = 0;
    if (w.notifyOnFinish != 0) {
      w.notifyOnFinish = 0;
      notify = true;
    }
  }
  // Stored before the notifications go out: a target may start this same widget again, and a later
  // store would overwrite the frame that Play set.
  w.currentFrame = static_cast<f32>(t);
  if (notify) {
    SendNotifications(widget);
  }
  GuestVirtualCall<void>(widget, ui_slot::kEvaluate);
  w.changed = 1;
}
GUEST_FUNCTION(0x82429260, UiWidget::StepAnimation);

// guest 0x82428E98
void UiWidget::EvaluateAtCurrentFrame(u32 widget) {
  EvaluateInto(widget, widget + offsetof(UiWidget, state), W(widget).currentFrame);
}
GUEST_FUNCTION(0x82428E98, UiWidget::EvaluateAtCurrentFrame);

// guest 0x82428EF8
u32 UiWidget::EvaluateAtFrame(u32 widget, u32 destination, u32 frame) {
  // Neither this nor EvaluateAtKey touches currentFrame, so looking at another frame does not
  // disturb playback.
  EvaluateInto(widget, destination, static_cast<f32>(frame));
  return 1;
}
GUEST_FUNCTION(0x82428EF8, UiWidget::EvaluateAtFrame);

// guest 0x82428F68
u32 UiWidget::EvaluateAtKey(u32 widget, u32 destination, u32 key_id) {
  const u32 key = FindKey(widget, key_id);
  // Unlike the plays, a missing key is answered without calling kKeyMissing.
  if (key == 0) {
    return 0;
  }
  EvaluateInto(widget, destination, static_cast<f32>(TrackKeyFrame(key)));
  return 1;
}
GUEST_FUNCTION(0x82428F68, UiWidget::EvaluateAtKey);

// guest 0x824286A0
u32 UiWidget::SetKeyValues(u32 widget, u32 key_id, f32 x, f32 y) {
  const u32 key = FindKey(widget, key_id);
  if (key == 0) {
    return 0;
  }
  // The pair goes into the key track, not the state, so the widget's position follows only at the
  // next evaluation; the refresh below does not evaluate.
  Store<f32>(key + offsetof(UiKey40, x), x);
  Store<f32>(key + offsetof(UiKey40, y), y);
  GuestVirtualCall<void>(widget, ui_slot::kRefresh);
  return 1;
}
GUEST_FUNCTION(0x824286A0, UiWidget::SetKeyValues);

// guest 0x82428670
void UiWidget::LockChannels(u32 widget, u8 mask) {
  UiWidget& w = W(widget);
  // Masks add up: 0x01 followed by 0x04 leaves 0x05 locked. No single channel can be unlocked
  // here, only all of them with 0.
  w.channelMask = mask != 0 ? static_cast<u8>(w.channelMask | mask) : u8{0};
  GuestVirtualCall<void>(widget, ui_slot::kEvaluate);
}
GUEST_FUNCTION(0x82428670, UiWidget::LockChannels);

// guest 0x82428810
void UiWidget::RefreshVisibility(u32 widget) {
  UiWidget& w = W(widget);
  // A widget not yet given its layout counts as not held (the game read
  // the byte through a null layout).
  if (w.playing != 0 && (w.layout == 0 || Load<u8>(w.layout + kLayoutHold) == 0)) {
    // A kind's step may change playing, so the tests below read the field again.
    GuestVirtualCall<void>(widget, ui_slot::kPlayingStep);
  }
  // A playing widget keeps its place at zero opacity, where a stopped one leaves the canvas.
  if (w.playing != 0 || w.state.opacity != 0) {
    u32 at = widget;
    for (u32 depth = 0;; ++depth) {
      // The walk begins at the widget itself and stops at the first hidden one, so hiding a group
      // takes its children out at their next refresh. Only reaching the top with all shown enters
      // the canvas, and that call does nothing for a widget already in it.
      if (W(at).state.shown == 0) {
        GuestVirtualCall<void>(widget, ui_slot::kLeaveCanvas, 1u);
        break;
      }
      at = W(at).parent;
      if (at == 0) {
        GuestVirtualCall<void>(widget, ui_slot::kAddToCanvas, 1u);
        break;
      }
      // A chain of parents that does not end is broken data.
      if (!GuestCheck(depth < kMaxWidgetParentWalk)) {
        // Leaves the draw membership as it was, neither adding nor removing.
        break;
      }
    }
  } else {
    GuestVirtualCall<void>(widget, ui_slot::kLeaveCanvas, 0u);
  }
  // This is how a finished animation leaves the update list: StepAnimation clears playing and the
  // evaluation that follows arrives here.
  if (w.inTickList == 1 && w.playing == 0) {
    GuestVirtualCall<void>(widget, ui_slot::kLeaveTickList);
  }
  // Passes the flag one way, from the linked widget to this one, and never clears a flag that is
  // already set.
  if (w.changed == 0 && w.linkedWidget != 0) {
    w.changed = W(w.linkedWidget).changed;
  }
}
GUEST_FUNCTION(0x82428810, UiWidget::RefreshVisibility);

// guest 0x82428DE0
void UiWidget::ComputeScreenPosition(u32 widget, u32 destination) {
  const UiWidget& w = W(widget);
  // Without its layout the design size counts as 0 (the game read it
  // through a null layout).
  const UiLayout* layout = w.layout != 0 ? Translate<UiLayout>(w.layout) : nullptr;
  // The state's position is a fraction of the design size: a width of 1280, x 0.5 and a parent at
  // 100 give 740. With no layout the result is the parent's position, or 0 at the top level.
  const f32 width = layout != nullptr ? f32{layout->designWidth} : 0.0f;
  const f32 height = layout != nullptr ? f32{layout->designHeight} : 0.0f;
  f32 x;
  f32 y;
  if (w.parent == 0) {
    x = width * w.state.x;
    y = height * w.state.y;
  } else {
    x = std::fmaf(width, w.state.x, Load<f32>(w.parent + kGroupPositionX));
    // Reads the position stored in the group, so the parent must have been computed before its
    // children.
    y = std::fmaf(height, w.state.y, Load<f32>(w.parent + kGroupPositionY));
  }
  Store<f32>(destination, x);
  Store<f32>(destination + 4, y);
}
GUEST_FUNCTION(0x82428DE0, UiWidget::ComputeScreenPosition);

// guest 0x82428E48
void UiWidget::Show(u32 widget, u8 flag) {
  UiWidget& w = W(widget);
  // A nonzero flag respects the parent: under a hidden one the shown byte keeps its old value.
  // With flag 0 the widget is marked shown regardless. A byte that was already 1 still leads to
  // the canvas call below.
  if (!(flag != 0 && w.parent != 0 && W(w.parent).shown == 0)) {
    w.shown = 1;
  }
  if (w.shown == 1) {
    GuestVirtualCall<void>(widget, ui_slot::kAddToCanvas, 0u);
  }
}
GUEST_FUNCTION(0x82428E48, UiWidget::Show);

// guest 0x82428638
void UiWidget::Hide(u32 widget) {
  // Leaves the update list alone, so a running animation goes on while the widget is hidden.
  W(widget).shown = 0;
  GuestVirtualCall<void>(widget, ui_slot::kLeaveCanvas, 0u);
}
GUEST_FUNCTION(0x82428638, UiWidget::Hide);

// guest 0x82428580
void UiWidget::Enable(u32 widget) {
  // Must be cleared first, since both joining operations refuse a disabled widget.
  W(widget).disabled = 0;
  GuestVirtualCall<void>(widget, ui_slot::kAddToCanvas, 0u);
  GuestVirtualCall<void>(widget, ui_slot::kJoinTickList);
}
GUEST_FUNCTION(0x82428580, UiWidget::Enable);

// guest 0x82428528
void UiWidget::Disable(u32 widget) {
  GuestVirtualCall<void>(widget, ui_slot::kLeaveCanvas, 0u);
  GuestVirtualCall<void>(widget, ui_slot::kLeaveTickList);
  // While this is set, no refresh or Play can bring the widget back into either list; LeaveLists
  // sets no such mark, so after it they can.
  W(widget).disabled = 1;
}
GUEST_FUNCTION(0x82428528, UiWidget::Disable);

// guest 0x82428928
void UiWidget::Stop(u32 widget) {
  // Keeps the current frame and sends no notifications. A pending notifyOnFinish stays set and
  // fires when a later run finishes.
  W(widget).playing = 0;
  GuestVirtualCall<void>(widget, ui_slot::kLeaveTickList);
}
GUEST_FUNCTION(0x82428928, UiWidget::Stop);

// guest 0x82428D70
void UiWidget::LeaveLists(u32 widget) {
  GuestVirtualCall<void>(widget, ui_slot::kLeaveCanvas, 0u);
  GuestVirtualCall<void>(widget, ui_slot::kLeaveTickList);
}
GUEST_FUNCTION(0x82428D70, UiWidget::LeaveLists);

// guest 0x824285D8
u32 UiWidget::BeginStateEdit(u32 widget) {
  W(widget).changed = 1;
  GuestVirtualCall<void>(widget, ui_slot::kAddToCanvas, 0u);
  // The caller writes straight into the record that the next evaluation also fills.
  return widget + offsetof(UiWidget, state);
}
GUEST_FUNCTION(0x824285D8, UiWidget::BeginStateEdit);

// guest 0x82428DC0
u32 UiWidget::IsPlaying(u32 widget) { return W(widget).playing != 0 ? 1 : 0; }
GUEST_FUNCTION(0x82428DC0, UiWidget::IsPlaying);

// guest 0x82428DD0
u32 UiWidget::IsStopped(u32 widget) { return W(widget).playing == 0 ? 1 : 0; }
GUEST_FUNCTION(0x82428DD0, UiWidget::IsStopped);

// guest 0x82428658
u32 UiWidget::ForwardSlot76(u32 widget) { return GuestVirtualCall<u32>(widget, ui_slot::kForwarded76, 0u); }
GUEST_FUNCTION(0x82428658, UiWidget::ForwardSlot76);

// guest 0x82428620
u32 UiWidget::ForwardSlot84(u32 widget) { return GuestVirtualCall<u32>(widget, ui_slot::kForwarded84, 0u); }
GUEST_FUNCTION(0x82428620, UiWidget::ForwardSlot84);

// guest 0x82429508
void UiWidget::RebindDrawGroup(u32 widget) {
  RebindGroup(widget);
  // Flag 0 here and 1 in RebindDrawGroupShown let a kind tell the two apart; the base operation
  // ignores the flag.
  GuestVirtualCall<void>(widget, ui_slot::kKeyMissing, 0u);
  GuestVirtualCall<void>(widget, ui_slot::kEnterCanvas, 0u);
}
GUEST_FUNCTION(0x82429508, UiWidget::RebindDrawGroup);

// guest 0x824295C0
void UiWidget::RebindDrawGroupShown(u32 widget) {
  RebindGroup(widget);
  GuestVirtualCall<void>(widget, ui_slot::kKeyMissing, 1u);
  GuestVirtualCall<void>(widget, ui_slot::kAddToCanvas, 0u);
}
GUEST_FUNCTION(0x824295C0, UiWidget::RebindDrawGroupShown);

// guest 0x8242CE40
void UiWidget::BuildTransform(u32 matrix, u32 element, f32 dx, f32 dy, u32 scale) {
  const f32 angle = Load<f32>(element + offsetof(UiKey40, angle));
  const f32 c = static_cast<f32>(crt::cos(angle));
  const f32 s = static_cast<f32>(crt::sin(angle));
  const f32 z = UiZeroConstant().get();
  const f32 o = UiOneConstant().get();
  // The offset is added before scaling: x 10, dx 5 and a scale of 2 give 30. The scale touches
  // only the position, so the rotation terms stay plain sine and cosine.
  const f32 x = (Load<f32>(element + offsetof(UiKey40, x)) + dx) * Load<f32>(scale + 52);
  const f32 y = (Load<f32>(element + offsetof(UiKey40, y)) + dy) * Load<f32>(scale + 56);
  const f32 rows[16] = {c, s, z, z, -s, c, z, z, z, z, o, z, x, y, z, o};
  for (u32 i = 0; i < 16; ++i) {
    Store<f32>(matrix + 4 * i, rows[i]);
  }
}
GUEST_FUNCTION(0x8242CE40, UiWidget::BuildTransform);

// guest 0x82427720
u32 UiPointerWidget::Update(u32 /*widget*/, u32 /*a*/, u32 /*b*/) { return 0; }
GUEST_FUNCTION(0x82427720, UiPointerWidget::Update);

u32 UiWidget::GetImage(u32 widget) { return W(widget).kindObject; }

// Goes through the class table, so the record's layout depends on the kind: a texture widget
// answers a UiElementDefinition, not a UiRenderParams.
u32 RenderParamsOf(u32 widget) { return GuestVirtualCall<u32>(widget, ui_slot::kImage); }

UiTextWidget* AsTextWidget(u32 widget) {
  // A widget without a definition entry has tag 0 and is therefore rejected as well.
  if (widget == 0 || Translate<UiWidget>(widget)->Tag() != kWidgetTagText) {
    return nullptr;
  }
  return Translate<UiTextWidget>(widget);
}

// guest 0x82427BE8
void UiTextWidget::StopAttachment(UiTextWidget* widget, u32 text) {
  // Only an owned text is destroyed; a borrowed one is simply replaced. The new text must not be
  // the one owned now, or the widget would keep the address of a destroyed object.
  if (widget->ownsText) {
    widget->ownsText = 0;
    if (widget->ownedText != 0u) {
      GuestVirtualCall<void>(widget->ownedText, 4, 1u);
    }
  }
  widget->ownedText = text;
}
GUEST_FUNCTION(0x82427BE8, UiTextWidget::StopAttachment);

// guest 0x82428448
void UiTextWidget::SetAttachment(UiTextWidget* widget, u32 source) {
  u32 text = 0;
  if (source != 0) {
    GuestStackFrame buffer(kAttachmentTextBuffer);
    // Terminated beforehand, so a source that writes nothing yields an empty text and not leftover
    // stack bytes.
    Store<u8>(buffer.address(), 0);
    GuestVirtualCall<void>(source, 0, buffer.address());
    // The source's text is taken only as far as the buffer reaches.
    u32 length = 0;
    // Stops at 4095 characters at most, which leaves room for the terminator.
    while (length + 1 < kAttachmentTextBuffer && Load<u8>(buffer.address() + length) != 0) {
      ++length;
    }
    text = AllocateMemory(sizeof(TextBuffer));
    if (text != 0) {
      AllocateAttachmentRecord(text, length + 1);
      const u32 characters = Translate<TextBuffer>(text)->buffer;
      // If the record has no buffer, the copy is skipped and the text object is still handed to
      // the widget.
      if (characters != 0) {
        tol::memory::Copy(characters, buffer.address(), length);
        Store<u8>(characters + length, 0);
      }
    }
  }
  // The old text goes only after the copy is complete, so the source may still read from it.
  StopAttachment(widget, text);
  // Has to follow StopAttachment, which clears the flag for the old text and stores the new one as
  // not owned. When the allocation failed, the widget ends up with no text and owns none.
  widget->ownsText = text != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x82428448, UiTextWidget::SetAttachment);

// guest 0x82427EC0
u32 UiTextWidget::SelectTextByKey(UiTextWidget* widget, u32 key) {
  const u32 set = widget->base.definitionSet;
  const u32 record = set != 0 ? BinarySearchTableChain(set + kDefinitionSetTextChain, key) : 0u;
  // Leaves before anything is touched, so a failed lookup keeps the attached text.
  // SelectTextByKeyInSet drops it in that case.
  if (record == 0) {
    return 0;
  }
  widget->base.changed = 1;
  StopAttachment(widget, 0);
  if (widget->kindRecord != 0u) {
    Store<u32>(widget->kindRecord + kTextKindSelectedRecord, record);
  }
  return 1;
}
GUEST_FUNCTION(0x82427EC0, UiTextWidget::SelectTextByKey);

// guest 0x82427D20: the font of a text widget by key, from the keyed
// resource tables: 1 when found, else 0 and nothing changes.
u32 UiWidget::SetResourceByKey(u32 widget, u32 key) {
  const u32 record = KeyedRegistry::FindResource(key);
  if (record == 0) {
    return 0;
  }
  // 260 is where UiTextWidget keeps its kind record. Other kinds may hold something else there,
  // the particle kind's record being at 360, so the widget must be a text one.
  const u32 kind = Load<u32>(widget + 260);
  if (kind != 0) {
    Store<u32>(kind + kTextKindResource, record);
    Store<u32>(kind + kTextKindResourceKey, key);
  }
  return 1;
}
GUEST_FUNCTION(0x82427D20, UiWidget::SetResourceByKey);

// guest 0x82427E50
u32 UiTextWidget::SelectTextByKeyInSet(u32 widget, u32 key, u32 data_set) {
  const u32 record = data_set != 0 ? BinarySearchTableChain(data_set + offsetof(UiDataSet, valueTables), key) : 0u;
  UiTextWidget* w = Translate<UiTextWidget>(widget);
  w->base.changed = 1;
  StopAttachment(w, 0);
  // Returns with the attached text already gone but the previously selected record still in place.
  if (record == 0) {
    return 0;
  }
  if (w->kindRecord != 0u) {
    Store<u32>(w->kindRecord + kTextKindSelectedRecord, record);
  }
  return 1;
}
GUEST_FUNCTION(0x82427E50, UiTextWidget::SelectTextByKeyInSet);
