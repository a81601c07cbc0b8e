/*
 * Carries one match from network session to platform session and back, one state step per Update.
 * Update first lets the embedded task progress, then checks for failure and runs the single step
 * that belongs to the current state; a step returns early until the task or the players' ready
 * bits have come far enough. Peer messages arrive outside that path: ReadPeerMessage just fills
 * sessionParams or sets ready bits in the player records, and a later step notices. Begin must
 * precede all of this, and a failed service stays failed until Reset.
 */
#include "port/game/net/services/peer_message_service.h"

#include <cstring>

#include "kit/host/logging.h"
#include "platform/online/platform_requests.h"
#include "platform/os/system_time.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/channel_table.h"
#include "port/game/net/transport/keyed_entry_table.h"
#include "port/generated/default/port_addresses.h"

namespace {

using S = PeerMessageServiceRecord;
using T = MatchSessionTask;
namespace ps = peer_message_state;
namespace ms = match_task_state;
namespace rf = peer_record_flag;
namespace pms = PeerMessageService;

S& At(u32 service) { return S::At(service); }
// Task, Packet and Params yield guest addresses rather than references, because the task, packet
// and platform calls take addresses; At translates one for direct field access.
u32 Task(u32 service) { return service + offsetof(S, task); }
u32 Packet(u32 service) { return service + offsetof(S, packet); }
u32 Params(u32 service) { return service + offsetof(S, sessionParams); }
s32 TaskState(u32 service) { return MatchSessionTask::EffectiveState(Task(service)); }
bool TaskAtLeast(u32 service, s32 state) {
  const s32 s = TaskState(service);
  // The faulted value is excluded by name, so a broken task cannot pass for progress through a
  // numeric comparison.
  return s != ms::kFaulted && s >= state;
}
bool Hosting(u32 session) { return NetSession::IsHostFlagSet(session) != 0; }
RecordGroup& Group(u32 service) { return At(service).players.groups[0]; }
u32 RecordCount(u32 service) {
  // The stored count is clamped so that loops over the records, and the stack arrays sized by
  // kMaxRecords, stay within bounds whatever the count says.
  const u32 count = Group(service).count;
  return count < RecordGroup::kMaxRecords ? count : RecordGroup::kMaxRecords;
}
GroupedRecord& Record(u32 service, u32 index) { return Group(service).records[index]; }
u32 RecordAddress(u32 service, u32 index) {
  return service + offsetof(S, players) + offsetof(RecordGroup, records) + index * sizeof(GroupedRecord);
}
// A player id is the peer id plus a small index in the low two bits, so clearing them gives the
// owning peer: 0x0030 and 0x0031 both yield 0x0030.
u32 PeerIdOf(const GroupedRecord& r) { return r.playerId & 0xFFFCu; }
u64 UserIdOf(const GroupedRecord& r) {
  u64 id = 0;
  // The bytes are stored most significant first; each pass shifts the earlier ones up by eight
  // bits.
  for (u8 b : r.userId) id = (id << 8) | b;
  return id;
}

// The peer of the session with the identifier, or 0.
u32 FindPeer(u32 session, u32 id) { return NetSession::GetPeerById(session, id); }

// Also true when no record qualifies: with remote_only set, a game with local players alone has
// nobody to wait for.
bool AllReady(u32 service, bool remote_only) {
  for (u32 i = 0; i < RecordCount(service); ++i) {
    const GroupedRecord& r = Record(service, i);
    if (remote_only && (r.flags & rf::kLocal) != 0) continue;
    if ((r.flags & rf::kReady) == 0) return false;
  }
  return true;
}

// As the host's wait for the remote players and everyone's wait for all:
// the task's step when it is in `needed`; a task out of step faults.
void StepTaskWhenIn(u32 service, s32 needed, void (*step)(u32)) {
  const u32 task = Task(service);
  const s32 state = MatchSessionTask::At(task).state;
  // A task in the needed state whose failed flag is set is neither stepped nor faulted. Callers
  // move the service's state on regardless of the outcome here, so they rely on Update to notice a
  // failed or faulted task on the next frame.
  const bool failed = (MatchSessionTask::At(task).base.flags & online_task_flag::kFailed) != 0;
  if (state == needed && !failed) {
    step(task);
  } else if (state != needed) {
    MatchSessionTask::At(task).state = ms::kFaulted;
  }
}

// StepTaskWhenIn passes its callback nothing but the task's address, so the owning service is
// recovered by subtracting the task's offset. This holds solely for a task embedded in a service
// record.
void RegisterTask(u32 task) {
  // The nonce lives in the service right before the task.
  const u32 service = task - offsetof(S, task);
  MatchSessionTask::Register(task, At(service).sessionParams.nonce);
}
void StartTask(u32 task) { MatchSessionTask::Start(task); }

void StepAwaitSessionInfo(u32 service) {
  S& s = At(service);
  // Clients alone wait here, since Begin sends a host straight to kAwaitCreated. A zero nonce
  // means that ReadPeerMessage has not yet accepted a description.
  if (s.sessionParams.nonce == 0u) return;
  MatchSessionTask::Arm(Task(service), NetSession::GetLocalPlayers(s.session), Params(service));
  s.state = ps::kAwaitCreated;
}

void StepAwaitCreated(u32 service) {
  S& s = At(service);
  const u32 task = Task(service);
  // Created is not enough by itself: with a delete pending, the users must not be joined to a
  // session that is going away.
  if (MatchSessionTask::At(task).base.state != online_task_state::kCreated ||
      (MatchSessionTask::At(task).base.flags & online_task_flag::kDeletePending) != 0) {
    return;
  }
  const u32 local = NetSession::GetLocalPlayers(s.session);
  GuestStackFrame frame(4 * RecordGroup::kMaxRecords);
  u32 count = 0;
  for (u32 i = 0; i < RecordCount(service); ++i) {
    const GroupedRecord& r = Record(service, i);
    if ((r.flags & rf::kLocal) == 0) continue;
    // A local player no longer in the list has no user index to join.
    u32 index = 0;
    if (LocalPlayerList::FindByUserId(local, RecordAddress(service, i) + offsetof(GroupedRecord, userId), &index) ==
        0) {
      continue;
    }
    Store<u32>(frame.address() + 4 * count, LocalPlayerList::GetUserIndex(local, index));
    // The count advances just for players that were found, which keeps the array packed although
    // local and remote records are mixed in the table.
    ++count;
  }
  MatchSessionTask::JoinLocalUsers(task, frame.address(), count);
  s.state = ps::kAwaitLocalJoin;
  if (Hosting(s.session)) {
    // The host now knows its real session, so it copies the description out of the task into
    // sessionParams. All three fields must be set before SendMessage, which serializes them from
    // there.
    std::memmove(s.sessionParams.sessionInfo, MatchSessionTask::At(task).base.sessionInfo, OnlineTaskBase::kInfoBytes);
    s.sessionParams.nonce = MatchSessionTask::At(task).base.nonce;
    s.sessionParams.startTime = PlatformGetSystemTime();
    pms::SendMessage(service, pms::kKindSessionInfo);
  }
}

void StepAwaitLocalJoin(u32 service) {
  if (!TaskAtLeast(service, ms::kLocalJoined)) return;
  // Remote users are identified by 64-bit ids, hence eight bytes per entry, where the local join
  // used 32-bit user indexes.
  GuestStackFrame frame(8 * RecordGroup::kMaxRecords);
  u32 count = 0;
  for (u32 i = 0; i < RecordCount(service); ++i) {
    const GroupedRecord& r = Record(service, i);
    if ((r.flags & rf::kLocal) != 0) continue;
    Store<u64>(frame.address() + 8 * count, UserIdOf(r));
    ++count;
  }
  MatchSessionTask::JoinRemotePlayers(Task(service), frame.address(), count);
  At(service).state = ps::kAwaitRemoteJoin;
}

void StepAwaitRemoteJoin(u32 service) {
  if (!TaskAtLeast(service, ms::kRemoteJoined)) return;
  // The order of registration differs by role: a client registers at once, while the host holds
  // back until the remote machines have reported ready, which they do after registering
  // themselves.
  if (Hosting(At(service).session)) {
    At(service).state = ps::kHostAwaitReady;
  } else {
    pms::BeginRegister(service);
  }
}

void StepHostAwaitReady(u32 service) {
  if (!AllReady(service, true)) return;
  StepTaskWhenIn(service, ms::kRemoteJoined, RegisterTask);
  At(service).state = ps::kAwaitRegistered;
}

void StepAwaitRegistered(u32 service) {
  if (!TaskAtLeast(service, ms::kRegistered)) return;
  for (u32 i = 0; i < RecordCount(service); ++i) {
    GroupedRecord& r = Record(service, i);
    // Local records get their ready bit here, not from a message. Without it AllReady over all
    // players would never hold on this machine.
    if ((r.flags & rf::kLocal) != 0) r.flags |= rf::kReady;
  }
  // This rewrites the packet that carried the host's description. By this point the host has seen
  // ready from the remote players, so none of them is still waiting for it.
  pms::SendMessage(service, pms::kKindReady);
  At(service).state = ps::kAwaitAllReady;
}

void StepAwaitAllReady(u32 service) {
  if (!AllReady(service, false)) return;
  StepTaskWhenIn(service, ms::kRegistered, StartTask);
  At(service).state = ps::kAwaitStarted;
}

void StepAwaitStarted(u32 service) {
  if (TaskAtLeast(service, ms::kStarted)) At(service).state = ps::kPlaying;
}

void StepAwaitLeave(u32 service) {
  // Ending waits for the task's current operation to finish, so that End does not overlap with it.
  if (MatchSessionTask::IsBusy(Task(service)) != 0) return;
  MatchSessionTask::End(Task(service));
  At(service).state = ps::kAwaitEnded;
}

void StepAwaitEnded(u32 service) {
  if (MatchSessionTask::IsEnded(Task(service)) == 0) return;
  S& s = At(service);
  // Dropping the session and nonce leaves nothing stale for another Begin, which accepts a
  // finished service: a leftover nonce would let a client go on before a new description came.
  s.session = 0;
  s.sessionParams.nonce = 0;
  s.state = ps::kFinished;
}

// The description behind the kind: the information, the nonce and the
// start time.
constexpr u32 kSessionInfoMessageBits = OnlineTaskBase::kInfoBytes * 8 + 64 + 64;

// Relies on the numbering of the states: idle is 0, the running ones are 1 to 12, and finished
// (13) and failed (14) lie above.
bool Running(s32 state) { return state >= ps::kAwaitSessionInfo && state <= ps::kAwaitEnded; }

}  // namespace

