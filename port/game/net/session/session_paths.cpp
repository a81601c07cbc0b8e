/*
 * Runs a network session's frame: Update drives the platform link and then starts the local peer,
 * aborts the join or calls NetworkStep, which receives first and flushes last. ProcessDatagram
 * splits a datagram into messages and voice, DispatchMessages reads the messages one by one, and
 * Dispatch routes them by type, leaving the rest to SessionControl, which acts by whether the
 * local machine hosts. A handler's answer of 0 travels back up to ProcessDatagram, which then ends
 * a link. Session and peer records live in guest memory and are passed as u32 addresses, 0 meaning
 * none.
 */
#include "port/game/net/session/session_paths.h"

#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/platform_session.h"
#include "port/game/net/online/player_handle.h"
#include "port/game/net/online/session_roster_log.h"
#include "port/game/net/online/session_state_machine.h"
#include "port/game/net/session/session_join.h"
#include "port/game/net/session/session_messages.h"
#include "port/game/net/session/session_state_packets.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/datagram_socket.h"
#include "port/game/net/transport/net_packet.h"

namespace {

using R = NetSessionRecord;

// S and P give references into guest memory, not copies, so a write through them changes the
// record itself. Test a peer address for 0 before using P.
R& S(u32 session) { return R::At(session); }
NetPeer& P(u32 peer) { return NetPeer::At(peer); }

constexpr u32 kSmallWriterBytes = 4;
constexpr u32 kHostChangeEvent = 5;
constexpr u32 kHostChangeValue = 200;

bool IsHost(u32 session) { return (S(session).flags & R::kFlagHost) != 0; }

// An empty leave to the host peer, and the host peer flushed.
void LeaveTowardsHost(u32 session) {
  const u32 host = S(session).hostPeer;
  if (host == 0) return;
  GuestStackFrame frame(sizeof(BitWriter) + kSmallWriterBytes);
  BitWriter::Construct(frame.address(), frame.address() + sizeof(BitWriter), kSmallWriterBytes);
  const u32 packet = host + NetPeer::kOutgoing;
  // An append that answers 0 is tried once more after a flush. The writer holds no bits, so the
  // message has an empty payload.
  if (OutgoingPacket::AppendMessage(packet, NetPeer::kLeaveType, frame.address()) == 0) {
    NetPeer::FlushPacket(host);
    OutgoingPacket::AppendMessage(packet, NetPeer::kLeaveType, frame.address());
  }
  NetPeer::FlushPacket(host);
}

// The session-control path: 1 when handled.
u32 SessionControl(u32 session, u32 type, u32 payload, u32 sender, u32 peer) {
  // The host takes nothing but a join request from an address without a peer; the 0 for other
  // types drops the rest of the datagram's messages.
  if (IsHost(session)) {
    if (peer != 0) return NetSession::HandlePeerMessage(session, type, payload, peer);
    if (type != SessionMessage::kJoinRequest) return 0;
    NetSession::HandleJoinFromNewAddress(session, payload, sender);
    return 1;
  }
  // On a client a message from anyone but the host peer is ignored, yet counts as handled so that
  // the messages after it are still read.
  if (peer == 0 || peer != S(session).hostPeer) return 1;
  return NetSession::HandleHostControl(session, type, payload);
}

// One message by its type: 1 when handled.
u32 Dispatch(u32 session, u32 type, u32 payload, u32 sender, u32 peer) {
  // Cases that need a peer still answer 1 when there is none: a 0 would drop the rest of the
  // datagram and could disconnect its sender.
  R& s = S(session);
  switch (type) {
    case 19:
      return 1;
    case 23:
      if (peer != 0) NetSession::AnswerPing(payload, peer);
      return 1;
    case 24:
      if (peer != 0) NetPeer::ApplyPingReply(peer, BitReader::ReadBits(payload, 8));
      return 1;
    case 31:
      // Applies where the local peer is the host. An admission of 0 or 2 stays as it is; any other
      // value, such as 3, becomes 2.
      if (s.localPeer != 0 && s.localPeer == s.hostPeer && peer != 0) {
        const u32 admission = P(peer).admission;
        if (admission != 0 && admission != 2) P(peer).admission = 2;
      }
      return 1;
    case 4:
      HostHandover::OnSessionInfo(session + offsetof(R, platform), payload, peer);
      return 1;
    case 5:
      HostHandover::OnAcknowledge(session + offsetof(R, platform), peer);
      return 1;
    case 25:
    case 26:
    case 28:
    case 29:
    case 30:
      return 1;
    case 27:
      if (s.state == NetSessionState::kActive && NetSession::LocalPrecedesHost(session) != 0 && s.stateMachine != 0) {
        SessionStateMachine::ReceiveStatus(s.stateMachine, payload, peer);
      }
      return 1;
    default:
      break;
  }
  if (type >= 32 && type <= 39) {
    if (peer != 0) NetPeer::ReceiveKeyed(peer, type, payload);
    return 1;
  }
  if (type == 40 || type == 41) {
    if (peer != 0) NetPeer::ApplyChannelRecords(peer, type, payload);
    return 1;
  }
  // The switch has already taken types 4 and 5, so 0 to 3 and 6 to 10 end in ReceiveReliable,
  // while 13 is dropped. What falls through to SessionControl is 14 to 18, 20, 21 and 42 upwards.
  if (type == 11 || type == 12 || type <= 10 || type == 13 || type == 22) {
    if (peer == 0 || type == 13) return 1;
    if (type == 11) {
      NetPeer::ApplyReliableFloor(peer, payload);
    } else if (type == 12) {
      NetPeer::ProcessReliableAcks(peer, payload);
    } else if (type == 22) {
      NetPeer::SetPeerFlag3(peer);
    } else {
      NetPeer::ReceiveReliable(peer, type, payload);
    }
    return 1;
  }
  return SessionControl(session, type, payload, sender, peer);
}

}  // namespace

