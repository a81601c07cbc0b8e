#pragma once

// The node family's allocations: object memory from the game's allocator,
// with byte sizes of element arrays that ask for 0xFFFFFFFF bytes (which
// fails) when they do not fit in 32 bits.

#include "port/generated/default/orvendrake_pch.h"

// AllocateMemory, unless a test has asked for this request to be refused.
u32 AllocateNodeMemory(u32 size);
void FreeNodeMemory(u32 block);

// count * element_size, or 0xFFFFFFFF when the product needs more than 32
// bits (counts are the family's s32 values read as unsigned, so a negative
// one is oversized too).
u32 NodeArrayBytes(u32 count, u32 element_size);

// Test hook, off unless a test arms it: the `nth` family allocation from now
// on (1 for the next) answers 0, as an exhausted allocator would. A new
// address space disarms it.
namespace node_memory_testing {
void RefuseRequest(u32 nth);
// Family allocation requests made since the address space was created.
u32 RequestCount();
}  // namespace node_memory_testing
