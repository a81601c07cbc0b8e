#pragma once

// Natives of the controller group that do no input work: some answer a
// fixed value, the others hand the call to a method of the engine object a
// script passes as argument 0, which reads the call's arguments and writes
// its result itself.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// guest 0x82438D38
// Argument 1's payload as an integer, whatever its type.
void NativeReturnSecondArgument(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82438D88, 0x82439DB0, 0x82439DF0, 0x82439E30, 0x82439E70,
// 0x82439EB0, 0x82439EF0: seven registrations, each answers integer 0.
void NativeReturnZero1(ScriptVm* vm, NativeCallRecord* record);
void NativeReturnZero2(ScriptVm* vm, NativeCallRecord* record);
void NativeReturnZero3(ScriptVm* vm, NativeCallRecord* record);
void NativeReturnZero4(ScriptVm* vm, NativeCallRecord* record);
void NativeReturnZero5(ScriptVm* vm, NativeCallRecord* record);
void NativeReturnZero6(ScriptVm* vm, NativeCallRecord* record);
void NativeReturnZero7(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82439508
// Integer 0 while the input gate is open; untouched while it is shut.
void NativeGatedReturnZero(ScriptVm* vm, NativeCallRecord* record);

// guest 0x8243B3B0, 0x8243B3D8, 0x8243B400, 0x8243B428, 0x8243B450
// The object's method at the class-table slot, with the object and the
// call record; what it writes is the result.
void NativeForwardToSlot20(ScriptVm* vm, NativeCallRecord* record);
void NativeForwardToSlot16(ScriptVm* vm, NativeCallRecord* record);
void NativeForwardToSlot12(ScriptVm* vm, NativeCallRecord* record);
void NativeForwardToSlot24(ScriptVm* vm, NativeCallRecord* record);
void NativeForwardToSlot4(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243B478
// The low byte of the method's answer at slot +8, as an integer.
void NativeAskObjectSlot8(ScriptVm* vm, NativeCallRecord* record);
