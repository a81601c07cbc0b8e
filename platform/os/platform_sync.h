#pragma once

// The platform layer's waitable objects: events (auto-reset or manual-reset)
// and counted semaphores, and the wait on one of them. Their handles come
// from a range of their own, apart from files and threads, and
// PlatformCloseHandle ends them like any other handle.

#include "kit/core/types.h"

inline constexpr tol::u32 kPlatformWaitForever = 0xFFFFFFFF;
inline constexpr tol::u32 kPlatformWaitObject0 = 0;
inline constexpr tol::u32 kPlatformWaitTimeout = 258;
inline constexpr tol::u32 kPlatformWaitFailed = 0xFFFFFFFF;
inline constexpr tol::u32 kErrorInvalidHandleValue = 6;

// An event, signalled from the start when `initial_state` is not 0; a
// manual-reset one stays signalled until reset, an auto-reset one lets one
// wait through per signal. 0 when it could not be made.
tol::u32 PlatformCreateEvent(tol::u32 attributes, tol::u32 manual_reset, tol::u32 initial_state, tol::u32 name);
// 1, or 0 for a handle that is not an event.
tol::u32 PlatformSetEvent(tol::u32 handle);
tol::u32 PlatformResetEvent(tol::u32 handle);

// A semaphore holding `initial` of at most `maximum` counts (0 for
// arguments it cannot hold: a negative initial, a maximum below 1 or below
// the initial).
tol::u32 PlatformCreateSemaphore(tol::u32 attributes, tol::s32 initial, tol::s32 maximum, tol::u32 name);
// Gives `count` back; the count before goes to `previous` (a guest address,
// 0 for none). 0, with nothing changed, when the count would pass the
// maximum or the handle is not a semaphore.
tol::u32 PlatformReleaseSemaphore(tol::u32 handle, tol::s32 count, tol::u32 previous);

// Waits until the object is signalled (an auto-reset event is reset, a
// semaphore's count taken) or `milliseconds` pass (kPlatformWaitForever:
// no limit). kPlatformWaitObject0, kPlatformWaitTimeout, or
// kPlatformWaitFailed for an unknown handle.
tol::u32 PlatformWaitForSingleObject(tol::u32 handle, tol::u32 milliseconds);

// Whether the handle is one of these objects; closing one forgets it
// (waits already blocked on it go on waiting). The file layer's
// PlatformCloseHandle comes here for the handles it does not know.
bool PlatformIsSyncHandle(tol::u32 handle);
bool PlatformCloseSyncHandle(tol::u32 handle);
