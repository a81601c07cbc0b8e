// The generic quad and GORD kinds with their shared 56-byte-key
// operations, and the small kinds: message box, scissor, help and pointer.

#include "port/game/world/ui/ui_widget_kinds.h"

#include <cmath>
#include <limits>

#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/maths/ppc_arith.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/ui_global_block.h"
#include "port/game/render/draw/ui_image_constants.h"
#include "port/game/render/layers/node_layers.h"
#include "port/game/world/ui/ui_data_set.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget_math.h"
#include "port/generated/default/port_addresses.h"

namespace {

// Views guest memory in place, so writes through the reference change the widget. The address is
// not checked here; callers compare a parent with 0 before they pass it.
UiWidget& W(u32 widget) { return *Translate<UiWidget>(widget); }

// Kind record words.
constexpr u32 kGenericTrackKey = 0;
// The offsets are in bytes and mostly come in pairs: a key word holds what to look up, and the
// word of the same name without Key receives the address found. The record belongs to the
// definition, so another widget built from that definition writes the same words again.
constexpr u32 kGenericLinkKey = 8;
constexpr u32 kGenericTrack = 12;
constexpr u32 kGenericLink = 20;
// This key has no partner word: the node found goes into the widget's frontEndNode.
constexpr u32 kGenericFrontEndKey = 40;
constexpr u32 kGordTrackKey = 0;
constexpr u32 kGordObjectKey = 4;
constexpr u32 kGordLinkKey = 8;
constexpr u32 kGordTrack = 12;
constexpr u32 kGordObject = 16;
constexpr u32 kGordLink = 20;
constexpr u32 kMessageTrackKey = 0;
constexpr u32 kMessageObjectKey = 4;
constexpr u32 kMessageTrack = 8;
constexpr u32 kMessageObject = 12;
// This pair is filled by ResolveObjects alone; the constructor leaves it untouched.
constexpr u32 kMessageSecondKey = 60;
constexpr u32 kMessageSecondObject = 100;
constexpr u32 kScissorTrackKey = 0;
constexpr u32 kScissorTrack = 4;
constexpr u32 kHelpTrackKey = 0;
constexpr u32 kHelpObjectKey = 4;
constexpr u32 kHelpTrack = 8;
constexpr u32 kHelpObject = 12;
constexpr u32 kPointerTrackKey = 0;
constexpr u32 kPointerTrack = 4;

// The image record's fields the quad reads.

// The track with the key in the definition set's track table, or 0.
u32 FindTrack(u32 definition, u32 key) {
  // The search is binary, so the data set's track table has to be sorted by key.
  const u32 set = Load<u32>(definition + 12);
  return set != 0 ? BinarySearchRecords20(set + offsetof(UiDataSet, keyTracks), key) : 0u;
}

// Also used on 56-byte keys, which works because they begin with the 40-byte layout and add their
// corner colours after it.
u32 KeyFrame(u32 key) { return Load<u32>(key + offsetof(UiKey40, frame)); }
f32 KeyTime(u32 key) { return static_cast<f32>(KeyFrame(key)); }

// Tells the widget through its own slot and returns 0, so that a play operation can hand the
// failure straight on.
u32 MissingKey(u32 widget) {
  GuestVirtualCall<void>(widget, ui_slot::kKeyMissing, 1u);
  return 0;
}

// The draw gates the kinds with images share: shown under a shown parent,
// the evaluated shown word, and an opacity (the product with the parent's)
// past the threshold.
bool PassesDrawGates(u32 widget) {
  // The parent is tested twice on different words: its shown word here at the start, and its
  // evaluated state at the end.
  const UiWidget& w = W(widget);
  const u32 parent = w.parent;
  if (parent != 0 && W(parent).shown == 0) {
    return false;
  }
  if (w.shown == 0 || w.shownCopy == 0) {
    return false;
  }
  const f32 threshold = UiDrawThresholdConstant().get();
  if (parent != 0) {
    // Both opacities are bytes, so the product is at most 255 * 255 = 65025. It is held against
    // the same threshold as a lone opacity and is not scaled back to 0..255 first: 128 under a
    // parent of 64 counts as 8192.
    const s32 product = static_cast<s32>(w.state.opacity) * static_cast<s32>(W(parent).state.opacity);
    // A product equal to the threshold does not pass, nor does a lone opacity equal to it below.
    if (!(static_cast<f32>(product) > threshold)) {
      return false;
    }
    return W(parent).state.shown != 0;
  }
  return static_cast<f32>(w.state.opacity) > threshold;
}

UiClassEntries GenericEntries() {
  // Starts from the base operations with the given destructor, then replaces four slots. Slots are
  // byte offsets into a table of 4-byte addresses, hence the division by 4.
  UiClassEntries e = UiWidgetBaseEntries(GUEST_CLASS_ENTRY(DestroyUiWidgetInPlace));
  e[ui_slot::kDraw / 4] = GUEST_CLASS_ADDRESS(0x82424D30, "UiGenericWidget::Draw");
  e[ui_slot::kStart / 4] = GUEST_CLASS_ADDRESS(0x82424CE8, "UiGenericWidget::ResolveObjects");
  e[ui_slot::kEvaluate / 4] = GUEST_CLASS_ADDRESS(0x82424C88, "UiGenericWidget::EvaluateAtCurrentFrame");
  e[ui_slot::kInvoke / 4] = GUEST_CLASS_ADDRESS(0x824248A8, "UiGenericWidget::PlayBetweenKeys");
  return e;
}

// Replaces the same four slots as the generic kind. Playing and evaluating lead to the same
// UiKey56Widget functions, registered under a second address; drawing and resolving are the kind's
// own.
UiClassEntries GordEntries() {
  UiClassEntries e = UiWidgetBaseEntries(GUEST_CLASS_ENTRY(DestroyUiWidgetInPlace));
  e[ui_slot::kDraw / 4] = GUEST_CLASS_ADDRESS(0x824257D0, "UiGordWidget::Draw");
  e[ui_slot::kStart / 4] = GUEST_CLASS_ADDRESS(0x82425768, "UiGordWidget::ResolveObjects");
  e[ui_slot::kEvaluate / 4] = GUEST_CLASS_ADDRESS(0x82425708, "UiGordWidget::EvaluateAtCurrentFrame");
  e[ui_slot::kInvoke / 4] = GUEST_CLASS_ADDRESS(0x82425328, "UiGordWidget::PlayBetweenKeys");
  return e;
}

UiClassEntries MessageEntries() {
  // Of the base operations, only the destructor and the start slot differ for this kind.
  UiClassEntries e = UiWidgetBaseEntries(GUEST_CLASS_ADDRESS(0x82426178, "UiMessageBoxWidget::Destroy"));
  e[ui_slot::kStart / 4] = GUEST_CLASS_ADDRESS(0x82426118, "UiMessageBoxWidget::ResolveObjects");
  return e;
}

UiClassEntries ScissorEntries() {
  return UiWidgetBaseEntries(GUEST_CLASS_ADDRESS(0x82427AD8, "UiScissorWidget::Destroy"));
}

UiClassEntries HelpEntries() { return UiWidgetBaseEntries(GUEST_CLASS_ADDRESS(0x82425240, "UiHelpWidget::Destruct")); }

UiClassEntries PointerEntries() {
  return UiWidgetBaseEntries(GUEST_CLASS_ADDRESS(orv::addr::kUiPointerWidgetDestroy, "UiPointerWidget::Destroy"));
}

// The number is the guest address of the table, which Begin writes into each new widget so that
// virtual calls find the kind's operations.
const UiClassTable kGenericClass(0x820EFB68, GenericEntries());
const UiClassTable kGordClass(0x82001520, GordEntries());
const UiClassTable kMessageClass(0x820EF988, MessageEntries());
const UiClassTable kScissorClass(0x820013E0, ScissorEntries());
const UiClassTable kHelpClass(0x820EFAC8, HelpEntries());
const UiClassTable kPointerClass(0x82001340, PointerEntries());

}  // namespace

