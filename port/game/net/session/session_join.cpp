/*
 * Runs the host's side of a join on peer records kept in guest memory. AdmitPeer gives an unlinked
 * peer its identifier, and SendJoinReply answers such a peer with the acceptance. Once the peer's
 * information arrives, ReceivePeerInfo moves it to kAnnounced and queues introductions, and from
 * then on SendJoinReply sends those one per call. The peer's state therefore decides which reply
 * goes out. Lookups by identifier depend on the session's active array staying in descending
 * order, so it is sorted again whenever a peer is added or numbered.
 */
#include "port/game/net/session/session_join.h"

#include <algorithm>
#include <cstdlib>

#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/player_handle.h"
#include "port/game/net/session/session_state_packets.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/outgoing_packet.h"

namespace {

constexpr u32 kIdBits = 16;
constexpr u32 kIdentityKindCounted = 0;
constexpr u32 kIdentityKindPaired = 1;
constexpr u32 kPairedPlayers = 2;
constexpr u32 kModeOpen = 0;
constexpr u32 kModeCapped = 1;
constexpr u32 kModeByMaximum = 2;
constexpr u32 kModeByMaximumExtra = 2;

u32 StateOf(u32 peer) { return Load<u32>(peer + NetPeer::kState); }
u32 IdOf(u32 peer) { return Load<u16>(peer + NetPeer::kIdentifier); }

// Nonzero when the session's local peer has closed the session to joiners;
// a session without one is open.
bool SessionClosed(u32 session) {
  const u32 local = Load<u32>(session + NetSession::kLocalPeer);
  return local != 0 && Load<u32>(local + NetPeer::kAdmission) != 0;
}

// The message goes into the peer's packet; when that is full it is sent and
// the message tried once more.
void Append(u32 peer, u32 type, u32 writer) {
  if (OutgoingPacket::AppendMessage(peer + NetPeer::kOutgoing, type, writer) == 0) {
    NetPeer::FlushPacket(peer);
    OutgoingPacket::AppendMessage(peer + NetPeer::kOutgoing, type, writer);
  }
}

// The result is signed because the subtraction for kModeByMaximum can fall below zero when more
// players are present than the maximum plus the extra two. Any mode above 2 counts as private.
s32 OpenPlaces(u32 session, u32 peer) {
  switch (Load<u32>(peer + NetPeer::kMode)) {
    case kModeOpen:
      return NetSession::GetOpenSlots(session, peer);
    case kModeCapped:
      return NetSession::GetOpenSlotsCapped(session, peer);
    case kModeByMaximum:
      return static_cast<s32>(NetSession::MaxPlayers(session)) -
             static_cast<s32>(NetSession::CountPeerPlayers(session, peer)) + static_cast<s32>(kModeByMaximumExtra);
    default:
      return NetSession::GetOpenPrivateSlots(session, peer);
  }
}

// qsort passes host pointers to the array entries, while the shared comparison works on guest
// addresses, so both are translated back first.
int CompareEntries(const void* a, const void* b) {
  return ComparePeersByIdDescending(tol::memory::HostToGuest(a), tol::memory::HostToGuest(b));
}

}  // namespace

// guest 0x824CEE88
u32 NetSession::HandlePeerMessage(u32 session, u32 type, u32 payload, u32 peer) {
  // Checked before the switch so that a late message cannot bring a closed peer back, for example
  // by filling its pending list again.
  if (StateOf(peer) == NetPeerState::kClosed) {
    return 0;
  }
  switch (type) {
    case SessionMessage::kJoinRequest:
      AdmitPeer(session, payload, peer);
      return 1;
    case SessionMessage::kPeerInfo:
      ReceivePeerInfo(session, payload, peer);
      return 1;
    case SessionMessage::kPeerIds:
      NetPeer::ReadPendingIds(payload, peer);
      return 1;
    case SessionMessage::kLeave:
      Store<u32>(peer + NetPeer::kState, NetPeerState::kClosed);
      return 1;
    default:
      return 0;
  }
}
GUEST_FUNCTION(0x824CEE88, NetSession::HandlePeerMessage);

// guest 0x824CED08
u32 NetSession::HandleJoinFromNewAddress(u32 session, u32 payload, u32 sender) {
  const u32 peer = AllocatePeer(session);
  if (peer == 0) {
    return 0;
  }
  const u8 flags = Load<u8>(peer + NetPeer::kAddressFlags);
  // Just the top bit comes from the sender and the slot keeps its low seven: 0x05 in the slot and
  // 0x83 from the sender give 0x85.
  Store<u8>(peer + NetPeer::kAddressFlags, static_cast<u8>((flags & 0x7F) | (Load<u8>(sender) & 0x80)));
  for (u32 i = 0; i < NetPeer::kAddressBytes; ++i) {
    Store<u8>(peer + NetPeer::kAddress + i, Load<u8>(sender + 1 + i));
  }
  // The address must be stored by now, because admission compares it with the refused addresses
  // and a refusal is sent to it.
  AdmitPeer(session, payload, peer);
  // AdmitPeer sorts only when it assigns an identifier. A refused joiner keeps identifier 0 and
  // still sits in the array, so the order is restored here for that case too.
  std::qsort(Translate<u8>(session + kActivePeers), ActivePeerCount(session), sizeof(u32), CompareEntries);
  // Reports that a slot was taken, even if admission then refused the peer.
  return 1;
}
GUEST_FUNCTION(0x824CED08, NetSession::HandleJoinFromNewAddress);

