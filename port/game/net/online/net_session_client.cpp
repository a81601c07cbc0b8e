// The client's side of membership: the host's join answer, introductions
// and disconnect, the peer list and session state it publishes, the
// client's per-tick message to the host and the end of the join.
//
// Everything here reads what the host sent, and a host may be hostile: the
// identifier lists never grow past the peer table, and a peer list never
// takes away the local or host peer.

#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/player_handle.h"
#include "port/game/net/online/session_negotiation.h"
#include "port/game/net/online/slot_table.h"
#include "port/game/net/session/session_join.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/outgoing_packet.h"

namespace {

using R = NetSessionRecord;

R& S(u32 session) { return R::At(session); }
NetPeer& P(u32 peer) { return NetPeer::At(peer); }

constexpr u32 kIdBits = 16;
constexpr u32 kMarkBits = 8;
constexpr u32 kReasonBits = 3;
constexpr u32 kLastStoredReason = 5;
constexpr u32 kHostSilentTicks = 300;
constexpr u32 kJoinGiveUpTicks = 1000;

// The peer and its first player share the identifier, and the second player gets it with the
// lowest bit set: 0x0120 gives 0x0120 and 0x0121. An odd identifier would give both players the
// same value.
void SetIds(u32 peer, u32 id) {
  NetPeer& p = P(peer);
  p.peerId = static_cast<u16>(id);
  p.players[0].playerId = static_cast<u16>(id);
  p.players[1].playerId = static_cast<u16>(id | 1);
}

bool IsClosed(u32 peer) { return peer != 0 && P(peer).linkState == NetPeerState::kClosed; }

// One of the client's messages to the host: the packet is flushed when full
// and the message appended once more.
template <typename F>
void SendToHost(u32 session, u32 type, F&& write) {
  const u32 host = S(session).hostPeer;
  // One frame holds the writer's header and, directly behind it, the buffer, so a message must fit
  // in kReplyBits / 8 bytes. The bits are written once and the same writer serves both append
  // attempts.
  GuestStackFrame frame(sizeof(BitWriter) + NetSession::kReplyBits / 8);
  const u32 writer = frame.address();
  BitWriter::Construct(writer, writer + sizeof(BitWriter), NetSession::kReplyBits / 8);
  write(writer);
  const u32 packet = host + NetPeer::kOutgoing;
  if (OutgoingPacket::AppendMessage(packet, type, writer) == 0) {
    NetPeer::FlushPacket(host);
    OutgoingPacket::AppendMessage(packet, type, writer);
  }
}

// Removes the entry at `index` of a list of `count` identifiers.
void RemoveAt(be<u16>* list, u8& count, u32 index) {
  // Closes the gap in order instead of moving the last entry in, because AdvanceKnownIds walks its
  // list as descending. The index must be below count; on an empty list the decrement would wrap.
  for (u32 j = index + 1; j < count; ++j) list[j - 1] = list[j];
  --count;
}

}  // namespace

// Returns 1 when the message was taken, and 0 for other types or when the local or host link is
// already closed. A peer slot that is still 0 does not count as closed.
u32 NetSession::HandleHostControl(u32 session, u32 type, u32 reader) {
  const R& s = S(session);
  if (IsClosed(s.localPeer) || IsClosed(s.hostPeer)) return 0;
  switch (type) {
    case SessionMessage::kJoinAcceptance:
      ReceiveJoinAnswer(session, reader);
      return 1;
    case SessionMessage::kPeerIntroduction:
      ReceivePeerIntroduction(session, reader);
      return 1;
    case NetPeer::kDisconnectType: {
      const u32 reason = BitReader::ReadBits(reader, kReasonBits);
      // Three bits can carry 0 to 7, but just 1 to 5 reach stateAux; 0, 6 and 7 leave the earlier
      // value standing. The host link is closed whatever the reason.
      if (reason >= 1 && reason <= kLastStoredReason) S(session).stateAux = reason;
      if (s.hostPeer != 0) P(s.hostPeer).linkState = NetPeerState::kClosed;
      return 1;
    }
    default:
      return 0;
  }
}

void NetSession::ReceiveJoinAnswer(u32 session, u32 reader) {
  R& s = S(session);
  const u32 local = s.localPeer;
  const u32 host = s.hostPeer;
  // An answer counts only while the local peer is unlinked. Since this method moves it on to
  // kAnnounced, a repeated answer is dropped and cannot renumber the peers.
  if (local == 0 || host == 0 || P(local).linkState != NetPeerState::kUnlinked) return;
  SetIds(local, BitReader::ReadBits(reader, kIdBits));
  NetPeer::UpdateLinkState(local);
  // Assigned after UpdateLinkState so that this value stands whatever that call left. It makes
  // UpdateHostLink switch from join requests to player info.
  P(local).linkState = NetPeerState::kAnnounced;
  const u32 mark = BitReader::ReadBits(reader, kMarkBits);
  s.hostMark = static_cast<u8>(mark);
  s.localMark = static_cast<u8>(mark);
  SetIds(host, BitReader::ReadBits(reader, kIdBits));
  NetPeer::ReadStatusByte(host, reader);
  NetPeer::ReadPlayerInfo(host, reader);
  P(host).linkState = NetPeerState::kLinked;
  // Both identifiers may have changed, and MatchPeerId needs the active peers in descending
  // identifier order.
  SortPeers(session);
  NetPeer::AttachPlayers(host);
  NetPeer::RegisterHandlers(session, host);
}

