#pragma once

// The direction arithmetic the roaming nodes share.

#include "port/game/world/nodes/type_node_classes.h"
#include "port/generated/default/orvendrake_pch.h"

// The direction 0..5 a value stands for, through the mod-6 table where it
// reaches and computed alike beyond it.
u8 Mod6(s32 value);

// A six-bit side mask turned so that bit 0 is the side in `direction`, bit
// 1 the next one clockwise; 0 for a direction of 32 or more.
u32 RotateSides(u32 mask, u32 direction);
