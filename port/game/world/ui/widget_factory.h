#pragma once

// The widget factory: builds one widget of the kind its definition's tag
// names at the placement cursor, registers it under its key and gives it
// its first notification.

#include "port/generated/default/orvendrake_pch.h"

// guest 0x8242C708: looks `key` up in the data set's widget definitions.
// Nothing is built while the cursor is 0, for a missing definition or an
// unknown tag, or when the widget would not fit before the block's end.
void CreateUiWidgetByTag(u32 key, u32 data_set, u32 notify);