void NetSession::ReceivePeerIntroduction(u32 session, u32 reader) {
  const u32 id = BitReader::ReadBits(reader, kIdBits);
  if (GetPeerById(session, id) != 0) return;
  const u32 peer = AllocatePeer(session);
  // With no peer to fill, the identifier stays in idListA, so UpdateHostLink goes on asking the
  // host about it. That is why RemoveMissingId comes after this test.
  if (peer == 0) return;
  RemoveMissingId(session, id);
  SetIds(peer, id);
  P(peer).linkState = NetPeerState::kAnnounced;
  BitReader::ReadBytes(reader, peer + NetPeer::kAddress, NetPeer::kAddressBytes);
  P(peer).addressFlags |= NetPeer::kAddressValid;
  NetPeer::ReadStatusByte(peer, reader);
  NetPeer::ReadPlayerInfo(peer, reader);
  SortPeers(session);
  NetPeer::RegisterHandlers(session, peer);
  NetPeer::AttachPlayers(peer);
}

void NetSession::RemoveMissingId(u32 session, u32 identifier) {
  R& s = S(session);
  for (u32 i = 0; i < s.idCountA; ++i) {
    if (s.idListA[i] == (identifier & 0xFFFF)) {
      RemoveAt(s.idListA, s.idCountA, i);
      return;
    }
  }
}

// Walks the host's list and the active peers side by side, both in descending identifier order.
// Peers the list skips are released, and listed identifiers without a peer are gathered in
// idListA, which is rebuilt from empty on each call.
void NetSession::ReceivePeerList(u32 session, u32 reader) {
  R& s = S(session);
  AdvanceLocalLink(session);
  // Taken once before the loop, because idCountB grows inside it. The first list fills idListB,
  // the set StepJoining waits for; later lists can only shrink that set, so newcomers do not
  // prolong the join.
  const bool first = s.idCountB == 0;
  s.idCountA = 0;
  u32 index = 0, cursor = 0;
  while (BitReader::RemainingBits(reader) > 0) {
    u32 v = 0;
    if (BitReader::RemainingBits(reader) >= static_cast<s32>(kIdBits)) {
      v = BitReader::ReadBits(reader, kIdBits);
    } else {
      // Fewer than 16 bits are left, so the reader is moved to its end; otherwise RemainingBits
      // would stay above zero and the loop would not finish. The value 0 then goes through the
      // same steps as a read one.
      BitReader::At(reader).position = BitReader::At(reader).end;
    }
    if (first) {
      if ((s.localPeer == 0 || v != P(s.localPeer).peerId) && s.idCountB < kMaxPeers)
        s.idListB[s.idCountB++] = static_cast<u16>(v);
    } else {
      AdvanceKnownIds(session, &cursor, v);
    }
    if (MatchPeerId(session, &index, v) == 0 && s.idCountA < kMaxPeers) s.idListA[s.idCountA++] = static_cast<u16>(v);
  }
  // Cuts off the known identifiers behind the last match. If nothing matched, the count becomes 0
  // and the next list is handled as a first one.
  if (!first) s.idCountB = static_cast<u8>(cursor);
  // What the list did not reach has left, but never the local or host peer.
  while (index < ActivePeerCount(session)) {
    const u32 peer = ActivePeer(session, index);
    if (peer == s.localPeer || peer == s.hostPeer) {
      ++index;
    } else {
      ReleasePeer(session, peer);
    }
  }
}

// Returns 1 when an active peer has identifier v. With peers 9, 7, 4 and a list of 9, 4, the 9
// matches and moves the index to 1; the 4 then releases peer 7 and matches peer 4. A value of 5
// would also release 7, stop at 4 and return 0.
u32 NetSession::MatchPeerId(u32 session, u32* index, u32 v) {
  R& s = S(session);
  while (*index < ActivePeerCount(session)) {
    const u32 peer = ActivePeer(session, *index);
    if (v >= P(peer).peerId) break;
    if (peer == s.localPeer || peer == s.hostPeer) {
      ++*index;
    } else {
      // The index stays put, since the release is expected to bring the next peer to this
      // position.
      ReleasePeer(session, peer);
    }
  }
  if (*index < ActivePeerCount(session) && P(ActivePeer(session, *index)).peerId == v) {
    ++*index;
    return 1;
  }
  return 0;
}

