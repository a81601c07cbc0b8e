#include "port/game/net/services/session_delete_queue.h"

#include "kit/core/guest_globals.h"
#include "kit/host/logging.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"

namespace {

using Q = SessionDeleteQueueRecord;

const tol::GuestGlobal<Q> kQueue("SessionDeleteQueue");

Q& TheQueue() { return kQueue.get(); }
u32 RequestOf() { return kQueue.address() + offsetof(Q, request); }

void StartFirst() {
  Q& q = TheQueue();
  OnlineSessionDelete(q.handles[0], RequestOf());
  q.flags |= Q::kRunning;
}

}  // namespace

u32 SessionDeleteQueue::Instance() { return kQueue.address(); }

void SessionDeleteQueue::Push(u32 handle) {
  Q& q = TheQueue();
  if (q.count >= Q::kCapacity) {
    // Mended: the queue holds sixteen; a seventeenth would overwrite what
    // lies behind it. Its handle is closed at once instead, which ends the
    // platform's session as a deletion would.
    TOL_LOG_WARN(GetCoreLogCategory(), "Session deletion queue full: session {:#x} closed at once", handle);
    PlatformCloseHandle(handle);
    return;
  }
  q.handles[q.count] = handle;
  q.count = static_cast<u8>(q.count + 1);
  if (q.count == 1) StartFirst();
}

void SessionDeleteQueue::Pump() {
  Q& q = TheQueue();
  if (q.count == 0 || Load<u32>(RequestOf()) == kOnlineRequestPending) return;
  PlatformGetAsyncRequestResult(RequestOf(), 0, 0);
  PlatformCloseHandle(q.handles[0]);
  q.flags &= static_cast<u8>(~Q::kRunning);
  for (u32 i = 1; i < q.count; ++i) q.handles[i - 1] = q.handles[i];
  q.count = static_cast<u8>(q.count - 1);
  if (q.count != 0) StartFirst();
}
