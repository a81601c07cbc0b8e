#pragma once

// Natives that ask the system object for its extents, language, region and
// wide-screen byte, switch its mode-change handling, cycle the graphics
// device's ownership and test the online block's notification object.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// The screen extents as floats.
void NativeGetScreenExtentX(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243FB48
void NativeGetScreenExtentY(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243FAD8
void NativeGetLanguageId(ScriptVm* vm, NativeCallRecord* record);     // guest 0x8243FBB8
// The region identifier.
void NativeGetSystemSlot48Id(ScriptVm* vm, NativeCallRecord* record);         // guest 0x8243FC20
void NativeGetWideScreenFlag(ScriptVm* vm, NativeCallRecord* record);         // guest 0x8243FC88
void NativeEnableModeChangeHandling(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243F820
void NativeCycleDeviceOwnership(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243F840
// Bit 0x20 of byte +0x60 of the notification object; 0 without one.
void NativeTestStateObjectFlag20(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243F970
void NativeAnswerZero(ScriptVm* vm, NativeCallRecord* record);             // guest 0x8243FA98
