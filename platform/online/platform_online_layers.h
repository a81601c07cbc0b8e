#pragma once

// The platform's notification listeners, the cancelling of its online
// requests and the shutdown of its online layers, as the game's online
// objects call them. There is no online service behind them: a listener is
// a handle with a queue of notifications that nothing fills but a test.

#include <deque>
#include <memory>

#include "kit/core/types.h"

// An online request reads this status while it is pending.
inline constexpr tol::u32 kOnlineRequestPending = 997;
// The status a cancelled request ends with.
inline constexpr tol::u32 kOnlineRequestCancelled = 1223;

struct PlatformNotification {
  tol::u32 id;
  tol::u32 parameter;
};

struct NotificationListener {
  tol::u64 areas;
  std::deque<PlatformNotification> queue;
};

// A listener for the notification areas in the mask: a handle that
// PlatformCloseHandle ends, with an empty queue.
tol::u32 PlatformCreateNotificationListener(tol::u64 areas);
// The listener behind a handle, null when the handle is no listener.
std::shared_ptr<NotificationListener> PlatformFindNotificationListener(tol::u32 handle);

// Takes the oldest queued notification with the identifier (any, for a
// filter of 0) off the listener's queue into *id and *parameter (guest
// words, either may be 0): nonzero when one was taken, 0 when none was
// pending or the handle is no listener. Others stay queued.
tol::u32 XNotifyGetNext(tol::u32 handle, tol::u32 filter, tol::u32 id, tol::u32 parameter);
// Queues a notification on every listener whose area mask holds its area
// (identifier bits 25 on): the system side's hook, and tests'.
void PlatformPostNotification(tol::u32 id, tol::u32 parameter);
inline constexpr tol::u32 NotificationArea(tol::u32 id) { return id >> 25; }

// Which side controls music playback: writes 1 into the guest word when
// the title does, 0 when the system's media player does, and answers 0.
// There is no media player here, so the title does unless a test says
// otherwise.
tol::u32 PlatformQueryPlaybackController(tol::u32 word);
void SetPlaybackControllerForTesting(tol::u32 controller);

// Cancels the online request of the record: a pending record ends
// cancelled and the answer is 0; a record that is not pending answers the
// system's not-found error.
tol::u32 PlatformCancelOverlapped(tol::u32 request);

// The online socket and network layers' shutdown: nothing was started, so
// they only record their calls.
void OnlineSocketsShutdown();
void OnlineNetCleanup();
