#pragma once

// A unit the second side attaches to a node rather than placing as one.
// Until the engine classes carry the component, Create only takes the
// owner's room and counts its calls.

#include "port/generated/default/orvendrake_pch.h"

namespace AttachedComponent {
void Create(u32 owner, u8 variant);
// How many components were created.
be<u32>& CreatedCount();
}  // namespace AttachedComponent
