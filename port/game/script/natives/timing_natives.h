#pragma once

// Natives through which scripts hold the frame counting with the pause
// bytes, read the game clock, test the console's game region and take a
// one-shot latch.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// A byte of the image that only the latch native uses, set until a script
// takes it. The pad prompt's pause switch is the system object's
// ControllerPausePermitted: pause byte B follows the prompt only while it is
// set.
inline constexpr u32 kScriptLatch = 0x8252BCC8;
u8& ScriptLatch();

// The region identifier GetRegionId answers for every region it does not
// name: the default region.
inline constexpr u32 kDefaultRegionId = 0x3A7AB201;

void NativeSetPauseByteA(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243CC98
// Only while the pad prompt's pause switch is set.
void NativeSetPauseByteB(ScriptVm* vm, NativeCallRecord* record);            // guest 0x8243CCB8
void NativeSetPadPromptPauseSwitch(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243CC78
void NativeGetPadPromptPauseSwitch(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243CD38
void NativeGetPauseByteB(ScriptVm* vm, NativeCallRecord* record);            // guest 0x8243CD88
void NativeIsPausedByAOrC(ScriptVm* vm, NativeCallRecord* record);           // guest 0x8243CDD8
void NativeGetFrameCount(ScriptVm* vm, NativeCallRecord* record);            // guest 0x8243CF50
// The frame counter times the nominal frame time, in single precision.
void NativeGetElapsedSeconds(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243CE48
void NativeGetFrameTime(ScriptVm* vm, NativeCallRecord* record);       // guest 0x8243CEB0
void NativeGetFrameRate(ScriptVm* vm, NativeCallRecord* record);       // guest 0x8243CF00
// The system's millisecond time stamp.
void NativeGetTimeStamp(ScriptVm* vm, NativeCallRecord* record);     // guest 0x8243CCE8
void NativeIsDefaultRegion(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243C220
// guest 0x8243B6E0: answers in r3 and leaves the call's result nil.
u32 IsDefaultRegion();
// The latch as it was; cleared when argument 0 is set.
void NativeTakeLatch(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243B728
