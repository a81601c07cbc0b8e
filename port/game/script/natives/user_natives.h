#pragma once

// Natives over the users behind the pads, the input manager's idle counter
// and injected button presses, and the natives of the same range that do
// nothing.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// Image data: the name answered for a pad without a user, and the value an
// injected press gives its channel.
inline constexpr u32 kDefaultPadUserName = 0x820E8820;
inline constexpr u32 kInjectedButtonValue = 0x820BF7A4;
// A user name's room: 15 characters and the terminator.
inline constexpr u32 kPadUserNameSize = 16;

// guest 0x82438878
// The controller channel of a button name identifier; unknown names give 35.
u32 MapButtonNameToChannel(u32 name);

// guest 0x82437E78
void NativeHasPrimaryPadUser(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82437DC0
// Whether the primary pad's user is an online guest.
void NativeIsPrimaryPadUserOnline(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82438220
void NativeGetPadUserName(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82438928
void NativeResetIdleCounter(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82438940
// Turning counting on resets the counter only when it was off.
void NativeSetIdleCounting(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82438998
// (button name, pad): presses the button on the pad, or on the primary pad
// when no pad is given.
void NativeInjectPadButton(ScriptVm* vm, NativeCallRecord* record);
// guest 0x824387E0 to 0x82438870, every eight bytes: nineteen natives that
// return at once.
void NativeNothing(ScriptVm* vm, NativeCallRecord* record);
