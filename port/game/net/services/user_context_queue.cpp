/*
 * Sends queued user context and property writes to the platform, one request at a time. The pushes
 * append at the end, and Pump starts the write at index 0. That entry stays in place while its
 * request runs and leaves the array in CompleteHead, so the running flag decides whether entry 0
 * may be moved.
 */
#include "port/game/net/services/user_context_queue.h"

#include <cstring>

#include "kit/host/logging.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_users.h"
#include "port/game/core/memory/guest_class_table.h"

namespace {

using Q = UserContextQueueRecord;

Q& At(u32 queue) { return *Translate<Q>(queue); }
u32 RequestOf(u32 queue) { return queue + offsetof(Q, request); }
u32 EntryAt(u32 queue, u32 index) { return At(queue).entries + index * sizeof(UserContextEntry); }
UserContextEntry& Entry(u32 queue, u32 index) { return *Translate<UserContextEntry>(EntryAt(queue, index)); }
bool Running(u32 queue) { return (At(queue).flags & Q::kRunning) != 0; }

void DestroyEntry(u32 queue) { UserContextQueue::Destroy(queue); }

const GuestClassTable<1> kClassTable("UserContextQueue class table", {GUEST_CLASS_ENTRY(DestroyEntry)});

// Closes the gap so the order of the rest is kept. The index must be below the count: on an empty
// queue the count byte would wrap to 255.
void RemoveAt(u32 queue, u32 index) {
  Q& q = At(queue);
  for (u32 i = index + 1; i < q.count; ++i) Entry(queue, i - 1) = Entry(queue, i);
  q.count = static_cast<u8>(q.count - 1);
}

// Room for one more entry: the oldest waiting property write gives way when
// the queue is full. False when nothing can.
bool MakeRoom(u32 queue) {
  Q& q = At(queue);
  // A capacity of 0 or above 16 is taken as 16.
  const u32 capacity = q.capacity != 0 && q.capacity < Q::kCapacity ? q.capacity : Q::kCapacity;
  if (q.count < capacity) return true;
  // Entry 0 is skipped while its request runs, because CompleteHead will remove whatever is there.
  // With property writes at 0 and 5, entry 5 goes.
  for (u32 i = Running(queue) ? 1 : 0; i < q.count; ++i) {
    if (Entry(queue, i).kind != 0) {
      RemoveAt(queue, i);
      return true;
    }
  }
  return false;
}

}  // namespace

u32 UserContextQueue::ClassTable() { return kClassTable.address(); }

void UserContextQueue::Construct(u32 queue, u32 entries) {
  Q& q = At(queue);
  q.classTable = ClassTable();
  q.entries = entries;
  q.capacity = Q::kCapacity;
  q.count = 0;
  // Clears bit 7 alone; the other flag bits keep what the memory held.
  q.flags &= static_cast<u8>(~Q::kRunning);
  std::memset(q.request, 0, sizeof(q.request));
}

void UserContextQueue::Destroy(u32 queue) {
  At(queue).classTable = ClassTable();
  if (Running(queue)) PlatformCancelOverlapped(RequestOf(queue));
}

void UserContextQueue::Pump(u32 queue) {
  // Retiring the head first lets one call both end a write and send the next.
  CompleteHead(queue);
  Q& q = At(queue);
  if (Running(queue) || q.count == 0) return;
  const UserContextEntry& e = Entry(queue, 0);
  if (e.kind == 0) {
    PlatformStartUserRequest(e.userIndex, e.contextId, e.value, RequestOf(queue));
  } else {
    // The value is passed as an address inside entry 0, one more reason that entry must not move
    // during the request.
    PlatformSetUserProperty(e.userIndex, e.value, e.valueSize,
                            EntryAt(queue, 0) + offsetof(UserContextEntry, valueBytes), RequestOf(queue));
  }
  q.flags |= Q::kRunning;
}

void UserContextQueue::CompleteHead(u32 queue) {
  // The request block's first word holds the pending code until the platform is done.
  if (!Running(queue) || Load<u32>(RequestOf(queue)) == kOnlineRequestPending) return;
  PlatformGetAsyncExtendedError(RequestOf(queue));
  if (At(queue).count != 0) RemoveAt(queue, 0);
  At(queue).flags &= static_cast<u8>(~Q::kRunning);
}

void UserContextQueue::PushContext(u32 queue, u32 user, u32 context_id, u32 value) {
  if (!MakeRoom(queue)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "User context queue full: context {:#x} of user {} dropped", context_id, user);
    return;
  }
  Q& q = At(queue);
  // The count is read after MakeRoom, which may have lowered it: a full queue drops from 16 to 15
  // and the new write goes to index 15.
  UserContextEntry& e = Entry(queue, q.count);
  e.kind = 0;
  e.userIndex = static_cast<u8>(user);
  e.contextId = context_id;
  e.value = value;
  q.count = static_cast<u8>(q.count + 1);
}

void UserContextQueue::PushProperty(u32 queue, u32 user, u32 value) {
  if (!MakeRoom(queue)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "User context queue full: property write of user {} dropped", user);
    return;
  }
  Q& q = At(queue);
  UserContextEntry& e = Entry(queue, q.count);
  e.kind = 1;
  e.userIndex = static_cast<u8>(user);
  // For a property, this field carries the identifier; the value itself is copied below as 4 raw
  // bytes, which keeps the guest's byte order.
  e.value = Q::kPropertyId;
  e.valueSize = 4;
  std::memcpy(e.valueBytes, Translate<u8>(value), 4);
  q.count = static_cast<u8>(q.count + 1);
}

void UserContextQueue::Clear(u32 queue) {
  // Mended: a running write would otherwise finish into a block the next
  // write reuses.
  CancelIfRunning(queue);
  // The cancel has to come before the flag is cleared, since it looks at the flag to know whether
  // a request runs.
  At(queue).count = 0;
  At(queue).flags &= static_cast<u8>(~Q::kRunning);
}

u32 UserContextQueue::IsBusy(u32 queue) { return At(queue).count != 0 || Running(queue) ? 1 : 0; }

void UserContextQueue::CancelIfRunning(u32 queue) {
  if (Running(queue)) PlatformCancelOverlapped(RequestOf(queue));
}
