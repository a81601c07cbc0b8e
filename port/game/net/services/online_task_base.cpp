/*
 * Steps one platform session through create, host migration and deletion, with at most one state
 * change per Update. The flags hold what has been asked for and the state word what is running, so
 * the request calls, Close and Abort start nothing on the platform themselves; Update acts on
 * their flags when the state allows. Before each step it asks the derived class through the class
 * table. A session that is given up goes to the deletion queue.
 */
#include "port/game/net/services/online_task_base.h"

#include <cstring>

#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/net/services/session_delete_queue.h"

namespace {

namespace flag = online_task_flag;
namespace st = online_task_state;
namespace slot = online_task_slot;
using T = OnlineTaskBase;

constexpr u32 kBaseCreateFlags = 0x3D;
constexpr u8 kNoLocalHost = 254;

T& At(u32 task) { return T::At(task); }
bool Has(u32 task, u8 bits) { return (At(task).flags & bits) != 0; }
void Set(u32 task, u8 bits) { At(task).flags |= bits; }
void Clear(u32 task, u8 bits) { At(task).flags &= static_cast<u8>(~bits); }
// kCreating counts although the create has not finished: an abort then sets kDeletePending, and
// Update deletes the session once the create has succeeded.
bool SessionExists(u32 task) {
  const u32 s = At(task).state;
  return s == st::kCreating || s == st::kCreated || s == st::kMigrating;
}

u32 CallAnswer(u32 task, u32 slot_offset) { return GuestVirtualCall<u32>(task, slot_offset); }

const GuestClassTable<slot::kCount> kClassTable(
    "OnlineTaskBase class table",
    {GuestClassEntry{::GuestEntry<&online_task_base_ops::AnswerTrue>, "OnlineTaskBase::CanMigrate"},
     GuestClassEntry{::GuestEntry<&online_task_base_ops::AnswerTrue>, "OnlineTaskBase::CanCreate"},
     GuestClassEntry{::GuestEntry<&online_task_base_ops::AnswerTrue>, "OnlineTaskBase::CanDelete"},
     GuestClassEntry{::GuestEntry<&online_task_base_ops::CreateFlags>, "OnlineTaskBase::GetCreateFlags"},
     GuestClassEntry{::GuestEntry<&online_task_base_ops::AnswerZero>, "OnlineTaskBase::GetPublicSlots"},
     GuestClassEntry{::GuestEntry<&online_task_base_ops::AnswerZero>, "OnlineTaskBase::GetPrivateSlots"},
     GuestClassEntry{::GuestEntry<&online_task_base_ops::FillNothing>, "OnlineTaskBase::FillSessionInfo"}});

void StartCreate(u32 task) {
  // Filled before the create receives it; a class that keeps FillNothing passes sessionInfo as it
  // stands.
  GuestVirtualCall<void>(task, slot::kFillSessionInfo, T::GetSessionInfo(task), 0u);
  const u32 private_slots = CallAnswer(task, slot::kGetPrivateSlots);
  const u32 public_slots = CallAnswer(task, slot::kGetPublicSlots);
  const u32 create_flags = CallAnswer(task, slot::kGetCreateFlags);
  const u32 answer =
      OnlineSessionCreate(create_flags, At(task).createUser, public_slots, private_slots, T::GetNonce(task),
                          T::GetSessionInfo(task), T::GetRequest(task), task + offsetof(T, handle));
  // Must run before the state changes: at kIdle the abort finds no session and marks no deletion,
  // so a refused create ends in kCreating with kFailed set and kDeletePending clear.
  if (answer != kOnlineRequestPending) T::Abort(task);
  At(task).state = st::kCreating;
  Clear(task, flag::kCreatePending);
}

void StartMigrate(u32 task) {
  Clear(task, flag::kMigrated);
  std::memset(At(task).request, 0, sizeof(At(task).request));
  const s32 answer = static_cast<s32>(OnlineSessionMigrateHost(At(task).handle, At(task).migrateUser,
                                                               task + offsetof(T, migrateInfo), T::GetRequest(task)));
  // A refusal here is a negative answer, so 0 passes as a start, unlike in StartCreate. After a
  // refusal the state stays kCreated and Abort has cleared kMigratePending, so the call is not
  // repeated.
  if (answer < 0) {
    T::Abort(task);
  } else {
    At(task).state = st::kMigrating;
  }
}

// The state word of a finished request, or nothing while it runs.
bool Finished(u32 task, u32* result) {
  if (Load<u32>(T::GetRequest(task)) == kOnlineRequestPending) return false;
  *result = PlatformGetAsyncRequestResult(T::GetRequest(task), 0, 0);
  return true;
}

void HandToQueue(u32 task) {
  if (At(task).handle != 0u) SessionDeleteQueue::Push(At(task).handle);
}

}  // namespace

u32 online_task_base_ops::AnswerTrue(u32) { return 1; }
u32 online_task_base_ops::AnswerZero(u32) { return 0; }
u32 online_task_base_ops::CreateFlags(u32) { return kBaseCreateFlags; }
void online_task_base_ops::FillNothing(u32, u32, u32) {}

u32 T::ClassTable() { return kClassTable.address(); }

