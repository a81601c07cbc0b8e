/*
 * Drives a platform session from its creation to its end. BeginHost and BeginJoin record the game
 * session and its slot counts, publish the first values and request creation through the base
 * task. Repeated calls of Update then wait for the base to finish, collect completed requests and
 * bring the published values, slot counts and members into line with the game session. The pending
 * bits in taskFlags allow one local, one remote and one modify request in flight at a time, and a
 * failed result aborts the task. Reset returns the task to idle for another start.
 */
#include "port/game/net/online/online_session_task.h"

#include <algorithm>
#include <cstring>

#include "kit/core/guest_thread.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/services/session_delete_queue.h"
#include "port/game/net/transport/bit_stream.h"

namespace {

using T = OnlineSessionTask;
namespace ts = session_task_state;
namespace tf = session_task_flag;
namespace pub = session_publish;
namespace bf = online_task_flag;
namespace bs = online_task_state;

constexpr u16 kJoinFlags = 0x003E;
constexpr u16 kClosedFlags = 0x0300;
constexpr u16 kJoinInProgressDisabled = 0x0400;
constexpr u16 kHostFlag = 0x0001;
constexpr u32 kQosCapacityBits = 2048;

T& At(u32 task) { return T::At(task); }
u32 Queue(u32 task) { return task + offsetof(T, queue); }
bool Failed(u32 task) { return (At(task).base.flags & bf::kFailed) != 0; }
bool HasFlag(u32 task, u8 bit) { return (At(task).taskFlags & bit) != 0; }

u64 Settings(u32 task) { return Load<u64>(At(task).session + NetSession::kSettings); }
// Counts from the lowest bit: low 33 and count 2 read bits 33 and 34 as a number from 0 to 3.
u32 Bits(u64 word, u32 low, u32 count) { return static_cast<u32>((word >> low) & ((u64{1} << count) - 1)); }
// The four bits hold the limit less 2, so the range is 2 to 17; a stored 6 means 8 players.
u32 PlayerLimit(u64 settings) { return Bits(settings, 60, 4) + 2; }
u32 SessionUser(u32 task) { return NetSessionRecord::At(At(task).session).localPlayers.entries[0].userIndex; }

// The class table: the base's seven slots, then ours.
u32 CanMigrate(u32) { return 1; }
u32 CanDelete(u32) { return 1; }
// Answers 1 only once the queue that Publish and PublishInitial fill is no longer busy.
u32 CanCreate(u32 task) { return UserContextQueue::IsBusy(Queue(task)) == 0 ? 1 : 0; }
u32 GetCreateFlags(u32 task) { return At(task).createFlags; }
u32 GetPublicSlots(u32 task) { return At(task).publicSlots; }
u32 GetPrivateSlots(u32 task) { return At(task).privateSlots; }
void FillSessionInfo(u32 task, u32 destination, u32 force) {
  // A host's destination stays untouched unless force is set; a joining task hands over the
  // information from its description either way.
  if (force != 0 || (At(task).createFlags & kHostFlag) == 0) {
    std::memmove(Translate<u8>(destination), At(task).description, OnlineTaskBase::kInfoBytes);
  }
}
u32 GetDescriptionEntry(u32 task) { return T::GetDescription(task); }
void Empty(u32) {}

// An entry's place in this list is its slot number, so entries must not be reordered, even
// neighbours of the same signature.
const GuestClassTable<session_task_slot::kCount> kClassTable("OnlineSessionTask class table",
                                                             {GUEST_CLASS_ENTRY(CanMigrate),
                                                              GUEST_CLASS_ENTRY(CanCreate),
                                                              GUEST_CLASS_ENTRY(CanDelete),
                                                              GUEST_CLASS_ENTRY(GetCreateFlags),
                                                              GUEST_CLASS_ENTRY(GetPublicSlots),
                                                              GUEST_CLASS_ENTRY(GetPrivateSlots),
                                                              GUEST_CLASS_ENTRY(FillSessionInfo),
                                                              GUEST_CLASS_ENTRY(T::CancelRequests),
                                                              GUEST_CLASS_ENTRY(T::BeginMigrate),
                                                              GUEST_CLASS_ENTRY(GetDescriptionEntry),
                                                              GUEST_CLASS_ENTRY(T::IsHosting),
                                                              GUEST_CLASS_ENTRY(T::IsFinished),
                                                              GUEST_CLASS_ENTRY(T::IsStarting),
                                                              GUEST_CLASS_ENTRY(T::IsActive),
                                                              GUEST_CLASS_ENTRY(T::SetPublished33to34),
                                                              GUEST_CLASS_ENTRY(T::SetPublished43to49),
                                                              GUEST_CLASS_ENTRY(T::SetPublishedOpenSlots),
                                                              GUEST_CLASS_ENTRY(T::SetPublishedOpenSlotsCapped),
                                                              GUEST_CLASS_ENTRY(T::SetPublishedOpenPrivateSlots),
                                                              GUEST_CLASS_ENTRY(T::SetPublished36to38),
                                                              GUEST_CLASS_ENTRY(Empty)});

void PushProperty(u32 task, u32 value) {
  GuestStackFrame frame(4);
  Store<u32>(frame.address(), value);
  UserContextQueue::PushProperty(Queue(task), SessionUser(task), frame.address());
}

// The six published values, in publishing order.
struct Published {
  u32 values[6];
};

// A closed task reports 0 for its three open-slot values, whatever the session counts. The order
// must match PublishedByte, since Publish and PublishChanged pair the two by index.
Published CurrentValues(u32 task) {
  const u64 settings = Settings(task);
  const u32 session = At(task).session;
  const bool closed = HasFlag(task, tf::kClosed);
  auto open = [&](s32 v) { return closed ? 0u : static_cast<u32>(v); };
  return {{Bits(settings, 33, 2), Bits(settings, 43, 7), open(NetSession::GetOpenSlots(session, 0)),
           open(NetSession::GetOpenSlotsCapped(session, 0)), open(NetSession::GetOpenPrivateSlots(session, 0)),
           Bits(settings, 36, 3)}};
}

u8* PublishedByte(u32 task, u32 index) {
  T& t = At(task);
  u8* bytes[6] = {&t.published33to34,          &t.published43to49,           &t.publishedOpenSlots,
                  &t.publishedOpenSlotsCapped, &t.publishedOpenPrivateSlots, &t.published36to38};
  return bytes[index];
}

// The setters' values as written: the first whole, the others' low byte.
void Publish(u32 task, u32 index, u32 value) {
  // Only the low byte is remembered: 0x102 at index 0 is pushed whole and kept as 2.
  PushProperty(task, index == 0 ? value : (value & 0xFF));
  *PublishedByte(task, index) = static_cast<u8>(value);
}

void PublishInitial(u32 task) {
  const u64 settings = Settings(task);
  const u32 user = SessionUser(task);
  UserContextQueue::PushContext(Queue(task), user, pub::kJoinInProgressContext, Bits(settings, 35, 1) == 0 ? 1 : 0);
  UserContextQueue::PushContext(Queue(task), user, pub::kGameModeContext, 1);
  const Published p = CurrentValues(task);
  // Pushed without a comparison, because the remembered bytes start at 0 and PublishChanged would
  // skip a first value of 0.
  for (u32 i = 0; i < 6; ++i) Publish(task, i, p.values[i]);
  PushProperty(task, 0);
}

void PublishChanged(u32 task) {
  const Published p = CurrentValues(task);
  for (u32 i = 0; i < 6; ++i) {
    // Both sides are compared as bytes. A count of -1 is widened to 0xFFFFFFFF but remembered as
    // 0xFF, so comparing whole words would publish it again on every call.
    if (static_cast<u8>(p.values[i]) != *PublishedByte(task, i)) Publish(task, i, p.values[i]);
  }
}

void UpdateQosListener(u32 task) {
  const u32 session = At(task).session;
  const u32 info = OnlineTaskBase::GetSessionInfo(task);
  // A full session stops listening: at a limit of 8 the eighth player turns the listener off, and
  // it comes back on a later Update when the count falls to 7.
  if (NetSession::CountPeerPlayers(session, 0) >= PlayerLimit(Settings(task))) {
    OnlineQosListen(info, 0, 0, pub::kQosBitsPerSecond, pub::kQosListenOff);
    return;
  }
  GuestStackFrame frame(sizeof(BitWriter) + pub::kQosBufferBytes);
  const u32 writer = frame.address();
  const u32 buffer = writer + sizeof(BitWriter);
  BitWriter::Construct(writer, buffer, pub::kQosBufferBytes);
  BitWriter::At(writer).capacity = kQosCapacityBits;
  BitWriter::Write(writer, 0, 8);
  NetSession::WriteSlotInfo(session, writer);
  OnlineQosListen(info, buffer, BitWriter::GetByteCount(writer), pub::kQosBitsPerSecond, pub::kQosListenData);
}

void StepModify(u32 task) {
  T& t = At(task);
  // Waits for all three bits, so that the slot counts are not modified under a join or leave in
  // flight.
  if (HasFlag(task, tf::kLocalPending | tf::kRemotePending | tf::kModifyPending)) return;
  s32 public_slots = 0, private_slots = 0;
  T::ComputeSlotCounts(task, &public_slots, &private_slots);
  const u64 settings = Settings(task);
  const bool sent_closed = (t.sentFlags & 0x80) != 0;
  bool closed;
  // With bit 35 set the closed state stays as last sent, so only changed slot counts cause a
  // request. Otherwise the task's own closed flag decides, and failing that, fullness: 8 players
  // at a limit of 8 close the session, 7 open it again.
  if (Bits(settings, 35, 1) != 0) {
    closed = sent_closed;
  } else if (HasFlag(task, tf::kClosed)) {
    closed = true;
  } else {
    closed = NetSession::CountPeerPlayers(t.session, 0) >= PlayerLimit(settings);
  }
  if (static_cast<u8>(public_slots) == t.publicSlots && static_cast<u8>(private_slots) == t.privateSlots &&
      closed == sent_closed) {
    return;
  }
  // Recorded before the request is sent, so the next call compares with the new values and does
  // not send them again.
  t.publicSlots = static_cast<u8>(public_slots);
  t.privateSlots = static_cast<u8>(private_slots);
  t.sentFlags = static_cast<u8>(closed ? (t.sentFlags | 0x80) : (t.sentFlags & 0x7F));
  t.createFlags = static_cast<u16>(closed ? (t.createFlags | kClosedFlags) : (t.createFlags & ~kClosedFlags));
  OnlineSessionModify(t.base.handle, t.createFlags, t.publicSlots, t.privateSlots, task + offsetof(T, modifyRequest));
  t.taskFlags |= tf::kModifyPending;
}

void Poll(u32 task, u8 pending, u32 request) {
  if (!HasFlag(task, pending) || Load<u32>(request) == kOnlineRequestPending) return;
  const u32 result = PlatformGetAsyncRequestResult(request, 0, 0);
  At(task).taskFlags &= static_cast<u8>(~pending);
  if (result != 0) OnlineTaskBase::Abort(task);
}

void Begin(u32 task, u32 closed, u32 session, bool host, u32 description) {
  T& t = At(task);
  if (t.taskState == ts::kStopped || Failed(task)) return;
  // A second start of a live task stops it instead of starting it over; Reset brings it back to
  // idle.
  if (t.taskState == ts::kStarting || t.taskState == ts::kRunning) {
    t.taskState = ts::kStopped;
    return;
  }
  // The session and both flags must be in place before PublishInitial, which reads the settings
  // through the session and the closed flag through CurrentValues.
  t.session = session;
  t.taskFlags = static_cast<u8>((closed & 1) != 0 ? (t.taskFlags | tf::kClosed) : (t.taskFlags & ~tf::kClosed));
  t.taskFlags = static_cast<u8>(host ? (t.taskFlags | tf::kHosting) : (t.taskFlags & ~tf::kHosting));
  PublishInitial(task);
  const u64 settings = Settings(task);
  u16 flags = (closed & 1) != 0 ? static_cast<u16>(kJoinFlags | kClosedFlags) : kJoinFlags;
  if (Bits(settings, 35, 1) != 0) flags |= kJoinInProgressDisabled;
  t.sentFlags = static_cast<u8>((closed & 1) != 0 ? (t.sentFlags | 0x80) : (t.sentFlags & 0x7F));
  if (host) flags |= kHostFlag;
  t.createFlags = flags;
  s32 public_slots = 0, private_slots = 0;
  T::ComputeSlotCounts(task, &public_slots, &private_slots);
  t.privateSlots = static_cast<u8>(private_slots);
  t.publicSlots = static_cast<u8>(public_slots);
  if (host) {
    const LocalPlayerEntry& first = NetSessionRecord::At(session).localPlayers.entries[0];
    std::memcpy(t.description + T::kNonceOffset, first.userId, sizeof(first.userId));
  } else if (description != 0) {
    std::memmove(t.description, Translate<u8>(description), T::kDescriptionBytes);
  } else {
    // No found session to join: the platform refuses the information.
    std::memset(t.description, 0, sizeof(t.description));
  }
  // Comes last because the class table's getters read the flags, slot counts and description
  // filled in above.
  OnlineTaskBase::RequestCreate(task, SessionUser(task));
  t.taskState = ts::kStarting;
}

}  // namespace

