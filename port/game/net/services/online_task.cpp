/*
 * Runs one statistics session from creation to hand-over: Begin records the players and asks the
 * base for a session, and Update then carries it through join and start. The owner asks for the
 * writes and the end between updates. All four steps share one request block, so one runs at a
 * time, and the bit set in taskFlags says which step a finished block belongs to. Failures go to
 * the base's Abort.
 */
#include "port/game/net/services/online_task.h"

#include <cstring>

#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/services/session_delete_queue.h"

namespace {

using T = OnlineTask;
namespace tb = online_task_bit;
namespace bf = online_task_flag;
namespace bs = online_task_state;

T& At(u32 task) { return T::At(task); }
u32 Queue(u32 task) { return task + offsetof(T, queue); }
u32 Step(u32 task) { return task + offsetof(T, stepRequest); }
bool Has(u32 task, u8 bits) { return (At(task).taskFlags & bits) != 0; }
void Set(u32 task, u8 bits) { At(task).taskFlags |= bits; }
void Drop(u32 task, u8 bits) { At(task).taskFlags &= static_cast<u8>(~bits); }
bool BaseHas(u32 task, u8 bits) { return (At(task).base.flags & bits) != 0; }
void Abort(u32 task) { OnlineTaskBase::Abort(task); }

// Holds the base's create back until the context write pushed by Begin has left the queue.
u32 CanCreate(u32 task) { return UserContextQueue::IsBusy(Queue(task)) == 0 ? 1 : 0; }
// While joined, the base may not delete the session; after the end, Close hands it over itself.
u32 CanDelete(u32 task) { return Has(task, tb::kJoined) ? 0 : 1; }
u32 GetCreateFlags(u32) { return T::kCreateFlags; }
u32 GetPublicSlots(u32 task) { return At(task).playerCount; }
void Empty(u32) {}

// The base calls the first seven entries by byte offset, so their order must follow
// online_task_slot; the last three are this class's own.
const GuestClassTable<online_task_slot::kCount + 3> kClassTable(
    "OnlineTask class table",
    {GUEST_CLASS_ENTRY(online_task_base_ops::AnswerTrue), GUEST_CLASS_ENTRY(CanCreate), GUEST_CLASS_ENTRY(CanDelete),
     GUEST_CLASS_ENTRY(GetCreateFlags), GUEST_CLASS_ENTRY(GetPublicSlots),
     GUEST_CLASS_ENTRY(online_task_base_ops::AnswerZero), GUEST_CLASS_ENTRY(online_task_base_ops::FillNothing),
     GUEST_CLASS_ENTRY(T::ClearFlags), GUEST_CLASS_ENTRY(T::CancelRequest), GUEST_CLASS_ENTRY(Empty)});

// A started step sets its bit; a refused one aborts.
void Started(u32 task, u32 answer, u8 bit) {
  // Any other answer counts as a refusal, even 0, and leaves the bit clear.
  if (answer == kOnlineRequestPending) {
    Set(task, bit);
  } else {
    Abort(task);
  }
}

// After a successful end: the session to the deletion queue, the base idle.
void Close(u32 task) {
  T& t = At(task);
  PlatformCancelOverlapped(OnlineTaskBase::GetRequest(task));
  if (t.base.handle != 0u) SessionDeleteQueue::Push(t.base.handle);
  // The queue has the handle now; zeroing it keeps Destroy from pushing it again.
  t.base.handle = 0;
  t.base.state = bs::kIdle;
  t.base.flags &= bf::kKept;
  // kEndPending is still set here: 0x22 becomes 0x62, ServePending then drops the end bit to leave
  // 0x60, and the last line of Update clears the rest in the same call.
  if (Has(task, tb::kJoined)) Set(task, tb::kFinishing);
  Drop(task, tb::kJoinWanted);
}

// The served step's result, or false while its request runs.
bool Finished(u32 task, u32* result) {
  if (Load<u32>(Step(task)) == kOnlineRequestPending) return false;
  *result = PlatformGetAsyncRequestResult(Step(task), 0, 0);
  return true;
}

void ServePending(u32 task) {
  u32 result = 0;
  if (Has(task, tb::kJoinPending)) {
    if (!Finished(task, &result)) return;
    if (result != 0) {
      Abort(task);
    } else {
      // The start reuses the join's finished block. Its bit goes in before the join's comes out:
      // 0x30, 0x38, 0x28.
      Started(task, OnlineSessionStart(At(task).base.handle, 0, Step(task)), tb::kStartPending);
    }
    Drop(task, tb::kJoinPending);
  } else if (Has(task, tb::kStartPending | tb::kWritePending)) {
    if (!Finished(task, &result)) return;
    if (result != 0) Abort(task);
    Drop(task, Has(task, tb::kStartPending) ? tb::kStartPending : tb::kWritePending);
  } else if (Has(task, tb::kEndPending)) {
    if (!Finished(task, &result)) return;
    if (result != 0) {
      Abort(task);
    } else {
      Close(task);
    }
    Drop(task, tb::kEndPending);
  }
}

// The checks of a write or the end: busy, before the join or after the end
// abort the task.
bool MayCall(u32 task) {
  if (T::IsBusy(task) != 0 || !Has(task, tb::kJoined) || Has(task, tb::kFinishing)) {
    Abort(task);
    return false;
  }
  // A call in turn on a task that has already failed is dropped without a second abort.
  return !BaseHas(task, bf::kFailed);
}

}  // namespace