// Looks a track up and accepts it only if its header and key array lie within the allocation that
// holds the track. The stride is the size of one key and has to match the type the caller will
// read.
u32 FindHeldTrack(u32 data_set, u32 key, u32 stride) {
  if (data_set == 0) {
    return 0;
  }
  const u32 track = BinarySearchRecords20(data_set + offsetof(UiDataSet, keyTracks), key);
  if (track == 0) {
    return 0;
  }
  // Tracks the image carries (outside every allocation) are taken as they
  // are; a loaded track and its keys lie in the block that holds it.
  HoldingAllocation block;
  if (!FindHoldingAllocation(track, &block)) {
    return track;
  }
  const UiKeyTrack& t = *Translate<UiKeyTrack>(track);
  // For example, three 40-byte keys need 120 bytes from the address in keys.
  const u32 bytes = u32{t.count} * stride;
  // A track without keys passes on its header alone, whatever its key address says.
  if (!block.Holds(track, sizeof(UiKeyTrack)) || (bytes != 0 && !block.Holds(t.keys, bytes))) {
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "UI key track {:08X} at {:08X}: {} keys of {} bytes at {:08X} run past its block "
                  "{:08X}+{}; the widget has no track",
                  key, track, u32{t.count}, stride, u32{t.keys}, block.start, block.size);
    // The caller sees the same 0 as for a key that was not found, so it needs no extra case.
    return 0;
  }
  return track;
}

namespace {

// The steps every kind constructor starts with.
UiWidget& Begin(u32 memory, u32 definition, const UiClassTable& table) {
  // The base is constructed first, so that the definition and the kind's class table written
  // afterwards are the values that stay.
  UiWidget::Construct(memory);
  UiWidget& w = W(memory);
  w.definitionEntry = definition;
  w.classTable = table.address();
  return w;
}

}  // namespace

