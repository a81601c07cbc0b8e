#pragma once

// The widget record every two-dimensional UI element starts with and the
// base class's operations: construction, the common initialisation, the
// update and draw lists, the frame-based animation player and its
// completion notifications, evaluation of the key track, visibility and
// screen position. Beside it the tag table and the text widget; the other
// kinds are in ui_widget_kinds.h. Widgets are built in place inside a
// layout's instance block and are never freed one by one.

#include <array>
#include <bit>
#include <type_traits>

#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/world/ui/ui_key_track.h"
#include "port/game/world/ui/ui_layout_list.h"
#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kWidgetTagText = 0x54455854;  // "TEXT"

struct UiWidget {
  be<u32> classTable;              // +0
  KeyedRegistryNode registryNode;  // +4: its key is the widget's key
  UiLayoutListNode drawNode;       // +24: in its draw group's list
  UiLayoutListNode tickNode;       // +36: in the update list
  UiKey40 state;                   // +48: state A, the key track evaluated at the current frame
  u8 unused88[16];                 // +88
  be<u32> easeMode;                // +104
  be<f32> startFrame;              // +108
  be<f32> endFrame;                // +112
  be<f32> loopFrame;               // +116
  be<f32> currentFrame;            // +120
  be<u32> notifyA[3];              // +124
  be<u32> notifyC[3];              // +136
  be<u32> notifyB[3];              // +148
  be<u32> notifyD[3];              // +160
  be<u32> notifyKey[3];            // +172: the key of the object each notification goes to
  be<u32> notifyE[3];              // +184
  be<s32> notifyCount;             // +196
  be<u32> phase;                   // +200: 0 toward the loop-back frame, 1 back to the end frame
  be<s32> passes;                  // +204: -1 endless
  be<u16> shownCopy;               // +208: the state's shown word after each evaluation
  u8 notifyOnFinish;               // +210
  u8 shown;                        // +211
  u8 inDrawList;                   // +212
  u8 inTickList;                   // +213: in the update list
  u8 playing;                      // +214: the state byte the identifier queries read
  u8 changed;                      // +215: changed since last drawn
  u8 disabled;                     // +216: keeps the widget out of both lists
  u8 channelMask;                  // +217
  u8 padding[2];                   // +218
  be<u32> definitionEntry;         // +220: {+0 widget key, +4 four-character tag, +8 kind record, +12 set}
  be<u32> keyTrack;                // +224
  be<u32> parent;                  // +228: 0 for a top-level widget
  be<u32> definitionSet;           // +232: the UI data set of its definition
  be<u32> linkedWidget;            // +236: its changed flag is inherited
  be<u32> kindObject;              // +240
  be<u32> layout;                  // +244: the owning layout
  be<u32> canvas;                  // +248: its draw group
  be<u32> canvasKey;               // +252: CurrentCanvasKey at construction
  be<u32> nextSibling;             // +256

  u32 address() const { return tol::memory::HostToGuest(this); }
  // The tag of the widget's definition, 0 without one.
  u32 Tag() const;

  // guest 0x82429748: base construction; answers the widget.
  static u32 Construct(u32 widget);
  // guest 0x82429678: the second half of Construct: the notifications, the
  // flags, both links and the draw group of the current canvas key.
  static void ConstructTail(u32 widget);
  // guest 0x82428780: the kinds' shared initialisation: evaluates the
  // state, marks the widget changed, enters its draw group and leaves the
  // update list.
  static void InitCommon(u32 widget, u8 flag);
  // The base destructor's steps (no memory is freed).
  static void DestroyBase(u32 widget);
  // guest 0x82429208: the base class's destructor: the base steps, then the
  // memory when bit 0 of the flags is set.
  static u32 DeletingDestructor(u32 widget, u32 flags);
  // guest 0x824290F8: leaves the update list when it is in it.
  static void UnlinkFromLayout(u32 widget);
  // guest 0x82429190: joins the update list unless it is in it or disabled.
  static void AddToUpdateList(u32 widget);
  // guest 0x82429098: appends itself to its draw group when shown, not in
  // it and not disabled.
  static void AddToDrawList(u32 widget, u8 flag);
  // guest 0x824294A8: the same, in draw order.
  static void InsertIntoDrawList(u32 widget, u8 flag);
  // guest 0x82429050: leaves its draw group when it is in it.
  static void RemoveFromDrawList(u32 widget, u8 flag);
  // 1 when the widget and every group above it have a nonzero evaluated
  // shown word.
  static u32 IsVisibleInHierarchy(u32 widget);
  // The evaluated depth, plus the parent group's accumulated draw-order
  // value under a parent.
  static f32 GetEffectiveDepth(u32 widget);

