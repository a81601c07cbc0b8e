#pragma once

// Natives over the sign-in watch of online play, and the clock value of a
// tick count.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

struct SigninWatchNatives {
  // The listener is closed and forgotten; the watch goes idle.
  static void CloseListener(ScriptVm* vm, NativeCallRecord* record);
  // (enabled): disabling also clears the three flags after it.
  static void SetEnabled(ScriptVm* vm, NativeCallRecord* record);
  // First call only: the watch refreshed for the current pad.
  static void WatchCurrentPad(ScriptVm* vm, NativeCallRecord* record);
};

struct ClockNatives {
  // (ticks): seconds × C2 + milliseconds × C1 + minutes, as a float; from
  // 100 hours on the clock shows 59:59.999.
  static void TicksToClockValue(ScriptVm* vm, NativeCallRecord* record);

  // The image's factors of the milliseconds and the seconds, and the tick
  // rate word (128 of its units a second).
  static constexpr u32 kMillisecondsFactor = 0x820E3D74;
  static constexpr u32 kSecondsFactor = 0x820E3B6C;
  static constexpr u32 kTickRate = 0x83081734;
};
