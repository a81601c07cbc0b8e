#pragma once

#include "port/generated/default/orvendrake_pch.h"

// Writes a mesh node's bone matrices, multiplied by the current transform,
// into the vertex-constant shadow at the slot base that the current
// hierarchy node index gives. Least form: records its call.
void SetBonePaletteConstants(u32 mesh_node, u32 palette_argument);

// Pending-bit masks of the vertex constants (bit 0 the most significant,
// bit g for registers 4g..4g+3): bits 8 to n for n from 8 to 63, bits 8
// to 63 for any other n.
u64 GpuPendingMaskFrom8(u32 n);
// The bits that cover registers 32 to 34 + count: the palette's groups.
u64 BonePaletteDirtyMask(u32 register_count);
// A table entry that answers 0.
u32 ReturnZero();