// guest 0x824CEB08
void NetSession::AdmitPeer(u32 session, u32 payload, u32 peer) {
  // Comes first because the mode and player count used below are taken from this payload.
  NetPeer::ReadStatusByte(peer, payload);
  // The refused-address check takes an address record: its first byte is
  // the flags byte before the address.
  if (IsAddressRefused(session, peer + NetPeer::kAddressFlags) != 0 || SessionClosed(session)) {
    NetPeer::Disconnect(peer, DisconnectReason::kRefused);
    return;
  }
  // A repeated request keeps its identifier and is not checked for room again. Its status byte has
  // already been applied, so the player count may have changed, and the refusal checks above have
  // run again.
  if (IdOf(peer) != 0) {
    return;
  }
  s32 needed = 0;
  switch (Load<u32>(peer + NetPeer::kIdentityKind)) {
    case kIdentityKindCounted:
      needed = static_cast<s32>(Load<u32>(peer + NetPeer::kPlayerCount));
      break;
    case kIdentityKindPaired:
      needed = kPairedPlayers;
      break;
    default:
      // Here needed stays 0: the joiner must match a player identity the session already knows,
      // and it passes the room check unless the places are negative.
      if (HasPlayerIdentity(session, peer + NetPeer::kIdentity) == 0) {
        NetPeer::Disconnect(peer, DisconnectReason::kRefused);
        return;
      }
      break;
  }
  if (OpenPlaces(session, peer) < needed) {
    NetPeer::Disconnect(peer, DisconnectReason::kNoRoom);
    return;
  }
  GuestStackFrame handle(4);
  // Draws from the shared counter until no peer of this session holds the value, since a counter
  // that wraps can come back to identifiers still in use.
  do {
    PlayerHandle::AssignNextPeerId(handle.address());
  } while (GetPeerById(session, PlayerHandle::Get(handle.address())) != 0);
  NetPeer::SetId(peer, PlayerHandle::Get(handle.address()));
  // The table is searched by halves and stays in descending order.
  SortPeers(session);
}
GUEST_FUNCTION(0x824CEB08, NetSession::AdmitPeer);

// guest 0x824CEDA0
void NetSession::ReceivePeerInfo(u32 session, u32 payload, u32 peer) {
  if (SessionClosed(session)) {
    if (StateOf(peer) != NetPeerState::kUnlinked) NetPeer::Disconnect(peer, DisconnectReason::kRefused);
    return;
  }
  // Information is taken once per join; a second message would overwrite the players and queue the
  // introductions again.
  if (StateOf(peer) != NetPeerState::kUnlinked) {
    return;
  }
  NetPeer::ReadPlayerInfo(peer, payload);
  Store<u32>(peer + NetPeer::kState, NetPeerState::kAnnounced);
  NetPeer::AttachPlayers(peer);
  const u32 host = Load<u32>(session + kHostPeer);
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    const u32 other = ActivePeer(session, i);
    // The host is left out because the acceptance already carried its information. An unlinked
    // peer is left out because it gets paired with this one when its own information arrives.
    if (other == 0 || other == peer || other == host || StateOf(other) == NetPeerState::kUnlinked ||
        StateOf(other) == NetPeerState::kClosed) {
      continue;
    }
    NetPeer::QueueIntroduction(peer, IdOf(other));
    NetPeer::QueueIntroduction(other, IdOf(peer));
  }
  NetPeer::RegisterHandlers(session, peer);
}
GUEST_FUNCTION(0x824CEDA0, NetSession::ReceivePeerInfo);

// guest 0x824CE8B8
u32 NetSession::SendJoinReply(u32 session, u32 peer) {
  if (Load<u16>(peer + NetPeer::kSendHold) > NetPeer::kMaxSendHold) {
    return 0;
  }
  // The writer object and its 256-byte buffer share one stack frame, with the buffer directly
  // behind the object.
  GuestStackFrame frame(sizeof(BitWriter) + kReplyBits / 8);
  const u32 writer = frame.address();
  BitWriter::Construct(writer, writer + sizeof(BitWriter), kReplyBits / 8);
  const u32 host = Load<u32>(session + kHostPeer);
  // Nothing here records that the acceptance went out, so each call repeats it until the peer's
  // information changes its state.
  if (StateOf(peer) == NetPeerState::kUnlinked) {
    BitWriter::WriteBits(writer, IdOf(peer), kIdBits);
    BitWriter::WriteBits(writer, Load<u8>(session + kSessionByteB), 8);
    if (host != 0) {
      BitWriter::WriteBits(writer, IdOf(host), kIdBits);
      NetPeer::WriteStatusByte(host, writer);
      NetPeer::WritePlayerInfo(host, writer);
    }
    Append(peer, SessionMessage::kJoinAcceptance, writer);
    return 1;
  }
  const u32 count = std::min<u32>(Load<u8>(peer + NetPeer::kPendingCount), NetPeer::kMaxPendingIds);
  if (count == 0) {
    return 1;
  }
  // Identifiers are taken from the end: a count of 3 reads entry 2 at byte offset 4. The count
  // drops before the lookup, so an identifier whose peer has left is discarded and does not block
  // the entries below it.
  Store<u8>(peer + NetPeer::kPendingCount, static_cast<u8>(count - 1));
  const u32 q = GetPeerById(session, Load<u16>(peer + NetPeer::kPendingIds + 2 * (count - 1)));
  if (q == 0) {
    return 1;
  }
  BitWriter::WriteBits(writer, IdOf(q), kIdBits);
  for (u32 i = 0; i < NetPeer::kAddressBytes; ++i) {
    BitWriter::WriteBits(writer, Load<u8>(q + NetPeer::kAddress + i), 8);
  }
  NetPeer::WriteStatusByte(q, writer);
  NetPeer::WritePlayerInfo(q, writer);
  Append(peer, SessionMessage::kPeerIntroduction, writer);
  return 1;
}
GUEST_FUNCTION(0x824CE8B8, NetSession::SendJoinReply);
