#pragma once

// Natives that reach the system object directly.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// guest 0x8243F7D0
// Sets the system object's byte +4, which its quit test answers: the game
// ends after the frame. Without a system object it does nothing.
void NativeSetSystemByteFour(ScriptVm* vm, NativeCallRecord* record);