void PeerMessageService::Construct(u32 service) {
  // Zeroing must come first, as it would wipe out whatever the constructors below set up.
  tol::memory::Fill(service, 0, sizeof(S));
  for (GroupedRecord& r : Group(service).records) r.playerId = 0;
  NetPacket::Construct(Packet(service), service + offsetof(S, packetData), S::kPacketChannel);
  MatchSessionTask::Construct(Task(service));
  std::memset(At(service).resultRequest, 0, sizeof(At(service).resultRequest));
  Clear(service);
}

void PeerMessageService::Begin(u32 service, u32 session, u32 mode) {
  S& s = At(service);
  // A second Begin does not leave the current run alone; it fails that run too.
  if (Running(s.state)) {
    s.state = ps::kFailed;
    return;
  }
  if (NetSession::CountLocalSlotEntries(session) == 0) {
    s.state = ps::kFailed;
    return;
  }
  // Failure is sticky: Reset has to return the state to idle before a new run is accepted.
  if (s.state == ps::kFailed) return;
  s.mode = mode;
  s.resultRow = 0;
  s.resultRequested = 0;
  // RegisterWithPeers reads the session from the record, so it is stored before that call.
  s.session = session;
  if (GroupedRecordTable::FillFromSession(service + offsetof(S, players), session) == 0) {
    s.state = ps::kFailed;
    return;
  }
  // The run starts before the registration so that a full table can fail it.
  s.state = ps::kAwaitSessionInfo;
  RegisterWithPeers(service);
  if (s.state == ps::kFailed) return;
  if (Hosting(session)) {
    // A host creates the session itself and has no description to pass, hence the 0 where a client
    // passes its parameter block.
    MatchSessionTask::Arm(Task(service), NetSession::GetLocalPlayers(session), 0);
    s.state = ps::kAwaitCreated;
  }
}

