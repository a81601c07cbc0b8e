/*
 * Runs the phase machine shared by a session's members: Step does the work of the current phase,
 * then reports status on a small repeating tick. On the host, RunTurns, RunFinish and
 * RefreshMemberList push control messages, which arrive elsewhere through ReceiveControlMessage
 * and end in the same class hooks. Status reports travel separately and update each sender's
 * reportedState, which decides when turns may proceed and when the host may refresh the list.
 * Hooks are called through the guest class table and may change the phase or detach the session,
 * so state needed afterwards is looked up first or checked again.
 */
#include "port/game/net/online/session_state_machine.h"
#include "port/game/core/maths/float_to_int.h"

#include <cmath>
#include <limits>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/random/random.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/transport/outgoing_packet.h"
#include "port/generated/default/port_addresses.h"

namespace {

using M = SessionStateMachineRecord;
namespace ssm = SessionStateMachine;

M& At(u32 machine) { return M::At(machine); }
// The guest address of an entry, for callbacks and loads that take addresses; Entry gives the
// host-side reference. Index 2 lies at 300 + 2 * 28 = 356 bytes into the machine.
u32 EntryAt(u32 machine, u32 index) { return machine + offsetof(M, members) + index * sizeof(SessionStateEntry); }
SessionStateEntry& Entry(u32 machine, u32 index) { return At(machine).members[index]; }
u32 PacketOf(u32 machine) { return machine + offsetof(M, packet); }

void NoHook(u32) {}
void NoStatusPayload(u32, u32) {}
void NoStatusRead(u32, u32, u32) {}
// With this default, RunFinish returns before it sends anything, so a class that wants a finish
// step must replace the slot.
u32 NeverFinish(u32) { return 0; }
void NoFinishPayload(u32, u32) {}

// The order must match the slot constants, which are byte offsets of four per entry: kOnTurnSlot
// is 16, so the turn hook is the fifth entry.
const GuestClassTable<ssm::kClassSlots> kClassTable(
    "SessionStateMachine class table",
    {GUEST_CLASS_ENTRY(ssm::Destroy), GUEST_CLASS_ENTRY(ssm::Close), GUEST_CLASS_ENTRY(ssm::Step),
     GUEST_CLASS_ENTRY(NoHook), GUEST_CLASS_ENTRY(NoHook), GUEST_CLASS_ENTRY(NoHook),
     GUEST_CLASS_ENTRY(NoStatusPayload), GUEST_CLASS_ENTRY(NoStatusRead), GUEST_CLASS_ENTRY(NeverFinish),
     GUEST_CLASS_ENTRY(NoFinishPayload), GUEST_CLASS_ENTRY(NoFinishPayload), GUEST_CLASS_ENTRY(ssm::SendStatus)});

// The hooks of the machine's class.
void OnMemberListChanged(u32 machine) { GuestVirtualCall<void>(machine, ssm::kOnMemberListChangedSlot); }
void OnTurn(u32 machine) { GuestVirtualCall<void>(machine, ssm::kOnTurnSlot); }
void OnFinish(u32 machine) { GuestVirtualCall<void>(machine, ssm::kOnFinishSlot); }
void WriteStatusPayload(u32 machine) {
  GuestVirtualCall<void>(machine, ssm::kWriteStatusPayloadSlot, PacketOf(machine));
}
void ReadStatusPayload(u32 machine, u32 reader, u32 index) {
  GuestVirtualCall<void>(machine, ssm::kReadStatusPayloadSlot, reader, index);
}
bool MayFinish(u32 machine) { return GuestVirtualCall<u32>(machine, ssm::kMayFinishSlot) != 0; }
void WriteFinishPayload(u32 machine, u32 writer) {
  GuestVirtualCall<void>(machine, ssm::kWriteFinishPayloadSlot, writer);
}
void ReadFinishPayload(u32 machine, u32 reader) {
  GuestVirtualCall<void>(machine, ssm::kReadFinishPayloadSlot, reader);
}

bool IsLinked(u32 peer) {
  if (peer == 0) return false;
  const u32 link = NetPeer::At(peer).linkState;
  return link == NetPeerState::kLinked || link == NetPeerState::kLinkedFirst;
}
// The peer of a member handle, 0 when the machine is detached or it left.
u32 MemberPeer(u32 machine, u32 handle) {
  // The low two bits of a handle select a player on the machine and the rest is the peer id, so
  // 0x11 and 0x10 both lead to peer 0x10.
  const u32 session = At(machine).session;
  return session != 0 ? NetSession::GetPeerById(session, handle & 0xFFFC) : 0;
}
// Gives 0 both for a member that has left and for one whose link is not up, so callers need one
// test to skip either.
u32 LinkedMemberPeer(u32 machine, u32 index) {
  const u32 peer = MemberPeer(machine, Entry(machine, index).handle);
  return IsLinked(peer) ? peer : 0;
}
bool IsHost(u32 machine) {
  const u32 session = At(machine).session;
  return session != 0 && NetSession::IsHostFlagSet(session) != 0;
}
// One bit of the host mark goes into each control message, and the receiver drops a message whose
// bit differs from its own. Callers make sure a session is attached first.
u32 EpochMark(u32 machine) { return NetSession::GetHostMark(At(machine).session) & 1; }
// The host's own member entry (its peer's first player), or none.
bool FindHostEntry(u32 machine, u32* index) {
  // When there is a host peer but no entry for it, FindMember still writes the member count to the
  // index, so the index may be used only after a true result.
  const u32 host = NetSession::GetHostPeer(At(machine).session);
  return host != 0 && ssm::FindMember(machine, NetPeer::GetPeerIdAddress(host), index) != 0;
}
// A member entry starting afresh: listed, its report numbering reset.
void ListMember(u32 machine, u32 index, u32 handle) {
  SessionStateEntry& e = Entry(machine, index);
  e.handle = static_cast<u16>(handle);
  e.reportedState = ssm::kListed;
  e.sequence.flags = static_cast<u8>((e.sequence.flags & ~channel_flag::kHasLast) | channel_flag::kAcceptRepeat);
}

// A control message being built: a 2048-bit writer on the guest stack with
// the 3-bit header.
class ControlMessage {
 public:
  // The frame holds the writer followed directly by its 256-byte buffer. Both end with this
  // object, so a message has to be pushed while it is in scope. The header is two bits of kind,
  // then the epoch bit, in the order ReceiveControlMessage reads them.
  ControlMessage(u32 machine, u32 kind) : frame_(sizeof(BitWriter) + ssm::kWriterBytes) {
    BitWriter::Construct(writer(), frame_.address() + sizeof(BitWriter), ssm::kWriterBytes);
    BitWriter::Write(writer(), kind, 2);
    BitWriter::Write(writer(), EpochMark(machine), 1);
  }
  u32 writer() const { return frame_.address(); }

