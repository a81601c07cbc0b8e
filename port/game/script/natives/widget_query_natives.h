#pragma once

// Natives that ask about a UI widget named by identifier (shown, idle, its
// pass counter, its position in float or in screen units, whether a point
// hits it) and the one that starts an action and keeps the calling script
// waiting until the action has ended. An identifier that names no widget
// answers 0 (0.0 for the float positions); the waiting native then answers
// 1 at once.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

void NativeIsWidgetShown(ScriptVm* vm, NativeCallRecord* record);     // guest 0x82441C20
void NativeGetWidgetWord204(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82441C88
// An identifier value (type 3): 1 when the widget exists and plays nothing.
void NativeIsWidgetIdle(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82441CF0
// Starts the action (key; three values, the second given twice; count 1;
// the flag of argument 4 when given, else 1); waits, answering 0, while the
// widget plays, and answers 1 once it has stopped or is gone.
void NativeRunWidgetActionAndWait(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82441D80
// (x, y, key): the pointer widget's hit test; 0 for another kind.
void NativeHitTestPointerWidget(ScriptVm* vm, NativeCallRecord* record);  // guest 0x824414E0
// (x, y, key): the hit test of the pointer widget the widget links to.
void NativeHitTestLinkedWidget(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82441570
void NativeGetWidgetScreenX(ScriptVm* vm, NativeCallRecord* record);     // guest 0x82441AC0
void NativeGetWidgetScreenY(ScriptVm* vm, NativeCallRecord* record);     // guest 0x82441A40
void NativeGetWidgetPositionY(ScriptVm* vm, NativeCallRecord* record);   // guest 0x82441B40
void NativeGetWidgetPositionY2(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82441BB0
