/*
 * Carries one game's platform session through its steps by a single state number. A step method
 * checks the state it may start from, fills guest memory the platform can read, sends one request
 * on the task's own block and moves to a pending state. Update, run once a frame, steps the base,
 * then polls that block and moves the pending state to its settled one. The base creates and gives
 * up the session, and asks this task for flags, slots and description through the class table. The
 * request block and argument area are shared by the steps, so one must settle before the next
 * starts.
 */
#include "port/game/net/services/match_session_task.h"

#include <cstring>

#include "kit/core/guest_thread.h"
#include "kit/host/logging.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/services/session_delete_queue.h"

namespace {

using T = MatchSessionTask;
namespace ms = match_task_state;
namespace bf = online_task_flag;
namespace bs = online_task_state;

// The two values differ only in bit 0, which is set when the task hosts.
constexpr u32 kJoinHostFlags = 0x34;
constexpr u32 kHostFlags = 0x35;
constexpr u32 kGameSlots = 8;

T& At(u32 task) { return T::At(task); }
// The base is the first member, so one address serves for both.
u32 Base(u32 task) { return task; }
u32 Request(u32 task) { return task + offsetof(T, request); }
bool Failed(u32 task) { return (At(task).base.flags & bf::kFailed) != 0; }
s32 State(u32 task) { return At(task).state; }
void Fault(u32 task) { At(task).state = ms::kFaulted; }

// The class table: the base's seven slots, then the task's own.
u32 CanMigrate(u32) { return 1; }
u32 CanCreate(u32) { return 1; }
u32 CanDelete(u32) { return 1; }
u32 GetCreateFlags(u32 task) { return At(task).params != 0u ? kJoinHostFlags : kHostFlags; }
u32 GetZero(u32) { return 0; }
// The network session's eight player slots, all public.
u32 GetPublicSlots(u32) { return kGameSlots; }
u32 GetMaxValue(u32) { return 0x7FFFFFFF; }
// When hosting, the destination is left as it was.
void FillSessionInfo(u32 task, u32 destination, u32) {
  if (At(task).params != 0u)
    std::memmove(Translate<u8>(destination), Translate<u8>(At(task).params), OnlineTaskBase::kInfoBytes);
}
void Nothing(u32) {}

// The position of an entry decides which question it answers, so the order must hold. GetZero
// fills two slots and Nothing the last two.
const GuestClassTable<online_task_slot::kCount + 4> kClassTable(
    "MatchSessionTask class table",
    {GUEST_CLASS_ENTRY(CanMigrate), GUEST_CLASS_ENTRY(CanCreate), GUEST_CLASS_ENTRY(CanDelete),
     GUEST_CLASS_ENTRY(GetCreateFlags), GUEST_CLASS_ENTRY(GetPublicSlots), GUEST_CLASS_ENTRY(GetZero),
     GUEST_CLASS_ENTRY(FillSessionInfo), GUEST_CLASS_ENTRY(GetZero), GUEST_CLASS_ENTRY(GetMaxValue),
     GUEST_CLASS_ENTRY(Nothing), GUEST_CLASS_ENTRY(Nothing)});

// A started request moves to its pending state; a refused one faults.
void Started(u32 task, u32 answer, s32 pending) {
  // Only the pending answer counts as started, because Update is what moves a pending state on.
  At(task).state = answer == kOnlineRequestPending ? pending : ms::kFaulted;
}

// True when the step may start: in its state and not failed. A step out
// of its state faults the task.
bool MayStart(u32 task, bool in_state) {
  // The state is tested before the failure flag: a step out of order faults even on a failed base,
  // while one in order is merely not sent and the state stays.
  if (!in_state) {
    Fault(task);
    return false;
  }
  return !Failed(task);
}

// kArmed is missing here although the base may still be creating the session; IsBusy asks the base
// about that.
bool Pending(s32 state) {
  return state == ms::kLocalJoinPending || state == ms::kRemoteJoinPending || state == ms::kRegisterPending ||
         state == ms::kStartPending || state == ms::kWriteStatsPending || state == ms::kLeavePending ||
         state == ms::kEndPending;
}

// At least the given state, and neither faulted nor failed.
u32 AtLeast(u32 task, s32 state) {
  // kFaulted is 14, above every other state, so the comparison alone would let it through. A
  // pending state counts for the steps before it: kRemoteJoinPending (4) still answers yes for
  // kLocalJoined (3).
  return State(task) != ms::kFaulted && !Failed(task) && State(task) >= state ? 1 : 0;
}

}  // namespace

