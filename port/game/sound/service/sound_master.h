#pragma once

// The game's master-level routines over the sound-object framework: the
// master-level object 0x8BB87623 (two attenuations and two words), starting
// an idle object, priming a registry entry, and stopping everything until
// the command queue drains. Scripts reach them through the sound natives.
// Beside them, thin operations on sound objects addressed by handle or
// identifier.

#include "port/generated/default/orvendrake_pch.h"

struct SoundMaster {
  // Starts the playable object of the handle unless it already plays.
  static void StartIfIdle(u32 handle);
  // Clears the master object's second level and word; unless time is -1,
  // stores it in the first word, clearing the first level too for 0.
  static void RestoreLevels(s32 time);
  // Presets the registry entry's state for a start, and the game object's
  // sound countdown.
  static void PrimeEntry(u32 identifier);
  // Silences the master object, resets every entry's state and sets the
  // first list running.
  static void Silence();
  static void StopAllAndDrain();
};

// Sound objects (the framework's): 0 and nothing done while none resolves.
u32 IsSoundObjectPlaying(u32 identifier);
void HandleObjectActivate(u32 handle);
void HandleObjectPlayIfIdle(u32 handle);
void HandleObjectSetGain(u32 handle, f32 gain);
void HandleObjectSetActiveForward(u32 handle, u32 flag);
// The framework's fixed object 0x8BB87623, the master-level object: when
// the framework has it, ApplyFixedObjectValue on it.
void SetFixedObjectValue(s32 value);
// Clears the object's second level (u16 +38) and second word (+44); unless
// the value is -1, stores it in the first word (+40), clearing the first
// level (u16 +36) too for 0.
void ApplyFixedObjectValue(u32 object, s32 value);
inline constexpr u32 kFixedSoundObject = 0x8BB87623;
