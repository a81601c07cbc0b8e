#pragma once

// Two byte tables of the node family that the roaming nodes' direction code
// reads: directions reduced modulo six, and the turn a node keeping a wall
// on one hand takes for a mask of open directions. Both are computed, not
// supplied by the game image, and live in the port's globals block.

#include <array>

#include "port/generated/default/orvendrake_pch.h"

// Entry v + 31 holds v mod 6 (0..5) for v = -31..256: direction arithmetic
// on bytes reaches one past 0xFF, beyond the image's 69-entry table.
inline constexpr s32 kMod6TableBias = 31;
inline constexpr u32 kMod6TableSize = 288;
using Mod6Entries = std::array<u8, kMod6TableSize>;
Mod6Entries& Mod6Table();

// For a six-bit mask m of open relative directions (bit k: direction k is
// open), entry 64 + m is the turn of one hand and entry m that of the other
// (the mirror image); a relative direction 0..5, or 255 when none is open.
inline constexpr u32 kTurnChoiceTableSize = 128;
inline constexpr u8 kNoTurn = 255;
using TurnChoiceEntries = std::array<u8, kTurnChoiceTableSize>;
TurnChoiceEntries& TurnChoiceTable();

// Fills both tables; the same content every time. Every map's construction
// runs it.
void BuildTurnTables();