// The generic and GORD tables both name this as their destructor entry.
void DestroyUiWidgetInPlace(u32 widget, u32 flags) { UiWidget::DeletingDestructor(widget, flags); }

// Gives a new widget the values of its track's first key before anything has been evaluated. With
// no track, or one without keys, the state keeps what construction left there.
void CopyFirstKeyState(u32 widget, u32 track) {
  if (track == 0) {
    return;
  }
  const UiKeyTrack& t = *Translate<UiKeyTrack>(track);
  if (t.count == 0 || t.keys == 0) {
    return;
  }
  // Copies 40 bytes and no more, which is the whole of a UiKey40.
  tol::memory::Copy(widget + offsetof(UiWidget, state), t.keys, sizeof(UiKey40));
}

// The 56-byte-key family.
u32 UiKey56Widget::PlayBetweenKeys(u32 widget, u32 start_key, u32 loop_key, u32 end_key, u32 ease, s32 passes,
                                   u32 recursion) {
  // Turns three key ids into frame times and starts the play through the widget's play slot. With
  // keys at frames 10, 20 and 40 the slot gets 10.0, 20.0 and 40.0.
  const u32 track = W(widget).keyTrack;
  const u32 start = UiKeyTrack::FindKey56ById(track, start_key);
  const u32 loop = UiKeyTrack::FindKey56ById(track, loop_key);
  const u32 end = UiKeyTrack::FindKey56ById(track, end_key);
  // All three keys are checked before the widget is changed, so a missing one leaves the number of
  // passes as it was.
  if (start == 0 || loop == 0 || end == 0) {
    return MissingKey(widget);
  }
  // Stored before the virtual call, so that the play operation already finds the new value in the
  // widget.
  W(widget).passes = passes;
  GuestVirtualCall<void>(widget, ui_slot::kPlay, KeyTime(start), KeyTime(loop), KeyTime(end), ease,
                         static_cast<u32>(passes), recursion);
  return 1;
}
// One body serves two guest addresses, the generic kind's and the GORD kind's.
GUEST_FUNCTION(0x824248A8, UiKey56Widget::PlayBetweenKeys);
GUEST_FUNCTION(0x82425328, UiKey56Widget::PlayBetweenKeys);

u32 UiKey56Widget::PlayToKey(u32 widget, u32 key_id, u32 ease) {
  UiWidget& w = W(widget);
  // The current frame is fractional while keys sit on whole frames: 12.9 looks up frame 12.
  const u32 frame = TruncateLowWord(w.currentFrame);
  const u32 start = UiKeyTrack::FindKey56AtFrame(w.keyTrack, frame);
  const u32 end = UiKeyTrack::FindKey56ById(w.keyTrack, key_id);
  if (start == 0 || end == 0) {
    return MissingKey(widget);
  }
  w.passes = 1;
  // The start time is passed as the loop time too, and the play runs for a single pass.
  GuestVirtualCall<void>(widget, ui_slot::kPlay, KeyTime(start), KeyTime(start), KeyTime(end), ease, 1u, 1u);
  return 1;
}
GUEST_FUNCTION(0x82424A18, UiKey56Widget::PlayToKey);
GUEST_FUNCTION(0x82425498, UiKey56Widget::PlayToKey);

u32 UiKey56Widget::EvaluateAtKey(u32 widget, u32 destination, u32 key_id) {
  UiWidget& w = W(widget);
  const u32 key = UiKeyTrack::FindKey56ById(w.keyTrack, key_id);
  if (key == 0) {
    // Unlike the play operations, this one does not call the key-missing slot; the result 0 is the
    // only sign.
    return 0;
  }
  // Evaluate56 writes a second, 56-byte result through a guest address. Sending it to a scratch
  // frame keeps the widget's stateB, from which it is drawn, as it was.
  GuestStackFrame scratch(sizeof(UiKey56));
  UiKeyTrack::Evaluate56(w.keyTrack, destination, scratch.address(), 0, w.easeMode, w.channelMask, KeyTime(key));
  // The shown word comes from the widget's own state, so it reflects the evaluated key only when
  // the destination is that state.
  w.shownCopy = w.state.shown;
  return 1;
}
GUEST_FUNCTION(0x82424BB8, UiKey56Widget::EvaluateAtKey);
GUEST_FUNCTION(0x82425638, UiKey56Widget::EvaluateAtKey);

void UiKey56Widget::EvaluateAtCurrentFrame(u32 widget) {
  UiWidget& w = W(widget);
  // Fills both states at once: the 40-byte one that the gates test and stateB that is drawn. GORD
  // widgets run this too, so their stateB has to lie at the same offset as the generic kind's. The
  // frame goes in with its fraction.
  UiKeyTrack::Evaluate56(w.keyTrack, widget + offsetof(UiWidget, state), widget + offsetof(UiGenericWidget, stateB), 0,
                         w.easeMode, w.channelMask, f32{w.currentFrame});
  // The draw gates read this copy, so it has to follow each evaluation. It is set before the
  // refresh slot runs, which may then rely on it.
  w.shownCopy = w.state.shown;
  GuestVirtualCall<void>(widget, ui_slot::kRefresh);
}
GUEST_FUNCTION(0x82424C88, UiKey56Widget::EvaluateAtCurrentFrame);
GUEST_FUNCTION(0x82425708, UiKey56Widget::EvaluateAtCurrentFrame);