 private:
  GuestStackFrame frame_;
};

void AppendStatus(u32 machine, u32 peer) {
  const u32 outgoing = peer + NetPeer::kOutgoing;
  // If the outgoing packet does not take the message, it is flushed and the append tried once
  // more.
  if (OutgoingPacket::AppendMessage(outgoing, ssm::kStatusMessage, PacketOf(machine)) != 0) return;
  NetPeer::FlushPacket(peer);
  OutgoingPacket::AppendMessage(outgoing, ssm::kStatusMessage, PacketOf(machine));
}

}  // namespace

u32 SessionStateMachine::ClassTable() { return kClassTable.address(); }

void SessionStateMachine::Construct(u32 machine) {
  // Clearing comes first because the packet is built inside the same record. It also leaves the
  // session detached, every flag off and the turn counts at 0.
  tol::memory::Fill(machine, 0, sizeof(M));
  M& m = At(machine);
  m.classTable = ClassTable();
  m.state = SessionPhase::kWaitingForList;
  NetPacket::Construct(PacketOf(machine), machine + offsetof(M, packetBuffer), kPacketChannel);
}

// With session 0 only the machine's own side is written.
void SessionStateMachine::Attach(u32 machine, u32 session) {
  At(machine).session = session;
  if (session != 0) NetSessionRecord::At(session).stateMachine = machine;
}

void SessionStateMachine::Destroy(u32 machine, u32 free) {
  // The peers' handlers hold this machine's address, so they are released before the memory can
  // go.
  ReleasePeerChannels(machine);
  NetPacket::Destroy(PacketOf(machine));
  if ((free & 1) != 0) FreeMemory(machine);
}

