#pragma once

// Natives that do no game work: each answers a fixed value or nothing, and
// keeps its own entry in the native tables, so scripts that call them run on
// unchanged. The random-range native sits here too: it reads no game state.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// Identifier 0.
void NativeConstIdZeroA(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243B778
void NativeConstIdZeroB(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243B920
void NativeConstIdZeroC(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243C298
void NativeConstIdZeroD(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243C2D8
void NativeConstIdZeroE(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243C660
// Integer 0, 1 or 2.
void NativeConstIntZeroA(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243B7B8
void NativeConstIntZeroB(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243B7F8
void NativeConstIntZeroC(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243B960
void NativeConstIntZeroD(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243C1E0
void NativeConstIntOneA(ScriptVm* vm, NativeCallRecord* record);   // guest 0x8243B8D0
void NativeConstIntOneB(ScriptVm* vm, NativeCallRecord* record);   // guest 0x8243B9E0
void NativeConstIntOneC(ScriptVm* vm, NativeCallRecord* record);   // guest 0x8243BAA0
void NativeConstIntTwo(ScriptVm* vm, NativeCallRecord* record);    // guest 0x8243B9A0
void NativeReturnOneA(ScriptVm* vm, NativeCallRecord* record);     // guest 0x8243DE78
void NativeReturnOneB(ScriptVm* vm, NativeCallRecord* record);     // guest 0x8243E640
void NativeReturnZeroA(ScriptVm* vm, NativeCallRecord* record);    // guest 0x8243E748
void NativeReturnZeroB(ScriptVm* vm, NativeCallRecord* record);    // guest 0x8243E788
// guest 0x8243B910: a fresh counted string holding the empty text.
void NativeConstEmptyString(ScriptVm* vm, NativeCallRecord* record);

// guest 0x8243E470
// Arguments low and high (s32): low + rand() mod (high - low), the remainder
// taking rand's sign; a zero range answers low + rand().
void NativeRandomRange(ScriptVm* vm, NativeCallRecord* record);

// guest 0x8243E6D8
// The character code of the next key typed on any keyboard (unsigned), or 0.
void NativeReadKeystroke(ScriptVm* vm, NativeCallRecord* record);

// Natives whose bodies return at once: the result stays nil.
void NativeDoNothing01(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243B6C8
void NativeDoNothing02(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243B6D0
void NativeDoNothing03(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243B6D8
void NativeDoNothing04(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243CFC8
void NativeDoNothing05(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243D110
void NativeDoNothing06(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243D118
void NativeDoNothing07(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243D120
void NativeDoNothing08(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243D128
void NativeDoNothing09(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243D130
void NativeDoNothing10(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243D138
void NativeEmpty01(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243DA00
void NativeEmpty02(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243DA08
void NativeEmpty03(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243DA10
void NativeEmpty04(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243DA18
void NativeEmpty05(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243DA20
void NativeEmpty06(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243DA28
void NativeEmpty07(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243DA30
void NativeEmpty08(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243DA38
void NativeEmpty09(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243DA40
void NativeEmpty10(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243DA48
void NativeEmpty11(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243DA50
void NativeEmpty12(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243DBAC
void NativeEmpty13(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243DBDC
void NativeEmpty14(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243DC08
void NativeEmpty15(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243DCA8
void NativeEmpty16(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243DCD8
void NativeEmpty17(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243DD0C
void NativeEmpty18(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243EC94
void NativeEmpty19(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243F640
void NativeEmpty20(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243F648
void NativeEmpty21(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243F7F0
void NativeEmpty22(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243F7F8
