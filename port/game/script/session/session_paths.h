#pragma once

// The hosting session's receive and send paths as far as the join messages
// need them. Least forms of the transport's own: a received datagram's
// messages go to the host's session-control handlers, and every frame each
// remote peer gets its join reply and its pending packet.

#include "port/generated/default/orvendrake_pch.h"

namespace NetSession {
// guest 0x824978A8
// Every message of the part read by `reader`, from the sender's address
// record (flags byte, 36 address bytes) and its peer (0 for none): a
// peer's to HandlePeerMessage, a join request without one to
// HandleJoinFromNewAddress. A message not handled drops the rest of the
// part and answers false.
bool DispatchMessages(u32 session, u32 reader, u32 sender, u32 peer);
// guest 0x82497C98
// The datagram of n bytes at `data`, split; its message part dispatched
// with the sender's peer (none when that is the local peer). A peer whose
// message was not handled is disconnected.
void ProcessDatagram(u32 session, u32 data, u32 n, u32 sender);
// guest 0x82496110
// For every remote peer that is not gone: its join reply, then its pending
// packet sent.
void SendToPeers(u32 session);
}  // namespace NetSession