void PeerMessageService::RegisterWithPeers(u32 service) {
  const u32 session = At(service).session;
  if (session == 0u) return;
  for (u32 i = 0; i < RecordCount(service); ++i) {
    const u32 peer = FindPeer(session, PeerIdOf(Record(service, i)));
    if (peer == 0) continue;
    const u32 keyed = peer + NetPeer::kKeyedTable;
    // Two players on one peer lead to the same tables; the second finds the key in place and is
    // skipped, which also makes repeated calls harmless.
    if (KeyedEntryTable::Find(keyed, S::kMessageKey, nullptr) != 0) continue;
    const u32 owners = peer + NetPeer::kChannelTable;
    const bool owned = ChannelTable::Find(owners, S::kMessageKey, nullptr) != 0;
    // Room is checked in both tables before either is changed, so a peer is never left with half a
    // registration. An existing channel entry needs no new room.
    if (KeyedEntryTable::At(keyed).count >= KeyedEntryTable::kMaxEntries ||
        (!owned && ChannelTable::At(owners).count >= ChannelTable::kMaxEntries)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Game session: peer {:#06x} has no room for message {}",
                   NetPeer::At(peer).peerId.value(), S::kMessageKey);
      At(service).state = ps::kFailed;
      return;
    }
    if (!owned) ChannelTable::Add(owners, S::kMessageKey, Packet(service));
    // The service's address is stored with the handler and comes back as OnPeerMessage's third
    // argument.
    KeyedEntryTable::Add(keyed, S::kMessageKey, orv::addr::kPeerMessageServiceOnPeerMessage, service);
  }
}

