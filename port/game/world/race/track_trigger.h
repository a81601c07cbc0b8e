#pragma once

// A track trigger: a scene object placed at an x position along the track
// that fires once when the first player's racer reaches it (scene-file
// kinds 8, 9, 10, 11 and 14). Least form: its construction and class
// table; the per-frame update that fires it is not built yet.

#include <type_traits>

#include "port/game/world/scene/scene_object.h"
#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kTrackTriggerClassTableAddress = 0x820E8410;

// Also called SceneObjectExtended.
struct TrackTrigger {
  SceneObject base;        // +0x000
  be<u32> recordWord;      // +0x478
  be<f32> triggerX;        // +0x47C
  be<f32> startValues[6];  // +0x480
  be<f32> params[6];       // +0x498
  be<f32> duration;        // +0x4B0
  be<f32> lastRacerX[10];  // +0x4B4
  u8 runState;             // +0x4DC
  u8 pad4DD[3];
  be<u32> totalStepsCopy;  // +0x4E0
  be<u32> stepCount;       // +0x4E4
  be<u32> totalSteps;      // +0x4E8
  u8 fired;                // +0x4EC
  u8 pad4ED[3];
  be<u32> spare[2];  // +0x4F0

  static TrackTrigger& At(u32 object) { return *Translate<TrackTrigger>(object); }

  // guest 0x824545D0
  static u32 Construct(u32 block, u32 scene, u32 kind, u32 record_word);
  static u32 DeletingDestructor(u32 object, u32 flags);
};
static_assert(sizeof(TrackTrigger) == 0x4F8);
static_assert(offsetof(TrackTrigger, recordWord) == 0x478 && offsetof(TrackTrigger, triggerX) == 0x47C);
static_assert(offsetof(TrackTrigger, params) == 0x498 && offsetof(TrackTrigger, duration) == 0x4B0);
static_assert(offsetof(TrackTrigger, fired) == 0x4EC);
static_assert(std::is_trivially_copyable_v<TrackTrigger>);

u32 TrackTriggerClassTable();
