#pragma once

// The game's master-level routines over the sound-object framework: the
// master-level object 0x8BB87623 (two attenuations and two words), starting
// an idle object, priming a registry entry, and stopping everything until
// the command queue drains. Scripts reach them through the sound natives.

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