// guest 0x82425158
u32 UiGenericWidget::Construct(u32 memory, u32 definition) {
  Begin(memory, definition, kGenericClass);
  UiGenericWidget& g = *Translate<UiGenericWidget>(memory);
  const u32 kind = Load<u32>(definition + 8);
  g.kindRecord = kind;
  g.frontEndNode = 0;
  // The image slot reads +240, which this kind never resolves; it starts
  // as no image rather than whatever the block held.
  g.base.kindObject = 0;
  // A definition may lack a kind record; the widget then has no track from here, and
  // ResolveObjects leaves it alone as well.
  if (kind != 0) {
    const u32 track = FindTrack(definition, Load<u32>(kind + kGenericTrackKey));
    Store<u32>(kind + kGenericTrack, track);
    g.base.keyTrack = track;
    // The link goes only into the kind record at this point. The widget's linkedWidget is set when
    // ResolveObjects looks the key up again.
    Store<u32>(kind + kGenericLink, KeyedRegistry::Find(Load<u32>(kind + kGenericLinkKey)));
    // This key is searched in the view tree, whereas the link above comes from the keyed registry.
    g.frontEndNode = LinkedTree::Find(NodeLayers::kViewTreeRoot, Load<u32>(kind + kGenericFrontEndKey));
  }
  // Runs last, once the track is in place. The pointer kind passes 1 as well; the GORD and scissor
  // kinds pass 0.
  UiWidget::InitCommon(memory, 1);
  return memory;
}
GUEST_FUNCTION(0x82425158, UiGenericWidget::Construct);

// guest 0x82424BB0
u32 UiGenericWidget::GetSize(u32 /*widget*/) { return sizeof(UiGenericWidget); }
GUEST_FUNCTION(0x82424BB0, UiGenericWidget::GetSize);

// guest 0x82424CE8
void UiGenericWidget::ResolveObjects(u32 widget) {
  UiGenericWidget& g = *Translate<UiGenericWidget>(widget);
  const u32 kind = g.kindRecord;
  if (kind == 0) {
    return;
  }
  // A key of 0 means no link and leaves linkedWidget alone. Any other key overwrites it with
  // whatever the lookup returns.
  if (const u32 key = Load<u32>(kind + kGenericLinkKey); key != 0) {
    const u32 linked = KeyedRegistry::Find(key);
    Store<u32>(kind + kGenericLink, linked);
    g.base.linkedWidget = linked;
  }
}
GUEST_FUNCTION(0x82424CE8, UiGenericWidget::ResolveObjects);

