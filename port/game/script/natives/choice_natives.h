#pragma once

// Natives over the one choice prompt: fill it from a script array, clear
// it, wait while the first pad moves the selection until it confirms, read
// the selection, set the mode word the listing reads, and list it.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// The identifiers a prompt is filled from: title, text and three options.
inline constexpr u32 kChoiceSourceWords = 5;

// guest 0x8243BD70
// From the first five elements of a script array; anything else fills the
// prompt with zeros.
void NativeSetChoiceList(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243BC70
void NativeClearChoiceList(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243BCB8
// Identifier 1 once confirmed; until then identifier 0 and the script waits.
void NativeWaitForChoice(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243BD20
void NativeGetChoiceCursor(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243BC28
void NativeDumpChoiceList(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243BBD8
void NativeSetChoiceTag(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243BB88
void NativeClearChoiceTag(ScriptVm* vm, NativeCallRecord* record);
