#pragma once

// The game's object allocation and release, the run-time library's malloc
// and free, and the aligned and page-aligned entries of the loaders. Each
// creates the allocators on first use and calls one operation of A or B.
// Keep each block with its counterpart: AllocateSecondaryPages* blocks go
// back with FreeSecondary, every other block with a release entry of A.

#include "port/generated/default/orvendrake_pch.h"

u32 AllocateMemory(u32 size);
u32 AllocateMemoryAlt(u32 size);
void FreeMemory(u32 block);
// For arrays with an element count in front: the caller passes the address
// 4 bytes before the first element.
void FreeMemoryArray(u32 block);
void FreeMemoryAlt(u32 block);
void FreeAligned(u32 block);
void FreeLoadBuffer(u32 block);

u32 AllocateLoadBuffer(u32 size, u32 alignment);
u32 AllocateAlignedBlock(u32 size, u32 alignment);
// Alignment first; from the top of A's heap when the pools cannot serve it.
u32 AllocateAligned(u32 alignment, u32 size);
// Alignment first, first fit from the bottom.
u32 AllocateAlignedFromBottom(u32 alignment, u32 size);

// Page-aligned blocks of allocator B.
u32 AllocateSecondaryPages(u32 size);
u32 AllocateSecondaryPagesFromTop(u32 size);
void FreeSecondary(u32 block);

// The allocators' addresses, creating both when needed.
u32 GetGlobalAllocatorA();
u32 GetGlobalAllocatorB();

// The run-time library's allocation in the game image, on allocator A. In
// a namespace of their own so they never meet the host's malloc and free.
namespace crt {
u32 malloc(u32 size);
// A block of allocator A is freed there; any other goes to the process heap.
void free(u32 block);
}  // namespace crt