u32 PeerPrefersPrivateSlots(u32 peer) { return NetPeer::At(peer).mode == 1 ? 1 : 0; }

u32 T::ClassTable() { return kClassTable.address(); }

void T::Construct(u32 task) {
  OnlineTaskBase::Construct(task);
  At(task).base.classTable = ClassTable();
  UserContextQueue::Construct(Queue(task), task + offsetof(T, entries));
  T& t = At(task);
  std::memset(t.localRequest, 0, sizeof(t.localRequest));
  std::memset(t.remoteRequest, 0, sizeof(t.remoteRequest));
  std::memset(t.modifyRequest, 0, sizeof(t.modifyRequest));
  ClearSessionFields(task);
}

void T::Destroy(u32 task) {
  CancelRequests(task);
  UserContextQueue::Destroy(Queue(task));
  OnlineTaskBase::Destroy(task);
}

void T::Reset(u32 task) {
  T& t = At(task);
  PlatformCancelOverlapped(OnlineTaskBase::GetRequest(task));
  // The handle is queued for deletion and then zeroed, so a second Reset does not queue it again.
  if (t.base.handle != 0u) SessionDeleteQueue::Push(t.base.handle);
  t.base.handle = 0;
  t.base.state = bs::kIdle;
  t.base.flags &= bf::kKept;
  UserContextQueue::Clear(Queue(task));
  // The cancel calls take the request blocks, so they come before ClearSessionFields overwrites
  // those with zeros.
  CancelRequests(task);
  ClearSessionFields(task);
}

