#pragma once

// The platform layer's threads and interlocked operations. A thread runs as
// a guest thread with its own guest stack; it may be made suspended and
// started later, after it has been placed on a hardware thread.

#include <functional>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"

inline constexpr tol::u32 kPlatformThreadCreateSuspended = 4;
// Guest stacks are never smaller than this, whatever the caller asks.
inline constexpr tol::u32 kPlatformMinimumStackSize = 128u << 10;

// A handle (never 0) for the new thread, or 0 when it could not be made.
// `stack_size` 0 takes the default. Without flag 4 the thread starts at once.
tol::u32 PlatformCreateThread(tol::u32 stack_size, std::function<void()> body, tol::u32 flags);
// The same for a body whose answer becomes the thread's exit code.
tol::u32 PlatformCreateThreadWithExitCode(tol::u32 stack_size, std::function<tol::u32()> body, tol::u32 flags);
// The handle that stands for the calling thread.
inline constexpr tol::u32 kPlatformCurrentThread = 0xFFFFFFFE;
// The exit code of a thread that has ended, kPlatformStillActive while it
// runs (or waits to be started), through `code`; 0 for an unknown handle.
inline constexpr tol::u32 kPlatformStillActive = 259;
tol::u32 PlatformGetExitCodeThread(tol::u32 handle, tol::be<tol::u32>* code);
// The previous hardware thread number, or 0xFFFFFFFF for an unknown handle.
// The placement is a hint: the host may run the thread anywhere.
tol::u32 PlatformSetThreadAffinity(tol::u32 handle, tol::u32 hardware_thread);
// Records the thread's priority (-15 idle up to 15 time critical); the host
// schedules as it likes. 0 for an unknown handle, else 1.
tol::u32 PlatformSetThreadPriority(tol::u32 handle, tol::s32 priority);
// What the two setters above last recorded (0 before); for tests.
tol::s32 PlatformGetThreadPriority(tol::u32 handle);
tol::u32 PlatformGetThreadAffinity(tol::u32 handle);
// Starts a suspended thread; the previous suspend count (1, or 0 when it was
// running already); 0xFFFFFFFF for an unknown handle.
tol::u32 PlatformResumeThread(tol::u32 handle);
// Waits for the thread's body to return and forgets the handle. A thread
// never resumed is started first so that it can end. Used by teardown.
void PlatformJoinThread(tol::u32 handle);

// Interlocked operations on big-endian guest words: each answers the new
// value (the increments, the add) or the old one (the exchanges).
tol::u32 PlatformInterlockedIncrement(tol::u32 address);
tol::u32 PlatformInterlockedDecrement(tol::u32 address);
tol::u32 PlatformInterlockedExchange(tol::u32 address, tol::u32 value);
// Stores `value` when the word holds `expected`; answers the old word.
tol::u32 PlatformInterlockedCompareExchange(tol::u32 address, tol::u32 value, tol::u32 expected);