u32 T::ClassTable() { return kClassTable.address(); }

void T::Construct(u32 task) {
  OnlineTaskBase::Construct(Base(task));
  // Set after the base is constructed, so that the table left in place is the task's own.
  At(task).base.classTable = ClassTable();
  std::memset(At(task).request, 0, sizeof(At(task).request));
  At(task).state = ms::kIdle;
  At(task).params = 0;
}

void T::Destroy(u32 task) {
  // The request block lies inside the task, so the request is cancelled before the task goes away.
  PlatformCancelOverlapped(Request(task));
  OnlineTaskBase::Destroy(Base(task));
}

void T::Arm(u32 task, u32 players, u32 params) {
  const s32 state = State(task);
  if (state == ms::kFaulted || Failed(task)) return;
  // Of the states left, only kIdle (0) and kEnded (13) may begin a game; 1 to 12 mean one is under
  // way.
  if (state >= ms::kArmed && state <= ms::kEndPending) {
    Fault(task);
    return;
  }
  // Stored before the create is requested, since GetCreateFlags and FillSessionInfo read it to
  // tell joining from hosting.
  At(task).params = params;
  At(task).state = ms::kArmed;
  OnlineTaskBase::RequestCreate(Base(task), LocalPlayerList::GetUserIndex(players, 0));
}

void T::Update(u32 task) {
  // The base goes first, so a failure it raises in this frame is seen by the test below.
  OnlineTaskBase::Update(Base(task));
  const s32 state = State(task);
  if (state == ms::kFaulted || Failed(task) || !Pending(state)) return;
  // The block's first word is its status, and the state waits while that reads pending.
  if (Load<u32>(Request(task)) == kOnlineRequestPending) return;
  if (PlatformGetAsyncRequestResult(Request(task), 0, 0) != 0) {
    Fault(task);
    return;
  }
  switch (state) {
    case ms::kLocalJoinPending:
      At(task).state = ms::kLocalJoined;
      break;
    case ms::kRemoteJoinPending:
      At(task).state = ms::kRemoteJoined;
      break;
    case ms::kRegisterPending:
      At(task).state = ms::kRegistered;
      break;
    case ms::kEndPending:
      // Gives up the session; the task then rests in kEnded, from which Arm accepts a new game.
      OnlineTaskBase::Discard(Base(task));
      At(task).state = ms::kEnded;
      break;
    // State 8 moves up to 9, while 10 and 11 come back to it, so writes and leaves can repeat
    // until End.
    default:  // the start, a statistics write or a leave
      At(task).state = ms::kStarted;
      break;
  }
}

// Unlike Arm, this also works on a faulted task, and so is a way back to kIdle.
void T::Abort(u32 task) {
  PlatformCancelOverlapped(Request(task));
  At(task).state = ms::kIdle;
  OnlineTaskBase::Discard(Base(task));
}

void T::CancelRequest(u32 task) { PlatformCancelOverlapped(Request(task)); }
void T::ResetState(u32 task) { At(task).state = ms::kIdle; }

void T::JoinLocalUsers(u32 task, u32 users, u32 count) {
  // kArmed covers both the creating and the created session, so the base must confirm that the
  // handle exists and is not about to be deleted.
  const bool ready = State(task) == ms::kArmed && At(task).base.state == bs::kCreated &&
                     (At(task).base.flags & bf::kDeletePending) == 0;
  if (!MayStart(task, ready)) return;
  if (count > T::kLocalUsers) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Game session: {} local users, room for {}", count, T::kLocalUsers);
    Fault(task);
    return;
  }
  auto& a = At(task).arguments.local;
  for (u32 i = 0; i < T::kLocalUsers; ++i) {
    a.users[i] = i < count ? Load<u32>(users + 4 * i) : 0u;
    a.kinds[i] = 0;
  }
  // The flags follow the two 4-byte indices directly: users at +216, kinds at +224.
  const u32 area = task + offsetof(T, arguments);
  Started(task, OnlineSessionJoin(At(task).base.handle, count, area, area + sizeof(a.users), Request(task)),
          ms::kLocalJoinPending);
}

