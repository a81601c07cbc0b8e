#pragma once

// Natives over the state of online play: the latched flags, status code and
// value of the sign-in watch record, and the local-player mask of the
// online settings. Each answers an integer. Without the online state block's
// records (before online start-up) they answer 0 and touch nothing.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

struct OnlineStatusNatives {
  // (byte for the settings' +5): the pads of the present local players
  // whose users are signed in; the second pad only in modes 2 and 7.
  static void SetLocalPlayerMask(ScriptVm* vm, NativeCallRecord* record);
  static void AnswerOne(ScriptVm* vm, NativeCallRecord* record);
  // (clear request): the flag's value, cleared when asked.
  static void TakeStatusFlagB(ScriptVm* vm, NativeCallRecord* record);
  static void TakeStatusFlagA(ScriptVm* vm, NativeCallRecord* record);
  static void GetStatusValue(ScriptVm* vm, NativeCallRecord* record);
  static void IsStatusCodeTwo(ScriptVm* vm, NativeCallRecord* record);
  static void AnswerZero(ScriptVm* vm, NativeCallRecord* record);
  static void IsStatusCodePositive(ScriptVm* vm, NativeCallRecord* record);
  static void IsStatusCodePositiveNotTwo(ScriptVm* vm, NativeCallRecord* record);

  // The modes in which a second local player takes part.
  static constexpr u8 kTwoPlayerModeA = 2;
  static constexpr u8 kTwoPlayerModeB = 7;
};
