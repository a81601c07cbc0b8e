#pragma once

// The platform's default allocation by attribute word, for requests the
// game's allocators do not serve: the process heap, or physical memory with
// the word's alignment and protection.

#include "port/generated/default/orvendrake_pch.h"

// The alignment an attribute word asks for, read through the pointer:
// physical (bit 31) code 0 -> 4096, 1 -> 4, n -> 2^n; normal code 0 -> 16,
// 1 -> 4, 2 -> 8, 3 -> 4, 4 -> 16, 5 and up -> 4.
u32 DecodeAllocAlignment(be<u32>* word);

// A block from the process heap (zeroed by the heap when bit 30 is set), or
// physical memory (code 0 taken as 4096, zeroed here when bit 30 is set);
// 0 with the platform's last error set.
u32 AllocateSystemMemory(u32 size, u32 word);
// Gives the block back to the allocator the word chooses; a null physical
// block is ignored.
void FreeSystemMemory(u32 block, u32 word);
