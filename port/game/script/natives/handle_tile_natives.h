#pragma once

// The state-sound handle natives, the picture-tile start, the walk of an
// instance list, the release of a model's owned object, and eleven natives
// with empty bodies. None writes a result: the script receives nil.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// Starts the state sounds' fade-out unless they are stopped.
void NativeFadeOutStateSounds(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243F920
// Argument 0 the sound handle: the old sound stops, the new one starts.
void NativeStartMainSound(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243F938
void NativeReplaceSecondSound(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243F928
// Argument 0 is both the tile slot (0 to 9; others are refused) and the
// user whose picture is read.
void NativeStartTileTextureRequest(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82440A50
// Argument 0 a model value (either model type): destroys the object the
// model holds at +0x34 and clears the field.
void NativeReleaseTypedObjectField34(ScriptVm* vm, NativeCallRecord* record);  // guest 0x824403F0

// Argument 0 an instance list of a registered table: its walk hands every
// texture stage it reaches to the visitor {0x820E8778, argument 2,
// argument 1}, which lives for the call.
void NativeVisitInstanceList(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82440B90

void NativeEmptyA(ScriptVm* vm, NativeCallRecord* record);  // guest 0x824400C8
void NativeEmptyB(ScriptVm* vm, NativeCallRecord* record);  // guest 0x824400D0
void NativeEmptyC(ScriptVm* vm, NativeCallRecord* record);  // guest 0x824400D8
void NativeEmptyD(ScriptVm* vm, NativeCallRecord* record);  // guest 0x824400E0
void NativeEmptyE(ScriptVm* vm, NativeCallRecord* record);  // guest 0x824400E8
void NativeEmptyF(ScriptVm* vm, NativeCallRecord* record);  // guest 0x824400F0
void NativeEmptyG(ScriptVm* vm, NativeCallRecord* record);  // guest 0x824400F8
void NativeEmptyH(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82440100
void NativeEmptyI(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82440108
void NativeEmptyJ(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82440110
void NativeEmptyK(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82440118