// Does for idListB what MatchPeerId does for the peers: with 9, 7, 4 known and the cursor at 1, a
// 4 removes the 7 and steps past the 4. A value that is not known changes nothing but the larger
// entries it passes.
void NetSession::AdvanceKnownIds(u32 session, u32* cursor, u32 v) {
  R& s = S(session);
  while (*cursor < s.idCountB && v < s.idListB[*cursor]) RemoveAt(s.idListB, s.idCountB, *cursor);
  if (*cursor < s.idCountB && s.idListB[*cursor] == v) ++*cursor;
}

u32 NetSession::ReceiveSessionState(u32 session, u32 reader) {
  R& s = S(session);
  // The two marks arrive separately here, whereas the join answer sets both from one byte. The
  // reads must keep this order, as they share one reader position.
  s.hostMark = static_cast<u8>(BitReader::ReadBits(reader, kMarkBits));
  s.localMark = static_cast<u8>(BitReader::ReadBits(reader, kMarkBits));
  PacketRead16And15Bytes(session + kSettings, reader, LocalPlayersHavePrivilege(session + offsetof(R, localPlayers)));
  SlotTable::Read(session + offsetof(R, slots), reader);
  return 1;
}

// Sends at most one message per call, chosen by the local peer's link state. Returns 0 once the
// link is unusable or the host's tickCount16 has reached kHostSilentTicks.
u32 NetSession::UpdateHostLink(u32 session) {
  R& s = S(session);
  const u32 host = s.hostPeer;
  if (host == 0 || s.localPeer == 0 || P(host).linkState == NetPeerState::kClosed) return 0;
  if (P(host).tickCount16 >= kHostSilentTicks) {
    P(host).linkState = NetPeerState::kClosed;
    return 0;
  }
  const u32 local = s.localPeer;
  switch (P(local).linkState) {
    case NetPeerState::kUnlinked:
      SendToHost(session, SessionMessage::kJoinRequest, [&](u32 w) { NetPeer::WriteStatusByte(local, w); });
      break;
    case NetPeerState::kAnnounced:
      if (P(host).linkState != NetPeerState::kUnlinked) {
        SendToHost(session, SessionMessage::kPeerInfo, [&](u32 w) { NetPeer::WritePlayerInfo(local, w); });
      }
      break;
    default: {
      if (s.idCountA == 0) break;
      // Goes round the missing identifiers one per call: with three entries, cursor 2 gives 3 and
      // wraps to 0. The comparison also catches a cursor left too high after the list shrank.
      const u32 next = u32{s.idCursorA} + 1;
      s.idCursorA = static_cast<u8>(next >= s.idCountA ? 0 : next);
      if (P(host).linkState != NetPeerState::kUnlinked) {
        const u32 id = s.idListA[s.idCursorA];
        SendToHost(session, SessionMessage::kPeerIds, [&](u32 w) { BitWriter::Write(w, id, kIdBits); });
      }
      break;
    }
  }
  return 1;
}

// Ends the join once every identifier in idListB has a peer with a measured latency; a latency of
// 0 counts as not yet measured. An empty set means there is nothing to wait for yet, not that the
// wait is over.
void NetSession::StepJoining(u32 session) {
  R& s = S(session);
  if (s.idCountB == 0) return;
  bool all = true;
  GuestStackFrame id_frame(2);
  for (u32 i = 0; i < s.idCountB; ++i) {
    // The lookup takes the address of an identifier in guest memory, so the value is stored in a
    // small frame first.
    Store<u16>(id_frame.address(), s.idListB[i]);
    u32 index = 0;
    if (FindPeerIndexById(session, id_frame.address(), &index) == 0) {
      all = false;
      continue;
    }
    const NetPeer& p = P(ActivePeer(session, index));
    if (p.latencyMs == 0) all = false;
    if (p.tickCount32 >= kJoinGiveUpTicks && s.hostPeer != 0) NetPeer::Leave(s.hostPeer);
  }
  if (!all) return;
  // Emptied so that the next peer list is taken as a first one.
  s.idCountB = 0;
  if (s.negotiation != 0 && IsNegotiationPeerKnown(session) == 0) {
    P(s.localPeer).linkState = NetPeerState::kLocalSetUp;
    return;
  }
  P(s.localPeer).linkState = NetPeerState::kLinked;
  ResetArbiterGroups(session);
  if (s.negotiation != 0) {
    SessionNegotiation::ApplyUpdatedInfo(s.negotiation,
                                         PlatformSessionLink::GetDescription(session + offsetof(R, platform)));
  }
}

// Only kAnnounced moves on, so later lists do not restart a finished join. State 2 is the one in
// which Tick runs StepJoining.
void NetSession::AdvanceLocalLink(u32 session) {
  const u32 local = S(session).localPeer;
  if (local != 0 && P(local).linkState == NetPeerState::kAnnounced) P(local).linkState = 2;
}