void T::Construct(u32 task) {
  T& t = At(task);
  t.classTable = ClassTable();
  std::memset(t.request, 0, sizeof(t.request));
  // The three low bits keep whatever the memory held, kMigrated among them.
  t.flags &= flag::kKept;
  t.handle = 0;
  t.state = st::kIdle;
}

void T::Destroy(u32 task) {
  // Class-table calls from here on reach the base's answers, not those of a derived class already
  // torn down.
  At(task).classTable = ClassTable();
  Shutdown(task);
}

void T::Shutdown(u32 task) {
  PlatformCancelOverlapped(GetRequest(task));
  HandToQueue(task);
}

void T::Discard(u32 task) {
  PlatformCancelOverlapped(GetRequest(task));
  // The push must come before ResetState, which zeroes the handle.
  HandToQueue(task);
  ResetState(task);
}

// Forgets the handle without queueing it, and drops kInUse, so RequestMigrate aborts until the
// next RequestCreate.
void T::ResetState(u32 task) {
  T& t = At(task);
  t.flags &= flag::kKept;
  t.handle = 0;
  t.state = st::kIdle;
}

void T::RequestCreate(u32 task, u32 user) {
  At(task).createUser = static_cast<u8>(user);
  Set(task, flag::kInUse | flag::kCreatePending);
}

void T::Abort(u32 task) {
  // A plain deletion under way is not turned into a failure: flags of 0xA0 stay as they are, while
  // 0xA8 goes through and comes out the same.
  if (Has(task, flag::kDeletePending) && !Has(task, flag::kCreatePending | flag::kFailed)) return;
  if (SessionExists(task)) Set(task, flag::kDeletePending);
  Clear(task, flag::kCreatePending | flag::kMigratePending | flag::kFailed | flag::kMigrated);
  Set(task, flag::kFailed);
}

void T::Close(u32 task) {
  // Unlike Abort, this lifts an earlier failure: a created session at 0x88 ends at 0xA0. A create
  // not yet started is simply withdrawn, 0xC0 to 0x80.
  if (SessionExists(task)) Set(task, flag::kDeletePending);
  Clear(task, flag::kCreatePending | flag::kMigratePending | flag::kFailed | flag::kMigrated);
}

void T::RequestMigrate(u32 task, u32 info) {
  if (!Has(task, flag::kInUse)) {
    Abort(task);
    return;
  }
  if (Has(task, flag::kFailed)) return;
  At(task).migrateUser = kNoLocalHost;
  if (info != 0) {
    // memmove allows `info` to overlap the task's own fields. sessionInfo keeps the old host's
    // data until the migration succeeds.
    std::memmove(At(task).migrateInfo, Translate<u8>(info), kInfoBytes);
  } else {
    GuestVirtualCall<void>(task, slot::kFillSessionInfo, task + offsetof(T, migrateInfo), 0u);
  }
  Set(task, flag::kMigratePending);
}

void T::Update(u32 task) {
  T& t = At(task);
  u32 result = 0;
  switch (t.state) {
    case st::kIdle:
      // If the class says no, the flag stays and the question is put again on the next Update.
      if (Has(task, flag::kCreatePending) && CallAnswer(task, slot::kCanCreate) != 0) StartCreate(task);
      break;
    case st::kCreating:
      if (Finished(task, &result)) {
        if (result == 0) {
          t.state = st::kCreated;
        } else {
          Abort(task);
        }
      }
      break;
    case st::kCreated:
      // Deletion is tried first, but one the class refuses does not hold up a migration; its flag
      // stays for a later frame.
      if (Has(task, flag::kDeletePending) && CallAnswer(task, slot::kCanDelete) != 0) {
        SessionDeleteQueue::Push(t.handle);
        t.handle = 0;
        t.state = st::kIdle;
        // kFailed is left alone, so HasFailed still answers 1 after a failed session has gone.
        Clear(task, flag::kDeletePending);
      } else if (Has(task, flag::kMigratePending) && CallAnswer(task, slot::kCanMigrate) != 0) {
        StartMigrate(task);
      }
      break;
    case st::kMigrating:
      if (Finished(task, &result)) {
        if (result == 0) {
          std::memmove(t.sessionInfo, t.migrateInfo, kInfoBytes);
          Set(task, flag::kMigrated);
          t.state = st::kCreated;
        } else {
          Abort(task);
        }
        Clear(task, flag::kMigratePending);
      }
      break;
    default:
      break;
  }
  // Runs in every state, idle included, so that sessions already handed over go on being deleted.
  SessionDeleteQueue::Pump();
}

// The same condition under which Abort returns early.
u32 T::IsDeletePending(u32 task) {
  return Has(task, flag::kDeletePending) && !Has(task, flag::kCreatePending | flag::kFailed) ? 1 : 0;
}
// A pending deletion alone does not count as busy.
u32 T::IsBusy(u32 task) {
  const u32 s = At(task).state;
  return Has(task, flag::kCreatePending | flag::kMigratePending) || s == st::kCreating || s == st::kMigrating ? 1 : 0;
}
u32 T::IsReady(u32 task) { return At(task).state == st::kCreated && !Has(task, flag::kDeletePending) ? 1 : 0; }
u32 T::IsInUse(u32 task) { return Has(task, flag::kInUse) ? 1 : 0; }
u32 T::HasFailed(u32 task) { return Has(task, flag::kFailed) ? 1 : 0; }
