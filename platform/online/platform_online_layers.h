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

// Cancels the online request of the record: a pending record ends
// cancelled and the answer is 0; a record that is not pending answers the
// system's not-found error.
tol::u32 PlatformCancelOverlapped(tol::u32 request);

// The online socket and network layers' shutdown: nothing was started, so
// they only record their calls.
void OnlineSocketsShutdown();
void OnlineNetCleanup();
