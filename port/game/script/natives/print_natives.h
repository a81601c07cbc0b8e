#pragma once

// The natives through which scripts print diagnostic text, and the small
// printf-like formatter they use: every conversion takes the next argument
// word as the address of a text; %d and %x format that text's integer, %f
// its double, %s the text itself.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// The output buffer: at most this many bytes less one characters, then a zero.
inline constexpr u32 kScriptTextCapacity = 512;
// A conversion directive longer than this (the '%', flags, width,
// precision and letter) formats nothing.
inline constexpr u32 kScriptTextDirectiveCapacity = 32;

// guest 0x824CCF58
// `arguments` holds the format text's address, then one word per
// conversion. A directive that runs into the end of the format text
// formats nothing and ends the output there.
void FormatScriptText(u32 arguments, u32 output);
// The same over a list of `word_count` words; conversions past them read the
// text at `beyond_text`.
void FormatScriptTextWithin(u32 arguments, u32 word_count, u32 beyond_text, u32 output);

// guest 0x824CD0D0: the format is argument 3.
void PrintFormattedFrom3(ScriptVm* vm, NativeCallRecord* record);
// guest 0x824CD128: the format is argument 2.
void PrintFormattedFrom2(ScriptVm* vm, NativeCallRecord* record);
// guest 0x824CD180: the same as PrintFormattedFrom2.
void PrintFormattedFrom2B(ScriptVm* vm, NativeCallRecord* record);
// guest 0x824CD1D8: the format is argument 0.
void PrintFormatted(ScriptVm* vm, NativeCallRecord* record);
