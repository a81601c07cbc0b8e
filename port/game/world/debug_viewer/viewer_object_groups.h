#pragma once

// The object browser's two menu callbacks, which the property menu's object
// nodes carry. Least forms until the viewer's object groups are built: each
// only records its call.

#include "port/generated/default/orvendrake_pch.h"

// Selects the object (a group definition) in the viewer's object table.
void SelectGroupEntry(u32 definition, u32 context);
// With command 0, selects the object and rebuilds the object-browser page.
void GroupEntryCommand(u32 command, u32 definition, u32 context);
