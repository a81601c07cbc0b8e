#pragma once

// The platform's notification listeners and the start and shutdown of its
// online network layers, as the game's online objects call them.
//
// A listener takes the notifications of the areas in its mask: the area of
// an identifier is 1 << (id >> 25), so the system's ids 9, 10, 11 and 14
// are area 1, 0x02000002 area 2 and 0x06000003 area 8. Every listener of
// the area gets its own copy; a queue holds 32 and makes room by dropping
// the oldest entry of the same identifier, else the oldest.

#include <deque>
#include <memory>

#include "kit/core/types.h"
#include "platform/online/platform_requests.h"

struct PlatformNotification {
  tol::u32 id;
  tol::u32 parameter;
};

struct NotificationListener {
  tol::u64 areas;
  std::deque<PlatformNotification> queue;
};

inline constexpr size_t kNotificationQueueLength = 32;

// Notification identifiers the platform's system posts.
inline constexpr tol::u32 kNotifySystemUi = 9;         // parameter 1 shown, 0 closed
inline constexpr tol::u32 kNotifySigninChanged = 10;   // parameter: mask of signed-in pads
inline constexpr tol::u32 kNotifyStorageDevices = 11;  // a storage device came or went

// A listener for the notification areas in the mask: a handle that
// PlatformCloseHandle ends, with an empty queue.
tol::u32 PlatformCreateNotificationListener(tol::u64 areas);
// The listener behind a handle, null when the handle is no listener.
std::shared_ptr<NotificationListener> PlatformFindNotificationListener(tol::u32 handle);

// Queues a copy of the notification for every listener of its area.
void PlatformPostNotification(tol::u32 id, tol::u32 parameter);
// Takes the oldest queued notification (with `wanted` nonzero, the oldest
// of that identifier, leaving the others queued) into the guest words at
// `id` and `parameter` (each skipped when 0). Nonzero when one was taken;
// 0 for an empty queue, handle 0 or a closed handle.
tol::u32 XNotifyGetNext(tol::u32 listener, tol::u32 wanted, tol::u32 id, tol::u32 parameter);

// Which side controls music playback: writes 1 into the guest word when
// the title does, 0 when the system's media player does, and answers 0.
// There is no media player here, so the title does unless a test says
// otherwise.
tol::u32 PlatformQueryPlaybackController(tol::u32 word);
void SetPlaybackControllerForTesting(tol::u32 controller);

// The secure network layer and the socket layer: the start-up takes the
// 13-byte parameter block; there is no network service behind them, so
// they record their calls and answer 0.
tol::u32 OnlineNetStartup(tol::u32 parameters);
tol::u32 OnlineSocketsStartup();
void OnlineSocketsShutdown();
void OnlineNetCleanup();
