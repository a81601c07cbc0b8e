#pragma once

// Text lines and the font filter: the number of lines of a text or one of
// its lines as a new string, and a copy of a text in which every character
// the widget's font draws only with its stand-in glyph is a question mark.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// guest 0x82441020
// (text, line): line < 0: the number of lines; else that line, empty when
// the text has fewer lines.
void NativeGetTextLine(ScriptVm* vm, NativeCallRecord* record);
// guest 0x824417B0
// (widget key, text): the filtered copy; an unchanged copy when the widget
// or its font is missing.
void NativeFilterTextForFont(ScriptVm* vm, NativeCallRecord* record);