// A count of 0 still sends the request, because Register accepts only kRemoteJoined.
void T::JoinRemotePlayers(u32 task, u32 ids, u32 count) {
  if (!MayStart(task, State(task) == ms::kLocalJoined)) return;
  if (count > T::kRemotePlayers) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Game session: {} remote players, room for {}", count, T::kRemotePlayers);
    Fault(task);
    return;
  }
  auto& a = At(task).arguments.remote;
  for (u32 i = 0; i < T::kRemotePlayers; ++i) {
    a.ids[i] = i < count ? Load<u64>(ids + 8 * i) : u64{0};
    a.kinds[i] = 0;
  }
  const u32 area = task + offsetof(T, arguments);
  Started(task, OnlineSessionJoinById(At(task).base.handle, count, area, area + sizeof(a.ids), Request(task)),
          ms::kRemoteJoinPending);
}

void T::Register(u32 task, u64 nonce) {
  if (!MayStart(task, State(task) == ms::kRemoteJoined)) return;
  // The size is passed by address too, so it is set afresh for each registration. The reply goes
  // into the task because it arrives after this method has returned.
  At(task).registerReplySize = T::kRegisterReplyBytes;
  GuestStackFrame frame(8);
  Store<u64>(frame.address(), nonce);
  Started(
      task,
      OnlineSessionRegister(At(task).base.handle, frame.address(), T::kRegisterReplyBytes,
                            task + offsetof(T, registerReplySize), task + offsetof(T, registerReply), Request(task)),
      ms::kRegisterPending);
}

void T::Start(u32 task) {
  if (!MayStart(task, State(task) == ms::kRegistered)) return;
  Started(task, OnlineSessionStart(At(task).base.handle, 0, Request(task)), ms::kStartPending);
}

void T::WriteStats(u32 task, u64 user_id) {
  if (!MayStart(task, State(task) == ms::kStarted)) return;
  GuestStackFrame frame(8);
  Store<u64>(frame.address(), user_id);
  Started(
      task,
      OnlineSessionWriteStats(At(task).base.handle, frame.address(), 0, task + offsetof(T, arguments), Request(task)),
      ms::kWriteStatsPending);
}

void T::LeavePlayers(u32 task, u32 ids, u32 count) {
  if (!MayStart(task, State(task) == ms::kStarted)) return;
  // A longer list is cut, not refused: of five ids the first three go out and the others are not
  // remembered.
  const u32 taken = count < T::kRemotePlayers ? count : T::kRemotePlayers;
  auto& a = At(task).arguments.remote;
  for (u32 i = 0; i < T::kRemotePlayers; ++i) a.ids[i] = i < taken ? Load<u64>(ids + 8 * i) : u64{0};
  Started(task, OnlineSessionLeave(At(task).base.handle, taken, task + offsetof(T, arguments), Request(task)),
          ms::kLeavePending);
}

void T::End(u32 task) {
  if (!MayStart(task, State(task) == ms::kStarted)) return;
  Started(task, OnlineSessionEnd(At(task).base.handle, Request(task)), ms::kEndPending);
}

u32 T::IsBusy(u32 task) {
  // A failed base stops Update from settling the state, so a pending state then no longer counts
  // as busy by itself.
  if (Pending(State(task)) && !Failed(task)) return 1;
  return OnlineTaskBase::IsBusy(Base(task));
}
u32 T::HasFailed(u32 task) { return State(task) == ms::kFaulted || Failed(task) ? 1 : 0; }
u32 T::IsEnded(u32 task) { return State(task) == ms::kEnded && !Failed(task) ? 1 : 0; }
u32 T::IsActive(u32 task) { return AtLeast(task, ms::kArmed); }
u32 T::HasLocalsJoined(u32 task) { return AtLeast(task, ms::kLocalJoined); }
u32 T::HasRemotesJoined(u32 task) { return AtLeast(task, ms::kRemoteJoined); }
u32 T::IsRegistered(u32 task) { return AtLeast(task, ms::kRegistered); }
u32 T::HasStarted(u32 task) { return AtLeast(task, ms::kStarted); }
s32 T::EffectiveState(u32 task) { return Failed(task) ? ms::kFaulted : State(task); }