  // guest 0x82428940: plays from `start` to `end`, returning to `loop`
  // after each pass; a request whose three frames are equal (and whose
  // passes are not -1) shows that frame and stays stopped.
  static void Play(u32 widget, f32 start, f32 loop, f32 end, u32 ease, s32 passes);
  // guest 0x82428B28: plays from the current frame to the key's; 1 when the
  // key exists, else 0 after telling the widget (virtual +120 with 1).
  static u32 PlayToKey(u32 widget, u32 key_id, u32 ease);
  // guest 0x82428A00: shows the frame a fraction `t` of the way from key A
  // to key B.
  static u32 SeekBetweenKeys(u32 widget, u32 key_a, u32 key_b, f32 t);
  // guest 0x82428C08: plays between the frames of three keys.
  static u32 PlayBetweenKeys(u32 widget, u32 start_key, u32 loop_key, u32 end_key, u32 ease, s32 passes);
  // guest 0x82429260: one frame of playback; sends the completion
  // notifications when the last pass ends.
  static void StepAnimation(u32 widget);
  // guest 0x82428E98: the key track at the current frame into the state.
  static void EvaluateAtCurrentFrame(u32 widget);
  // guest 0x82428EF8: the key track at `frame` into `destination`; 1.
  static u32 EvaluateAtFrame(u32 widget, u32 destination, u32 frame);
  // guest 0x82428F68: the key track at the key's frame into `destination`;
  // 1, or 0 without the key.
  static u32 EvaluateAtKey(u32 widget, u32 destination, u32 key_id);
  // guest 0x824286A0: writes the key's position pair; 1, or 0 without it.
  static u32 SetKeyValues(u32 widget, u32 key_id, f32 x, f32 y);
  // guest 0x82428670: adds the mask's channels to the locked ones (0
  // unlocks all) and evaluates again.
  static void LockChannels(u32 widget, u8 mask);
  // guest 0x82428810: after an evaluation: the playing step, draw group
  // membership by opacity and the parents' shown words, leaving the update
  // list once stopped, and the linked widget's changed flag.
  static void RefreshVisibility(u32 widget);
  // guest 0x82428DE0: the position in screen units of the owning layout's
  // design size, offset by the parent group's position.
  static void ComputeScreenPosition(u32 widget, u32 destination);
  // guest 0x82428E48
  static void Show(u32 widget, u8 flag);
  // guest 0x82428638
  static void Hide(u32 widget);
  // guest 0x82428580
  static void Enable(u32 widget);
  // guest 0x82428528
  static void Disable(u32 widget);
  // guest 0x82428928
  static void Stop(u32 widget);
  // guest 0x82428D70: leaves the draw group and the update list.
  static void LeaveLists(u32 widget);
  // guest 0x824285D8: marks the widget changed, enters its draw group and
  // answers the state's address.
  static u32 BeginStateEdit(u32 widget);
  // guest 0x82428DC0
  static u32 IsPlaying(u32 widget);
  // guest 0x82428DD0
  static u32 IsStopped(u32 widget);
  // guest 0x82428658
  static u32 ForwardSlot76(u32 widget);
  // guest 0x82428620
  static u32 ForwardSlot84(u32 widget);
  // guest 0x82429508: the draw group of the canvas key it was built under,
  // then virtual +120 with 0 and +56 with 0.
  static void RebindDrawGroup(u32 widget);
  // guest 0x824295C0: the same, then virtual +120 with 1 and +52 with 0.
  static void RebindDrawGroupShown(u32 widget);

