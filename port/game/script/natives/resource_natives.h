#pragma once

// Natives through which scripts load, wait for, query and release the
// game's named resources, make their own execution wait a number of
// seconds, and read or select the file layer's language index. A load
// native takes its reference on its first call only and, when asked, keeps
// the script waiting (called again on each resume) while the load is
// pending; the wait and get natives instead pump the manager inside the
// one call.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// The timed wait's counter, shared by every waiting script, and the
// image's ticks per second that scales its limit, with the value the
// port's own image carries: one tick per resume, sixty a second.
inline constexpr u32 kTimedWaitCounter = 0x82663F20;
inline constexpr u32 kTicksPerSecondConstant = 0x820E3B44;
inline constexpr f32 kTicksPerSecond = 60.0f;

// (name [, wait flag [, entry flag]]): a wait flag of exactly 1 waits while
// the resource is pending; an entry flag of exactly 1 is stored in a new
// entry. No result.
// guest 0x8243D7C0
void NativeLoadResourceKind5(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243D868
void NativeLoadResourceKind1(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243D910
void NativeLoadResourceKind2(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243D280
void NativeLoadResourceKind12(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243D328
void NativeLoadResourceKind13(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243D3D0
void NativeLoadResourceKind11(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243D478
void NativeLoadResourceKind10(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243D520
void NativeLoadResourceKind9(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243D5C8
void NativeLoadResourceKind8(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243D670
void NativeLoadResourceKind4(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243D718
void NativeLoadResourceKind6(ScriptVm* vm, NativeCallRecord* record);

// guest 0x8243D9B8
// (name): drops one reference; the last unloads the resource.
void NativeReleaseResource(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243DD30
// (seconds as a float): waits until the shared counter reaches seconds
// times the ticks per second.
void NativeWaitSeconds(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243D150
// (name): pumps the manager until the resource's load has ended.
void NativeWaitForResource(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243D220
// (name): integer 1 while the resource is queued or loading.
void NativeIsResourcePending(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243D1B8
// (name): the loaded object's address as an identifier, 0 without one;
// waits inside the call for the load to end.
void NativeGetLoadedResource(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243D168
// (): the file layer's language index as an integer.
void NativeGetLanguageIndex(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243D140
// (): selects the language index from the system's language.
void NativeSelectLanguage(ScriptVm* vm, NativeCallRecord* record);

// The timed wait's limit for a number of seconds: the single-precision
// product with the ticks per second, truncated to 64 bits, its low word.
u32 TimedWaitLimit(f32 seconds, f32 ticks_per_second);
