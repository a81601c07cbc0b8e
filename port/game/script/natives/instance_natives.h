#pragma once

// Natives through which scripts start, query and end script instances,
// reach another instance's machine and run one of its functions, and list
// the loaded modules. An instance is named by its key (its module's name
// identifier); a handle is a type-7 value holding an instance's machine
// address, valid only while that slot keeps its instance.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// guest 0x8243F548
// (key [, parameter, wait]): spawns on the first call; with exactly three
// arguments and a wait flag, waits while another instance of the key runs.
// Answers the key as an identifier.
void NativeSpawnInstance(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243F538
void NativeEndInstances(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243EBB0
void NativeIsInstanceRunning(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243EB10
void NativeGetInstanceHandle(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243EA90
// (handle, function identifier): the function's code offset, -1 when the
// module lacks it; nil for a null handle.
void NativeFindInstanceFunction(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243F478
// (handle, offset, arguments): runs the function in the handle's machine.
void NativeCallHandleFunction(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243F3A0
// (key, function identifier [, arguments]): runs the function in the first
// instance of the key.
void NativeCallInstanceFunction(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243F250
void NativeListLoadedModules(ScriptVm* vm, NativeCallRecord* record);