void T::ClearSessionFields(u32 task) {
  T& t = At(task);
  t.taskState = ts::kIdle;
  // The hosting and closed bits survive this; Begin sets or clears both for the next session.
  t.taskFlags &= static_cast<u8>(~(tf::kLocalPending | tf::kRemotePending | tf::kModifyPending));
  std::memset(t.localUsers, 0, sizeof(t.localUsers));
  for (auto& k : t.localSlotKinds) k = 0;
  t.localCount = 0;
  for (auto& k : t.localRequestUsers) k = 0;
  for (auto& k : t.localRequestSlotKinds) k = 0;
  for (auto& h : t.remoteHandles) h = 0;
  for (auto& id : t.remoteUserIds) id = 0;
  for (auto& k : t.remoteSlotKinds) k = 0;
  t.remoteCount = 0;
  for (auto& id : t.remoteRequestIds) id = 0;
  for (auto& k : t.remoteRequestSlotKinds) k = 0;
  std::memset(t.localRequest, 0, sizeof(t.localRequest));
  std::memset(t.remoteRequest, 0, sizeof(t.remoteRequest));
  std::memset(t.modifyRequest, 0, sizeof(t.modifyRequest));
  t.createFlags = 0;
  t.publicSlots = t.privateSlots = 0;
  t.published33to34 = t.published43to49 = t.publishedOpenSlots = 0;
  t.publishedOpenSlotsCapped = t.publishedOpenPrivateSlots = t.published36to38 = 0;
}

