// The platform session's member list kept equal to the game's players: the
// local users of the session's local player list and the players the remote
// peers carry, each in a public or a private slot.

#include <algorithm>

#include "kit/core/guest_thread.h"
#include "platform/online/platform_sessions.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_session_task.h"
#include "port/game/net/online/player_handle.h"

namespace {

using T = OnlineSessionTask;
namespace tf = session_task_flag;

T& At(u32 task) { return T::At(task); }
NetSessionRecord& Session(u32 task) { return NetSessionRecord::At(At(task).session); }
u32 SessionOf(u32 task) { return At(task).session; }
u32 LocalPlayers(u32 task) { return At(task).session + offsetof(NetSessionRecord, localPlayers); }
bool Pending(u32 task, u8 bits) { return (At(task).taskFlags & bits) != 0; }

u64 UserIdOf(const u8* bytes) {
  u64 id = 0;
  // The first byte ends up most significant whatever the host's byte order: bytes 00 00 00 00 00
  // 00 01 02 give 0x102, or 258.
  for (u32 i = 0; i < 8; ++i) id = id << 8 | bytes[i];
  return id;
}

// The peer of a joined remote player's handle, or 0.
u32 PeerOfHandle(u32 task, u16 handle) {
  GuestStackFrame frame(4);
  Store<u16>(frame.address(), static_cast<u16>(handle & PlayerHandle::kPeerMask));
  u32 index = 0;
  if (NetSession::FindPeerIndexById(SessionOf(task), frame.address(), &index) == 0) return 0;
  return NetSession::ActivePeer(SessionOf(task), index);
}

// A member of the list that leaves: the caller has made room for it.
void LeaveLocal(u32 task, u32 index, u32* n) {
  // The entry is copied before RemoveLocalEntry closes the gap; afterwards the index belongs to
  // the next member or to none.
  At(task).localRequestUsers[*n] = At(task).localUsers[index];
  *n += 1;
  T::RemoveLocalEntry(task, index);
}

void LeaveRemote(u32 task, u32 index, u32* n) {
  At(task).remoteRequestIds[*n] = At(task).remoteUserIds[index];
  *n += 1;
  T::RemoveRemoteEntry(task, index);
}

// A member changes its slot kind by leaving here; StepLocalJoin takes it in again with the right
// kind once the leave request is done. Local users belong in public slots while the session has
// any, else in private ones. The walk runs downwards so that a removal shifts only entries already
// visited.
void RebalanceLocalSlots(u32 task, s32* free_public, s32* free_private, s32 public_slots, u32* n) {
  for (u32 i = std::min<u32>(At(task).localCount, T::kMaxLocal); i-- > 0;) {
    const u32 kind = At(task).localSlotKinds[i];
    if (kind != 0 && public_slots != 0 && *free_public != 0) {
      // Both counters move at once, so the slot the member will return to is already taken: with 1
      // public and 0 private free, one private member leaves and the counts become 0 and 1.
      LeaveLocal(task, i, n);
      *free_public -= 1;
      *free_private += 1;
    } else if (kind == 0 && public_slots == 0 && *free_private != 0) {
      LeaveLocal(task, i, n);
      *free_public += 1;
      *free_private -= 1;
    }
  }
}

void CollectDepartedRemotePlayers(u32 task, u32* n) {
  for (u32 i = std::min<u32>(At(task).remoteCount, T::kMaxRemote); i-- > 0;) {
    const u16 handle = At(task).remoteHandles[i];
    const u32 peer = PeerOfHandle(task, handle);
    // A player stays while its peer is found and still has a record at the player's index: with 2
    // records, index 1 stays and index 2 leaves.
    if (peer != 0 && (handle & PlayerHandle::kIndexMask) < NetPeer::PlayerRecords(peer)) continue;
    LeaveRemote(task, i, n);
  }
}

// Acts when there are more members of this kind than slots for them. With -2 free, the last two
// members of the kind leave, taken from the end of the list, and the walk stops as the count
// reaches 0.
void EvictOverflow(u32 task, s32* free_count, bool private_kind, u32* n) {
  if (*free_count >= 0) return;
  for (u32 i = std::min<u32>(At(task).remoteCount, T::kMaxRemote); i-- > 0 && *free_count < 0;) {
    if ((At(task).remoteSlotKinds[i] != 0) != private_kind) continue;
    LeaveRemote(task, i, n);
    *free_count += 1;
  }
}

void RebalanceRemoteSlots(u32 task, s32* free_public, s32* free_private, u32* n) {
  for (u32 i = std::min<u32>(At(task).remoteCount, T::kMaxRemote); i-- > 0;) {
    const u32 peer = PeerOfHandle(task, At(task).remoteHandles[i]);
    // The rule for remote players goes by their peer, not by the session's slot counts as for
    // local users; a handle whose peer is not found counts as unmarked.
    const bool marked = peer != 0 && PeerPrefersPrivateSlots(peer) != 0;
    const u32 kind = At(task).remoteSlotKinds[i];
    if (kind != 0 && !marked && *free_public != 0) {
      LeaveRemote(task, i, n);
      *free_public -= 1;
      *free_private += 1;
    } else if (kind == 0 && marked && *free_private != 0) {
      LeaveRemote(task, i, n);
      *free_public += 1;
      *free_private -= 1;
    }
  }
}

}  // namespace

