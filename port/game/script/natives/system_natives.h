#pragma once

// Natives that reach the system object directly.

#include "port/game/render/frame_extras/checkpoint_ring.h"
#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// guest 0x8243F7D0
// Sets the system object's byte +4, which its quit test answers: the game
// ends after the frame. Without a system object it does nothing.
void NativeSetSystemByteFour(ScriptVm* vm, NativeCallRecord* record);

// The image's text NativeMarkTrace writes, and the image NativeLaunchImage starts.
inline constexpr u32 kScriptTraceText = 0x820E8780;
inline constexpr u32 kLaunchImagePath = 0x820E87C4;
// The name the script natives' code gives Checkpoint::Record.
inline void AppendTrace(u32 text) { Checkpoint::Record(text); }

// Two bytes only scripts use: a flag raised once and for all, and a once
// flag that answers 0 on its first test only.
inline constexpr u32 kScriptFlagByte = 0x8267CFC6;
inline constexpr u32 kScriptOnceFlagByte = 0x8267CFC7;
u8& ScriptFlagByte();
u8& ScriptOnceFlagByte();

// The system object's operations.
void NativeSetSystemSwitch(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243DD98
void NativeGetSystemSwitch(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243E7C8
void NativeGetSystemStatus(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243E830
void NativeQuerySystemCounterA(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243E530
void NativeQuerySystemCounterB(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243E4C8
// The system object's bytes.
void NativeIsWideScreen(ScriptVm* vm, NativeCallRecord* record);    // guest 0x8243E680
void NativeSetSystemFlagA(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243F800: byte +0x19
void NativeSetSystemFlagB(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243F778: byte +0x1A
// The derived levels: argument 0, unsigned, times the option scale. They
// leave the option bytes alone, so the next ApplyLevel recomputes them.
void NativeSetLevelA(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243F6E8: main gain
void NativeSetLevelB(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243F6B8: state gain
void NativeSetLevelC(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243F688: active level
// guest 0x8243F650: the other level and the movie volume.
void NativeSetLevelD(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243F718: the low byte of argument 0, scaled, to the system object's gamma.
void NativeSetSystemLevel(ScriptVm* vm, NativeCallRecord* record);
void NativeRaiseScriptFlag(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243D9D0
void NativeGetScriptFlag(ScriptVm* vm, NativeCallRecord* record);        // guest 0x8243DE28
void NativeTestAndSetOnceFlag(ScriptVm* vm, NativeCallRecord* record);   // guest 0x8243EC40
void NativeSetRenderTargetHook(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243DD10
// These two end the title; neither starts a host program.
void NativeLaunchImage(ScriptVm* vm, NativeCallRecord* record);    // guest 0x8243D9E0
void NativeRelaunchTitle(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243F7E8
void NativeMarkTrace(ScriptVm* vm, NativeCallRecord* record);      // guest 0x8243DDE0
