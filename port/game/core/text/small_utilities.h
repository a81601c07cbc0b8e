#pragma once

// Small utilities the resource loader and the script natives lean on: the
// name identifier of a text, bounded text copies, a fixed notice, and thin
// operations on sound objects addressed by handle or identifier.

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

// Sound objects (the framework's): 0 and nothing done while none resolves.
u32 IsSoundObjectPlaying(u32 identifier);
void HandleObjectActivate(u32 handle);
void HandleObjectPlayIfIdle(u32 handle);
void HandleObjectSetGain(u32 handle, f32 gain);
void HandleObjectSetActiveForward(u32 handle, u32 flag);
// The framework's fixed object 0x8BB87623, the master-level object: when
// the framework has it, ApplyFixedObjectValue on it.
void SetFixedObjectValue(s32 value);
// Clears the object's second level (u16 +38) and second word (+44); unless
// the value is -1, stores it in the first word (+40), clearing the first
// level (u16 +36) too for 0.
void ApplyFixedObjectValue(u32 object, s32 value);
inline constexpr u32 kFixedSoundObject = 0x8BB87623;
