#pragma once

// The widget record every two-dimensional UI element starts with, the least
// forms of the ten widget kinds (one class per tag, each with the base
// behaviour: construction, the common initialisation, the tick and draw
// lists, destruction), and the text widget's owned text and text selection.
// Widgets are built in place inside a layout's instance block and are never
// freed one by one.

#include <type_traits>

#include "port/game/core/containers/ui_layout_list.h"
#include "port/game/core/util/keyed_registry.h"
#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kWidgetTagText = 0x54455854;  // "TEXT"

struct UiWidget {
  be<u32> classTable;              // +0
  KeyedRegistryNode registryNode;  // +4: its key is the widget's key
  UiLayoutListNode drawNode;       // +24: in its canvas's draw list
  UiLayoutListNode tickNode;       // +36: in the tick list
  u8 state[40];                    // +48: the evaluated state (properties), see below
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
  be<u32> notifyKey[3];            // +172
  be<u32> notifyE[3];              // +184
  be<s32> notifyCount;             // +196
  be<u32> phase;                   // +200
  be<s32> passes;                  // +204
  be<u16> shownCopy;               // +208
  u8 notifyOnFinish;               // +210
  u8 shown;                        // +211
  u8 inDrawList;                   // +212
  u8 inTickList;                   // +213
  u8 playing;                      // +214: the state byte the identifier queries read
  u8 changed;                      // +215: changed since last drawn
  u8 disabled;                     // +216: keeps the widget out of both lists
  u8 channelMask;                  // +217
  u8 padding[2];                   // +218
  be<u32> definitionEntry;         // +220: {+0 widget key, +4 four-character tag, +8 kind record, +12 set}
  be<u32> keyTrack;                // +224
  be<u32> parent;                  // +228: 0 for a top-level widget
  be<u32> definitionSet;           // +232: the UI data set of its definition
  be<u32> linkedWidget;            // +236
  be<u32> kindObject;              // +240
  be<u32> layout;                  // +244: the owning layout
  be<u32> canvas;                  // +248
  be<u32> canvasKey;               // +252: CurrentCanvasKey at construction
  be<u32> nextSibling;             // +256

  u32 address() const { return tol::memory::HostToGuest(this); }
  // The tag of the widget's definition, 0 without one.
  u32 Tag() const;

  // Base construction: base class table, cleared lists and flags, shown,
  // the current canvas.
  static void Construct(u32 widget);
  // The kinds' shared initialisation: evaluates the state, marks the
  // widget changed, enters its canvas and leaves the tick list.
  static void InitCommon(u32 widget, u8 flag);
  // The base destructor's steps (no memory is freed).
  static void DestroyBase(u32 widget);
  // Leaves the tick list when it is in it.
  static void UnlinkFromLayout(u32 widget);
  // Joins the tick list unless it is in it or disabled.
  static void LinkIntoUpdateList(u32 widget);
  // Enters its canvas's draw list when shown, not in it and not disabled.
  static void InsertIntoDrawList(u32 widget, u8 flag);
  static void LeaveDrawList(u32 widget, u8 flag);
  // The base class's deleting destructor: the base steps, then the memory
  // when bit 0 of the flags is set.
  static u32 DeletingDestructor(u32 widget, u32 flags);
  // The keyed resource `key` into the kind record: 1 when found, else 0.
  static u32 SetResourceByKey(u32 widget, u32 key);
  // Queues the widget's draw element on the two-dimensional draw queue.
  static void DrawElement(u32 widget);
};
static_assert(sizeof(UiWidget) == 260);
static_assert(offsetof(UiWidget, drawNode) == 24 && offsetof(UiWidget, tickNode) == 36);
static_assert(offsetof(UiWidget, state) == 48 && offsetof(UiWidget, currentFrame) == 120);
static_assert(offsetof(UiWidget, shown) == 211 && offsetof(UiWidget, inDrawList) == 212);
static_assert(offsetof(UiWidget, changed) == 215 && offsetof(UiWidget, definitionEntry) == 220);
static_assert(offsetof(UiWidget, definitionSet) == 232 && offsetof(UiWidget, layout) == 244);
static_assert(offsetof(UiWidget, canvas) == 248 && offsetof(UiWidget, canvasKey) == 252);
static_assert(std::is_trivially_copyable_v<UiWidget>);

