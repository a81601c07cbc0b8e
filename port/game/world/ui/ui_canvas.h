#pragma once

// Canvases: keyed records that hold two draw lists of widgets in drawing
// order (draw priorities 0 to 200 in the lower list, the rest in the upper
// one) and the scale the widget transforms apply. The default canvas (key
// 0) always exists; scripts create and destroy the others by key.

#include <type_traits>

#include "port/game/core/maps/avl_tree.h"
#include "port/game/world/ui/ui_layout_list.h"
#include "port/generated/default/orvendrake_pch.h"

struct UiCanvas {
  TreeLink link;          // +0: in the canvas tree (unused by the default canvas)
  be<u32> key;            // +16
  UiLayoutList lists[2];  // +20: lower, upper
  be<f32> scaleX;         // +44: as created
  be<f32> scaleY;         // +48
  be<f32> currentScaleX;  // +52: what widget transforms multiply by
  be<f32> currentScaleY;  // +56
  be<f32> extra;          // +60: a constant of the game image
  u8 flag;                // +64
  u8 padding[3];          // +65

  // Creates the canvas `key` unless one exists.
  static void Create(u32 key, u8 flag, f32 scale_x, f32 scale_y);
  // guest 0x82430A18: Create as the game's callers reach it, with the flag
  // in the fourth integer argument and the vertical scale first among the
  // floats.
  static void CreateFromRegisters(u32 key, u32 unused_r4, u32 unused_r5, u8 flag, f32 scale_y, f32 scale_x);
  // guest 0x82430988: detaches the canvas's widgets (they lose their
  // canvas), unlinks it and frees it; a key without a canvas does nothing.
  static void Destroy(u32 key);
  // Clears the link record and both lists; the key stays.
  static void Init(u32 canvas);
  // guest 0x82110B28: the canvas of CurrentCanvasKey, the default canvas for
  // key 0, 0 when no canvas has the key.
  static u32 FindForCurrentLayout();
  // The canvas with the key from the canvas tree, or 0.
  static u32 Find(u32 key);
  // guest 0x8242A610: links the widget into the list its draw priority
  // selects, before the first widget drawn after it.
  static void InsertWidget(u32 canvas, u32 widget);
  // guest 0x8242A480: links the widget at the end of the list its draw
  // priority selects.
  static void AppendWidget(u32 canvas, u32 widget);
  // guest 0x8242A3A0: takes the widget off the list it is in.
  static void RemoveWidget(u32 canvas, u32 widget);
  // 1 when the widget of node a is drawn after that of node b.
  static u8 CompareWidgets(u32 node_a, u32 node_b) { return UiLayoutList::ComesBefore(node_a, node_b); }
  // guest 0x8242A580: re-sorts list `index` when asked to, then draws it.
  static void DrawList(u32 canvas, u32 index);
};
static_assert(sizeof(UiCanvas) == 68);
static_assert(offsetof(UiCanvas, key) == 16 && offsetof(UiCanvas, lists) == 20);
static_assert(offsetof(UiCanvas, scaleX) == 44 && offsetof(UiCanvas, currentScaleX) == 52);
static_assert(offsetof(UiCanvas, extra) == 60 && offsetof(UiCanvas, flag) == 64);
static_assert(std::is_trivially_copyable_v<UiCanvas>);

// The UI registry's block: the layout tree root, the front-end key tree
// root, the tick list, the default canvas, the canvas tree root, the key of
// the current canvas and the canvas suppression byte.
inline constexpr u32 kUiLayoutTreeRoot = 0x83082BD0;
inline constexpr u32 kUiTickListFirst = 0x83082BD8;
inline constexpr u32 kUiTickListLast = 0x83082BDC;
inline constexpr u32 kDefaultCanvas = 0x83082BE0;
inline constexpr u32 kCanvasTreeRoot = 0x83082C24;
inline constexpr u32 kCurrentCanvasKey = 0x83082C28;
inline constexpr u32 kCanvasSuppression = 0x83082C2C;
// The re-sort bytes, one per list index, are kUiDrawListResortPending.

inline constexpr u32 kLowerListMaxPriority = 200;
// The widget's draw operation, its eleventh.
inline constexpr u32 kUiDrawSlot = 40;
// The default canvas's seventh field as the port's image gives it; created
// canvases copy the image's constant (0x820E3A40) instead.
inline constexpr f32 kCanvasExtraDefault = 0.0f;

GuestGlobal<be<u32>>& CurrentCanvasKey();

// The widget fields the canvases use.
inline constexpr u32 kWidgetDrawNode = 24;
inline constexpr u32 kWidgetInDrawList = 212;
inline constexpr u32 kWidgetCanvas = 248;

void DrawDefaultCanvasLowerList();
void DrawDefaultCanvasUpperList();
// guest 0x82430778: draws the canvas's upper list first when asked, then its
// lower list when asked.
void DrawCanvasByKey(u32 key, u8 draw_lower, u8 draw_upper);
