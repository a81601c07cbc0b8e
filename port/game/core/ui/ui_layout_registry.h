#pragma once

// The layout registry's entry points that the system object uses: activating
// a layout by identifier and finding a text of a layout. Registering the
// layouts of a chunk, creating their widgets and the per-frame UI update
// arrive with the rest of the registry.

#include "port/game/world/ui/ui_layout.h"
#include "port/generated/default/orvendrake_pch.h"

// guest 0x82430E18: 1 when the layout is active afterwards, 0 when no layout
// has the identifier.
u32 ActivateUiLayoutById(u32 identifier, u32 link, u32 canvas_key);

// The zero-terminated text stored under `key` in the layout's definition
// set, or 0 when the layout or the key is missing.
u32 FindUiLayoutText(u32 identifier, u32 key);

// Marks the layout active; its widgets are created by the widget factory,
// which does not exist yet.
void ActivateUiLayout(UiLayout* layout);
