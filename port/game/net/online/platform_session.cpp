/*
 * Runs a network session's platform task from start to running or failed, and moves the session to
 * a new host when one has been chosen. The link half is a small state machine: a begin call starts
 * the task, and Update steps it each frame, watches for failure and registers the session key
 * once. The handover half keeps one process-wide state, advanced partly by Step and partly by the
 * two message handlers. The new host migrates, sends its session information and waits for
 * acknowledgements; the other peers wait for that information, migrate and acknowledge. Both
 * halves drive the same OnlineSessionTask inside the link.
 */
#include "port/game/net/online/platform_session.h"

#include <cstring>

#include "kit/core/guest_globals.h"
#include "kit/core/guest_thread.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/services/online_records.h"
#include "port/game/net/session/session_paths.h"
#include "port/game/net/transport/bit_stream.h"

namespace {

using L = PlatformSessionLink;
namespace ls = platform_link_state;
namespace hs = host_handover_state;
namespace ts = session_task_state;

constexpr u32 kInfoBytes = OnlineTaskBase::kInfoBytes;

// Shared by all links, so one handover can be tracked at a time. Its resting value is 1, not 0.
const tol::GuestGlobal<be<u32>> kHandoverState("HostHandoverState", be<u32>(hs::kNone));

L& At(u32 link) { return L::At(link); }
u32 Task(u32 link) { return L::TaskOf(link); }
// Reads the link's session field, which the two begin calls fill in; the handover functions rely
// on it being set.
NetSessionRecord& SessionOf(u32 link) { return NetSessionRecord::At(At(link).session); }

// Clears the id and the two flag bits that belong to it. Bits 0 to 5 have other users and must
// survive.
void ClearKey(u32 link) {
  std::memset(At(link).sessionKey, 0, sizeof(At(link).sessionKey));
  At(link).sessionKeyFlags &= static_cast<u8>(~L::kKeyFlagsOurs);
}

// The count is checked before the id is loaded, so an empty list is never read. Only the first
// player's id is examined.
bool Refused(u32 link, u32 players) {
  if (At(link).state != ls::kIdle || LocalPlayerList::GetCount(players) == 0) return true;
  return IsRefusedUserId(Load<u64>(LocalPlayerList::GetUserId(players, 0)));
}

// The writer and its buffer share one guest stack frame, with the buffer directly behind the
// writer, and both end when this returns.
void SendSessionInfo(u32 peer, u32 info) {
  GuestStackFrame frame(sizeof(BitWriter) + kInfoBytes);
  const u32 writer = frame.address();
  BitWriter::Construct(writer, writer + sizeof(BitWriter), kInfoBytes);
  BitWriter::WriteBytes(writer, info, kInfoBytes);
  NetPeer::SendMessage(peer, HostHandover::kSessionInfoMessage, writer);
}

// The message number says everything: the writer is built but nothing is written into it.
void SendAcknowledge(u32 peer) {
  GuestStackFrame frame(sizeof(BitWriter) + 4);
  const u32 writer = frame.address();
  BitWriter::Construct(writer, writer + sizeof(BitWriter), 4);
  NetPeer::SendMessage(peer, HostHandover::kAcknowledgeMessage, writer);
}

// Compares with the current hostPeer, so it has to be asked before ChangeHost replaces that field.
bool Waited(const NetSessionRecord& s, u32 peer) {
  return !(s.hostValue == HostHandover::kModeHostNotAwaited && peer == s.hostPeer);
}

}  // namespace

void L::Construct(u32 link) {
  OnlineSessionTask::Construct(Task(link));
  ClearKey(link);
  At(link).state = ls::kIdle;
}

void L::Destruct(u32 link) { OnlineSessionTask::Destroy(Task(link)); }

// The session address and the options are left as they were.
void L::Reset(u32 link) {
  ClearKey(link);
  OnlineSessionTask::Reset(Task(link));
  At(link).state = ls::kIdle;
}

// A refusal marks the link failed even if a start was under way, and leaves its session and task
// untouched. Since a begin needs an idle link, a failed one must be reset before the next try.
void L::BeginJoin(u32 link, u32 players, u32 session, u32 description, u32 closed) {
  if (Refused(link, players)) {
    At(link).state = ls::kFailed;
    return;
  }
  At(link).session = session;
  At(link).state = ls::kStartingJoin;
  OnlineSessionTask::BeginJoin(Task(link), closed, session, description);
}

void L::BeginHost(u32 link, u32 players, u32 session, u32 closed) {
  if (Refused(link, players)) {
    At(link).state = ls::kFailed;
    return;
  }
  At(link).session = session;
  At(link).state = ls::kStartingHost;
  OnlineSessionTask::BeginHost(Task(link), closed, session);
}

void L::Update(u32 link) {
  L& l = At(link);
  if (l.state == ls::kIdle || l.state == ls::kFailed) return;
  OnlineSessionTask::Update(Task(link));
  // Has to come before the check below: a stopped task is also no longer starting and would
  // otherwise be taken for a running one.
  if (l.task.taskState == ts::kStopped || OnlineTaskBase::HasFailed(Task(link)) != 0) {
    l.state = ls::kFailed;
    return;
  }
  // Leaving the starting state happens once per begin, so the key is registered once, while later
  // frames still step the task and can still fail the link.
  if ((l.state == ls::kStartingHost || l.state == ls::kStartingJoin) && l.task.taskState != ts::kStarting) {
    l.state = ls::kRunning;
    SetOnceValue::Set(GetSessionKey(link), OnlineTaskBase::GetSessionInfo(Task(link)));
  }
}

