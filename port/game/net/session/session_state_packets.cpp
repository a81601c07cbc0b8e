/*
 * Writes a session's two state packets from its current fields and reads identifiers back from a
 * message. Each packet is rewritten in place between BeginRewrite and StampSequence, which must
 * enclose all of its fields for a change to be noticed and numbered. ReadPendingIds goes the other
 * way and queues each identifier on a peer.
 */
#include "port/game/net/session/session_state_packets.h"

#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/net_packet.h"

namespace {

constexpr u32 kIdBits = 16;

u32 StateOf(u32 peer) { return Load<u32>(peer + NetPeer::kState); }

}  // namespace

// guest 0x824CEC88
void NetSession::RebuildStatePackets(u32 session) {
  const u32 peer_list = session + kPeerListPacket;
  NetPacket::BeginRewrite(peer_list);
  WritePeerIds(session, peer_list);
  NetPacket::StampSequence(peer_list);
  const u32 info = session + kSessionInfoPacket;
  NetPacket::BeginRewrite(info);
  WriteSessionInfo(session, info);
  NetPacket::StampSequence(info);
}
GUEST_FUNCTION(0x824CEC88, NetSession::RebuildStatePackets);

// guest 0x824CE748
void NetSession::WritePeerIds(u32 session, u32 packet) {
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    const u32 peer = ActivePeer(session, i);
    // The null test must come first, as StateOf would otherwise load from a small offset off
    // address 0.
    if (peer == 0 || StateOf(peer) == NetPeerState::kUnlinked || StateOf(peer) == NetPeerState::kClosed) {
      continue;
    }
    BitWriter::Write(packet, Load<u16>(peer + NetPeer::kIdentifier), kIdBits);
  }
}
GUEST_FUNCTION(0x824CE748, NetSession::WritePeerIds);

// guest 0x824CE6C0
void NetSession::WriteSessionInfo(u32 session, u32 packet) {
  BitWriter::Write(packet, Load<u8>(session + kSessionByteA), 8);
  BitWriter::Write(packet, Load<u8>(session + kSessionByteB), 8);
  WriteSettings(session + kSettings, packet);
  for (u32 i = 0; i < kInfoTableEntries; ++i) {
    const u32 entry = session + kInfoTable + kInfoTableEntrySize * i;
    BitWriter::Write(packet, Load<u16>(entry), kIdBits);
    // Bytes 2 to 7 of an entry are not sent, so each entry takes 16 + 64 = 80 bits.
    for (u32 b = 8; b < 16; ++b) {
      BitWriter::Write(packet, Load<u8>(entry + b), 8);
    }
  }
}
GUEST_FUNCTION(0x824CE6C0, NetSession::WriteSessionInfo);

// guest 0x824CE7C0
void NetPeer::ReadPendingIds(u32 reader, u32 peer) {
  // A tail shorter than one identifier stays unread: 40 bits give two identifiers and leave 8.
  while (BitReader::At(reader).Remaining() >= kIdBits) {
    QueueIntroduction(peer, BitReader::ReadBits(reader, kIdBits));
  }
}
GUEST_FUNCTION(0x824CE7C0, NetPeer::ReadPendingIds);
