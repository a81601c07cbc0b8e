/*
 * Takes a received datagram apart and feeds its messages to the session's handlers, and sends join
 * replies with pending packets to the remote peers. ProcessDatagram splits the datagram into
 * readers, looks the sender up among the peers and passes the first reader to DispatchMessages,
 * whose false answer can lead to a disconnect. SendToPeers walks the active peers on its own and
 * shares only the session and its peer records with the receiving side.
 */
#include "port/game/script/session/session_paths.h"

#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/script/session/session_join.h"
#include "port/game/script/session/session_messages.h"

// guest 0x824978A8
bool NetSession::DispatchMessages(u32 session, u32 reader, u32 sender, u32 peer) {
  GuestStackFrame frame(4 + sizeof(BitReader));
  const u32 header = frame.address();
  const u32 payload = header + 4;
  while (ReadNextMessage(reader, header, payload) != 0) {
    const u32 type = Load<u32>(header);
    u32 handled = 0;
    if (peer != 0) {
      handled = HandlePeerMessage(session, type, payload, peer);
    } else if (type == SessionMessage::kJoinRequest) {
      HandleJoinFromNewAddress(session, payload, sender);
      handled = 1;
    }
    if (handled == 0) {
      BitReader& r = BitReader::At(reader);
      // Putting the position at the end leaves nothing for a later read of this reader.
      r.position = r.end;
      return false;
    }
    // A join from a new address makes the sender a peer for the rest.
    if (peer == 0) {
      peer = FindPeerByAddress(session, sender);
    }
  }
  return true;
}
GUEST_FUNCTION(0x824978A8, NetSession::DispatchMessages);

// guest 0x82497C98
void NetSession::ProcessDatagram(u32 session, u32 data, u32 n, u32 sender) {
  GuestStackFrame frame(2 * sizeof(BitReader));
  SplitDatagram(frame.address(), data, n);
  u32 peer = FindPeerByAddress(session, sender);
  if (peer != 0 && peer == Load<u32>(session + kLocalPeer)) {
    peer = 0;
  }
  if (!DispatchMessages(session, frame.address(), sender, peer)) {
    // The lookup is repeated because peer may be out of date here: it was 0 for a new address
    // whose join request, handled in the same datagram, may have made it a peer. The local peer is
    // left connected.
    if (const u32 found = FindPeerByAddress(session, sender); found != 0 && found != Load<u32>(session + kLocalPeer)) {
      NetPeer::Disconnect(found, 0);
    }
  }
}
GUEST_FUNCTION(0x82497C98, NetSession::ProcessDatagram);

// guest 0x82496110
void NetSession::SendToPeers(u32 session) {
  const u32 host = Load<u32>(session + kHostPeer);
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    const u32 peer = ActivePeer(session, i);
    if (peer == 0 || peer == host || Load<u32>(peer + NetPeer::kState) == NetPeerState::kClosed) continue;
    SendJoinReply(session, peer);
    NetPeer::FlushPacket(peer);
  }
}
GUEST_FUNCTION(0x82496110, NetSession::SendToPeers);
