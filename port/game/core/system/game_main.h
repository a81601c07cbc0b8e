#pragma once

// The game's entry function (the run time's start-up calls it as main) and
// the globals it writes.

#include <array>

#include "port/generated/default/orvendrake_pch.h"

// guest 0x82659900 and 0x82659910: the lanes {0.0f, 1.0f, all ones, all
// but the sign} that the vector code of other subsystems selects, masks and
// clamps with. main writes them before anything else.
GuestGlobal<std::array<be<u32>, 4>>& VectorMaskA();
GuestGlobal<std::array<be<u32>, 4>>& VectorMaskB();

inline constexpr u32 kMainTokenCapacity = 32;

// Splits the command line into the list from position argc on, the first
// token stored before any test; answers the position after the last one.
s32 SplitCommandLine(s32 argc, be<u32> (&tokens)[kMainTokenCapacity]);

// Splits the command line, creates the user manager, starts the system
// object and runs the frame loop; the system object and the game object
// live in this function's frame. Always answers 0.
s32 GameMain(s32 argc, u32 argv);