// Only the lowest bit of `value` counts: 3 sets the option and 2 clears it. The other option bits
// are kept.
void L::SetOption(u32 link, u32 value) {
  At(link).options = static_cast<u8>((At(link).options & ~kOptionBit) | ((value & 1) != 0 ? kOptionBit : 0));
}

u32 HostHandover::StateAddress() { return kHandoverState.address(); }
u32 HostHandover::GetState() { return kHandoverState.get(); }
void HostHandover::SetState(u32 state) { kHandoverState.get() = state; }

void HostHandover::OnSessionInfo(u32 link, u32 reader, u32 peer) {
  if (GetState() != hs::kAwaitingInfo) return;
  // The zero check matters because chosenPeer is also 0 while nobody is chosen, and the two would
  // match.
  if (peer == 0 || peer != SessionOf(link).chosenPeer) return;
  GuestStackFrame frame(kInfoBytes);
  ReadSessionInfo(reader, frame.address());
  OnlineSessionTask::BeginMigrate(Task(link), frame.address());
  SetState(hs::kMigrating);
}

void HostHandover::OnAcknowledge(u32 link, u32 peer) {
  if (GetState() != hs::kAwaitingAcks) return;
  const u32 session = At(link).session;
  const NetSessionRecord& s = SessionOf(link);
  bool all = true;
  for (u32 i = 0; i < NetSession::ActivePeerCount(session); ++i) {
    const u32 p = NetSession::ActivePeer(session, i);
    if (p == 0 || p == s.localPeer) continue;
    // The sender is marked before the test on the next line, so the last acknowledgement completes
    // the handover in this same call. A sender that is not among the active peers marks nothing.
    if (p == peer) NetPeer::At(p).peerFlags |= kAcknowledged;
    if (Waited(s, p) && (NetPeer::At(p).peerFlags & kAcknowledged) == 0) all = false;
  }
  if (all) Complete(link);
}

void HostHandover::Complete(u32 link) {
  const u32 session = At(link).session;
  NetSessionRecord& s = SessionOf(link);
  // Kept because ChangeHost overwrites hostPeer, and the old host may still need its release
  // below.
  const u32 old_host = s.hostPeer;
  NetSession::ChangeHost(session);
  if (s.localPeer != 0 && s.localPeer == s.hostPeer) {
    for (u32 i = 0; i < NetSession::ActivePeerCount(session); ++i) {
      const u32 p = NetSession::ActivePeer(session, i);
      // Also drops an old host that was not waited for, if its acknowledgement has not come by
      // now.
      if (p != 0 && p != s.localPeer && (NetPeer::At(p).peerFlags & kAcknowledged) == 0) NetPeer::Disconnect(p, 0);
    }
    if (s.hostValue == kModeNotice && old_host != 0) NetPeer::SendAdmissionRelease(old_host);
  }
  SetState(hs::kNone);
}

void HostHandover::Step(u32 link) {
  NetSessionRecord& s = SessionOf(link);
  const u32 session = At(link).session;
  const u32 local = s.localPeer;
  const u32 chosen = s.chosenPeer;
  if (local == 0 || chosen == 0) return;
  const u32 task = Task(link);
  switch (GetState()) {
    case hs::kNone:
      // Marks left from an earlier handover would count as acknowledgements of this one.
      for (u32 i = 0; i < NetSession::ActivePeerCount(session); ++i) {
        if (const u32 p = NetSession::ActivePeer(session, i); p != 0) {
          NetPeer::At(p).peerFlags &= static_cast<u8>(~kAcknowledged);
        }
      }
      // The new host migrates with no information to follow; everyone else must first receive what
      // it produces.
      if (chosen == local) {
        OnlineSessionTask::BeginMigrate(task, 0);
        SetState(hs::kMigrating);
      } else {
        SetState(hs::kAwaitingInfo);
      }
      break;
    case hs::kMigrating: {
      // Polled on every Step until the task has left its starting state; a finished task does not
      // move the handover on.
      if (OnlineSessionTask::IsStarting(task) != 0 || OnlineSessionTask::IsFinished(task) != 0) break;
      if (chosen != local) {
        SendAcknowledge(chosen);
        NetSession::ChangeHost(session);
        NetPeer::At(local).linkState = NetPeerState::kLinked;
        SetState(hs::kNone);
        break;
      }
      bool any = false;
      for (u32 i = 0; i < NetSession::ActivePeerCount(session); ++i) {
        const u32 p = NetSession::ActivePeer(session, i);
        if (p == 0 || p == local || NetPeer::At(p).linkState == NetPeerState::kClosed) continue;
        SendSessionInfo(p, OnlineTaskBase::GetSessionInfo(task));
        if (Waited(s, p)) any = true;
      }
      // Set before Complete, which puts the state back to kNone; the other way round, a handover
      // with nobody to wait for would stay in kAwaitingAcks.
      SetState(hs::kAwaitingAcks);
      if (!any) Complete(link);
      break;
    }
    // The two awaiting states move on through OnSessionInfo and OnAcknowledge, not here.
    default:
      break;
  }
}
