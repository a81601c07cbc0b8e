#pragma once

// String operations the bytecode lacks (length, dropping the last byte, a
// character from its code, splitting into one-character strings) and the
// natives that put a text into a TEXT widget, from a text, from a text
// buffer, or with the measured overflow.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// guest 0x8243E598
// (text): its length in bytes.
void NativeGetStringLength(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243E600
// (text): a copy without its last byte. A counted string is cut in place too.
void NativeChopString(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243EA50
// (code): the one-byte string of the code's low byte.
void NativeCharToString(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243ED78
// (text, n): an array of n + 1 elements: the count of characters stored,
// then one-character strings.
void NativeSplitStringChars(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243E9B8
// (widget, text, key): 1 when the widget is a TEXT widget and the text fits.
void NativeSetTextWidgetString(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243E920
// (widget, text buffer, key): the same with the buffer's text.
void NativeSetTextWidgetFromBuffer(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243E898
// (widget, text, key): the overflow the widget measures, 0 without one.
void NativeSetTextWidgetMeasured(ScriptVm* vm, NativeCallRecord* record);
