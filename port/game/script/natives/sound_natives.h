#pragma once

// Natives over the sound-object framework's named objects: start, stop,
// level and queue them by handle or by the name identifier of a text
// argument, the master levels, and the timed actions. A name argument must
// be a text; any other value names no object. Natives that check their
// argument count do nothing at all when it does not match.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

struct SoundNatives {
  static void SetObjectLevel(ScriptVm* vm, NativeCallRecord* record);
  static void RestoreMasterLevels(ScriptVm* vm, NativeCallRecord* record);
  static void StopByName(ScriptVm* vm, NativeCallRecord* record);
  static void StopRegisteredByName(ScriptVm* vm, NativeCallRecord* record);
  static void PrimeEntryByName(ScriptVm* vm, NativeCallRecord* record);
  static void StartByName(ScriptVm* vm, NativeCallRecord* record);
  // (handle, restart flag, level): the level only when not below the
  // image's threshold.
  static void StartWithLevel(ScriptVm* vm, NativeCallRecord* record);
  // (name, unused, restart flag).
  static void StartByNameWithRestart(ScriptVm* vm, NativeCallRecord* record);
  static void SilenceMaster(ScriptVm* vm, NativeCallRecord* record);
  static void ResetSecondList(ScriptVm* vm, NativeCallRecord* record);
  // Sets the second list running and posts the object to it.
  static void QueueByName(ScriptVm* vm, NativeCallRecord* record);
  static void StopAllAndDrain(ScriptVm* vm, NativeCallRecord* record);
  static void IsPlayingById(ScriptVm* vm, NativeCallRecord* record);
  // (action kind): ends the running action and starts the kind.
  static void RestartActions(ScriptVm* vm, NativeCallRecord* record);

  // The image's float below which StartWithLevel leaves the level alone.
  static constexpr u32 kLevelThreshold = 0x820E3A40;
};