void NetSession::Update(u32 session) {
  R& s = S(session);
  if (s.state != NetSessionState::kIdle && s.state != NetSessionState::kEnded) {
    const u32 platform = session + offsetof(R, platform);
    PlatformSessionLink::Update(platform);
    if (s.platform.state == 4) {
      AbortJoin(session);
    } else if (s.state == NetSessionState::kStarting) {
      if (s.platform.state == 3) {
        StartLocalPeer(session, PlatformSessionLink::IsHosting(platform) == 0 ? 1 : 0);
        if (s.state == NetSessionState::kStarting) s.state = NetSessionState::kConnecting;
      }
    } else {
      // Worked out before NetworkStep, so a local or host peer that is closed during the step is
      // acted on at the next Update.
      const bool closed = (s.localPeer != 0 && P(s.localPeer).linkState == NetPeerState::kClosed) ||
                          (s.hostPeer != 0 && P(s.hostPeer).linkState == NetPeerState::kClosed);
      if (ShouldAbandon(session) == 1 || closed) {
        AbortJoin(session);
      } else {
        NetworkStep(session);
        if (s.state == NetSessionState::kConnecting && s.localPeer != 0 && P(s.localPeer).linkState > 5) {
          s.state = NetSessionState::kActive;
          StartStatsReadIfEnabled(session);
        }
      }
    }
  }
  SessionRosterLog::Update(session + offsetof(R, rosterLog));
}

void NetSession::NetworkStep(u32 session) {
  R& s = S(session);
  ReceiveDatagrams(session);
  if (s.state == NetSessionState::kActive && s.stateMachine != 0) {
    GuestVirtualCall<void>(u32{s.stateMachine}, SessionStateMachine::kStepSlot);
  }
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    const u32 peer = ActivePeer(session, i);
    if (peer == 0) continue;
    NetPeer::RetryKeyed(peer);
    NetPeer::DeliverHeld(peer);
  }
  if (s.localPeer != 0) NetPeer::UpdateLinkState(s.localPeer);
  // The tick comes before the choice of the due peer: a tickCount8A of 2 becomes 3 here, which
  // makes that peer due in this same step.
  Tick(session);
  if ((s.flags & (R::kFlagHost | R::kFlagLocalJoin)) == (R::kFlagHost | R::kFlagLocalJoin) &&
      LocalPrecedesHost(session) == 0 && s.state == NetSessionState::kActive) {
    SlotWordArbiter::RebuildInUse(session + offsetof(R, arbiter), session, session + offsetof(R, slots));
  }
  PrepareSharedPackets(session);
  // The peer waiting longest for its update, once it has waited three ticks.
  if (const u32 due = FindTopRankedPeer(session); due != 0 && UpdatePeerOutgoing(session, due) == 0) return;
  // Reached when no peer was due or its update answered non-zero; after a 0 neither the
  // keep-alives nor the flush run in this step.
  SendKeepAlives(session);
  FlushPeers(session);
}