// The pending bits stay set here; Reset clears them afterwards through ClearSessionFields.
void T::CancelRequests(u32 task) {
  PlatformCancelOverlapped(task + offsetof(T, localRequest));
  PlatformCancelOverlapped(task + offsetof(T, remoteRequest));
  PlatformCancelOverlapped(task + offsetof(T, modifyRequest));
}

void T::BeginJoin(u32 task, u32 closed, u32 session, u32 description) {
  Begin(task, closed, session, false, description);
}
void T::BeginHost(u32 task, u32 closed, u32 session) { Begin(task, closed, session, true, 0); }

void T::Update(u32 task) {
  OnlineTaskBase::Update(task);
  T& t = At(task);
  if (t.taskState == ts::kStopped || t.taskState == ts::kIdle || Failed(task)) return;
  UserContextQueue::Pump(Queue(task));
  const u32 base_state = t.base.state;
  if (t.taskState == ts::kStarting && (t.base.flags & (bf::kCreatePending | bf::kMigratePending)) == 0 &&
      base_state != bs::kCreating && base_state != bs::kMigrating) {
    // The session information is copied once creation or migration has ended, replacing what Begin
    // put into those bytes.
    std::memmove(t.description, t.base.sessionInfo, OnlineTaskBase::kInfoBytes);
    t.taskState = ts::kRunning;
  }
  if (t.taskState != ts::kRunning) return;
  // Polling precedes the test of the session's state, so requests are collected even while the
  // session is not active, and a bit cleared here lets its step run in the same call.
  Poll(task, tf::kLocalPending, task + offsetof(T, localRequest));
  Poll(task, tf::kRemotePending, task + offsetof(T, remoteRequest));
  Poll(task, tf::kModifyPending, task + offsetof(T, modifyRequest));
  if (NetSessionRecord::At(t.session).state != NetSessionState::kActive) return;
  PublishChanged(task);
  UpdateQosListener(task);
  // Leaves come before the modify, and joins come last. A local leave started here holds back the
  // modify and the local join, a remote leave the modify and the remote join, and a modify holds
  // back both joins, until a later Update has polled the result.
  StepLocalLeave(task);
  StepRemoteLeave(task);
  StepModify(task);
  StepLocalJoin(task);
  StepRemoteJoin(task);
}