// guest 0x82424D30
u32 UiGenericWidget::Draw(u32 widget) {
  // Works out the four corners around the pivot, moves them through the element's and the parent's
  // matrix, maps them to the display, colours them and queues one item. The result is 1 once the
  // quad has been placed.
  if (!PassesDrawGates(widget)) {
    return 0;
  }
  UiGenericWidget& g = *Translate<UiGenericWidget>(widget);
  const u32 parent = g.base.parent;
  const u32 layout = g.base.layout;
  const u32 image = RenderParamsOf(widget);
  // A widget without its layout or its image has nothing to place (the
  // game read both through null addresses).
  if (layout == 0 || image == 0) {
    return 0;
  }
  const UiLayout& l = *Translate<UiLayout>(layout);
  const UiRenderParams& r = *Translate<UiRenderParams>(image);
  const u32 size = r.baseSize;
  // Without a base size the width and height are 0, so right equals left and bottom equals top,
  // and the quad shrinks to a point.
  const f32 width = size != 0 ? f32{Translate<UiBaseSize>(size)->width} : 0.0f;
  const f32 height = size != 0 ? f32{Translate<UiBaseSize>(size)->height} : 0.0f;
  const f32 px = r.pivotX;
  const f32 py = r.pivotY;
  // Scale is taken from stateB, the 56-byte state that also carries the corner colours.
  const f32 kx = g.stateB.head.scaleX;
  const f32 ky = g.stateB.head.scaleY;
  const f32 sx = l.designWidth;
  const f32 sy = l.designHeight;
  const f32 one = UiOneConstant().get();

  // The corners are measured from the pivot, which is the origin for the turn. With width 1, pivot
  // 0.5, scale 2 and a design width of 640, left is -(0.5 * 2 * 640) = -640 and right is (640 -
  // 320) * 2 = 640.
  const f32 left = -((px * kx) * sx);
  const f32 top = -((py * ky) * sy);
  // fmaf rounds once, after the addition. A separate multiply and add could differ in the last
  // bit.
  const f32 right = std::fmaf(width, sx, -(px * sx)) * kx;
  const f32 bottom = std::fmaf(height, sy, -(py * sy)) * ky;
  // Clockwise from the top-left corner; the loops below and the corner tables are indexed in this
  // order.
  const f32 corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};

  // Holds a 64-byte matrix followed by four points of 16 bytes. They are in guest memory because
  // the matrix functions take guest addresses.
  GuestStackFrame frame(64 + 4 * 16);
  const u32 matrix = frame.address();
  const u32 points = matrix + 64;
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(points + 16 * i, corners[i][0]);
    Store<f32>(points + 16 * i + 4, corners[i][1]);
    Store<f32>(points + 16 * i + 8, one);
    // The fourth component is 1, so that the matrix's move applies to the point.
    Store<f32>(points + 16 * i + 12, one);
  }
  UiWidget::BuildTransform(matrix, widget + offsetof(UiGenericWidget, stateB), px, py, layout);
  if (parent != 0) {
    // The parent's matrix is multiplied on second, so the element is placed within its group first
    // and then moves with the group.
    Matrix4x4MultiplyCopy(matrix, matrix, parent + offsetof(UiGroupWidget, matrix));
  }
  const f32 scale = UiColourScaleConstant().get();
  for (u32 i = 0; i < 4; ++i) {
    const u32 c = points + 16 * i;
    TransformVec4(c, matrix, c);
    UiQuadVertex& v = g.vertices[i];
    // The layout's scale and offset take the point from design units to the display. This comes
    // after the matrices, which work in design units.
    v.x = std::fmaf(l.scaleX, Load<f32>(c), l.offsetX);
    v.y = std::fmaf(l.scaleY, Load<f32>(c + 4), l.offsetY);
    v.z = one;
    v.u = Load<f32>(kUiQuadCornerU + 4 * i);
    v.v = Load<f32>(kUiQuadCornerV + 4 * i);
    // The index comes from the image's table; the four corners are all
    // the state has.
    const u32 j = Load<u16>(kUiQuadCornerIndices + 2 * i) & 3u;
    // With an index of at most 3, the last byte read is 4 * 3 + 3 = 15, the end of the 16 corner
    // bytes.
    const u8* b = &g.stateB.corners[4 * j];
    // Without a parent the corner bytes are used as they are, from 0 to 255, with no colour scale.
    if (parent == 0) {
      for (u32 k = 0; k < 4; ++k) {
        v.colour[k] = static_cast<f32>(b[k]);
      }
    } else {
      const UiWidget& p = W(parent);
      // The parent's opacity stands in as the fourth channel, so a fading group fades the corners'
      // alpha with it.
      const u8 tint[4] = {p.state.tint[0], p.state.tint[1], p.state.tint[2], p.state.opacity};
      f32 out[4];
      for (u32 k = 0; k < 4; ++k) {
        out[k] = (static_cast<f32>(b[k]) * static_cast<f32>(tint[k])) * scale;
      }
      // Stored one place round, as the game stores them.
      v.colour[3] = out[0];
      v.colour[0] = out[1];
      v.colour[1] = out[2];
      v.colour[2] = out[3];
    }
  }
  if (const u32 again = RenderParamsOf(widget); again != 0) {
    const UiRenderParams& a = *Translate<UiRenderParams>(again);
    // The vertices are not passed along: they were written into the widget, whose address goes
    // with the item. They therefore have to be complete before this call.
    DrawQueue::AddItem(a.blendMode, a.mask, layout, widget);
  }
  return 1;
}
GUEST_FUNCTION(0x82424D30, UiGenericWidget::Draw);

// guest 0x824258A8
u32 UiGordWidget::Construct(u32 memory, u32 definition) {
  Begin(memory, definition, kGordClass);
  UiGordWidget& g = *Translate<UiGordWidget>(memory);
  const u32 kind = Load<u32>(definition + 8);
  g.kindRecord = kind;
  if (kind != 0) {
    const u32 track = FindTrack(definition, Load<u32>(kind + kGordTrackKey));
    Store<u32>(kind + kGordTrack, track);
    g.base.keyTrack = track;
    Store<u32>(kind + kGordLink, KeyedRegistry::Find(Load<u32>(kind + kGordLinkKey)));
    // Link and object go into the kind record only. The widget's own fields are filled by
    // ResolveObjects, so it has to run before the widget can draw with this object.
    Store<u32>(kind + kGordObject, KeyedRegistry::Find(Load<u32>(kind + kGordObjectKey)));
  }
  UiWidget::InitCommon(memory, 0);
  return memory;
}
GUEST_FUNCTION(0x824258A8, UiGordWidget::Construct);

// guest 0x82425630
u32 UiGordWidget::GetSize(u32 /*widget*/) { return sizeof(UiGordWidget); }
GUEST_FUNCTION(0x82425630, UiGordWidget::GetSize);

