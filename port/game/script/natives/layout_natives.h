#pragma once

// Natives that act on UI layouts named by identifier: the class operations
// of all their widgets, the hold flag that suspends their widgets' playing
// steps, the re-binding of their widget entries, activation, the texts of
// their string tables; and the natives that put text or an attached object
// into text widgets and create and destroy the registered records (the
// canvases) that widgets are drawn on. An identifier that names nothing
// leaves the result nil or 0.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

void NativeBroadcastLayoutSlot44(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82440290
void NativeBroadcastLayoutSlot48(ScriptVm* vm, NativeCallRecord* record);  // guest 0x824402D0
void NativeSuspendLayout(ScriptVm* vm, NativeCallRecord* record);          // guest 0x82440350
void NativeResumeLayout(ScriptVm* vm, NativeCallRecord* record);           // guest 0x82440310
void NativeSuspendAllLayouts(ScriptVm* vm, NativeCallRecord* record);      // guest 0x82440398
void NativeResumeAllLayouts(ScriptVm* vm, NativeCallRecord* record);       // guest 0x82440390
void NativeResolveLayoutLinks(ScriptVm* vm, NativeCallRecord* record);     // guest 0x82440A00

void NativeIsUiLayoutActive(ScriptVm* vm, NativeCallRecord* record);  // guest 0x824419D0
// The activation parameter (the canvas key) is argument 1 only when exactly
// two arguments are given.
void NativeActivateUiLayout(ScriptVm* vm, NativeCallRecord* record);    // guest 0x82442280
void NativeDeactivateUiLayout(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82441ED8
// A new counted copy of the layout's text under the key, or nil.
void NativeGetLayoutTextCopy(ScriptVm* vm, NativeCallRecord* record);  // guest 0x824412A8
// The text itself as an unowned string, or nil.
void NativeGetLayoutText(ScriptVm* vm, NativeCallRecord* record);     // guest 0x82441378
void NativeGetLayoutTextAlt(ScriptVm* vm, NativeCallRecord* record);  // guest 0x824416C8
// The low byte of the text widget's answer; 0 for any other widget. An
// argument that is not a text reaches the widget as no text.
void NativeSetKeyedTextWidgetString(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82441448
// An object that shows no known class table is refused: the widget keeps
// what it had.
void NativeAttachToTextWidget(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82442088
// (id, a, b): a canvas whose scales are (b, a), flag 1; the result is nil.
void NativeCreateRegisteredObject(ScriptVm* vm, NativeCallRecord* record);   // guest 0x82440F00
void NativeDestroyRegisteredObject(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82440EF0
