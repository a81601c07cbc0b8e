#pragma once

// Whole-file loads into a fresh block of the game's allocator, as the
// shader cache reads its start-up files: through the platform's files.

#include "port/generated/default/orvendrake_pch.h"

// Reads the file named by the text at `path` into a block from
// AllocateMemoryAlt and stores the block's address at `out_data`. Answers
// the size, or -1 when the file cannot be opened, its block cannot be had
// or it reads short (the block is freed and 0 stored then). An empty file
// answers 0 and stores 0: there is nothing to free.
s32 LoadFileToMemory(u32 path, u32 out_data);