// guest 0x82425768
void UiGordWidget::ResolveObjects(u32 widget) {
  UiGordWidget& g = *Translate<UiGordWidget>(widget);
  const u32 kind = g.kindRecord;
  if (kind == 0) {
    return;
  }
  // The two lookups are independent: a zero key skips its own part and leaves that field of the
  // widget unchanged.
  if (const u32 key = Load<u32>(kind + kGordLinkKey); key != 0) {
    const u32 linked = KeyedRegistry::Find(key);
    Store<u32>(kind + kGordLink, linked);
    g.base.linkedWidget = linked;
  }
  if (const u32 key = Load<u32>(kind + kGordObjectKey); key != 0) {
    const u32 object = KeyedRegistry::Find(key);
    Store<u32>(kind + kGordObject, object);
    // This is the address the widget's render parameters are reached through; with 0 here, drawing
    // queues nothing.
    g.base.kindObject = object;
  }
}
GUEST_FUNCTION(0x82425768, UiGordWidget::ResolveObjects);

// guest 0x824257D0
u32 UiGordWidget::Draw(u32 widget) {
  if (!PassesDrawGates(widget)) {
    return 0;
  }
  // The parent is handed over as the animating group, so its matrix and colour multipliers apply
  // to the quad.
  UiWidget::DrawAnimated(widget + offsetof(UiGordWidget, stateB), W(widget).parent, widget);
  // Says that the gates were passed, not that an item was queued: DrawAnimated queues nothing for
  // a widget without render parameters or owner.
  return 1;
}
GUEST_FUNCTION(0x824257D0, UiGordWidget::Draw);

// guest 0x824261D0
u32 UiMessageBoxWidget::Construct(u32 memory, u32 definition) {
  UiWidget& w = Begin(memory, definition, kMessageClass);
  const u32 kind = Load<u32>(definition + 8);
  Translate<UiMessageBoxWidget>(memory)->kindRecord = kind;
  if (kind != 0) {
    const u32 track = FindTrack(definition, Load<u32>(kind + kMessageTrackKey));
    Store<u32>(kind + kMessageTrack, track);
    w.keyTrack = track;
    const u32 object = KeyedRegistry::Find(Load<u32>(kind + kMessageObjectKey));
    Store<u32>(kind + kMessageObject, object);
    // The object is usable straight after construction here, while a GORD widget gets its object
    // from ResolveObjects. This constructor also returns without calling InitCommon.
    w.kindObject = object;
  }
  return memory;
}
GUEST_FUNCTION(0x824261D0, UiMessageBoxWidget::Construct);

// guest 0x82426178
void UiMessageBoxWidget::Destroy(u32 widget, u32 flags) { UiWidget::DeletingDestructor(widget, flags); }
GUEST_FUNCTION(0x82426178, UiMessageBoxWidget::Destroy);

// guest 0x82426090
u32 UiMessageBoxWidget::GetSize(u32 /*widget*/) { return sizeof(UiMessageBoxWidget); }
GUEST_FUNCTION(0x82426090, UiMessageBoxWidget::GetSize);

// guest 0x82426098
u32 UiMessageBoxWidget::IsDrawable(u32 widget) {
  // Close to PassesDrawGates but looser: an opacity only has to differ from zero, with no
  // threshold, and the parent is judged by its evaluated state alone.
  const UiWidget& w = W(widget);
  if (w.shown == 0 || w.shownCopy == 0) {
    return 0;
  }
  if (w.parent == 0) {
    return w.state.opacity != 0 ? 1 : 0;
  }
  const UiWidget& p = W(w.parent);
  // The product is zero exactly when one of the two opacities is zero, so one comparison covers
  // both.
  const s32 product = static_cast<s32>(w.state.opacity) * static_cast<s32>(p.state.opacity);
  if (static_cast<f32>(product) == UiZeroConstant().get()) {
    return 0;
  }
  return p.state.shown != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x82426098, UiMessageBoxWidget::IsDrawable);

// guest 0x82426118
void UiMessageBoxWidget::ResolveObjects(u32 widget) {
  UiMessageBoxWidget& m = *Translate<UiMessageBoxWidget>(widget);
  const u32 kind = m.kindRecord;
  if (kind == 0) {
    return;
  }
  // The second object is kept in the kind record only; no field of the widget points to it.
  if (const u32 key = Load<u32>(kind + kMessageSecondKey); key != 0) {
    Store<u32>(kind + kMessageSecondObject, KeyedRegistry::Find(key));
  }
  if (const u32 key = Load<u32>(kind + kMessageObjectKey); key != 0) {
    const u32 object = KeyedRegistry::Find(key);
    Store<u32>(kind + kMessageObject, object);
    // Looked up again because an object registered after construction would have been missed then.
    // The new result replaces the old one even if it is 0.
    m.base.kindObject = object;
  }
}
GUEST_FUNCTION(0x82426118, UiMessageBoxWidget::ResolveObjects);

