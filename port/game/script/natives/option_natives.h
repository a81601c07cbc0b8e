#pragma once

// Natives over the option block: the sixteen setting flags, the five level
// bytes (A to E are levels 0 to 4), the two switches, the listed
// identifiers, the granted name bits and the two slot records. Each marks
// the block used first. Slot indices other than 0 and 1 (and 2 for a
// reset) are refused by the option record itself.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

void NativeSetOptionFlag(ScriptVm* vm, NativeCallRecord* record);
void NativeGetOptionFlag(ScriptVm* vm, NativeCallRecord* record);
void NativeSetOptionLevelA(ScriptVm* vm, NativeCallRecord* record);
void NativeSetOptionLevelB(ScriptVm* vm, NativeCallRecord* record);
void NativeSetOptionLevelC(ScriptVm* vm, NativeCallRecord* record);
void NativeSetOptionLevelD(ScriptVm* vm, NativeCallRecord* record);
void NativeSetOptionLevelE(ScriptVm* vm, NativeCallRecord* record);
void NativeGetOptionLevelA(ScriptVm* vm, NativeCallRecord* record);
void NativeGetOptionLevelB(ScriptVm* vm, NativeCallRecord* record);
void NativeGetOptionLevelC(ScriptVm* vm, NativeCallRecord* record);
void NativeGetOptionLevelD(ScriptVm* vm, NativeCallRecord* record);
void NativeGetOptionLevelE(ScriptVm* vm, NativeCallRecord* record);
void NativeSetOptionSwitchA(ScriptVm* vm, NativeCallRecord* record);
void NativeSetOptionSwitchB(ScriptVm* vm, NativeCallRecord* record);
void NativeGetOptionSwitchA(ScriptVm* vm, NativeCallRecord* record);
void NativeGetOptionSwitchB(ScriptVm* vm, NativeCallRecord* record);
void NativeGetGameObjectOptionByte(ScriptVm* vm, NativeCallRecord* record);
void NativeGetStoredOptionId(ScriptVm* vm, NativeCallRecord* record);
void NativeIsIdListed(ScriptVm* vm, NativeCallRecord* record);
void NativeAddListedId(ScriptVm* vm, NativeCallRecord* record);
void NativeGrantNameBits(ScriptVm* vm, NativeCallRecord* record);
void NativeIsNameIncomplete(ScriptVm* vm, NativeCallRecord* record);
void NativeGetNameMaskLevel(ScriptVm* vm, NativeCallRecord* record);
// Stores the name unless it is 0 or a granted-mask name.
void NativeSetSlotName(ScriptVm* vm, NativeCallRecord* record);
// 0 to 3 for the four known slot names, -1 for any other.
void NativeGetSlotNameCode(ScriptVm* vm, NativeCallRecord* record);
void NativeGetSlotField(ScriptVm* vm, NativeCallRecord* record);
void NativeExchangeSlotField(ScriptVm* vm, NativeCallRecord* record);
// Without an argument both slots are reset.
void NativeResetSlots(ScriptVm* vm, NativeCallRecord* record);

// The field of a slot record that holds its name, and the four names the
// name code knows.
inline constexpr u32 kSlotNameField = 0xEDD57020;
inline constexpr u32 kSlotNames[4] = {0xD0871D71, 0xCF52F87A, 0xB53981EE, 0x183857A5};