void SessionStateMachine::Step(u32 machine) {
  M& m = At(machine);
  if (m.session == 0) return;
  // Repeated every step so that peers which became active since the last one also get the handler.
  InstallReceiveHandlers(machine);
  switch (m.state) {
    case SessionPhase::kWaitingForStart:
      if ((m.flags & M::kFlagStart) != 0) {
        m.state = SessionPhase::kTurnsBegun;
        m.turnsLeft = m.turnsPerCycle;
      }
      // Without the start flag this returns at once; with it, the first turn can be taken in the
      // same step that begins the cycle.
      RunTurns(machine);
      break;
    case SessionPhase::kTurnsBegun:
    case SessionPhase::kTakingTurns:
      RunTurns(machine);
      break;
    case SessionPhase::kFinishing:
      RunFinish(machine);
      break;
    case SessionPhase::kRefreshingList:
      RefreshMemberList(machine);
      break;
    default:
      break;
  }
  // The state is read again here because the phase work above may have changed it, and the report
  // should describe the phase the machine is now in.
  if ((m.tick & M::kTickCounter) == 0) {
    if (m.state == SessionPhase::kTurnsBegun || m.state == SessionPhase::kTakingTurns) {
      SendTurnStatus(machine);
    } else if (m.state == SessionPhase::kFinishing) {
      SendFinishStatus(machine);
    }
  }
  // A period of 0 lets the counter run through 0 to 3, one report in four steps. Period 1 keeps it
  // at 0 and reports each step, 2 reports every second step and 3 every third.
  const u32 period = (m.tick & M::kTickPeriod) >> 2;
  u32 counter = ((m.tick & M::kTickCounter) + 1) % 4;
  if (period != 0) counter %= period;
  m.tick = static_cast<u8>((m.tick & ~M::kTickCounter) | counter);
}

void SessionStateMachine::InstallReceiveHandlers(u32 machine) {
  const u32 session = At(machine).session;
  if (session == 0) return;
  const u32 local = NetSession::GetLocalPeer(session);
  for (u32 i = 0; i < NetSession::ActivePeerCount(session); ++i) {
    const u32 peer = NetSession::ActivePeer(session, i);
    // The local peer sends itself no control messages; the host calls its own hooks directly.
    if (peer == 0 || peer == local) continue;
    NetPeer::SetReliableHandler(peer, kControlChannel, orv::addr::kSessionStateMachineReceiveControl, machine);
  }
}

// The host waits for its linked members to finish and then issues a new list; other machines wait
// for that list and adopt the pending copy. Neither path changes the phase or clears the
// list-established flag. Restart does both, and until then the host would issue another list on
// each step that finds its members finished.
void SessionStateMachine::RefreshMemberList(u32 machine) {
  M& m = At(machine);
  if ((m.flags & M::kFlagListEstablished) == 0) return;
  if (IsHost(machine)) {
    if (AllMembersFinished(machine) == 0) return;
    m.flags ^= M::kFlagParity;
    m.sharedValue = static_cast<u16>(RandomNext());
    // Going from the end means that closing a gap moves only entries already checked. With A, B,
    // C, D and B gone, C and D move down to 1 and 2, the count becomes 3 and the loop goes on with
    // A.
    for (u32 i = m.Members(); i-- > 0;) {
      if (IsLinked(MemberPeer(machine, m.members[i].handle))) continue;
      for (u32 k = i; k + 1 < m.Members(); ++k) m.members[k] = m.members[k + 1];
      m.memberCount = static_cast<u8>(m.Members() - 1);
    }
    for (u32 i = 0; i < m.Members(); ++i) SendMemberList(machine, EntryAt(machine, i));
    OnMemberListChanged(machine);
    return;
  }
  u32 host = 0;
  // A failed search can leave the index at the member count, so it is set back to entry 0 before
  // it is used below.
  if (!FindHostEntry(machine, &host)) host = 0;
  const u32 reported = m.members[host].reportedState;
  if (reported != kHostListed && reported != kReportedReady && reported != kReportedInTurn) return;
  // Flipped locally instead of being taken from the message: ReceiveMemberList stores the received
  // parity only for the first list, and each refresh toggles it on both sides.
  m.flags ^= M::kFlagParity;
  const u32 count = m.pendingCount < M::kMaxMembers ? m.pendingCount : M::kMaxMembers;
  m.memberCount = static_cast<u8>(count);
  m.sharedValue = m.pendingValue;
  // Relisting puts the host's entry back to kListed as well, so the same pending list is not
  // adopted again on the next step.
  for (u32 i = 0; i < count; ++i) ListMember(machine, i, m.pendingHandles[i]);
  OnMemberListChanged(machine);
}