// guest 0x82427B30
u32 UiScissorWidget::Construct(u32 memory, u32 definition) {
  UiWidget& w = Begin(memory, definition, kScissorClass);
  const u32 kind = Load<u32>(definition + 8);
  Translate<UiScissorWidget>(memory)->kindRecord = kind;
  // Only a track is resolved: this kind's record is read for no object and no link.
  if (kind != 0) {
    const u32 track = FindTrack(definition, Load<u32>(kind + kScissorTrackKey));
    Store<u32>(kind + kScissorTrack, track);
    w.keyTrack = track;
  }
  UiWidget::InitCommon(memory, 0);
  return memory;
}
GUEST_FUNCTION(0x82427B30, UiScissorWidget::Construct);

// guest 0x82427AD8
void UiScissorWidget::Destroy(u32 widget, u32 flags) { UiWidget::DeletingDestructor(widget, flags); }
GUEST_FUNCTION(0x82427AD8, UiScissorWidget::Destroy);

// guest 0x82427AC8
void UiScissorWidget::DoNothing(u32 /*widget*/) {}
GUEST_FUNCTION(0x82427AC8, UiScissorWidget::DoNothing);

u32 UiScissorWidget::GetInstanceSize(u32 /*widget*/) { return sizeof(UiScissorWidget); }
GUEST_FUNCTION(orv::addr::kUiScissorWidgetGetInstanceSize, UiScissorWidget::GetInstanceSize);

// guest 0x82425298
u32 UiHelpWidget::Construct(u32 memory, u32 definition) {
  UiWidget& w = Begin(memory, definition, kHelpClass);
  const u32 kind = Load<u32>(definition + 8);
  Translate<UiHelpWidget>(memory)->kindRecord = kind;
  if (kind != 0) {
    const u32 track = FindTrack(definition, Load<u32>(kind + kHelpTrackKey));
    Store<u32>(kind + kHelpTrack, track);
    w.keyTrack = track;
    // The record has the same leading words as the message box's, a track key and then an object
    // key, and is resolved in the same way. This constructor does not call InitCommon either.
    const u32 object = KeyedRegistry::Find(Load<u32>(kind + kHelpObjectKey));
    Store<u32>(kind + kHelpObject, object);
    w.kindObject = object;
  }
  return memory;
}
GUEST_FUNCTION(0x82425298, UiHelpWidget::Construct);

// guest 0x82425238
u32 UiHelpWidget::GetSize(u32 /*widget*/) { return sizeof(UiHelpWidget); }
GUEST_FUNCTION(0x82425238, UiHelpWidget::GetSize);

// guest 0x82425240
void UiHelpWidget::Destruct(u32 widget, u32 flags) { UiWidget::DeletingDestructor(widget, flags); }
GUEST_FUNCTION(0x82425240, UiHelpWidget::Destruct);

// guest 0x82427A28
u32 UiPointerWidget::Construct(u32 memory, u32 definition) {
  UiWidget& w = Begin(memory, definition, kPointerClass);
  const u32 kind = Load<u32>(definition + 8);
  Store<u32>(memory + kPointerKindRecord, kind);
  if (kind != 0) {
    // Uses the checked lookup with the 40-byte stride, because the first key is read right below.
    // A track that runs past its block counts as no track.
    const u32 track = FindHeldTrack(Load<u32>(definition + 12), Load<u32>(kind + kPointerTrackKey), sizeof(UiKey40));
    Store<u32>(kind + kPointerTrack, track);
    w.keyTrack = track;
    // Puts the pointer at its first key's position and scale from the start; with a track of 0 it
    // does nothing.
    CopyFirstKeyState(memory, track);
  }
  UiWidget::InitCommon(memory, 1);
  return memory;
}
GUEST_FUNCTION(0x82427A28, UiPointerWidget::Construct);

// guest 0x824276C0
u32 UiPointerWidget::ReturnOne(u32 /*widget*/) { return 1; }
GUEST_FUNCTION(0x824276C0, UiPointerWidget::ReturnOne);

// The size in bytes has to cover the kind record word and the corner cache, which are reached by
// offset from the widget's address.
u32 UiPointerWidget::GetInstanceSize(u32 /*widget*/) { return 328; }
GUEST_FUNCTION(orv::addr::kUiPointerWidgetGetInstanceSize, UiPointerWidget::GetInstanceSize);

void UiPointerWidget::Destroy(u32 widget, u32 flags) { UiWidget::DeletingDestructor(widget, flags); }
GUEST_FUNCTION(orv::addr::kUiPointerWidgetDestroy, UiPointerWidget::Destroy);