  // The element (a widget's +48) under its parent group (0 at the top)
  // as one textured, coloured, turned quad.
  static void DrawElement(u32 element, u32 parent, u32 widget);
  // The animated kind's coloured rectangle: its base size around its
  // pivot, its four corner colours, through the animating group's matrix
  // and colour (0 for none).
  static void DrawAnimated(u32 element, u32 animating, u32 widget);
  // The text widget's text: the source's text when one is given, else the
  // text record's own, in the record's font, placed at its pivot.
  static void DrawText(u32 element, u32 animating, u32 text_record, u32 source, u32 widget);
  // The zero-terminated 16-bit text laid out and queued.
  static void DrawTextRun(u32 text_record, u32 text, const f32 (&transform)[16], u32 widget);
  // Queues the widget to draw itself, with its render parameters' blend
  // mode and mask.
  static void QueueCustomDraw(u32 widget);

  // guest 0x8242CE40: the element's matrix (row vectors): its rotation
  // (+32) and its position (+12, +16) plus the offsets, scaled by the
  // scale record's +52 and +56.
  static void BuildTransform(u32 matrix, u32 element, f32 dx, f32 dy, u32 scale);
  // The rectangle a scissor widget clips to, in the owner's reference
  // pixels: four s32, left, top, right, bottom, the box of its turned
  // top-left and bottom-right corners. Without a widget it is the owner's
  // whole reference size.
  static void ComputeScissorRect(u32 out, u32 scissor_widget, u32 owner);
  // The object found in the keyed registry for the kind (+240), which the
  // kinds that draw an image read their image record from.
  static u32 GetImage(u32 widget);

  // guest 0x82427D20: a text widget's font by key into its kind record (+0
  // the key, +20 the resource): 1 when found, else 0 and nothing changes.
  static u32 SetResourceByKey(u32 widget, u32 key);
};
static_assert(sizeof(UiWidget) == 260);
static_assert(offsetof(UiWidget, drawNode) == 24 && offsetof(UiWidget, tickNode) == 36);
static_assert(offsetof(UiWidget, state) == 48 && offsetof(UiWidget, easeMode) == 104);
static_assert(offsetof(UiWidget, startFrame) == 108 && offsetof(UiWidget, currentFrame) == 120);
static_assert(offsetof(UiWidget, notifyA) == 124 && offsetof(UiWidget, notifyE) == 184);
static_assert(offsetof(UiWidget, notifyCount) == 196 && offsetof(UiWidget, shownCopy) == 208);
static_assert(offsetof(UiWidget, shown) == 211 && offsetof(UiWidget, inDrawList) == 212);
static_assert(offsetof(UiWidget, changed) == 215 && offsetof(UiWidget, channelMask) == 217);
static_assert(offsetof(UiWidget, definitionEntry) == 220 && offsetof(UiWidget, keyTrack) == 224);
static_assert(offsetof(UiWidget, definitionSet) == 232 && offsetof(UiWidget, layout) == 244);
static_assert(offsetof(UiWidget, canvas) == 248 && offsetof(UiWidget, canvasKey) == 252);
static_assert(std::is_trivially_copyable_v<UiWidget>);

// A widget's base size: its width and height (layout units, or fractions
// of the owner's reference size).
struct UiBaseSize {
  u8 unused0[12];  // +0
  be<f32> width;   // +12
  be<f32> height;  // +16
};
static_assert(offsetof(UiBaseSize, width) == 12 && sizeof(UiBaseSize) == 20);