void T::StepLocalLeave(u32 task) {
  // Leave and join share localRequestUsers and the localRequest block, so neither may be refilled
  // before Poll has cleared the bit.
  if (Pending(task, tf::kLocalPending | tf::kModifyPending)) return;
  u32 n = 0;
  for (u32 i = std::min<u32>(At(task).localCount, T::kMaxLocal); i-- > 0;) {
    u32 index = 0;
    if (LocalPlayerList::FindByUserIndex(LocalPlayers(task), At(task).localUsers[i], &index) == 0) {
      LeaveLocal(task, i, &n);
    }
  }
  s32 free_public = 0, free_private = 0, public_slots = 0, private_slots = 0;
  ComputeFreeSlots(task, &free_public, &free_private);
  ComputeSlotCounts(task, &public_slots, &private_slots);
  RebalanceLocalSlots(task, &free_public, &free_private, public_slots, &n);
  if (n == 0) return;
  // The joined table has already changed here, before the platform answers; a failed result
  // reaches Poll, which aborts the task.
  OnlineSessionLeaveByIndex(At(task).base.handle, n, task + offsetof(T, localRequestUsers),
                            task + offsetof(T, localRequest));
  At(task).taskFlags |= tf::kLocalPending;
}

void T::StepRemoteLeave(u32 task) {
  if (Pending(task, tf::kRemotePending | tf::kModifyPending)) return;
  u32 n = 0;
  CollectDepartedRemotePlayers(task, &n);
  s32 free_public = 0, free_private = 0;
  // Departures come first so that overflow is judged on the players who remain; rebalancing then
  // works on the counts that the evictions have raised.
  ComputeFreeSlots(task, &free_public, &free_private);
  EvictOverflow(task, &free_public, false, &n);
  EvictOverflow(task, &free_private, true, &n);
  RebalanceRemoteSlots(task, &free_public, &free_private, &n);
  if (n == 0) return;
  OnlineSessionLeave(At(task).base.handle, n, task + offsetof(T, remoteRequestIds), task + offsetof(T, remoteRequest));
  At(task).taskFlags |= tf::kRemotePending;
}

void T::StepLocalJoin(u32 task) {
  if (Pending(task, tf::kLocalPending | tf::kModifyPending)) return;
  s32 public_slots = 0, private_slots = 0;
  ComputeSlotCounts(task, &public_slots, &private_slots);
  // This choice must agree with RebalanceLocalSlots; with a different rule, a member could leave
  // and join over and over.
  const u32 kind = public_slots == 0 ? 1 : 0;
  const LocalPlayerList& list = Session(task).localPlayers;
  const u32 count = std::min<u32>(list.count, LocalPlayerList::kCapacity);
  T& t = At(task);
  u32 n = 0;
  for (u32 i = 0; i < count; ++i) {
    const u32 user = list.entries[i].userIndex;
    if (IsLocalUserJoined(task, user) != 0) continue;
    // Mended: the platform session takes two local users; a third would
    // overrun the joined table. It waits until one leaves.
    if (t.localCount >= kMaxLocal) break;
    t.localRequestUsers[n] = user;
    t.localRequestSlotKinds[n] = kind;
    n += 1;
    // The table is filled at once, so a user listed twice is found by IsLocalUserJoined the second
    // time and requested once.
    t.localUsers[t.localCount] = static_cast<u8>(user);
    t.localSlotKinds[t.localCount] = kind;
    t.localCount = static_cast<u8>(t.localCount + 1);
  }
  if (n == 0) return;
  OnlineSessionJoin(t.base.handle, n, task + offsetof(T, localRequestUsers), task + offsetof(T, localRequestSlotKinds),
                    task + offsetof(T, localRequest));
  t.taskFlags |= tf::kLocalPending;
}