// Fields of the evaluated state, from the widget's start.
inline constexpr u32 kWidgetOpacity = 59;     // u8
inline constexpr u32 kWidgetShownWord = 78;   // u16: 0 hides the widget

// Class operations by byte offset in the widget's class table.
namespace ui_slot {
inline constexpr u32 kDestroy = 0;
inline constexpr u32 kCreatedNotified = 4;
inline constexpr u32 kCreated = 8;
inline constexpr u32 kBeforeDestroy = 12;
inline constexpr u32 kInvoke = 20;        // 6th
inline constexpr u32 kQuery = 24;         // 7th
inline constexpr u32 kNotify = 32;        // 9th
inline constexpr u32 kTick = 36;          // 10th
inline constexpr u32 kDraw = 40;          // 11th
inline constexpr u32 kBroadcast11 = 44;   // 12th
inline constexpr u32 kBroadcast12 = 48;   // 13th
inline constexpr u32 kAddToCanvas = 52;   // 14th: (flag)
inline constexpr u32 kEnterCanvas = 56;   // (flag)
inline constexpr u32 kLeaveCanvas = 60;
inline constexpr u32 kJoinTickList = 64;
inline constexpr u32 kLeaveTickList = 68;
inline constexpr u32 kLinksResolved = 72;
inline constexpr u32 kLinksResolvedQuiet = 80;
inline constexpr u32 kFrameOffsets = 96;  // 25th: (record, 0) -> bool
inline constexpr u32 kMoveTo = 100;       // 26th: (mode, x, y)
inline constexpr u32 kPriority = 108;     // 28th
inline constexpr u32 kStart = 136;        // 35th
inline constexpr u32 kAttachToLayout = 140;  // 36th: (layout)
inline constexpr u32 kDepth = 144;        // 37th
inline constexpr u32 kRefresh = 148;      // 38th
inline constexpr u32 kEvaluate = 156;
inline constexpr u32 kCount = 40;
}  // namespace ui_slot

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
  static u32 DeletingDestructor(u32 widget, u32 flags);
  // The widget shows `text` (not owned) from now on; 1.
  static u32 SetString(u32 widget, u32 text);
  static u32 SetFormatted(u32 widget, u32 format);
  // Selects the text record under `key` in the given data set's texts; 1
  // when found, else 0 and nothing changes.
  static u32 SetTextByKey(u32 widget, u32 key, u32 data_set);
};
static_assert(sizeof(UiTextWidget) == 272);
static_assert(offsetof(UiTextWidget, ownedText) == 264 && offsetof(UiTextWidget, ownsText) == 268);
static_assert(std::is_trivially_copyable_v<UiTextWidget>);

inline constexpr u32 kTextKindSelectedRecord = 24;
// The text a source object writes for SetAttachment fits this buffer.
inline constexpr u32 kAttachmentTextBuffer = 4096;

// The texture kind: its kind record (the image keys and their resolutions)
// follows the base.
struct UiTextureWidget {
  UiWidget base;       // +0
  be<u32> kindRecord;  // +260: {+0 image key, ..., +8 track key, +12 linked key, +20 image, +28 track, +32 linked}

  // guest 0x8242C0F0
  static u32 Construct(u32 memory, u32 definition);
  static void ResolveLinks(u32 widget);
  static u32 SetSprite(u32 widget, u32 sprite);
  static u32 SetSpriteByKey(u32 widget, u32 key, u32 data_set);
  static u32 Draw(u32 widget);
  static u32 GetInstanceSize();
  // The module's four widget operations that do nothing share this body;
  // they are reached only through function tables.
  static void NoOperation(u32 widget);
};
static_assert(sizeof(UiTextureWidget) == 264);
inline constexpr u32 kTextureKindImageKey = 0;
inline constexpr u32 kTextureKindImage = 20;
inline constexpr u32 kTextureKindRecordSize = 40;
inline constexpr u32 kTextKindRecordSize = 28;

// The pointer kind's word that says it tracks a pointer.
inline constexpr u32 kPointerStateWord = 264;

struct UiPointerWidget {
  // Least form: the pointer tracking comes with the pointer widget itself.
  static u32 Update(u32 widget, u32 a, u32 b);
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

// The base class table (the kinds without their own share it).
u32 UiWidgetClassTable();
// The texture kind's: the base operations with its own draw.
u32 UiTextureWidgetClassTable();
