#pragma once

// Natives over the leaderboards and statistics of the online request
// services: row counts and results of the reads, the page moves, the
// current row copied into a script array, score submissions, and a listed
// player's gamer card and profile. Natives that wait for a request ask to
// be called again until it is over. Without the services (their word at
// 0x8267CA60 is 0), or without the read a native asks about, the natives
// answer 0 (FindLocalPlayerRow -1, PollRequest 1), and the forwards leave
// the result alone.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

struct OnlineStatsNatives {
  static void ForwardSlot8(ScriptVm* vm, NativeCallRecord* record);
  static void ForwardSlot4(ScriptVm* vm, NativeCallRecord* record);
  // (_, code, kind, row)
  static void ShowRowGamerCard(ScriptVm* vm, NativeCallRecord* record);
  static void GetLastViewCode(ScriptVm* vm, NativeCallRecord* record);
  // (_, code, kind, row): 1 when the current pad's user may see the row's
  // user's profile; waits while the profile query runs.
  static void CanViewRowProfile(ScriptVm* vm, NativeCallRecord* record);
  static void PollTaskState(ScriptVm* vm, NativeCallRecord* record);
  // (kind)
  static void GetRowCount(ScriptVm* vm, NativeCallRecord* record);
  static void HasResult(ScriptVm* vm, NativeCallRecord* record);
  static void GetFirstRowIndex(ScriptVm* vm, NativeCallRecord* record);
  static void FindLocalPlayerRow(ScriptVm* vm, NativeCallRecord* record);
  // (a, b, c, wait = 1)
  static void StartQuery(ScriptVm* vm, NativeCallRecord* record);
  static void TurnPageBack(ScriptVm* vm, NativeCallRecord* record);
  static void TurnPageForward(ScriptVm* vm, NativeCallRecord* record);
  static void CallSlot12(ScriptVm* vm, NativeCallRecord* record);
  // (_, code, value, tag, rating)
  static void OpenLeaderboard(ScriptVm* vm, NativeCallRecord* record);
  // (kind, row, array): the row's rank, name, value word, selection word
  // and tag into the array's first five elements.
  static void CopyRowToTable(ScriptVm* vm, NativeCallRecord* record);
  // (reset)
  static void PollRequest(ScriptVm* vm, NativeCallRecord* record);
  // (array of rows of five fields, wait)
  static void SubmitRows(ScriptVm* vm, NativeCallRecord* record);
  // (_, code, value, tag, rating)
  static void OpenLeaderboardAndWait(ScriptVm* vm, NativeCallRecord* record);

  // The rows a submission takes.
  static constexpr u32 kMaxRows = 4;
  // The privileges of viewing any profile and of viewing friends' only.
  static constexpr u32 kPrivilegeProfiles = 249;
  static constexpr u32 kPrivilegeFriendsProfiles = 248;
  // The default of a record's double field: image data.
  static constexpr u32 kDefaultRating = 0x820E3A98;
};