// The render parameters a widget's image operation (ui_slot::kImage)
// answers. The rectangle drawers, the hook items, the generic, pointer and
// text kinds and the scissor rectangle read this layout; the element
// drawer reads the texture kind's own (UiElementDefinition).
struct UiRenderParams {
  be<u32> unused0[3];      // +0
  be<u32> baseSize;        // +12: a UiBaseSize
  be<u32> unused16;        // +16
  be<u32> mask;            // +20: the scissor widget of its queue items
  be<u32> blendMode;       // +24: of its queue items
  be<u32> unused28;        // +28
  be<f32> pivotX;          // +32: from the left edge
  be<f32> pivotY;          // +36: from the top edge
  be<u32> primaryFrame;    // +40: a SpriteFrame; 0 draws nothing
  be<u32> unused44;        // +44
  be<u32> secondaryFrame;  // +48: 0 for none

  // A group keeps its anchor where the others keep mask and blend mode.
  f32 AnchorX() const { return std::bit_cast<f32>(u32{mask}); }
  f32 AnchorY() const { return std::bit_cast<f32>(u32{blendMode}); }
};
static_assert(offsetof(UiRenderParams, baseSize) == 12 && offsetof(UiRenderParams, mask) == 20);
static_assert(offsetof(UiRenderParams, blendMode) == 24 && offsetof(UiRenderParams, pivotX) == 32);
static_assert(offsetof(UiRenderParams, primaryFrame) == 40 && offsetof(UiRenderParams, secondaryFrame) == 48);
static_assert(sizeof(UiRenderParams) == 52 && std::is_trivially_copyable_v<UiRenderParams>);
// The widget's render parameters, 0 for none.
u32 RenderParamsOf(u32 widget);

// What the element drawer reads from the image operation's answer: the
// texture kind's kind record, whose constructor and link resolution fill
// the frames, the size record (the widget's key-track record, which keeps
// the image's width and height in its last words) and the mask (the second
// linked widget). Blend mode and pivot follow the resolved words in the
// loaded record.
struct UiElementDefinition {
  be<u32> unused0[5];      // +0: the keys the kind resolves
  be<u32> primaryFrame;    // +20: a SpriteFrame; 0 draws nothing
  be<u32> secondaryFrame;  // +24: 0 for none
  be<u32> sizeRecord;      // +28: a UiBaseSize
  be<u32> unused32;        // +32: the first linked widget
  be<u32> mask;            // +36: the scissor widget of its queue item
  be<u32> unused40;        // +40
  be<u32> blendMode;       // +44: of its queue item
  be<u32> unused48;        // +48
  be<f32> pivotX;          // +52: from the left edge
  be<f32> pivotY;          // +56: from the top edge
};
static_assert(offsetof(UiElementDefinition, primaryFrame) == 20 && offsetof(UiElementDefinition, sizeRecord) == 28);
static_assert(offsetof(UiElementDefinition, mask) == 36 && offsetof(UiElementDefinition, blendMode) == 44);
static_assert(offsetof(UiElementDefinition, pivotX) == 52 && sizeof(UiElementDefinition) == 60);
static_assert(std::is_trivially_copyable_v<UiElementDefinition>);

// Fields of the evaluated state, from the widget's start.
inline constexpr u32 kWidgetOpacity = 59;    // u8
inline constexpr u32 kWidgetShownWord = 78;  // u16: 0 hides the widget and its children
// The most parents a walk up a widget's parent chain follows.
inline constexpr u32 kMaxWidgetParentWalk = 64;
// The most completion notifications a widget holds.
inline constexpr u32 kMaxWidgetNotifications = 3;
// The group kind's computed position, which its children are offset by.
inline constexpr u32 kGroupPositionX = 320;
inline constexpr u32 kGroupPositionY = 324;