void SessionStateMachine::ReleasePeerChannels(u32 machine) {
  const u32 session = At(machine).session;
  // An inactive session's peers are left alone.
  if (session == 0 || NetSession::IsActive(session) == 0) return;
  for (u32 i = 0; i < NetSession::ActivePeerCount(session); ++i) {
    const u32 peer = NetSession::ActivePeer(session, i);
    if (!IsLinked(peer)) continue;
    NetPeer::DiscardReliableChannel(peer, 0);
    NetPeer::DiscardReliableChannel(peer, 1);
    NetPeer::ClearReliableHandler(peer, 0);
    NetPeer::ClearReliableHandler(peer, 1);
  }
}

void SessionStateMachine::Close(u32 machine) {
  NetPacket::Restart(PacketOf(machine));
  // Must come before Detach, which clears the session this call needs to find the peers.
  ReleasePeerChannels(machine);
  Detach(machine);
}

// The start flag is left as it is, so if it is already set the next step goes straight into a new
// cycle of turns.
void SessionStateMachine::Restart(u32 machine) {
  M& m = At(machine);
  m.state = SessionPhase::kWaitingForStart;
  m.flags2 = static_cast<u8>(m.flags2 & ~M::kFlags2Restart);
  m.flags = static_cast<u8>(m.flags & ~M::kFlagListEstablished);
}

void SessionStateMachine::BeginTurns(u32 machine) {
  M& m = At(machine);
  if ((m.flags & M::kFlagStart) == 0) return;
  m.state = SessionPhase::kTurnsBegun;
  m.turnsLeft = m.turnsPerCycle;
}

void SessionStateMachine::EnterFinish(u32 machine) {
  At(machine).state = SessionPhase::kFinishing;
  // Clearing the start flag makes the next cycle wait until it is set again, even after a Restart.
  At(machine).flags = static_cast<u8>(At(machine).flags & ~M::kFlagStart);
}

void SessionStateMachine::EnterRefresh(u32 machine) { At(machine).state = SessionPhase::kRefreshingList; }

// Dropping the member count along with the session makes later loops over the members find
// nothing.
void SessionStateMachine::Detach(u32 machine) {
  At(machine).session = 0;
  At(machine).memberCount = 0;
}

// Turn phases are complete once the count reaches 0, the finish phase as soon as it is entered,
// and the other phases answer 0.
u32 SessionStateMachine::IsPhaseComplete(u32 machine) {
  const M& m = At(machine);
  if (IsTurnState(m.state) != 0) return m.turnsLeft == 0 ? 1 : 0;
  return m.state == SessionPhase::kFinishing ? 1 : 0;
}

u32 SessionStateMachine::IsTurnState(SessionPhase state) {
  return state == SessionPhase::kTurnsBegun || state == SessionPhase::kTakingTurns ? 1 : 0;
}

// RunFinish passes the address of an entry, not a handle, so the entry must still belong to the
// same member at delivery. The host's refresh moves entries only after all linked members are
// marked finished.
void SessionStateMachine::MarkMemberFinished(u32, u32, u32, u32 entry) {
  Translate<SessionStateEntry>(entry)->reportedState = kFinished;
}
GUEST_FUNCTION(orv::addr::kSessionStateMachineMarkMemberFinished, SessionStateMachine::MarkMemberFinished);

// ---------------------------------------------------------------------------
// Control messages

void SessionStateMachine::ReceiveControlMessage(u32 reader, u32 peer, u32 machine) {
  const u32 kind = BitReader::ReadBits(reader, 2);
  const u32 mark = BitReader::ReadBits(reader, 1);
  if (machine == 0 || At(machine).session == 0) return;
  const u32 session = At(machine).session;
  // Only the low bit is compared, so marks 4 and 5 are told apart but 4 and 6 are not.
  if (mark != (NetSession::GetHostMark(session) & 1)) return;
  // Only the host decides; anyone else could move every machine's phases.
  if (peer == 0 || peer != NetSession::GetHostPeer(session)) {
    TOL_LOG_DEBUG(GetCoreLogCategory(), "Control message {} from peer {:08X}, not the host; dropped", kind, peer);
    return;
  }
  switch (kind) {
    case kMemberList:
      ReceiveMemberList(machine, reader);
      break;
    case kTurn:
      ReceiveTurn(machine);
      break;
    case kFinish:
      ReceiveFinish(machine, reader);
      break;
    default:
      break;
  }
}
GUEST_FUNCTION(orv::addr::kSessionStateMachineReceiveControl, SessionStateMachine::ReceiveControlMessage);

