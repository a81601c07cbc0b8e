#pragma once

// Text buffers: fixed-capacity character buffers that scripts create, fill
// with copies, numbered-placeholder templates, elapsed times and lines of
// glyphs and texts, and hand to TEXT widgets. Scripts hold one as a type-7
// value; only buffers still in the live set are written, and every writer
// cuts its text at the capacity less the terminator.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// Image data the writers format with. The port's own image carries texts of
// its choosing at these places: the copy format takes one text, the time
// format four unsigned numbers, the item format one text and then writes
// exactly two characters.
inline constexpr u32 kTextCopyFormat = 0x8200080C;
inline constexpr u32 kElapsedTimeFormat = 0x820E87B0;
inline constexpr u32 kGlyphItemFormat = 0x820E87A8;
inline constexpr u32 kGlyphItemDefaultText = 0x820E87A4;
// The 13-character name of the layout whose texts the glyph line shows.
inline constexpr u32 kGlyphTextLayoutName = 0x820E8794;
inline constexpr u32 kGlyphTextLayoutNameLength = 13;
// Ticks per frame, 60 once the frame loop has started.
inline constexpr u32 kTickRateAddress = 0x83081734;
// The glyph line is composed here before it is copied into the buffer.
inline constexpr u32 kGlyphLineSize = 1024;
// Glyph codes 0 to 6 stand for private-use characters; others for none.
inline constexpr u32 kGlyphCodeCount = 7;

// The buffer's character block when `object` is a live text buffer with
// room for at least the terminator, else 0; its capacity through `capacity`.
u32 LiveTextBufferCharacters(u32 object, u32* capacity);

// guest 0x8243EC98
// (capacity): a new text buffer as a type-7 value; {0, 7} when no memory.
void NativeCreateTextBuffer(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243DBE0
// (buffer): destroys a live buffer.
void NativeDestroyTextBuffer(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243DB80
// (buffer, text): copies the text into the buffer.
void NativeSetBufferTextA(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243DBB0: the same under a second native number.
void NativeSetBufferTextB(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243DA58
// (buffer, template, texts...): {d} becomes argument d + 2.
void NativeFormatBufferText(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243DC10
// (buffer, ticks): hours, minutes, seconds and milliseconds, at most 99 hours.
void NativeFormatElapsedTime(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243DEB8
// (buffer, array of glyph code and text identifier pairs from element 1):
// each glyph's character, then the identifier's text.
void NativeBuildGlyphTextLine(ScriptVm* vm, NativeCallRecord* record);
