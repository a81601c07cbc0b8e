#pragma once

// The debug marker the sound voices draw for a positioned voice while the
// framework's debug display is on. Least form: the marker is recorded, not
// drawn, so tests can see what a voice reported.

#include <vector>

#include "port/generated/default/orvendrake_pch.h"

struct SoundDebugMarker {
  f32 x, y, z;
  f32 minimumDistance, maximumDistance;
  u8 running;
};

// Nothing of the caller depends on it.
void ShowSoundDebugMarker(f32 x, f32 y, f32 z, f32 minimum_distance, f32 maximum_distance, u8 running);

// The markers recorded since the last take (tests).
std::vector<SoundDebugMarker> TakeSoundDebugMarkers();