// The fields must be read exactly as SendMemberList writes them: 1 bit of parity, 4 of count, 16
// of shared value, then 16 per handle.
void SessionStateMachine::ReceiveMemberList(u32 machine, u32 reader) {
  M& m = At(machine);
  const u32 parity = BitReader::ReadBits(reader, 1);
  const u32 count = BitReader::ReadBits(reader, 4);
  // The host never lists more than the array holds.
  if (count > M::kMaxMembers) {
    // Four bits can carry up to 15, while the arrays hold 12, so counts of 13 to 15 end here
    // before a handle is read.
    TOL_LOG_DEBUG(GetCoreLogCategory(), "Member list of {} players; dropped", count);
    return;
  }
  // The first list takes effect at once. A later one is parked in the pending fields, so members
  // in use do not change mid-cycle, and RefreshMemberList applies it.
  if (m.state == SessionPhase::kWaitingForList) {
    m.sharedValue = static_cast<u16>(BitReader::ReadBits(reader, 16));
    m.flags = static_cast<u8>((m.flags & ~M::kFlagParity) | (parity != 0 ? M::kFlagParity : 0));
    m.memberCount = static_cast<u8>(count);
    for (u32 i = 0; i < count; ++i) ListMember(machine, i, BitReader::ReadBits(reader, 16));
    OnMemberListChanged(machine);
  } else {
    m.pendingValue = static_cast<u16>(BitReader::ReadBits(reader, 16));
    m.pendingCount = static_cast<u8>(count);
    for (u32 i = 0; i < count; ++i) m.pendingHandles[i] = static_cast<u16>(BitReader::ReadBits(reader, 16));
  }
  if (m.session == 0) return;  // a hook may have let go of the session
  u32 host = 0;
  // Done after the entries are listed, since ListMember would overwrite it. In the refresh phase
  // this state is what lets the pending list be adopted.
  if (FindHostEntry(machine, &host)) m.members[host].reportedState = kHostListed;
}

void SessionStateMachine::ReceiveTurn(u32 machine) {
  u32 host = 0;
  // Looked up before the hook, which may detach the session that the search depends on.
  const bool found = FindHostEntry(machine, &host);
  OnTurn(machine);
  // This is not a state AllMembersInTurns accepts, so while the host is linked the next local
  // countdown waits for a fresh status report from it.
  if (found) Entry(machine, host).reportedState = kReportedFinish;
}

void SessionStateMachine::ReceiveFinish(u32 machine, u32 reader) {
  u32 host = 0;
  const bool found = FindHostEntry(machine, &host);
  // The payload is read before OnFinish so that the hook can use what the host sent.
  ReadFinishPayload(machine, reader);
  OnFinish(machine);
  if (found) Entry(machine, host).reportedState = kFinished;
}

void SessionStateMachine::SendMemberList(u32 machine, u32 handle_address) {
  const M& m = At(machine);
  const u32 addressee = MemberPeer(machine, Load<u16>(handle_address));
  const u32 local_peer = addressee != 0 ? NetSession::GetLocalPeer(m.session) : 0;
  if (local_peer == 0) return;
  const u32 own = NetPeer::At(addressee).peerId;
  const u32 local = NetPeer::At(local_peer).peerId;
  ControlMessage message(machine, kMemberList);
  const u32 w = message.writer();
  BitWriter::Write(w, (m.flags & M::kFlagParity) != 0 ? 1 : 0, 1);
  BitWriter::Write(w, m.Members(), 4);
  BitWriter::Write(w, m.sharedValue, 16);
  for (u32 i = 0; i < m.Members(); ++i) {
    const u32 handle = m.members[i].handle;
    // The addressee's own handle is replaced by the sender's, so the receiver finds the host in
    // its list in place of itself. If host 0x40 lists 0x20 and 0x10, peer 0x20 receives 0x40 and
    // 0x10. Only an exact match with the peer id is swapped; 0x21 goes out unchanged.
    BitWriter::Write(w, handle == own ? local : handle, 16);
  }
  NetPeer::PushReliable(addressee, w, kControlChannel, 0, 0);
}

