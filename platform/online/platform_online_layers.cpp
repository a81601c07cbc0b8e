#include "platform/online/platform_online_layers.h"

#include <map>
#include <mutex>

#include "kit/core/guest_memory.h"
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