// Class operations by byte offset in the widget's class table.
namespace ui_slot {
inline constexpr u32 kDestroy = 0;          // (flags)
inline constexpr u32 kCreatedNotified = 4;  // the factory's notification, flag set
inline constexpr u32 kCreated = 8;          // flag clear
inline constexpr u32 kBeforeDestroy = 12;
inline constexpr u32 kPlay = 16;    // (start, loop-back, end, ease, passes)
inline constexpr u32 kInvoke = 20;  // play between keys: (three key ids, ease, passes, 1); completion
                                    // notifications and the widget action natives reach it
inline constexpr u32 kQuery = 24;
inline constexpr u32 kNotify = 32;
inline constexpr u32 kTick = 36;  // one animation step, once per fixed step
inline constexpr u32 kDraw = 40;
inline constexpr u32 kBroadcast11 = 44;
inline constexpr u32 kBroadcast12 = 48;
inline constexpr u32 kAddToCanvas = 52;  // enter the draw group: (flag)
inline constexpr u32 kEnterCanvas = 56;  // the same, at initialisation and re-binding: (flag)
inline constexpr u32 kLeaveCanvas = 60;  // (flag)
inline constexpr u32 kJoinTickList = 64;
inline constexpr u32 kLeaveTickList = 68;
inline constexpr u32 kLinksResolved = 72;       // a layout's links resolved with its flag set: (flag)
inline constexpr u32 kForwarded76 = 76;         // (0)
inline constexpr u32 kLinksResolvedQuiet = 80;  // with its flag clear: (flag)
inline constexpr u32 kForwarded84 = 84;         // (0)
inline constexpr u32 kFrameOffsets = 96;        // (record, 0) -> bool
inline constexpr u32 kMoveTo = 100;             // (mode, x, y)
inline constexpr u32 kImage = 104;              // the render parameters (UiRenderParams; the texture
                                                // kind's UiElementDefinition)
inline constexpr u32 kPriority = 108;           // the draw order: up to 200 selects the first list
inline constexpr u32 kKeyMissing = 120;         // (flag): a key-addressed play found no key, or re-binding
inline constexpr u32 kStart = 136;              // activation's second call
inline constexpr u32 kAttachToLayout = 140;     // activation's first call: (layout)
inline constexpr u32 kDepth = 144;              // -> f32
inline constexpr u32 kRefresh = 148;            // activation's third call, and after every evaluation
inline constexpr u32 kPlayingStep = 152;        // while playing, unless the layout holds
inline constexpr u32 kEvaluate = 156;           // re-evaluate at the current frame
inline constexpr u32 kCount = 40;
}  // namespace ui_slot

// The tag table: each kind's constructor and class table in the game
// image, its instance size, the bytes it takes in a block once placements
// are aligned to 16, and the flag its constructor passes to InitCommon (-1:
// InitCommon is not called).
struct UiWidgetTagRow {
  u32 tag;
  u32 constructor;
  u32 classTable;
  u32 instanceSize;
  u32 roundedSize;
  s32 initFlag;
};
inline constexpr std::array<UiWidgetTagRow, 10> kUiWidgetTags{{
    {0x47524F50, 0x824270E0, 0x82001480, 400, 400, -1},  // GROP, plus its children
    {0x54455854, 0x82428360, 0x820012A0, 272, 272, 0},   // TEXT
    {0x54585452, 0x8242C0F0, 0x820015C0, 264, 272, 0},   // TXTR
    {0x53434953, 0x82427B30, 0x820013E0, 264, 272, 0},   // SCIS
    {0x4D534742, 0x824261D0, 0x820EF988, 264, 272, -1},  // MSGB
    {0x50415254, 0x82425FA0, 0x820EFA28, 372, 384, 1},   // PART
    {0x474F5244, 0x824258A8, 0x82001520, 320, 320, 0},   // GORD
    {0x48454C50, 0x82425298, 0x820EFAC8, 264, 272, -1},  // HELP
    {0x474E5243, 0x82425158, 0x820EFB68, 468, 480, 1},   // GNRC
    {0x504E5452, 0x82427A28, 0x82001340, 328, 336, 1},   // PNTR
}};
// The base class's own table, which the base destructor puts back.
inline constexpr u32 kUiWidgetBaseClassTable = 0x820EF8D0;

// The base class's operations slot by slot, with the kind's destructor;
// the kinds put their own operations over them.
using UiClassEntries = std::array<GuestClassEntry, ui_slot::kCount>;
UiClassEntries UiWidgetBaseEntries(GuestClassEntry destroy);
using UiClassTable = GuestClassTable<ui_slot::kCount>;

