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

// What the camera filter's pixel shader reads: seven vectors V0 to V6 and
// the blend scalar t; W is a global of its own.
struct CameraFilterBlock {
  be<f32> v[7][4];  // +0
  be<f32> t;        // +112
};
static_assert(sizeof(CameraFilterBlock) == 116);
CameraFilterBlock& CameraFilterConstants();
std::array<be<f32>, 4>& CameraFilterW();

// Copies preset `index` (0 to 2) into the filter block. Least form: the
// presets' layout is not known yet, so the block keeps what it holds; the
// call is recorded in the kit's call log as "SelectFilterPreset <index>".
void SelectFilterPreset(u32 index);

// Nonzero lets cameras of the special kind have the stencil-to-alpha step
// and the camera filter. Least form: a port global, 0 at load; nothing sets
// it yet.
u8& ViewEffectsEnabled();
