#pragma once

// Natives over the game object's mode request and its flag bytes. Without a
// game object (outside the frame loop) they change nothing and answer 0.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// Records a request only while none is pending or ready.
void NativeRequestMode(ScriptVm* vm, NativeCallRecord* record);           // guest 0x8243F878
void NativeResetModeRequest(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243F8C0
void NativeGetRequestedMode(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243FED0
void NativeIsModeRequestPending(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243FD90
void NativeIsModeRequestReady(ScriptVm* vm, NativeCallRecord* record);    // guest 0x8243FDE8
// One delay step; 1 when this call made the request ready.
void NativeStepModeRequestDelay(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243FE48

void NativeSetGameFlags84And85(ScriptVm* vm, NativeCallRecord* record);    // guest 0x8243F948
void NativeSetGameFlag85(ScriptVm* vm, NativeCallRecord* record);          // guest 0x8243F8E0
void NativeSetGameFlag87(ScriptVm* vm, NativeCallRecord* record);          // guest 0x8243F900
void NativeGetGameFlag84A(ScriptVm* vm, NativeCallRecord* record);         // guest 0x8243FD38
void NativeGetGameFlag84B(ScriptVm* vm, NativeCallRecord* record);         // guest 0x8243FF78
void NativeGetGameFlag85(ScriptVm* vm, NativeCallRecord* record);          // guest 0x8243FF20
void NativeGetGameFlag87(ScriptVm* vm, NativeCallRecord* record);          // guest 0x8243FFD0
void NativeGetLastUpdateStepFlag(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243FCE0

// Runs one start-up step per call and waits until the sequence is complete.
void NativeWaitForStartupSteps(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82440028
// The default-view flag cleared unless the script's view option is set.
void NativeClearDefaultViewFlag(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82440068
// The default view settings, unless the script's view option is set.
void NativeResetViewSettingsUnlessScripted(ScriptVm* vm, NativeCallRecord* record);  // guest 0x824400C0