// 1 when the zero-terminated name at +8 of `record` equals the
// zero-terminated `name`, else 0.
u32 MatchRecordName(u32 record, u32 name);

// The widget at `widget` when it carries the TEXT tag, else null.
struct UiTextWidget* AsTextWidget(u32 widget);

struct UiTextWidget {
  UiWidget base;       // +0
  be<u32> kindRecord;  // +260: +24 the selected text record
  be<u32> ownedText;   // +264: a text object (its slot +4 destroys it)
  u8 ownsText;         // +268
  u8 padding[3];       // +269

  // guest 0x82427BE8: destroys the owned text when the widget owns it, then
  // keeps `text` (which the widget does not own).
  static void StopAttachment(UiTextWidget* widget, u32 text);
  // guest 0x82428448: owns a copy of the text that `source` (its first
  // class operation) writes, or no text for source 0.
  static void SetAttachment(UiTextWidget* widget, u32 source);
  // guest 0x82427EC0: selects the text record under `key` in the widget's
  // definition set; 1 when found, else 0 and nothing changes.
  static u32 SelectTextByKey(UiTextWidget* widget, u32 key);
  // guest 0x82428360
  static u32 Construct(u32 memory, u32 definition);
  // guest 0x82427BE0
  static u32 GetInstanceSize(u32 widget);
  // guest 0x82427D88: drops the owned text and leaves both lists.
  static void ClearTextAndLeaveLists(u32 widget);
  // guest 0x82427DE8: the two linked objects found again by their keys.
  static void ResolveLinks(u32 widget);
  // guest 0x82427C58: the width and height, in display units, of the text
  // box that the key of the frame widget's track gives, scaled through the
  // frame widget's image; 1, or 0 with nothing filled when the frame
  // widget, its image, the key or the widget's layout is missing, or when
  // the image has no width or height.
  static u8 GetTextBoxSize(u32 widget, u32 key_id, u32 width, u32 height);
  // guest 0x82427FA0: the height of the 16-bit text in the font, from the
  // key's y: one line height per line, after breaking the lines to the
  // width when the kind record's wrap switch is set.
  static f32 MeasureTextHeight(u32 widget, u32 key_id, u32 text, u32 font, f32 width);
  // guest 0x82428100: the measured height of the UTF-8 text less the key's
  // box height, truncated, into the signed word at `result`; nothing is
  // written when the text, the font or the box is missing.
  static void MeasureOverflow(u32 widget, u32 text, u32 key_id, u32 result);
  // guest 0x824281A0: 1 when the UTF-8 text, laid out in the widget's
  // font, is not taller than the key's box; 0 when it is, and for a null
  // text, a text past the decode buffer, a widget without a font and a box
  // that cannot be resolved.
  static u32 TextFits(u32 widget, u32 text, u32 key_id);
  // TextFits under the name the script natives call it by.
  static u32 SetString(u32 widget, u32 text, u32 key_id) { return TextFits(widget, text, key_id); }
  // MeasureOverflow under the name the script natives call it by.
  static void SetFormatted(u32 widget, u32 text, u32 key_id, u32 result) {
    MeasureOverflow(widget, text, key_id, result);
  }
  // guest 0x82428250: 1 when the text was queued.
  static u32 Draw(u32 widget);
  // guest 0x82427F30
  static void Destroy(u32 widget, u32 flags);
  // guest 0x82427E50: selects the text record under `key` in the given data
  // set's texts; 1 when found, else 0. Either way the widget is marked
  // changed and its owned text is dropped.
  static u32 SelectTextByKeyInSet(u32 widget, u32 key, u32 data_set);
};
static_assert(sizeof(UiTextWidget) == 272);
static_assert(offsetof(UiTextWidget, ownedText) == 264 && offsetof(UiTextWidget, ownsText) == 268);
static_assert(std::is_trivially_copyable_v<UiTextWidget>);

