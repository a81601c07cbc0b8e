#pragma once

// Natives that run the options saving and loading scripts and wait until
// they end, and the image operations those scripts need: make and free the
// save image's buffer, fill and seal it from the options record, and apply
// a read image to the record.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// Byte +0x132 of pad 0's user entry record: applying an image sets bit 0x80.
inline constexpr u32 kUserEntryAppliedByte = 0x132;
inline constexpr u8 kUserEntryAppliedBit = 0x80;
// guest 0x8267CFE0: set by the first NativeInitSaveData of the run.
inline constexpr u32 kSaveDataInitialisedByte = 0x8267CFE0;

// guest 0x8243CAD0
// Starts the saving script (only while monitor byte +6 is set) and waits
// until no fixed-key instance runs or a mode request is raised.
void NativeSaveOptions(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243CBA0
// Starts the loading script, waits until it has ended, then applies the
// option levels.
void NativeLoadOptions(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243C700
void NativeAllocSaveImage(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243C978
void NativePrepareSaveImage(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243C9D0
// Copies a read image into the options record when its checks pass.
void NativeApplyLoadedSaveImage(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243C6A0
void NativeFreeSaveImage(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243CA48
// Once per run: the save names, then the listed identifiers.
void NativeInitSaveData(ScriptVm* vm, NativeCallRecord* record);
