#pragma once

// Natives through which scripts drive the sign-in monitor: send it storage
// requests by identifier and wait for their outcome, read and change its
// flag bytes, poll and update it, and switch the game object's watch on
// sign-in changes.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// Image data: the names whose identifiers report a request done (seven
// characters) and not finished (four).
inline constexpr u32 kStorageDoneName = 0x820E87D8;
inline constexpr u32 kStorageDoneNameLength = 7;
inline constexpr u32 kStoragePendingName = 0x820E87E0;
inline constexpr u32 kStoragePendingNameLength = 4;

// guest 0x8243C318
// First call sends the request and waits; then waits until it is done
// (the done identifier) or failed (the monitor's result identifier).
void NativeRunStorageRequest(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243C3C0
void NativeWaitStorageRequest(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243C458
void NativePostStorageRequest(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243B838
void NativeGetStorageStatusId(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243C128
void NativeGetStorageResultId(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243C178
void NativeWaitMonitorStateNot7(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243C610
void NativeUpdateSignInMonitor(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243BA20
// Polls the monitor, then the game object watches sign-in changes unless
// argument 0 is given as 0.
void NativeSetSignInWatch(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243C5B8
void NativeHasFixedKeyInstance(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243BFE8, 0x8243BF98, 0x8243BF48: get, set and clear byte +6.
void NativeGetMonitorFlag6(ScriptVm* vm, NativeCallRecord* record);
void NativeSetMonitorFlag6(ScriptVm* vm, NativeCallRecord* record);
void NativeClearMonitorFlag6(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243BAE0, 0x8243C040 (argument 0 as a bool), 0x8243BB38: byte +7.
void NativeGetMonitorFlag7(ScriptVm* vm, NativeCallRecord* record);
void NativeSetMonitorFlag7(ScriptVm* vm, NativeCallRecord* record);
void NativeClearMonitorFlag7(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243BEF0, 0x8243BEA0: byte +9.
void NativeGetMonitorFlag9(ScriptVm* vm, NativeCallRecord* record);
void NativeClearMonitorFlag9(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243C4A8, 0x8243C4F8: byte +0x0E.
void NativeSetMonitorFlagE(ScriptVm* vm, NativeCallRecord* record);
void NativeClearMonitorFlagE(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243C548
void NativeGetMonitorFlagsEAnd6(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243C0A0
// Byte +7 set, the active pad's user signed in and byte +6 set.
void NativeIsMonitorUserReady(ScriptVm* vm, NativeCallRecord* record);
