#pragma once

// Natives over the game-state object (+20 of the game object): the players'
// controller slots and pad index, small per-player words, flags the game
// objects read each frame, the controller, the state records, the
// suspended state and the achievements overlay. Each re-reads the game
// object on every call; outside the frame loop, with no game object, the
// natives do nothing and answer nothing.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

struct GameStateNatives {
  static void SetPadIndex(ScriptVm* vm, NativeCallRecord* record);
  static void SetScriptFlagC(ScriptVm* vm, NativeCallRecord* record);
  static void RaiseScriptFlagB(ScriptVm* vm, NativeCallRecord* record);
  static void SetScriptSelector(ScriptVm* vm, NativeCallRecord* record);
  // Player 0 or 1 only; other indices change nothing.
  static void SetPlayerCounter(ScriptVm* vm, NativeCallRecord* record);
  static void SetScriptFlagA(ScriptVm* vm, NativeCallRecord* record);
  // (clear mask, set mask) on the eight-bit update block mask.
  static void ChangeUpdateBlockMask(ScriptVm* vm, NativeCallRecord* record);
  static void SetPlayerValue(ScriptVm* vm, NativeCallRecord* record);
  static void SetPrimaryPadSlot(ScriptVm* vm, NativeCallRecord* record);
  static void SetSecondPadSlot(ScriptVm* vm, NativeCallRecord* record);
  static void SetSecondPadEnabled(ScriptVm* vm, NativeCallRecord* record);
  // Stores the text's address; a counted text is kept alive while stored.
  static void SetNameText(ScriptVm* vm, NativeCallRecord* record);
  static void ShowAchievements(ScriptVm* vm, NativeCallRecord* record);
  static void MarkEntryByHash(ScriptVm* vm, NativeCallRecord* record);
  static void LeaveSuspendedState(ScriptVm* vm, NativeCallRecord* record);
  // Never replaces an attached controller.
  static void AttachControllerById(ScriptVm* vm, NativeCallRecord* record);
  static void GetPadIndex(ScriptVm* vm, NativeCallRecord* record);
  static void GetScriptSelector(ScriptVm* vm, NativeCallRecord* record);
  static void GetPlayerCounter(ScriptVm* vm, NativeCallRecord* record);
  static void GetScriptFlagA(ScriptVm* vm, NativeCallRecord* record);
  static void GetPlayerValue(ScriptVm* vm, NativeCallRecord* record);
  static void GetSecondPadSlot(ScriptVm* vm, NativeCallRecord* record);
  static void IsSecondPadEnabled(ScriptVm* vm, NativeCallRecord* record);
  static void GetNameId(ScriptVm* vm, NativeCallRecord* record);
  static void IsSuspended(ScriptVm* vm, NativeCallRecord* record);
  // Without a controller: the integer kNoControllerId.
  static void GetControllerId(ScriptVm* vm, NativeCallRecord* record);
  static void HasController(ScriptVm* vm, NativeCallRecord* record);
  static void SelectFixedState(ScriptVm* vm, NativeCallRecord* record);
  static void SelectNextState(ScriptVm* vm, NativeCallRecord* record);
  // The same step under the second native entry the game keeps.
  static void SelectNextStateB(ScriptVm* vm, NativeCallRecord* record);
  static void EnterComponentState12(ScriptVm* vm, NativeCallRecord* record);
  static void EnterSuspendedState(ScriptVm* vm, NativeCallRecord* record);

  static void ReturnZeroA(ScriptVm* vm, NativeCallRecord* record);
  static void ReturnZeroB(ScriptVm* vm, NativeCallRecord* record);
  static void ReturnOne(ScriptVm* vm, NativeCallRecord* record);
  static void ReturnZeroC(ScriptVm* vm, NativeCallRecord* record);
  static void EmptyNative(ScriptVm* vm, NativeCallRecord* record);

  // Fields of the game-state object the natives read and write.
  static constexpr u32 kNameText = 956;
  static constexpr u32 kSecondPadEnabled = 960;
  static constexpr u32 kSecondPadSlot = 964;
  static constexpr u32 kPrimaryPadSlot = 968;
  static constexpr u32 kScriptFlagA = 972;
  static constexpr u32 kPlayerCounter = 980;
  static constexpr u32 kPlayerValue = 988;
  static constexpr u32 kScriptSelector = 996;
  static constexpr u32 kUpdateBlockMask = 1000;
  static constexpr u32 kScriptFlagB = 1001;
  static constexpr u32 kScriptFlagC = 1002;
  static constexpr u32 kPadIndex = 1004;

  static constexpr u32 kGameStateOffset = 20;  // in the game object
  static constexpr u32 kFixedState = 10;
  static constexpr u32 kComponentState12 = 12;
  static constexpr u32 kSuspendedState = 14;
  static constexpr u32 kNoControllerId = 0xD3F77803;
  // In a per-player record: the byte whose value over four is the user.
  static constexpr u32 kRecordUserByte = 305;
};