void PeerMessageService::Update(u32 service) {
  // The task runs before the state checks, and even when no run is under way, so the step below
  // sees this frame's task state.
  MatchSessionTask::Update(Task(service));
  S& s = At(service);
  const s32 state = s.state;
  if (!Running(state)) return;
  if (s.session == 0u || MatchSessionTask::HasFailed(Task(service)) != 0) {
    s.state = ps::kFailed;
    return;
  }
  // Losing the network session is fatal up to kAwaitAllReady (7). From kAwaitStarted (8) on the
  // run continues, so that a started match can still write results and end its platform session.
  if (NetSession::IsActive(s.session) == 0 && state <= ps::kAwaitAllReady) {
    s.state = ps::kFailed;
    return;
  }
  switch (state) {
    case ps::kAwaitSessionInfo:
      StepAwaitSessionInfo(service);
      break;
    case ps::kAwaitCreated:
      StepAwaitCreated(service);
      break;
    case ps::kAwaitLocalJoin:
      StepAwaitLocalJoin(service);
      break;
    case ps::kAwaitRemoteJoin:
      StepAwaitRemoteJoin(service);
      break;
    case ps::kHostAwaitReady:
      StepHostAwaitReady(service);
      break;
    case ps::kAwaitRegistered:
      StepAwaitRegistered(service);
      break;
    case ps::kAwaitAllReady:
      StepAwaitAllReady(service);
      break;
    case ps::kAwaitStarted:
      StepAwaitStarted(service);
      break;
    case ps::kPlaying:
      StepPlaying(service);
      break;
    case ps::kWritingResults:
      StepWriteResults(service);
      break;
    case ps::kAwaitLeave:
      StepAwaitLeave(service);
      break;
    // Running has already limited the state to 1 to 12, which leaves kAwaitEnded as the one value
    // that gets here.
    default:
      StepAwaitEnded(service);
      break;
  }
}

void PeerMessageService::BeginRegister(u32 service) {
  MatchSessionTask::Register(Task(service), At(service).sessionParams.nonce);
  At(service).state = ps::kAwaitRegistered;
}

void PeerMessageService::Reset(u32 service) {
  NetPacket::Restart(Packet(service));
  MatchSessionTask::Abort(Task(service));
  // Shutdown needs the session to find the peers, so it must run before Clear sets it to 0.
  Shutdown(service);
  Clear(service);
}

void PeerMessageService::Shutdown(u32 service) {
  S& s = At(service);
  if (const u32 session = s.session; session != 0 && NetSession::IsActive(session) != 0) {
    // Walks the session's peers, not the player records, and leaves the service's state and
    // session to the caller.
    for (u32 i = 0; i < NetSession::ActivePeerCount(session); ++i) {
      const u32 peer = NetSession::ActivePeer(session, i);
      if (peer == 0) continue;
      ChannelTable::Remove(peer + NetPeer::kChannelTable, S::kMessageKey);
      KeyedEntryTable::Remove(peer + NetPeer::kKeyedTable, S::kMessageKey);
    }
  }
  PlatformCancelOverlapped(service + offsetof(S, resultRequest));
  s.resultEntryCount = 0;
}

void PeerMessageService::Destroy(u32 service) {
  // The peers' tables hold the addresses of the packet and the service, so they are emptied before
  // either is torn down.
  Shutdown(service);
  MatchSessionTask::Destroy(Task(service));
  NetPacket::Destroy(Packet(service));
}

