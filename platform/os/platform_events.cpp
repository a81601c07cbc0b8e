/*
 * Keeps event objects in a numbered table and lets threads wait on them through a condition
 * variable. The table lock covers only lookup, adding and removal; each event has its own lock for
 * its state. A wait therefore sleeps without holding the table, and its shared pointer keeps the
 * event alive if the handle is closed meanwhile.
 */
#include "platform/os/platform_events.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "kit/core/state_reset.h"

using tol::u32;

namespace {

struct Event {
  std::mutex lock;
  std::condition_variable changed;
  bool manual = false;
  bool signalled = false;
};

constexpr u32 kFirstEventHandle = 0xE0000001;

struct Table {
  std::mutex lock;
  u32 next = kFirstEventHandle;
  std::map<u32, std::shared_ptr<Event>> events;
};

Table& TheTable() {
  static Table table;
  return table;
}

void Reset() {
  Table& t = TheTable();
  std::lock_guard guard(t.lock);
  t.events.clear();
  t.next = kFirstEventHandle;
}
const tol::StateResetRegistrar kReset("platform events", &Reset);

std::shared_ptr<Event> Find(u32 handle) {
  Table& t = TheTable();
  std::lock_guard guard(t.lock);
  auto it = t.events.find(handle);
  return it == t.events.end() ? nullptr : it->second;
}

}  // namespace

u32 PlatformCreateEventObject(bool manual_reset, bool signalled) {
  auto event = std::make_shared<Event>();
  event->manual = manual_reset;
  event->signalled = signalled;
  Table& t = TheTable();
  std::lock_guard guard(t.lock);
  const u32 handle = t.next++;
  t.events.emplace(handle, std::move(event));
  return handle;
}

u32 PlatformSetEvent(u32 handle) {
  std::shared_ptr<Event> event = Find(handle);
  if (event == nullptr) {
    return 0;
  }
  {
    std::lock_guard guard(event->lock);
    // Changed under the event's lock, so a waiter cannot miss it between testing the flag and
    // going to sleep.
    event->signalled = true;
  }
  // With an auto-reset event, the first waiter to get the lock clears the flag and the others wait
  // on.
  event->changed.notify_all();
  return 1;
}

u32 PlatformResetEvent(u32 handle) {
  std::shared_ptr<Event> event = Find(handle);
  if (event == nullptr) {
    return 0;
  }
  std::lock_guard guard(event->lock);
  event->signalled = false;
  return 1;
}

u32 PlatformWaitForSingleObject(u32 handle, u32 milliseconds) {
  std::shared_ptr<Event> event = Find(handle);
  if (event == nullptr) {
    return kWaitFailed;
  }
  std::unique_lock guard(event->lock);
  // Tested before sleeping and after each wake, so a signalled event passes at once, even with a
  // time-out of 0.
  auto ready = [&] { return event->signalled; };
  if (milliseconds == kWaitForever) {
    event->changed.wait(guard, ready);
  } else if (!event->changed.wait_for(guard, std::chrono::milliseconds(milliseconds), ready)) {
    return kWaitTimeout;
  }
  if (!event->manual) {
    event->signalled = false;
  }
  return kWaitObject0;
}

u32 PlatformCloseEventObject(u32 handle) {
  Table& t = TheTable();
  std::lock_guard guard(t.lock);
  return t.events.erase(handle) != 0 ? 1u : 0u;
}