void NetSession::ReceiveDatagrams(u32 session) {
  const u32 socket = session + kSocket;
  // The socket follows the session's platform session: its key is the one
  // the platform session registered, given again on every pass.
  DatagramSocket::At(socket).port = DatagramSocket::kPort;
  DatagramSocket::At(socket).keyRecord = PlatformSessionLink::GetSessionKey(session + offsetof(R, platform));
  GuestStackFrame frame(DatagramSocket::kMaxDatagram + 4 + peer_address::kSize + 3);
  const u32 buffer = frame.address();
  const u32 length = buffer + DatagramSocket::kMaxDatagram;
  const u32 sender = length + 4;
  // The flags byte is cleared before every receive, so a valid bit left by one sender cannot vouch
  // for the next.
  Store<u8>(sender, 0);
  for (u32 taken = 0; taken < kMaxDatagramsPerStep; ++taken) {
    if (!DatagramSocket::ReceiveFrom(socket, buffer, length, sender)) break;
    // A datagram without a valid sender is dropped but still counts towards the limit. With 300
    // waiting, one pass takes 256 and leaves 44.
    if ((Load<u8>(sender) & peer_address::kValid) != 0) ProcessDatagram(session, buffer, Load<u32>(length), sender);
    Store<u8>(sender, 0);
  }
}

// guest 0x82497C98
void NetSession::ProcessDatagram(u32 session, u32 data, u32 n, u32 sender) {
  if (RollSimulatedPacketLoss() != 0) return;
  GuestStackFrame frame(2 * sizeof(BitReader));
  const u32 messages = frame.address();
  const u32 voice = messages + sizeof(BitReader);
  SplitDatagram(messages, data, n);
  u32 peer = FindPeerByAddress(session, sender);
  if (peer != 0 && peer == S(session).localPeer) peer = 0;
  if (peer != 0) {
    // Any datagram from a known peer ends its silence, even one whose parts turn out empty or
    // whose messages are refused later.
    NetPeer::ClearTickCount16(peer);
    if (BitReader::RemainingBits(voice) > 0) NetPeer::ReceiveVoice(peer, voice);
  }
  if (DispatchMessages(session, messages, sender, peer)) return;
  // Looked up again because a join request handled earlier in this datagram may have given the
  // sender a peer it did not have above.
  const u32 found = FindPeerByAddress(session, sender);
  // The local machine's own datagrams never close its own peer.
  if (found == 0 || found == S(session).localPeer) return;
  if (IsHost(session)) {
    NetPeer::Disconnect(found, 0);
  } else if (const u32 host = S(session).hostPeer; host != 0) {
    NetPeer::Leave(host);
  }
}
GUEST_FUNCTION(0x82497C98, NetSession::ProcessDatagram);

// guest 0x824978A8
bool NetSession::DispatchMessages(u32 session, u32 reader, u32 sender, u32 peer) {
  GuestStackFrame frame(4 + sizeof(BitReader));
  const u32 header = frame.address();
  const u32 payload = header + 4;
  // The end of the part and a header that does not fit both stop the loop with true, so a
  // malformed tail does not disconnect the sender.
  while (ReadNextMessage(reader, header, payload) != 0) {
    const u32 type = Load<u32>(header);
    // Read anew for each message, so that a link state changed by one handler holds for the next
    // message of the same datagram.
    const u32 local = S(session).localPeer;
    if (local != 0 && P(local).linkState == NetPeerState::kUnlinked && type != SessionMessage::kJoinAcceptance &&
        type != NetPeer::kDisconnectType) {
      LeaveTowardsHost(session);
      continue;
    }
    if (Dispatch(session, type, payload, sender, peer) == 0) {
      BitReader& r = BitReader::At(reader);
      // Moving to the end leaves nothing for a later read through the same reader.
      r.position = r.end;
      return false;
    }
  }
  return true;
}
GUEST_FUNCTION(0x824978A8, NetSession::DispatchMessages);

