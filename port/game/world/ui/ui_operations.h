#pragma once

// The UI as scripts and game code drive it by identifier: layouts found in
// the layout tree, widgets in the keyed registry, canvases in the canvas
// tree. Every entry point answers 0 and changes nothing when the identifier
// is not registered or the widget is not of the kind the operation names.
// Beside them the keyed table chain of the registry block, the fix-up of
// loaded UI data and the release of a layout's buffers.

#include "port/generated/default/orvendrake_pch.h"

// The keyed record tables that KeyedRegistry::FindResource searches, newest
// first; the head and tail words sit in the registry block.
namespace KeyedTableChain {
void PushFront(u32 table);
// The forms that function tables reach: the first argument is not used.
void PushFrontFromCallback(u32 context, u32 table);
// Unlinks the table and clears its two links; a table that is not linked is
// left alone.
void Remove(u32 table);
void RemoveFromCallback(u32 context, u32 table);
}  // namespace KeyedTableChain

namespace UiLayouts {
// The layout's widgets each receive their thirteenth operation.
u32 BroadcastById(u32 layout_id);
// 1 once the layout's widget links were resolved with the argument.
u32 ResolveLinksById(u32 layout_id, u32 argument);
// 1 once the layout was deactivated (an inactive one is left alone).
u32 DeactivateById(u32 layout_id);
// Clears the byte that follows the layout's active byte; 1.
u32 ClearFlagById(u32 layout_id);
// The value under `key` in the {key, value} tables of the layout's data set.
u32 FindValueById(u32 layout_id, u32 key);
// The layout with the fixed identifier, or 0.
u32 FindFixedLayout();
// Clears that byte in every layout of the tree, in identifier order; 0.
u32 ClearAllFlags();
}  // namespace UiLayouts

inline constexpr u32 kFixedLayoutId = 0x44F143DF;

namespace UiWidgets {
// TEXT widgets.
u32 SetTextResourceById(u32 widget_id, u32 key);
u32 SetStringById(u32 widget_id, u32 text);
u32 SetFormattedById(u32 widget_id, u32 format);
u32 PlayById(u32 widget_id, u32 key);
u32 SetTextByKeyInLayout(u32 widget_id, u32 key, u32 layout_id);
// TXTR widgets.
u32 SetSpriteByKeyInLayout(u32 widget_id, u32 key, u32 layout_id);
// PNTR widgets.
u32 UpdatePointerById(u32 first, u32 second, u32 widget_id);
}  // namespace UiWidgets

namespace UiDrawGroup {
// Re-sorts list 0 or 1 of the canvas into drawing order.
void SortList(u32 canvas, u32 index);
}  // namespace UiDrawGroup

namespace UiDrawGroups {
// The main canvas's list 0, unless drawing it is suppressed.
void DrawMain();
// The canvas `group_id`: list 1 first when the byte at `draw_list1` is set,
// then list 0 when asked; nothing for an unknown canvas.
void DrawById(u32 group_id, u8 draw_list0, u32 draw_list1);
}  // namespace UiDrawGroups

namespace UiRender {
// Flushes the two-dimensional draw queue, then the opaque 3-D states again.
void FlushAndRestore3D();
}  // namespace UiRender

// The module's entry points reached only through function tables: two that
// do nothing share one body, and one answers 0.
namespace UiOperations {
void NoOperation();
u32 AnswerZero();
}  // namespace UiOperations

namespace UiData {
// Adds `base` to the word at base + offset for every {u16 tag, u16, u32
// offset} entry of the table until a tag-0 entry. Both are chunk payloads:
// the payload lengths their chunk frames carry bound the table and the
// words it reaches, and data without a frame is left alone.
void ApplyRelocations(u32 context, u32 base, u32 table);
}  // namespace UiData