inline constexpr u32 kTextKindSelectedRecord = 24;
inline constexpr u32 kTextKindFont = 20;
inline constexpr u32 kTextKindWrap = 42;  // u8: break the text into lines before measuring
// The measuring code's line buffer: the line breaker writes as many
// characters as it reads, and a text holds up to 4095 and its terminator.
inline constexpr u32 kTextLineBufferCharacters = 4096;
// The text a source object writes for SetAttachment fits this buffer.
inline constexpr u32 kAttachmentTextBuffer = 4096;
// The buffer a text source writes a drawn text into, and the most 16-bit
// code units (with the terminator) a drawn text is converted to.
inline constexpr u32 kTextSourceBufferBytes = 4096;
inline constexpr u32 kTextRunCharacters = 4096;

// The 16-bit characters of `text` before its first line feed or its
// terminator.
u32 CountFirstLineCharacters(u32 text);

// The texture kind: its kind record (the image keys and their resolutions)
// follows the base.
struct UiTextureWidget {
  UiWidget base;       // +0
  be<u32> kindRecord;  // +260: {+0 image key, ..., +8 track key, +12 linked key, +20 image, +28 track, +32 linked},
                       // which its image operation answers as its UiElementDefinition

  // guest 0x8242C0F0
  static u32 Construct(u32 memory, u32 definition);
  static void ResolveLinks(u32 widget);
  static u32 SetSprite(u32 widget, u32 sprite);
  static u32 SetSpriteByKey(u32 widget, u32 key, u32 data_set);
  static u32 Draw(u32 widget);
  // The image operation: the kind record, which the element drawer reads
  // as its UiElementDefinition.
  static u32 GetDefinition(u32 widget);
  static u32 GetInstanceSize();
  // The module's four widget operations that do nothing share this body;
  // they are reached only through function tables.
  static void NoOperation(u32 widget);
};
static_assert(sizeof(UiTextureWidget) == 264);
inline constexpr u32 kTextureKindImageKey = 0;
inline constexpr u32 kTextureKindImage = 20;
inline constexpr u32 kTextureKindRecordSize = sizeof(UiElementDefinition);

// The pointer kind's word that says it tracks a pointer.
inline constexpr u32 kPointerStateWord = 264;

// The pointer kind's corner cache: the four corners {x, y, z, w} of its
// quad on the screen (top-left, top-right, bottom-right, bottom-left), as
// its last refresh left them.
inline constexpr u32 kPointerCorners = 260;
inline constexpr u32 kPointerCornerCount = 4;
inline constexpr u32 kPointerCornerSize = 16;

struct UiPointerWidget {
  // guest 0x82427A28
  static u32 Construct(u32 memory, u32 definition);
  // guest 0x824276C0
  static u32 ReturnOne(u32 widget);
  // guest 0x82427720: least form: the pointer tracking comes with the
  // pointer widget's own update.
  static u32 Update(u32 widget, u32 a, u32 b);
  // 1 when the pointer position (in the pointer's range, the UI's screen
  // size) lies strictly inside the widget's quad, else 0. A shown, visible
  // widget first moves its corner cache to its image's quad on the
  // display; a hidden or invisible one is tested against the corners of
  // its last refresh. A hidden parent group, an invisible parent (or, for
  // a top-level widget, its own invisible state), a missing image and a
  // widget without its layout answer 0.
  static u32 HitTest(u32 widget, s32 x, s32 y);
  // 328: the kind's answer to the instance-size operation.
  static u32 GetInstanceSize(u32 widget);
  // The base destructor's steps (no memory is freed).
  static void Destroy(u32 widget, u32 flags);
};

// One widget kind: its tag, the bytes it takes in an instance block, where
// its kind record is kept, and its constructor.
struct UiWidgetKind {
  u32 tag;
  u32 instanceSize;
  u32 kindRecordOffset;
  u32 (*construct)(u32 memory, u32 definition);
};
// The kind of a tag, or null for a tag no widget has.
const UiWidgetKind* FindWidgetKind(u32 tag);

// The base class table, at its place in the image.
u32 UiWidgetClassTable();
// The texture kind's: the base operations with its own draw.
u32 UiTextureWidgetClassTable();
