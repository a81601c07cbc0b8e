#pragma once

// The game's entry function (the run time's start-up calls it as main) and
// the globals it writes.

#include "port/game/core/system/vector_masks.h"
#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kMainTokenCapacity = 32;

// Splits the command line into the list from position argc on, the first
// token stored before any test; answers the position after the last one.
s32 SplitCommandLine(s32 argc, be<u32> (&tokens)[kMainTokenCapacity]);

// Splits the command line, creates the user manager, starts the system
// object and runs the frame loop; the system object and the game object
// live in this function's frame. Always answers 0.
s32 GameMain(s32 argc, u32 argv);