void SessionStateMachine::RunTurns(u32 machine) {
  M& m = At(machine);
  if ((m.flags & M::kFlagStart) == 0 || m.turnsLeft == 0) return;
  if (AllMembersInTurns(machine) == 0) return;
  // Each machine counts down for itself, at most one turn per call. The host then runs OnTurn
  // below, while the others run it when the turn message arrives.
  m.turnsLeft = static_cast<u8>(m.turnsLeft - 1);
  m.state = SessionPhase::kTakingTurns;
  if (!IsHost(machine)) return;
  {
    ControlMessage message(machine, kTurn);
    for (u32 i = 0; i < m.Members(); ++i) {
      if (const u32 peer = LinkedMemberPeer(machine, i); peer != 0) {
        NetPeer::PushReliable(peer, message.writer(), kControlChannel, 0, 0);
      }
    }
  }
  OnTurn(machine);
}

void SessionStateMachine::RunFinish(u32 machine) {
  // The phase does not change here, so as long as MayFinish agrees, each further step sends
  // another finish message until a hook or the caller moves the machine on.
  if (!IsHost(machine) || !MayFinish(machine)) return;
  {
    ControlMessage message(machine, kFinish);
    // The payload is written once and the same message goes to every linked member.
    WriteFinishPayload(machine, message.writer());
    const M& m = At(machine);
    for (u32 i = 0; i < m.Members(); ++i) {
      if (const u32 peer = LinkedMemberPeer(machine, i); peer != 0) {
        NetPeer::PushReliable(peer, message.writer(), kControlChannel,
                              orv::addr::kSessionStateMachineMarkMemberFinished, EntryAt(machine, i));
      }
    }
  }
  OnFinish(machine);
}

// ---------------------------------------------------------------------------
// Status reports

void SessionStateMachine::SendTurnStatus(u32 machine) {
  // The report is a 0 format bit, a turn bit with 8 bits of turnsLeft if set, and a payload bit.
  // Taking turns with 5 left and no payload gives 0, 1, 00000101, 0, eleven bits in all; before
  // the first turn it is three zero bits.
  const M& m = At(machine);
  const u32 packet = PacketOf(machine);
  NetPacket::BeginRewrite(packet);
  BitWriter::Write(packet, 0, 1);
  if (m.state == SessionPhase::kTakingTurns) {
    BitWriter::Write(packet, 1, 1);
    BitWriter::Write(packet, m.turnsLeft, 8);
  } else {
    BitWriter::Write(packet, 0, 1);
  }
  // The class's payload travels only once the turns have run out.
  if (m.turnsLeft == 0) {
    BitWriter::Write(packet, 1, 1);
    WriteStatusPayload(machine);
  } else {
    BitWriter::Write(packet, 0, 1);
  }
  NetPacket::StampSequence(packet);
  DistributeStatus(machine);
}

void SessionStateMachine::SendFinishStatus(u32 machine) {
  const u32 packet = PacketOf(machine);
  NetPacket::BeginRewrite(packet);
  BitWriter::Write(packet, 1, 1);
  const u32 before = BitWriter::GetPosition(packet);
  WriteStatusPayload(machine);
  const u32 after = BitWriter::GetPosition(packet);
  NetPacket::StampSequence(packet);
  // If the hook wrote nothing, as in the base class, no report goes out in this phase.
  if (after != before) DistributeStatus(machine);
}

void SessionStateMachine::SendStatus(u32 machine) {
  // Sends at once without touching the tick counter, so the regular reports keep their rhythm.
  const SessionPhase state = At(machine).state;
  if (IsTurnState(state) != 0) {
    SendTurnStatus(machine);
  } else if (state == SessionPhase::kFinishing) {
    SendFinishStatus(machine);
  }
}

void SessionStateMachine::DistributeStatus(u32 machine) {
  M& m = At(machine);
  if ((m.flags & M::kFlagOneMemberPerReport) == 0) {
    for (u32 i = 0; i < m.Members(); ++i) {
      if (const u32 peer = LinkedMemberPeer(machine, i); peer != 0) AppendStatus(machine, peer);
    }
    return;
  }
  // Guards the remainder below against division by zero.
  if (m.Members() == 0) return;
  // The high four bits of tick remember who was served last. With 3 members and tick 0x21, the
  // cursor goes from 2 to 0 and tick becomes 0x01. An unlinked member uses up its round.
  const u32 cursor = ((m.tick >> 4) + 1u) % m.Members();
  m.tick = static_cast<u8>((m.tick & ~M::kTickCursor) | (cursor << 4));
  if (const u32 peer = LinkedMemberPeer(machine, cursor); peer != 0) AppendStatus(machine, peer);
}

