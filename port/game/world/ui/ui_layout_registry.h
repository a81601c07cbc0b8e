#pragma once

// The UI layout registry: every loaded layout in one tree keyed by its
// identifier, registered and unregistered chunk by chunk; activation by
// identifier (its widgets are built in one block on the current canvas);
// the queries of scripts and game objects; and the per-step UI update: the
// frame effects and the tick list of widgets.

#include "port/game/world/ui/ui_layout.h"
#include "port/generated/default/orvendrake_pch.h"

// The layout chunk's load and unload sides.
void RegisterUiLayouts(u32 payload);
void UnregisterUiLayouts(u32 payload);

// guest 0x82430E18: 1 when the layout is active afterwards, 0 when no layout
// has the identifier or its widgets found no memory. The canvas key names
// the canvas the new widgets join.
u32 ActivateUiLayoutById(u32 identifier, u32 link, u32 canvas_key);
u32 IsUiLayoutActiveById(u32 identifier);
u32 MarkUiLayoutById(u32 identifier);
u32 UnmarkUiLayoutById(u32 identifier);
void MarkAllUiLayouts();
void UnmarkAllUiLayouts();
// In ascending identifier order.
void DeactivateAllUiLayouts();
u32 BroadcastToUiLayoutById(u32 identifier);
// Ticks the tick-list widgets of the layout 0x5A519C43 only.
void TickLayoutWidgets();
inline constexpr u32 kTickedLayoutId = 0x5A519C43;
// guest 0x82430088: once per fixed step.
void UpdateUi();
// guest 0x824304F0
void InitUiManagerStatics();

// The zero-terminated text stored under `key` in the layout's definition
// set, or 0 when the layout or the key is missing.
u32 FindUiLayoutText(u32 identifier, u32 key);
// UiLayout::Activate on a layout already found.
void ActivateUiLayout(UiLayout* layout);

// Where the widget factory places the next widget (0: nowhere), and the end
// of the block it places into.
inline constexpr u32 kUiWidgetPlacementCursor = 0x8315ACC4;
GuestGlobal<be<u32>>& UiWidgetPlacementEnd();
// Counts UpdateUi's calls.
GuestGlobal<be<u32>>& UiFrameCounter();

// The tick list, from the UI registry's block.
inline constexpr u32 kMaxTickListWalk = 0x10000;