void PeerMessageService::Clear(u32 service) {
  S& s = At(service);
  s.state = ps::kIdle;
  s.session = 0;
  s.sessionParams.nonce = 0;
}

u32 PeerMessageService::IsBusy(u32 service) {
  const s32 state = At(service).state;
  if (state == ps::kIdle || state == ps::kFinished || state == ps::kFailed) return 0;
  if (state == ps::kPlaying) return At(service).resultRequested != 0 ? 1 : 0;
  return 1;
}

u32 PeerMessageService::HasFailed(u32 service) { return At(service).state == ps::kFailed ? 1 : 0; }
u32 PeerMessageService::IsFinished(u32 service) { return At(service).state == ps::kFinished ? 1 : 0; }
u32 PeerMessageService::IsActive(u32 service) {
  const s32 state = At(service).state;
  // A finished service still counts as active here: state 13 gives 1, while IsBusy gives 0 for it.
  return state > 0 && state != ps::kFailed ? 1 : 0;
}

void PeerMessageService::RequestResult(u32 service, u32 value) {
  // A later request overwrites the value of an earlier one; the run's state is not touched.
  At(service).resultValue = value;
  At(service).resultRequested = 1;
}

void PeerMessageService::SendMessage(u32 service, u8 kind) {
  const u32 packet = Packet(service);
  NetPacket::BeginRewrite(packet);
  BitWriter::Write(packet, kind, 8);
  if (kind == kKindSessionInfo) {
    const PeerSessionParams& p = At(service).sessionParams;
    for (u8 byte : p.sessionInfo) BitWriter::Write(packet, byte, 8);
    for (u64 v : {p.nonce.value(), p.startTime.value()}) {
      // The high half goes first, matching ReadU64 on the receiving side.
      BitWriter::Write(packet, static_cast<u32>(v >> 32), 32);
      BitWriter::Write(packet, static_cast<u32>(v), 32);
    }
  }
  NetPacket::StampSequence(packet);
}

u32 PeerMessageService::OnPeerMessage(u32 reader, u32 peer, u32 service) {
  return ReadPeerMessage(service, reader, NetPeer::At(peer).peerId);
}
GUEST_FUNCTION(orv::addr::kPeerMessageServiceOnPeerMessage, PeerMessageService::OnPeerMessage);

// Returns 1 just for an accepted description; a ready message is acted on and still returns 0.
u32 PeerMessageService::ReadPeerMessage(u32 service, u32 reader, u32 sender_id) {
  S& s = At(service);
  if (s.session == 0u) return 0;
  const s32 state = s.state;
  if (NetSession::IsActive(s.session) == 0 || state == ps::kFailed || state <= ps::kIdle) return 0;
  const u32 kind = BitReader::ReadBits(reader, 8);
  if (kind == kKindSessionInfo) {
    // Only the host describes the platform session: a description from
    // anyone else would send this machine into a session of their choosing.
    const u32 host = NetSession::GetHostPeer(s.session);
    if (host == 0 || host == NetSession::GetLocalPeer(s.session) || NetPeer::At(host).peerId != sender_id) {
      TOL_LOG_DEBUG(GetCoreLogCategory(), "Game session: description from peer {:#06x}, not the host, ignored",
                    sender_id);
      return 0;
    }
    // A description cut short would leave a nonce made of whatever bits
    // were there: taken whole or not at all.
    if (BitReader::RemainingBits(reader) < static_cast<s32>(kSessionInfoMessageBits)) return 0;
    BitReader::PeekBytes(reader, Params(service), OnlineTaskBase::kInfoBytes);
    // Peeking leaves the position where it was, so it is moved past the information by hand before
    // the nonce is read.
    BitReader::At(reader).position = BitReader::At(reader).position + OnlineTaskBase::kInfoBytes * 8;
    s.sessionParams.nonce = BitReader::ReadU64(reader);
    s.sessionParams.startTime = BitReader::ReadU64(reader);
    return 1;
  }
  for (u32 i = 0; i < RecordCount(service); ++i) {
    GroupedRecord& r = Record(service, i);
    // One message readies each player of the sending machine. No particular state is required, so
    // an announcement that comes before this machine waits for it is kept in the flag.
    if (PeerIdOf(r) == (sender_id & 0xFFFCu)) r.flags |= rf::kReady;
  }
  return 0;
}
