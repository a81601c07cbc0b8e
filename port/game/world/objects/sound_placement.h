#pragma once

// Framework sound objects placed and played for game objects: at the
// object's position when one view is shown, unplaced otherwise.

#include "port/generated/default/orvendrake_pch.h"

// The pitch base a placed sound starts with.
inline constexpr f32 kPlaySoundStartValue = 1.0f;

// Places and plays framework sound objects for game objects.
void PlaceSoundObject(u32 id, const f32 position[4], const f32 second[4]);
void PlaySoundObject(u32 id, const f32 position[4], const f32 second[4]);

// The timed sound events' calls, over guest vectors. The trigger starts the
// registered sound object at the vectors; its attached and start flags are
// accepted and change nothing yet. The update is PlaceSoundObject.
void TriggerSoundEvent(u32 id, u32 attached, u32 flag, u32 zero, u32 position, u32 second);
void UpdateSoundEvent(u32 id, u32 position, u32 second);