u32 T::ClassTable() { return kClassTable.address(); }

void T::Init(u32 task) {
  OnlineTaskBase::Construct(task);
  // Construct has just installed the base's table, so this must come after it.
  At(task).base.classTable = ClassTable();
  UserContextQueue::Construct(Queue(task), task + offsetof(T, entries));
  std::memset(At(task).stepRequest, 0, sizeof(At(task).stepRequest));
  At(task).taskFlags &= tb::kKept;
}

void T::Destroy(u32 task) {
  // The request blocks lie inside the task, so whatever still runs is cancelled before the memory
  // is given up.
  CancelRequest(task);
  UserContextQueue::Destroy(Queue(task));
  OnlineTaskBase::Destroy(task);
}

void T::Begin(u32 task, u32 players) {
  if (IsBusy(task) != 0) {
    Abort(task);
    return;
  }
  if (BaseHas(task, bf::kFailed)) return;
  T& t = At(task);
  const u32 first = LocalPlayerList::GetUserIndex(players, 0);
  UserContextQueue::PushContext(Queue(task), first, kContextId, 1);
  // The player arrays hold four entries: a list of six gives a count of 4.
  const u32 count = LocalPlayerList::GetCount(players) < kMaxPlayers ? LocalPlayerList::GetCount(players) : kMaxPlayers;
  for (u32 i = 0; i < count; ++i) {
    t.playerUsers[i] = LocalPlayerList::GetUserIndex(players, i);
    t.playerIds[i] = Load<u64>(LocalPlayerList::GetUserId(players, i));
    t.playerSlotKinds[i] = 1;
  }
  t.playerCount = static_cast<u8>(count);
  // This just sets flags. The create starts in a later Update and takes playerCount as its public
  // slots, so the count must be stored by then.
  OnlineTaskBase::RequestCreate(task, first);
  Set(task, tb::kJoinWanted);
}

// The queue goes first, so that once drained it lets the create start in the same call. The base
// goes next, so a create that finishes here is followed by its join at once and IsBusy shows no
// gap between them.
void T::Update(u32 task) {
  UserContextQueue::Pump(Queue(task));
  OnlineTaskBase::Update(task);
  T& t = At(task);
  // Only onto a created session: after an early abort the handle is 0.
  if (!Has(task, tb::kJoined) && Has(task, tb::kJoinWanted) &&
      !BaseHas(task, bf::kCreatePending | bf::kMigratePending | bf::kFailed) && t.base.state == bs::kCreated) {
    Drop(task, tb::kJoinWanted);
    // Set when the join is issued, before its result is known.
    Set(task, tb::kJoined);
    const u32 users = task + offsetof(T, playerUsers);
    const u32 kinds = task + offsetof(T, playerSlotKinds);
    Started(task, OnlineSessionJoin(t.base.handle, t.playerCount, users, kinds, Step(task)), tb::kJoinPending);
  }
  if (Has(task, tb::kJoined)) ServePending(task);
  if (Has(task, tb::kFinishing) && !Has(task, tb::kPending)) Drop(task, tb::kFinishing | tb::kJoined);
}

void T::WriteStats(u32 task, u32 player, u32 count, u32 records) {
  if (player >= At(task).playerCount) {
    Abort(task);
    return;
  }
  if (!MayCall(task)) return;
  // The player's id is passed by address: player 2 gives offset 616 + 16 = 632.
  Started(task,
          OnlineSessionWriteStats(At(task).base.handle, task + offsetof(T, playerIds) + 8 * player, count, records,
                                  Step(task)),
          tb::kWritePending);
}

void T::End(u32 task) {
  if (!MayCall(task)) return;
  Started(task, OnlineSessionEnd(At(task).base.handle, Step(task)), tb::kEndPending);
}

u32 T::IsBusy(u32 task) {
  if (!Has(task, tb::kFinishing) && Has(task, tb::kPending)) return 1;
  return OnlineTaskBase::IsBusy(task);
}

u32 T::IsNotJoined(u32 task) { return Has(task, tb::kJoined) ? 0 : 1; }
void T::ClearFlags(u32 task) { At(task).taskFlags &= tb::kKept; }
void T::CancelRequest(u32 task) {
  // Leaves the pending bits set; ClearFlags drops them.
  if (Has(task, tb::kPending)) PlatformCancelOverlapped(Step(task));
}
