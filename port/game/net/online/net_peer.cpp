#include "port/game/net/online/net_peer.h"

#include <algorithm>

#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/channel_table.h"
#include "port/game/net/transport/datagram_socket.h"
#include "port/game/net/transport/keyed_entry_table.h"
#include "port/game/net/transport/outgoing_packet.h"
#include "port/game/net/transport/reliable_messages.h"
#include "port/generated/default/port_addresses.h"
#include "port/game/script/state/online_state.h"

static_assert(NetPeer::kKeyedTable == NetPeer::kChannelTable + sizeof(ChannelTable));
static_assert(NetPeer::kReliableSender == NetPeer::kKeyedTable + sizeof(KeyedEntryTable));
static_assert(NetPeer::kReliableReceiver == NetPeer::kReliableSender + sizeof(ReliableSender));
static_assert(NetPeer::kIdentifier == NetPeer::kReliableReceiver + sizeof(ReliableReceiver));
static_assert(NetPeer::kOutgoing == NetPeer::kIdentifier + 4);

namespace {

u32 IdOf(u32 peer) { return Load<u16>(peer + NetPeer::kIdentifier); }
u32 StateOf(u32 peer) { return Load<u32>(peer + NetPeer::kState); }

bool SameBytes(u32 a, u32 b, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    if (Load<u8>(a + i) != Load<u8>(b + i)) return false;
  }
  return true;
}

constexpr u32 kStatusBits = 8;
constexpr u32 kCountMask = 0x03;
constexpr u32 kKindShift = 2;
constexpr u32 kModeShift = 4;
constexpr u32 kTwoBits = 0x03;
constexpr u32 kIdentityKindPrefixed = 1;  // the player information carries the identity
constexpr u32 kIdentityKindInStatus = 2;  // the status byte carries the identity

void ReadIdentity(u32 reader, u32 to) {
  for (u32 i = 0; i < NetPeer::kIdentityBytes; ++i) Store<u8>(to + i, static_cast<u8>(BitReader::ReadBits(reader, 8)));
}
void WriteIdentity(u32 writer, u32 from) {
  for (u32 i = 0; i < NetPeer::kIdentityBytes; ++i) BitWriter::WriteBits(writer, Load<u8>(from + i), 8);
}

}  // namespace

u32 NetSession::ActivePeerCount(u32 session) {
  return std::min<u32>(Load<u8>(session + kActivePeerCount), kMaxPeers);
}

u32 NetSession::ActivePeer(u32 session, u32 index) { return Load<u32>(session + kActivePeers + 4 * index); }

// guest 0x824950B8
u32 NetSession::GetPeerById(u32 session, u32 identifier) {
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    if (const u32 peer = ActivePeer(session, i); peer != 0 && IdOf(peer) == (identifier & 0xFFFF)) {
      return peer;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x824950B8, NetSession::GetPeerById);

u32 NetSession::FindPeerByAddress(u32 session, u32 address) {
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    if (const u32 peer = ActivePeer(session, i); peer != 0 && SameBytes(peer + NetPeer::kAddress, address, NetPeer::kAddressBytes)) {
      return peer;
    }
  }
  return 0;
}

u32 NetSession::MaxPlayers(u32 session) { return Load<u8>(session + kSettings) >> 4; }

// guest 0x824968B8
u32 NetSession::AllocatePeer(u32 session) {
  const u32 count = ActivePeerCount(session);
  if (count >= kMaxPeers) {
    return 0;
  }
  for (u32 slot = 0; slot < kMaxPeers; ++slot) {
    const u32 peer = session + kPeerSlots + kPeerSlotSize * slot;
    bool taken = false;
    for (u32 i = 0; i < count && !taken; ++i) taken = ActivePeer(session, i) == peer;
    if (taken) continue;
    std::fill_n(Translate<u8>(peer), kPeerSlotSize, u8{0});
    OutgoingPacket::Construct(peer + NetPeer::kOutgoing);
    Store<u32>(session + kActivePeers + 4 * count, peer);
    Store<u8>(session + kActivePeerCount, static_cast<u8>(count + 1));
    return peer;
  }
  return 0;
}
GUEST_FUNCTION(0x824968B8, NetSession::AllocatePeer);

