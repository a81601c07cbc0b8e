#pragma once

// The camera filter's three presets, read at start-up from a named
// resource. Least form: the resource and its reading are not built; the
// presets are the port's, all zero, and the call is recorded in the kit's
// call log.

#include <array>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kFilterPresetCount = 3;
inline constexpr u32 kFilterPresetBytes = 100;
using FilterPresetRecords = std::array<std::array<u8, kFilterPresetBytes>, kFilterPresetCount>;
FilterPresetRecords& FilterPresets();

void LoadFilterPresets();