u32 NetSession::ChangeHost(u32 session) {
  R& s = S(session);
  u32 largest = 0;
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    if (const u32 peer = ActivePeer(session, i); peer != 0 && P(peer).peerId > largest) largest = P(peer).peerId;
  }
  // Handlers are removed while the old host flag and hostPeer still stand, and registered again
  // once the new ones are set.
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    if (const u32 peer = ActivePeer(session, i); peer != 0) UnregisterPeerHandlers(session, peer);
  }
  // Must be taken before hostPeer is overwritten below.
  const bool was_host = s.localPeer != 0 && s.localPeer == s.hostPeer;
  if (s.localPeer == s.chosenPeer) {
    s.flags |= R::kFlagHost;
    s.platform.options |= PlatformSessionLink::kOptionBit;
    s.hostPeer = s.localPeer;
    // With peers 0x100, 0x104 and 0x108 the counter continues from 0x108; a lower start could hand
    // out an identifier already in use.
    PlayerHandle::SetIdCounter(largest);
  } else {
    s.flags &= static_cast<u8>(~R::kFlagHost);
    s.platform.options &= static_cast<u8>(~PlatformSessionLink::kOptionBit);
    s.hostPeer = s.chosenPeer;
  }
  // The new host starts with no silence against it; ticks gathered as an ordinary peer could
  // otherwise make UpdateHostLink close it early.
  if (s.hostPeer != 0) NetPeer::ClearTickCount16(s.hostPeer);
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    const u32 peer = ActivePeer(session, i);
    if (peer == 0) continue;
    NetPeer::RegisterHandlers(session, peer);
    if (peer == s.localPeer && was_host && s.hostValue == 2) {
      P(peer).admission = 3;
    } else {
      P(peer).admission = 0;
      P(peer).peerFlags &= static_cast<u8>(~NetPeer::kFlagPeerChoiceMarked);
    }
  }
  s.chosenPeer = 0;
  if (s.hostPeer != 0) {
    P(s.hostPeer).linkState = NetPeerState::kLinked;
    static_assert(SessionRosterLog::kShowTicks == kHostChangeValue);
    SessionRosterLog::AddEvent(session + offsetof(R, rosterLog), kHostChangeEvent, NetPeer::PlayerAt(s.hostPeer, 0));
  }
  s.flags &= static_cast<u8>(~R::kFlagSlotAsked);
  return 1;
}

u32 NetSession::UpdatePeerOutgoing(u32 session, u32 peer) {
  if (peer == 0) return 1;
  NetPeer& p = P(peer);
  if (!IsHost(session)) {
    // A 0 returns before tickCount8A is reset and before any ping or traffic is sent. On the host,
    // a failed join reply closes the peer but the update carries on.
    if (peer == S(session).hostPeer && UpdateHostLink(session) == 0) return 0;
  } else if (SendJoinReply(session, peer) == 0) {
    p.linkState = NetPeerState::kClosed;
  }
  // A latency of 0 means none is known yet, so a ping goes out with each update until that
  // changes. Its 8-bit tag matches the 8 bits Dispatch reads from a ping reply.
  if (p.latencyMs == 0) {
    const u32 tag = NetPeer::NextPingTag(peer);
    GuestStackFrame frame(sizeof(BitWriter) + kSmallWriterBytes);
    BitWriter::Construct(frame.address(), frame.address() + sizeof(BitWriter), kSmallWriterBytes);
    BitWriter::WriteBits(frame.address(), tag, 8);
    if (p.linkState != NetPeerState::kUnlinked) NetPeer::SendMessage(peer, kPingMessage, frame.address());
  }
  NetPeer::SendChannelTraffic(peer);
  // Starts the peer's wait again, so another peer can be the longest waiting next time.
  p.tickCount8A = 0;
  return 1;
}

void NetSession::PrepareSharedPackets(u32 session) {
  R& s = S(session);
  if (IsHost(session)) RebuildStatePackets(session);
  const u32 local = s.localPeer;
  if (local == 0) return;
  const u32 link = P(local).linkState;
  // The host's state packets are rebuilt whatever the link, but the local status and players
  // packets keep their old contents until the local peer is linked.
  if (link != NetPeerState::kLinked && link != NetPeerState::kLinkedFirst) return;
  const u32 status = session + offsetof(R, statusPacket);
  NetPacket::BeginRewrite(status);
  NetPeer::WriteLinkStatus(local, status);
  NetPacket::StampSequence(status);
  const u32 players = session + offsetof(R, playersPacket);
  NetPacket::BeginRewrite(players);
  BitWriter::Write(players, P(local).playerCount, 8);
  NetPeer::WritePlayerInfo(local, players);
  NetPacket::StampSequence(players);
}

// guest 0x82496110
void NetSession::FlushPeers(u32 session) {
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    const u32 peer = ActivePeer(session, i);
    if (peer == 0 || NetPeer::NeedsFlush(peer) == 0) continue;
    // Reliable traffic is added before the flush so that it leaves in this frame's datagram.
    NetPeer::SendReliableTraffic(peer);
    NetPeer::FlushPacket(peer);
  }
}
GUEST_FUNCTION(0x82496110, NetSession::FlushPeers);