void T::BeginMigrate(u32 task, u32 info) {
  OnlineTaskBase::RequestMigrate(task, info);
  // Back to starting, so that Update holds the membership steps until the migration is over and
  // then copies the session information again.
  At(task).taskState = ts::kStarting;
}

u32 T::IsHosting(u32 task) { return HasFlag(task, tf::kHosting) ? 1 : 0; }
u32 T::IsFinished(u32 task) { return At(task).taskState == ts::kStopped || Failed(task) ? 1 : 0; }
u32 T::IsStarting(u32 task) { return IsFinished(task) == 0 && At(task).taskState == ts::kStarting ? 1 : 0; }
// Depends on the numeric order of the states: starting and running must stay above idle, while
// stopped is ruled out by IsFinished.
u32 T::IsActive(u32 task) { return IsFinished(task) == 0 && At(task).taskState > ts::kIdle ? 1 : 0; }

// The value is pushed even if it is unchanged. On a running task the next PublishChanged puts the
// session's own value back if the low bytes differ.
void T::SetPublished33to34(u32 task, u32 value) { Publish(task, 0, value); }
void T::SetPublished43to49(u32 task, u32 value) { Publish(task, 1, value); }
void T::SetPublishedOpenSlots(u32 task, u32 value) { Publish(task, 2, value); }
void T::SetPublishedOpenSlotsCapped(u32 task, u32 value) { Publish(task, 3, value); }
void T::SetPublishedOpenPrivateSlots(u32 task, u32 value) { Publish(task, 4, value); }
void T::SetPublished36to38(u32 task, u32 value) { Publish(task, 5, value); }

void T::ComputeSlotCounts(u32 task, s32* public_slots, s32* private_slots) {
  const u64 settings = Settings(task);
  const u32 limit = PlayerLimit(settings);
  // Private slots are carved out of the limit and capped by it, so the public count cannot go
  // negative. With a limit of 8, 2 private and 1 in bits 50 to 52, public is 8 + 1 - 2 = 7; with a
  // limit of 2 and 5 private, private becomes 2 and public keeps just the extra.
  const u32 priv = std::min(Bits(settings, 53, 3), limit);
  *private_slots = static_cast<s32>(priv);
  *public_slots = static_cast<s32>(limit + Bits(settings, 50, 3) - priv);
}