void T::StepRemoteJoin(u32 task) {
  if (Pending(task, tf::kRemotePending | tf::kModifyPending)) return;
  s32 free_public = 0, free_private = 0;
  ComputeFreeSlots(task, &free_public, &free_private);
  T& t = At(task);
  const u32 session = SessionOf(task);
  u32 n = 0;
  for (u32 p = 0; p < NetSession::ActivePeerCount(session); ++p) {
    const u32 peer = NetSession::ActivePeer(session, p);
    if (peer == 0 || IsEligiblePeer(task, peer) == 0) continue;
    for (u32 k = 0; k < NetPeer::PlayerRecords(peer); ++k) {
      const PeerPlayer& player = NetPeer::At(peer).players[k];
      if (ShouldJoinRemotePlayer(task, player.playerId, free_public, free_private) == 0) continue;
      // Mended: fifteen remote players fill the joined table; the others
      // wait for a place.
      if (t.remoteCount >= kMaxRemote) break;
      // The counts go down with each player taken: with 1 public and 1 private free, the first two
      // players of an unmarked peer get a public and a private slot, and ShouldJoinRemotePlayer
      // refuses the third.
      const u32 kind = ChoosePrivateSlot(peer, free_public, free_private);
      if (kind != 0) {
        free_private -= 1;
      } else {
        free_public -= 1;
      }
      const u64 id = UserIdOf(player.userId);
      t.remoteRequestIds[n] = id;
      t.remoteRequestSlotKinds[n] = kind;
      n += 1;
      t.remoteHandles[t.remoteCount] = player.playerId;
      t.remoteUserIds[t.remoteCount] = id;
      t.remoteSlotKinds[t.remoteCount] = kind;
      t.remoteCount = static_cast<u8>(t.remoteCount + 1);
    }
  }
  if (n == 0) return;
  OnlineSessionJoinById(t.base.handle, n, task + offsetof(T, remoteRequestIds),
                        task + offsetof(T, remoteRequestSlotKinds), task + offsetof(T, remoteRequest));
  t.taskFlags |= tf::kRemotePending;
}

void T::ComputeFreeSlots(u32 task, s32* free_public, s32* free_private) {
  // The results go negative when the slot counts have shrunk below the members: 3 public slots and
  // 4 public members give -1, which EvictOverflow relies on.
  ComputeSlotCounts(task, free_public, free_private);
  const T& t = At(task);
  for (u32 i = 0; i < std::min<u32>(t.localCount, kMaxLocal); ++i) {
    (t.localSlotKinds[i] == 0 ? *free_public : *free_private) -= 1;
  }
  for (u32 i = 0; i < std::min<u32>(t.remoteCount, kMaxRemote); ++i) {
    (t.remoteSlotKinds[i] == 0 ? *free_public : *free_private) -= 1;
  }
}

u32 T::IsLocalUserJoined(u32 task, u32 user) {
  const T& t = At(task);
  for (u32 i = 0; i < std::min<u32>(t.localCount, kMaxLocal); ++i) {
    if (t.localUsers[i] == user) return 1;
  }
  return 0;
}

u32 T::IsEligiblePeer(u32 task, u32 peer) {
  // The local peer's players are the local users, joined by index.
  if (peer == Session(task).localPeer) return 0;
  const u32 state = NetPeer::At(peer).linkState;
  return state != NetPeerState::kUnlinked && state != NetPeerState::kClosed ? 1 : 0;
}

u32 T::ShouldJoinRemotePlayer(u32 task, u32 handle, s32 free_public, s32 free_private) {
  // Only the low byte is tested, as a signed number, so 0xFF counts as -1. One free slot of either
  // kind is enough to go on.
  if (static_cast<s8>(free_public) <= 0 && static_cast<s8>(free_private) <= 0) return 0;
  const T& t = At(task);
  for (u32 i = 0; i < std::min<u32>(t.remoteCount, kMaxRemote); ++i) {
    if (t.remoteHandles[i] == handle) return 0;
  }
  return 1;
}

u32 T::ChoosePrivateSlot(u32 peer, s32 free_public, s32 free_private) {
  // The preferred kind gives way when it has no slot: a marked peer with 0 private free gets a
  // public one. StepRemoteJoin asks only after ShouldJoinRemotePlayer has found a free slot.
  if (PeerPrefersPrivateSlots(peer) != 0) return free_private != 0 ? 1 : 0;
  return free_public != 0 ? 0 : 1;
}

void T::RemoveLocalEntry(u32 task, u32 index) {
  T& t = At(task);
  if (index >= t.localCount || index >= kMaxLocal) return;
  // Later entries move down and keep their order: users 3 and 5 without index 0 leave 5 at index 0
  // and a count of 1. The old last entry keeps its bytes beyond the count.
  for (u32 i = index + 1; i < std::min<u32>(t.localCount, kMaxLocal); ++i) {
    t.localUsers[i - 1] = t.localUsers[i];
    t.localSlotKinds[i - 1] = t.localSlotKinds[i];
  }
  t.localCount = static_cast<u8>(t.localCount - 1);
}

void T::RemoveRemoteEntry(u32 task, u32 index) {
  T& t = At(task);
  if (index >= t.remoteCount || index >= kMaxRemote) return;
  // Handle, user id and slot kind of one player share an index, so the three arrays must shift
  // together.
  for (u32 i = index + 1; i < std::min<u32>(t.remoteCount, kMaxRemote); ++i) {
    t.remoteHandles[i - 1] = t.remoteHandles[i];
    t.remoteUserIds[i - 1] = t.remoteUserIds[i];
    t.remoteSlotKinds[i - 1] = t.remoteSlotKinds[i];
  }
  t.remoteCount = static_cast<u8>(t.remoteCount - 1);
}