// guest 0x82494BC8
u32 NetSession::CountPeerPlayers(u32 session, u32 peer) {
  u32 players = 0;
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    const u32 other = ActivePeer(session, i);
    if (other != 0 && other != peer && StateOf(other) != NetPeerState::kGone) players += Load<u32>(other + NetPeer::kPlayerCount);
  }
  return players;
}
GUEST_FUNCTION(0x82494BC8, NetSession::CountPeerPlayers);

s32 NetSession::GetOpenSlots(u32 session, u32 peer) {
  return std::max<s32>(0, static_cast<s32>(MaxPlayers(session)) - static_cast<s32>(CountPeerPlayers(session, peer)));
}
GUEST_FUNCTION(0x82495300, NetSession::GetOpenSlots);
s32 NetSession::GetOpenSlotsCapped(u32 session, u32 peer) { return GetOpenSlots(session, peer); }
GUEST_FUNCTION(0x82495240, NetSession::GetOpenSlotsCapped);
s32 NetSession::GetOpenPrivateSlots(u32 session, u32 peer) { return GetOpenSlots(session, peer); }
GUEST_FUNCTION(0x824951D0, NetSession::GetOpenPrivateSlots);

// guest 0x82495140
u32 NetSession::HasPlayerIdentity(u32 session, u32 identity) {
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    const u32 peer = ActivePeer(session, i);
    if (peer == 0 || StateOf(peer) != NetPeerState::kConnected) continue;
    for (u32 p = 0; p < NetPeer::PlayerRecords(peer); ++p) {
      const u32 record = peer + NetPeer::kPlayers + NetPeer::kPlayerSize * p;
      if (SameBytes(record + NetPeer::kPlayerIdentity, identity, NetPeer::kIdentityBytes)) return 1;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x82495140, NetSession::HasPlayerIdentity);

// guest 0x82494F00
u32 NetSession::IsAddressRefused(u32 session, u32 record) {
  const u32 count = std::min<u32>(Load<u8>(session + kRefusedAddressCount), kMaxRefusedAddresses);
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = session + kRefusedAddresses + kRefusedAddressSize * i;
    if ((Load<u8>(entry) & kRefusedInUse) != 0 && SameBytes(entry + 1, record + 1, NetPeer::kAddressBytes)) return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x82494F00, NetSession::IsAddressRefused);

u32 NetPeer::PlayerRecords(u32 peer) { return std::min<u32>(Load<u32>(peer + kPlayerCount), kMaxPlayers); }

// guest 0x82491E30
void NetPeer::ReadStatusByte(u32 reader, u32 peer) {
  const u32 status = BitReader::ReadBits(reader, kStatusBits);
  Store<u32>(peer + kMode, (status >> kModeShift) & kTwoBits);
  Store<u32>(peer + kPlayerCount, status & kCountMask);
  const u32 kind = (status >> kKindShift) & kTwoBits;
  Store<u32>(peer + kIdentityKind, kind);
  if (kind == kIdentityKindInStatus) ReadIdentity(reader, peer + kIdentity);
}
GUEST_FUNCTION(0x82491E30, NetPeer::ReadStatusByte);

// guest 0x82491078
void NetPeer::WriteStatusByte(u32 writer, u32 peer) {
  const u32 kind = Load<u32>(peer + kIdentityKind) & kTwoBits;
  const u32 status = ((Load<u32>(peer + kMode) & kTwoBits) << kModeShift) | (kind << kKindShift) |
                     (Load<u32>(peer + kPlayerCount) & kCountMask);
  BitWriter::WriteBits(writer, status, kStatusBits);
  if (kind == kIdentityKindInStatus) WriteIdentity(writer, peer + kIdentity);
}
GUEST_FUNCTION(0x82491078, NetPeer::WriteStatusByte);

// guest 0x82491CC8
void NetPeer::ReadPlayerInfo(u32 reader, u32 peer) {
  if (Load<u32>(peer + kIdentityKind) == kIdentityKindPrefixed) ReadIdentity(reader, peer + kIdentity);
  for (u32 p = 0; p < PlayerRecords(peer); ++p) ReadIdentity(reader, peer + kPlayers + kPlayerSize * p + kPlayerIdentity);
}
GUEST_FUNCTION(0x82491CC8, NetPeer::ReadPlayerInfo);

// guest 0x82490D50
void NetPeer::WritePlayerInfo(u32 writer, u32 peer) {
  if (Load<u32>(peer + kIdentityKind) == kIdentityKindPrefixed) WriteIdentity(writer, peer + kIdentity);
  for (u32 p = 0; p < PlayerRecords(peer); ++p) WriteIdentity(writer, peer + kPlayers + kPlayerSize * p + kPlayerIdentity);
}
GUEST_FUNCTION(0x82490D50, NetPeer::WritePlayerInfo);

// guest 0x82491FD0
void NetPeer::AttachPlayers(u32) {}
GUEST_FUNCTION(0x82491FD0, NetPeer::AttachPlayers);

// guest 0x82497408
void NetPeer::RegisterHandlers(u32, u32) {}
GUEST_FUNCTION(0x82497408, NetPeer::RegisterHandlers);

// guest 0x824913D8
void NetPeer::Disconnect(u32 peer, u32 reason) {
  if (StateOf(peer) == NetPeerState::kGone) return;
  GuestStackFrame frame(sizeof(BitWriter) + 4);
  const u32 writer = frame.address();
  BitWriter::Construct(writer, writer + sizeof(BitWriter), 4);
  BitWriter::WriteBits(writer, reason, kReasonBits);
  if (OutgoingPacket::AppendMessage(peer + kOutgoing, kDisconnectType, writer) == 0) {
    FlushPacket(peer);
    OutgoingPacket::AppendMessage(peer + kOutgoing, kDisconnectType, writer);
  }
  FlushPacket(peer);
  Store<u32>(peer + kState, NetPeerState::kGone);
}
GUEST_FUNCTION(0x824913D8, NetPeer::Disconnect);

// guest 0x824911D0
void NetPeer::FlushPacket(u32 peer) {
  const u32 packet = peer + kOutgoing;
  if (const u32 session = OnlineState::GetNetSession(); session != 0) {
    DatagramSocket::SendTo(session + NetSession::kSocket, OutgoingPacket::At(packet).lengthField,
                           OutgoingPacket::ByteSize(packet), peer + kAddressFlags);
  }
  OutgoingPacket::Clear(packet);
}
GUEST_FUNCTION(0x824911D0, NetPeer::FlushPacket);

void NetPeer::SendHook(u32 type, u32 writer, u32 peer) {
  if (OutgoingPacket::AppendMessage(peer + kOutgoing, type, writer) != 0) return;
  FlushPacket(peer);
  OutgoingPacket::AppendMessage(peer + kOutgoing, type, writer);
}
GUEST_FUNCTION(orv::addr::kNetPeerSendHook, NetPeer::SendHook);

// guest 0x82490EB8
void NetPeer::AddPendingId(u32 peer, u32 identifier) {
  const u32 count = std::min<u32>(Load<u8>(peer + kPendingCount), kMaxPendingIds);
  for (u32 i = 0; i < count; ++i) {
    if (Load<u16>(peer + kPendingIds + 2 * i) == (identifier & 0xFFFF)) {
      return;
    }
  }
  if (count >= kMaxPendingIds) {
    return;
  }
  Store<u16>(peer + kPendingIds + 2 * count, static_cast<u16>(identifier));
  Store<u8>(peer + kPendingCount, static_cast<u8>(count + 1));
}
GUEST_FUNCTION(0x82490EB8, NetPeer::AddPendingId);

// guest 0x82494AD0
s32 ComparePeersByIdDescending(u32 a, u32 b) {
  return static_cast<s32>(IdOf(Load<u32>(b))) - static_cast<s32>(IdOf(Load<u32>(a)));
}
GUEST_FUNCTION(0x82494AD0, ComparePeersByIdDescending);
