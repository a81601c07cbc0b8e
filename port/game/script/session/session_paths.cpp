#include "port/game/script/session/session_paths.h"

#include "port/game/net/online/net_peer.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/script/session/session_join.h"
#include "port/game/script/session/session_messages.h"

// guest 0x824978A8
void NetSession::DispatchPacket(u32 session, u32 reader, u32 sender) {
  GuestStackFrame frame(4 + sizeof(BitReader));
  const u32 header = frame.address();
  const u32 payload = header + 4;
  while (Channel::ReadMessageHeader(reader, header, payload) != 0) {
    const u32 type = Load<u32>(header);
    if (const u32 peer = FindPeerByAddress(session, sender + 1); peer != 0) {
      HandlePeerMessage(session, type, payload, peer);
    } else if (type == SessionMessage::kJoinRequest) {
      HandleJoinFromNewAddress(session, payload, sender);
    }
  }
}
GUEST_FUNCTION(0x824978A8, NetSession::DispatchPacket);

// guest 0x82497C98
void NetSession::ReceiveDatagram(u32 session, u32 sender, u32 data, u32 n) {
  GuestStackFrame frame(2 * sizeof(BitReader));
  SplitDatagram(frame.address(), data, n);
  DispatchPacket(session, frame.address(), sender);
  DispatchPacket(session, frame.address() + sizeof(BitReader), sender);
}
GUEST_FUNCTION(0x82497C98, NetSession::ReceiveDatagram);

// guest 0x82496110
void NetSession::SendToPeers(u32 session) {
  const u32 host = Load<u32>(session + kHostPeer);
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    const u32 peer = ActivePeer(session, i);
    if (peer == 0 || peer == host || Load<u32>(peer + NetPeer::kState) == NetPeerState::kGone) continue;
    SendJoinReply(session, peer);
    NetPeer::FlushPacket(peer);
  }
}
GUEST_FUNCTION(0x82496110, NetSession::SendToPeers);
