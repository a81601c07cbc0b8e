/*
 * Implements events and semaphores as one object type behind one handle table, so a single wait
 * call serves both. Set, reset and release look an object up by handle and kind and change it
 * under its own lock; a wait sleeps until Ready holds and then calls Take. A failed lookup in
 * these calls sets the thread's last error.
 */
#include "platform/os/platform_sync.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "kit/core/guest_memory.h"
#include "platform/os/handle_table.h"
#include "platform/os/last_error.h"

using tol::s32;
using tol::u32;

namespace {

struct SyncObject {
  enum class Kind { kEvent, kSemaphore };
  // Has no default, so whoever creates an object must set it before adding it to the table.
  Kind kind;
  bool manualReset = false;
  bool signalled = false;
  s32 count = 0;
  s32 maximum = 0;
  std::mutex lock;
  std::condition_variable changed;

  // Ready and Take need the object's lock held. Take must follow a true Ready under the same hold,
  // or count could drop below 0.
  bool Ready() const { return kind == Kind::kEvent ? signalled : count > 0; }
  void Take() {
    if (kind == Kind::kSemaphore) {
      --count;
    } else if (!manualReset) {
      signalled = false;
    }
  }
};

// Far above the file layer's handles, which start at 0x1000.
constexpr u32 kFirstSyncHandle = 0x70000000;

HandleTable<SyncObject>& Table() {
  static auto* table = new HandleTable<SyncObject>(kFirstSyncHandle);
  return *table;
}

std::shared_ptr<SyncObject> Find(u32 handle, SyncObject::Kind kind) {
  std::shared_ptr<SyncObject> object = Table().Find(handle);
  // A handle of the other kind counts as invalid, so releasing an event fails like releasing an
  // unknown handle.
  if (object == nullptr || object->kind != kind) {
    PlatformSetLastError(kErrorInvalidHandleValue);
    return nullptr;
  }
  return object;
}

u32 SetSignalled(u32 handle, bool on) {
  std::shared_ptr<SyncObject> event = Find(handle, SyncObject::Kind::kEvent);
  if (event == nullptr) {
    return 0;
  }
  {
    std::lock_guard guard(event->lock);
    event->signalled = on;
  }
  // Only a set can make a waiter ready, so a reset wakes no one.
  if (on) {
    event->changed.notify_all();
  }
  return 1;
}

}  // namespace

u32 PlatformCreateEvent(u32, u32 manual_reset, u32 initial_state, u32) {
  auto event = std::make_shared<SyncObject>();
  event->kind = SyncObject::Kind::kEvent;
  event->manualReset = manual_reset != 0;
  event->signalled = initial_state != 0;
  return Table().Add(std::move(event));
}

u32 PlatformSetEvent(u32 handle) { return SetSignalled(handle, true); }
u32 PlatformResetEvent(u32 handle) { return SetSignalled(handle, false); }

u32 PlatformCreateSemaphore(u32, s32 initial, s32 maximum, u32) {
  // Keeps count between 0 and maximum from the start.
  if (initial < 0 || maximum < 1 || initial > maximum) {
    PlatformSetLastError(kErrorInvalidParameter);
    return 0;
  }
  auto semaphore = std::make_shared<SyncObject>();
  semaphore->kind = SyncObject::Kind::kSemaphore;
  semaphore->count = initial;
  semaphore->maximum = maximum;
  return Table().Add(std::move(semaphore));
}

u32 PlatformReleaseSemaphore(u32 handle, s32 count, u32 previous) {
  std::shared_ptr<SyncObject> semaphore = Find(handle, SyncObject::Kind::kSemaphore);
  if (semaphore == nullptr) {
    return 0;
  }
  s32 before;
  {
    std::lock_guard guard(semaphore->lock);
    before = semaphore->count;
    // Compares with the room left instead of adding, so a large count cannot overflow: with 3 held
    // and a maximum of 5, 2 passes and 3 is refused with the count unchanged.
    if (count < 1 || count > semaphore->maximum - before) {
      PlatformSetLastError(kErrorInvalidParameter);
      return 0;
    }
    semaphore->count = before + count;
  }
  // A release may let several waiters through, so all are woken; those that find the count at 0
  // sleep again.
  semaphore->changed.notify_all();
  if (previous != 0) {
    tol::memory::Store<s32>(previous, before);
  }
  return 1;
}

u32 PlatformWaitForSingleObject(u32 handle, u32 milliseconds) {
  std::shared_ptr<SyncObject> object = Table().Find(handle);
  if (object == nullptr) {
    PlatformSetLastError(kErrorInvalidHandleValue);
    return kPlatformWaitFailed;
  }
  std::unique_lock guard(object->lock);
  if (milliseconds == kPlatformWaitForever) {
    object->changed.wait(guard, [&] { return object->Ready(); });
  } else if (!object->changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                       [&] { return object->Ready(); })) {
    return kPlatformWaitTimeout;
  }
  // The wait returns with the lock held, so no other thread can take the same signal or count in
  // between.
  object->Take();
  return kPlatformWaitObject0;
}

bool PlatformIsSyncHandle(u32 handle) { return Table().Find(handle) != nullptr; }
// Waiters hold their own reference, so closing neither wakes them nor destroys the object they
// wait on.
bool PlatformCloseSyncHandle(u32 handle) { return Table().Take(handle) != nullptr; }
