#pragma once

// The script native that lists the files of a folder ending with a suffix.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// guest 0x824D75D8
// (folder, suffix, lower case): an array with one element per match; each
// file's element is its name without the suffix (lower-cased when the
// third argument is not 0), a folder's is left as the array made it.
void ListFolderFilesNative(ScriptVm* vm, NativeCallRecord* record);
