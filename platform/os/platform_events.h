#pragma once

// Event objects of the platform layer for the kit's own threads and the
// records that hand work to them: set, wait, close. The title's own event
// import (PlatformCreateEvent) does not make these yet.

#include "kit/core/types.h"

inline constexpr tol::u32 kWaitObject0 = 0;
inline constexpr tol::u32 kWaitTimeout = 258;
inline constexpr tol::u32 kWaitFailed = 0xFFFFFFFF;
inline constexpr tol::u32 kWaitForever = 0xFFFFFFFF;

// A new event, signalled or not; a manual-reset event stays signalled
// until reset, an auto-reset one lets one waiter through. Handles are
// numbered apart from the file layer's, so neither is taken for the other.
tol::u32 PlatformCreateEventObject(bool manual_reset, bool signalled);
// 1, or 0 for a handle that is no event.
tol::u32 PlatformSetEvent(tol::u32 handle);
tol::u32 PlatformResetEvent(tol::u32 handle);
// Waits until the event is signalled (0) or `milliseconds` pass (258);
// kWaitForever waits without end. kWaitFailed for a handle that is no event.
tol::u32 PlatformWaitForSingleObject(tol::u32 handle, tol::u32 milliseconds);
// Ends an event; waiters already waiting keep their reference. 1, or 0 for
// a handle that is no event.
tol::u32 PlatformCloseEventObject(tol::u32 handle);
