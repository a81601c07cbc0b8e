/*
 * Keeps a queue of notifications for each listener and answers the start and shutdown calls of the
 * network layers. Creating a listener opens an object handle for it and records a weak reference
 * under that handle. Posting copies a notification into each live queue whose mask has the area's
 * bit, and XNotifyGetNext takes entries out again through the handle. One lock guards both the map
 * and the queues.
 */
#include "platform/online/platform_online_layers.h"

#include <map>
#include <mutex>

#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/host/logging.h"
#include "kit/system/call_log.h"
#include "platform/files/platform_files.h"
#include "platform/online/online_log.h"

using tol::u32;
using tol::u64;

namespace {

// The listeners this layer opened, so that a handle of another object is
// never taken for one; queues change under the same lock.
std::mutex g_lock;
// Weak references, so the map keeps no closed listener alive; expired entries are erased when a
// post or a lookup meets them.
std::map<u32, std::weak_ptr<NotificationListener>> g_listeners;

// The shift can give up to 127, but a mask has 64 bits: 0x80000000 gives 64, so it gets area 0,
// which matches no listener, instead of an undefined shift.
u64 AreaOf(u32 id) {
  const u32 area = id >> 25;
  return area < 64 ? u64{1} << area : 0;
}

// The caller holds g_lock and passes the object the handle stands for now. Comparing the pointers
// catches a handle number that has come to mean another object; the stale entry is then erased.
std::shared_ptr<NotificationListener> FindLocked(u32 handle, const std::shared_ptr<void>& object) {
  auto it = g_listeners.find(handle);
  if (it == g_listeners.end()) {
    return nullptr;
  }
  std::shared_ptr<NotificationListener> listener = it->second.lock();
  if (listener == nullptr || object.get() != listener.get()) {
    g_listeners.erase(it);
    return nullptr;
  }
  return listener;
}

}  // namespace

u32 PlatformCreateNotificationListener(u64 areas) {
  tol::system::CallLog::Record("PlatformCreateNotificationListener");
  auto listener = std::make_shared<NotificationListener>();
  listener->areas = areas;
  const u32 handle = PlatformOpenObjectHandle(listener);
  std::lock_guard guard(g_lock);
  g_listeners[handle] = listener;
  return handle;
}

std::shared_ptr<NotificationListener> PlatformFindNotificationListener(u32 handle) {
  std::shared_ptr<void> object = PlatformObjectOfHandle(handle);
  std::lock_guard guard(g_lock);
  return FindLocked(handle, object);
}

void PlatformPostNotification(u32 id, u32 parameter) {
  const u64 area = AreaOf(id);
  std::lock_guard guard(g_lock);
  for (auto it = g_listeners.begin(); it != g_listeners.end();) {
    std::shared_ptr<NotificationListener> listener = it->second.lock();
    if (listener == nullptr) {
      it = g_listeners.erase(it);
      continue;
    }
    // Steps on before the area check, whose continue would otherwise meet the same entry forever.
    ++it;
    if ((listener->areas & area) == 0) {
      continue;
    }
    auto& queue = listener->queue;
    if (queue.size() >= kNotificationQueueLength) {
      // Starts at the oldest entry, which is the one to go when the search finds no equal
      // identifier.
      auto drop = queue.begin();
      for (auto q = queue.begin(); q != queue.end(); ++q) {
        if (q->id == id) {
          drop = q;
          break;
        }
      }
      TOL_LOG_WARN(OnlineLog(), "A full notification queue drops notification {:#x} ({})", drop->id, drop->parameter);
      queue.erase(drop);
    }
    queue.push_back({id, parameter});
  }
}

u32 XNotifyGetNext(u32 handle, u32 wanted, u32 id, u32 parameter) {
  if (handle == 0) {
    return 0;
  }
  std::shared_ptr<void> object = PlatformObjectOfHandle(handle);
  std::lock_guard guard(g_lock);
  std::shared_ptr<NotificationListener> listener = FindLocked(handle, object);
  if (listener == nullptr) {
    return 0;
  }
  auto& queue = listener->queue;
  auto taken = queue.begin();
  if (wanted != 0) {
    while (taken != queue.end() && taken->id != wanted) {
      ++taken;
    }
  }
  // Reached for an empty queue as well as for an identifier not found; the guest words stay
  // untouched.
  if (taken == queue.end()) {
    return 0;
  }
  if (id != 0) {
    tol::memory::Store<u32>(id, taken->id);
  }
  if (parameter != 0) {
    tol::memory::Store<u32>(parameter, taken->parameter);
  }
  // Comes last because erasing invalidates the iterator that both stores read from.
  queue.erase(taken);
  return 1;
}

u32 OnlineNetStartup(u32) {
  tol::system::CallLog::Record("OnlineNetStartup");
  return 0;
}
u32 OnlineSocketsStartup() {
  tol::system::CallLog::Record("OnlineSocketsStartup");
  return 0;
}
void OnlineSocketsShutdown() { tol::system::CallLog::Record("OnlineSocketsShutdown"); }
void OnlineNetCleanup() { tol::system::CallLog::Record("OnlineNetCleanup"); }

namespace {
constexpr u32 kTitleControlsPlayback = 1;
u32 g_playback_controller = kTitleControlsPlayback;
const tol::StateResetRegistrar g_playback_reset("playback controller",
                                                [] { g_playback_controller = kTitleControlsPlayback; });
}  // namespace

u32 PlatformQueryPlaybackController(u32 word) {
  if (word != 0) {
    tol::memory::Store<u32>(word, g_playback_controller);
  }
  return 0;
}

void SetPlaybackControllerForTesting(u32 controller) { g_playback_controller = controller; }
