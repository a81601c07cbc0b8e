#pragma once

#include "port/generated/default/orvendrake_pch.h"

// Writes a mesh node's bone matrices, multiplied by the current transform,
// into the vertex-constant shadow at the slot base that the current
// hierarchy node index gives. Least form: records its call.
void SetBonePaletteConstants(u32 mesh_node, u32 palette_argument);
