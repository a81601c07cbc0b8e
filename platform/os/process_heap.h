#pragma once

// The platform layer's process heap: blocks of the general virtual range,
// 16-byte aligned, with the bookkeeping kept on the host so nothing is
// written into the blocks but a requested zero fill.

#include "kit/core/types.h"

inline constexpr tol::u32 kHeapZeroMemory = 8;
inline constexpr tol::u32 kHeapSizeFailed = 0xFFFFFFFF;

tol::u32 PlatformGetProcessHeap();
// A block of at least `size` bytes, zero-filled with kHeapZeroMemory; 0
// with the last error set when the heap is unknown or full.
tol::u32 PlatformHeapAlloc(tol::u32 heap, tol::u32 flags, tol::u32 size);
// Non-zero when the block was freed (a null block counts as freed); 0 with
// the last error set for a block the heap did not hand out.
tol::u32 PlatformHeapFree(tol::u32 heap, tol::u32 flags, tol::u32 block);
// The size asked for when the block was allocated, or kHeapSizeFailed.
tol::u32 PlatformHeapSize(tol::u32 heap, tol::u32 flags, tol::u32 block);