void SessionStateMachine::ReceiveStatus(u32 machine, u32 reader, u32 peer) {
  if (peer == 0 || machine == 0 || At(machine).session == 0) return;
  u32 index = 0;
  // Reports from peers that are not listed are dropped before their numbering is looked at.
  if (FindMember(machine, NetPeer::GetPeerIdAddress(peer), &index) == 0) return;
  const u32 entry = EntryAt(machine, index);
  const u32 channel = entry + offsetof(SessionStateEntry, sequence);
  if (Channel::AcceptPacket(channel, reader) == 0) return;
  const u32 r = channel + offsetof(Channel, reader);
  const u32 format = BitReader::ReadBits(r, 1);
  // Placed after AcceptPacket, so a report's sequence is still checked during a refresh although
  // its contents are ignored.
  if (At(machine).state == SessionPhase::kRefreshingList) return;
  if (format == 0) {
    if (BitReader::ReadBits(r, 1) != 0) {
      ApplyTurnsReport(machine, r, entry);
    } else {
      Translate<SessionStateEntry>(entry)->reportedState = kReportedReady;
    }
    if (BitReader::ReadBits(r, 1) != 0) ReadStatusPayload(machine, r, index);
  } else {
    ReadStatusPayload(machine, r, index);
    Translate<SessionStateEntry>(entry)->reportedState = kReportedFinish;
  }
}

void SessionStateMachine::ApplyTurnsReport(u32 machine, u32 reader, u32 entry) {
  const s32 c = static_cast<s32>(BitReader::ReadBits(reader, 8));
  SessionStateEntry& e = *Translate<SessionStateEntry>(entry);
  // Recorded before the phase and link checks, so the sender counts as in turns even when its
  // count is not used.
  e.reportedState = kReportedInTurn;
  M& m = At(machine);
  if (m.state < SessionPhase::kWaitingForStart || m.state > SessionPhase::kTakingTurns) return;
  const u32 peer = MemberPeer(machine, e.handle);
  if (!IsLinked(peer)) return;
  const f32 product = static_cast<f32>(NetPeer::At(peer).latencyMs) * kLatencyTurnsPerMs;
  // The count was true when sent, so the turns the latency covers are taken off: at 110 ms, 110 *
  // 0.06 is 6.6, cut to 6.
  const s32 lag = TruncateToS32(product);
  const s64 behind = static_cast<s64>(c) - lag;
  const s64 n = behind < 0 ? 0 : behind;
  // A machine that lags moves forward, but the count is never raised. If the peer reported 20 and
  // the lag is 6, n is 14: 30 turns left become 15, while 16 stay 16. The new value is below the
  // old one, so it fits the byte.
  if (static_cast<s64>(m.turnsLeft) > n + 2) m.turnsLeft = static_cast<u8>(n + 1);
}

// Compares the whole 16-bit handle, so a peer id does not match an entry for another player on
// that machine. On a miss the index is the member count, not a usable entry.
u32 SessionStateMachine::FindMember(u32 machine, u32 handle_address, u32* out_index) {
  const M& m = At(machine);
  const u32 handle = Load<u16>(handle_address);
  u32 i = 0;
  while (i < m.Members() && m.members[i].handle != handle) ++i;
  *out_index = i;
  return i < m.Members() ? 1 : 0;
}

u32 SessionStateMachine::AllMembersInTurns(u32 machine) {
  const M& m = At(machine);
  for (u32 i = 0; i < m.Members(); ++i) {
    // Members who left or lost their link do not hold up the turns, and with no linked member the
    // answer is 1.
    if (LinkedMemberPeer(machine, i) == 0) continue;
    const u32 s = m.members[i].reportedState;
    if (s != kReportedReady && s != kReportedInTurn) return 0;
  }
  return 1;
}

u32 SessionStateMachine::AllMembersFinished(u32 machine) {
  const M& m = At(machine);
  for (u32 i = 0; i < m.Members(); ++i) {
    if (LinkedMemberPeer(machine, i) == 0) continue;
    // One linked member still short of kFinished keeps the host from refreshing the list; if its
    // link drops, it no longer counts.
    if (m.members[i].reportedState != kFinished) return 0;
  }
  return 1;
}
