#include "platform/online/platform_online_layers.h"

#include <map>
#include <mutex>

#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/system/call_log.h"
#include "platform/files/platform_files.h"

using tol::u32;
using tol::u64;

namespace {

// The listeners this layer opened, so that a handle of another object is
// never taken for one.
std::mutex g_lock;
std::map<u32, std::weak_ptr<NotificationListener>> g_listeners;

constexpr u32 kErrorNotFound = 1168;
constexpr u32 kTitleControlsPlayback = 1;
u32 g_playback_controller = kTitleControlsPlayback;
const tol::StateResetRegistrar g_reset("playback controller", [] { g_playback_controller = kTitleControlsPlayback; });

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

u32 XNotifyGetNext(u32 handle, u32 filter, u32 id, u32 parameter) {
  std::shared_ptr<NotificationListener> listener = PlatformFindNotificationListener(handle);
  if (listener == nullptr) {
    return 0;
  }
  std::lock_guard guard(g_lock);
  auto& queue = listener->queue;
  auto it = queue.begin();
  while (it != queue.end() && filter != 0 && it->id != filter) {
    ++it;
  }
  if (it == queue.end()) {
    return 0;
  }
  if (id != 0) {
    tol::memory::Store<u32>(id, it->id);
  }
  if (parameter != 0) {
    tol::memory::Store<u32>(parameter, it->parameter);
  }
  queue.erase(it);
  return 1;
}

void PlatformPostNotification(u32 id, u32 parameter) {
  std::lock_guard guard(g_lock);
  const u32 area = NotificationArea(id);
  for (auto& [handle, weak] : g_listeners) {
    std::shared_ptr<NotificationListener> listener = weak.lock();
    if (listener != nullptr && area < 64 && (listener->areas & (u64{1} << area)) != 0) {
      listener->queue.push_back({id, parameter});
    }
  }
}

u32 PlatformQueryPlaybackController(u32 word) {
  if (word != 0) {
    tol::memory::Store<u32>(word, g_playback_controller);
  }
  return 0;
}

void SetPlaybackControllerForTesting(u32 controller) { g_playback_controller = controller; }

u32 PlatformCancelOverlapped(u32 request) {
  tol::system::CallLog::Record("PlatformCancelOverlapped");
  if (request == 0 || tol::memory::Load<u32>(request) != kOnlineRequestPending) {
    return kErrorNotFound;
  }
  tol::memory::Store<u32>(request, kOnlineRequestCancelled);
  return 0;
}

void OnlineSocketsShutdown() { tol::system::CallLog::Record("OnlineSocketsShutdown"); }
void OnlineNetCleanup() { tol::system::CallLog::Record("OnlineNetCleanup"); }
