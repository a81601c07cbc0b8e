#pragma once

// Natives that load, look up and free named data files whose name carries
// the file layer's language suffix, and that load and unload text banks:
// packed six-block files (PackedBlockResource) inflated one step per resume
// of the calling script, then published into their own data set. A bank
// holds a reference of its own on the resource its file image belongs to,
// from the bank's making to its unloading.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// Image data the suffixed names are made from: a table of suffix texts
// indexed by the file layer's suffix index, and a run-time format taking
// the base name and the suffix. The port's own image carries them built
// from the resource loader's language suffixes and language-text path, so
// that a suffixed name is the name of a language file.
inline constexpr u32 kResourceNameSuffixTable = 0x8252BCCC;
inline constexpr u32 kResourceNameSuffixCount = 15;
inline constexpr u32 kSuffixedNameFormatText = 0x820E5F34;
// The suffixed name's buffer, terminator included.
inline constexpr u32 kSuffixedNameSize = 256;

// Formats the suffixed name of `name` into `out` (kSuffixedNameSize bytes).
// A suffix index past the table takes its first entry. False when the name
// does not fit, which the natives take as a missing resource.
bool FormatSuffixedName(u32 manager, u32 name, u32 out);

// guest 0x82441F18
// (name): the loaded object as an identifier, 0 without one; waits inside
// the call for the load to end.
void NativeGetSuffixedResource(ScriptVm* vm, NativeCallRecord* record);
// guest 0x824422A8
// (name [, wait switch [, entry flag]]): acquires on the first call; waits
// while the resource is pending when the switch is nonzero.
void NativeAcquireSuffixedResource(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82442628
// (name): drops one reference.
void NativeReleaseSuffixedResource(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82442458
// (name [, allocation switch]): makes a bank of the loaded resource on the
// first call, then waits while the first bank of that name inflates; a bank
// with a missing or damaged block is removed and the wait ends.
void NativeLoadTextBank(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82442378
// (name): unloads and frees the first bank of that name.
void NativeUnloadTextBank(ScriptVm* vm, NativeCallRecord* record);
