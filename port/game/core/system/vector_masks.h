#pragma once

// The vector lanes main writes before anything else.

#include <array>

#include "port/generated/default/orvendrake_pch.h"

// guest 0x82659900 and 0x82659910: the lanes {0.0f, 1.0f, all ones, all
// but the sign} that the vector code of other subsystems selects, masks and
// clamps with.
GuestGlobal<std::array<be<u32>, 4>>& VectorMaskA();
GuestGlobal<std::array<be<u32>, 4>>& VectorMaskB();
