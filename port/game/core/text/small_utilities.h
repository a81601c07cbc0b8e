#pragma once

// Small utilities the resource loader and the script natives lean on: the
// name identifier of a text, bounded text copies and a fixed notice.

#include "port/generated/default/orvendrake_pch.h"

// guest 0x824D8C08: HashNameLookup2 of the zero-terminated text without
// its terminator, with the name seed.
u32 HashNameString(u32 text);
// The same routine under the name its port callers use.
inline u32 HashNameText(u32 text) { return HashNameString(text); }

// Copies the text into the record's 128-character name field, zero-filled
// after it. A text of 128 characters or more is cut to 127 so the field
// always ends with its terminator. Answers 0.
u32 SetRecordName(u32 record, u32 text);
inline constexpr u32 kRecordNameSize = 128;

// Copies bytes from source until a zero byte has been copied or the
// destination reaches end; nothing when destination is end.
void CopyUntilZeroBounded(u32 destination, u32 end, u32 source);

// Writes the fixed notice to the stream held in the holder's sixth word;
// answers 1.
u32 WriteFixedNotice(u32 ignored, u32 holder);
inline constexpr char kFixedNotice[] = "Orvendrake\n";

// Entries reached only through dispatch tables.
u32 AnswerOne();
void ReturnAtOnceA();
void ReturnAtOnceB();
