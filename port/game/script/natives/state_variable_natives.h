#pragma once

// Natives through which scripts read and write the game-state variables:
// plain variables keyed by a name identifier, and array variables of a
// fixed element count. The tree is global, so what one instance stores
// every other instance and the engine see. Values stored go in as counted
// copies that the tree consumes; values read come out as the script's own
// copies.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// guest 0x82442720
// (key): the variable's value, nil when there is none.
void NativeGetStateVariable(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82442788
// (key): integer 1 when the variable exists, else 0.
void NativeHasStateVariable(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82442840
// (key, value): creates the variable when absent; no result.
void NativeSetStateVariable(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82442830
// (key, count): a new array variable of `count` nil elements, unless a
// variable of that key exists (whatever it holds).
void NativeDeclareStateArray(ScriptVm* vm, NativeCallRecord* record);
// guest 0x824426B0
// (key, index): the element, nil outside the array or without the variable.
void NativeGetStateArrayElement(ScriptVm* vm, NativeCallRecord* record);
// guest 0x824427E0
// (key, index, value): stores the element when the variable exists and the
// index lies inside it.
void NativeSetStateArrayElement(ScriptVm* vm, NativeCallRecord* record);