namespace {

// Moves the corner cache to the quad of the widget's image on the display;
// false when the quad is not there to be placed.
bool RefreshPointerCorners(u32 widget, const UiLayout& layout) {
  const UiWidget& w = W(widget);
  const u32 parent = w.parent;
  // Under a parent, only the parent's evaluated shown word counts; the widget's own is read when
  // it has no parent.
  if (parent != 0 ? W(parent).state.shown == 0 : w.state.shown == 0) {
    return false;
  }
  // The game read the image without checking it.
  const u32 image = RenderParamsOf(widget);
  const UiRenderParams* r = image != 0 ? Translate<UiRenderParams>(image) : nullptr;
  const u32 size = r != nullptr ? u32{r->baseSize} : 0u;
  // Returns before the cache is touched, so the corners of the last successful refresh stay in
  // place.
  if (size == 0) {
    return false;
  }
  const UiBaseSize& base = *Translate<UiBaseSize>(size);
  const f32 px = r->pivotX;
  const f32 py = r->pivotY;
  const f32 dw = layout.designWidth;
  const f32 dh = layout.designHeight;
  const f32 sx = w.state.scaleX;
  const f32 sy = w.state.scaleY;
  // The same pivot arithmetic as in UiGenericWidget::Draw, but with the scale from the 40-byte
  // state. With pivot 0 the left edge is 0 and the right edge is width * design width * scale.
  const f32 left = -((sx * px) * dw);
  const f32 right = std::fmaf(f32{base.width}, dw, -(px * dw)) * sx;
  const f32 top = -((py * sy) * dh);
  const f32 bottom = std::fmaf(f32{base.height}, dh, -(py * dh)) * sy;
  const f32 corners[kPointerCornerCount][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  const f32 one = UiOneConstant().get();
  for (u32 i = 0; i < kPointerCornerCount; ++i) {
    // The cache inside the widget doubles as working space: raw corners are written first and then
    // transformed where they lie.
    const u32 c = widget + kPointerCorners + i * kPointerCornerSize;
    Store<f32>(c, corners[i][0]);
    Store<f32>(c + 4, corners[i][1]);
    Store<f32>(c + 8, one);
    Store<f32>(c + 12, one);
  }
  GuestStackFrame frame(64);
  const u32 matrix = frame.address();
  UiWidget::BuildTransform(matrix, widget + offsetof(UiWidget, state), px, py, w.layout);
  if (parent != 0) {
    // Multiplied on after the widget's own transform, so that the corners follow a moving group.
    Matrix4x4MultiplyCopy(matrix, matrix, parent + offsetof(UiGroupWidget, matrix));
  }
  for (u32 i = 0; i < kPointerCornerCount; ++i) {
    const u32 c = widget + kPointerCorners + i * kPointerCornerSize;
    // The corners stay in design units. The layout's display scale and offset are not applied,
    // which is why HitTest converts its point to design units instead.
    TransformVec4(c, matrix, c);
  }
  return true;
}

}  // namespace

// Brings the corner cache up to date, converts the point to design units and tests it against the
// box around the corners.
u32 UiPointerWidget::HitTest(u32 widget, s32 x, s32 y) {
  const UiWidget& w = W(widget);
  if (w.parent != 0 && W(w.parent).shown == 0) {
    return 0;
  }
  // The display size is the layout's; a widget not yet given one has no
  // quad on the display.
  if (w.layout == 0) {
    return 0;
  }
  const UiLayout& layout = *Translate<UiLayout>(w.layout);
  // A widget that is not shown skips the refresh and is tested against the corners cached earlier.
  // For a shown one, a failed refresh means no hit.
  if (w.shown != 0 && w.shownCopy != 0 && !RefreshPointerCorners(widget, layout)) {
    return 0;
  }
  const UiScreenMetrics& range = GetUiScreenMetrics();
  // Converted to float before dividing, to keep the fraction. On a screen 1280 wide with a design
  // width of 640, x = 321 becomes 160.5.
  const f32 px = static_cast<f32>(x) / range.screenWidth * layout.designWidth;
  const f32 py = static_cast<f32>(y) / range.screenHeight * layout.designHeight;
  // The game started its scans from two bounds of its image; these are
  // the port's.
  f32 min_x = std::numeric_limits<f32>::max();
  // lowest() is the most negative value; min() would be the smallest positive one and would hide
  // corners at negative positions.
  f32 max_x = std::numeric_limits<f32>::lowest();
  f32 min_y = min_x;
  f32 max_y = max_x;
  // Builds an upright box around the four corners, so for a turned quad the points between its
  // edges and that box count as hits too.
  for (u32 i = 0; i < kPointerCornerCount; ++i) {
    const u32 corner = widget + kPointerCorners + i * kPointerCornerSize;
    const f32 cx = Load<f32>(corner);
    const f32 cy = Load<f32>(corner + 4);
    min_x = cx < min_x ? cx : min_x;
    max_x = cx > max_x ? cx : max_x;
    min_y = cy < min_y ? cy : min_y;
    max_y = cy > max_y ? cy : max_y;
  }
  // The comparisons are strict: a point exactly on an edge misses, and a quad shrunk to a point or
  // a line cannot be hit.
  return px > min_x && px < max_x && py > min_y && py < max_y ? 1u : 0u;
}
