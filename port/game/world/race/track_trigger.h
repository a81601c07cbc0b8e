#pragma once

// A track trigger: a scene object placed at an x position along the track
// that fires once when the first player's racer crosses it (scene-file
// kinds 8, 9, 10, 11 and 14). The ramp kinds move the scene camera's
// distance (8), roll (9) or eye offset (11) over a duration; kind 14 brings
// a rival racer into the race; kind 10 only watches.

#include <type_traits>

#include "port/game/world/scene/scene_object.h"
#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kTrackTriggerClassTableAddress = 0x820E8410;

// The kind codes of the triggers.
namespace trigger_kind {
inline constexpr u32 kDistanceRamp = 8;
inline constexpr u32 kRollRamp = 9;
inline constexpr u32 kInert = 10;
inline constexpr u32 kOffsetRamp = 11;
inline constexpr u32 kRivalEntry = 14;
}  // namespace trigger_kind

// The roll ramp's voice cues, by a random draw modulo 3.
inline constexpr u32 kRollRampCues[3] = {0x789FE41F, 0x7D780FCA, 0x0D8F5728};
// The rival entry's voice cues: kind 0 by the draw's lowest bit; kinds 1 to
// 3 the one-time cue (on an even draw while the latch is clear) or the
// common one.
inline constexpr u32 kRivalCueKind0Even = 0x6F0F6FC5;
inline constexpr u32 kRivalCueKind0Odd = 0x2B41FF13;
inline constexpr u32 kRivalCueFirst = 0x9BDB4982;
inline constexpr u32 kRivalCueCommon = 0xFB207EF5;
// The colour a rival is placed with (kinds 1 to 3 take their own).
inline constexpr u32 kRivalColour = 0xFF25AFC4;

inline constexpr u32 kTrackTriggerSlots = 10;
inline constexpr u32 kTrackTriggerValues = 6;

// Also called SceneObjectExtended.
struct TrackTrigger {
  SceneObject base;                          // +0x000
  be<u32> recordWord;                        // +0x478
  be<f32> triggerX;                          // +0x47C
  be<f32> startValues[kTrackTriggerValues];  // +0x480: the camera values a ramp starts from
  be<f32> params[kTrackTriggerValues];       // +0x498: params[0] a ramp's target
  be<f32> duration;                          // +0x4B0: seconds
  be<f32> lastRacerX[kTrackTriggerSlots];    // +0x4B4: each slot's racer at the last update
  u8 runState;                               // +0x4DC: 1 while a ramp runs
  u8 pad4DD[3];
  be<u32> totalStepsCopy;  // +0x4E0
  be<u32> stepCount;       // +0x4E4
  be<u32> totalSteps;      // +0x4E8
  u8 fired;                // +0x4EC: only the scene's chain-flag reset clears it
  u8 pad4ED[3];
  be<u32> spare[2];  // +0x4F0

  static TrackTrigger& At(u32 object) { return *Translate<TrackTrigger>(object); }

  // guest 0x824545D0
  static u32 Construct(u32 block, u32 scene, u32 kind, u32 record_word);
  static u32 DeletingDestructor(u32 object, u32 flags);
  // Puts the scene object's class table back; nothing is released.
  static void Destruct(u32 object);
  static void ResetRun(u32 object);
  // The first slot whose racer is a human player's (numbers 1 to 4), or -1.
  static s32 FindFirstPlayerSlot(u32 object);
  // Slot 3: the ramp step, the firing test and the slots' snapshot.
  static void Update(u32 object);
  // Kind 14's firing: a rival of the trigger's vehicle kind into the first
  // free slot, its cue and the first-entry marks.
  static void FireRivalEntry(u32 object);
};
static_assert(sizeof(TrackTrigger) == 0x4F8);
static_assert(offsetof(TrackTrigger, recordWord) == 0x478 && offsetof(TrackTrigger, triggerX) == 0x47C);
static_assert(offsetof(TrackTrigger, startValues) == 0x480 && offsetof(TrackTrigger, params) == 0x498);
static_assert(offsetof(TrackTrigger, duration) == 0x4B0 && offsetof(TrackTrigger, lastRacerX) == 0x4B4);
static_assert(offsetof(TrackTrigger, runState) == 0x4DC && offsetof(TrackTrigger, totalStepsCopy) == 0x4E0);
static_assert(offsetof(TrackTrigger, stepCount) == 0x4E4 && offsetof(TrackTrigger, totalSteps) == 0x4E8);
static_assert(offsetof(TrackTrigger, fired) == 0x4EC && offsetof(TrackTrigger, spare) == 0x4F0);
static_assert(std::is_trivially_copyable_v<TrackTrigger>);

u32 TrackTriggerClassTable();
// A ramp's frames: the frame rate times the duration, truncated; a NaN or a
// product at or below 0 gives no frames.
u32 TrackTriggerRampSteps(f32 duration);
