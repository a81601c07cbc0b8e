#pragma once

// The per-item data block that the renderer keeps for a drawn item: 8
// bytes per vertex and per parameter slot of its mesh record.

#include "port/generated/default/orvendrake_pch.h"

// Blocks larger than this come only from damaged mesh records.
inline constexpr u32 kMaxItemDataBytes = 64u << 20;

namespace RenderItem {
// guest 0x82408350
// Allocates (data size / stride, 0 for stride 0) x (parameter count + 1)
// x 8 bytes and answers the block. The size is worked out in 64 bits: a
// record whose block would pass kMaxItemDataBytes gets none (0).
u32 AllocateData(u32 record);
}  // namespace RenderItem
