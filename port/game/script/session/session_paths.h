#pragma once

// The session's receive and send paths as far as the join messages need
// them. Least forms of the transport's dispatcher: a received datagram's
// messages go to the join handlers, and every frame each remote peer gets
// its join reply and its pending packet.

#include "port/generated/default/orvendrake_pch.h"

namespace NetSession {
// guest 0x824978A8
// Every message of the packet read by `reader`, from the sender's address
// record (flags byte, 36 address bytes): a known peer's to
// HandlePeerMessage, a join request from an unknown address to
// HandleJoinFromNewAddress; other messages are skipped.
void DispatchPacket(u32 session, u32 reader, u32 sender);
// guest 0x82497C98
// The datagram of n bytes at `data` split in its two parts, each
// dispatched.
void ReceiveDatagram(u32 session, u32 sender, u32 data, u32 n);
// guest 0x82496110
// For every remote peer that is not gone: its join reply, then its pending
// packet sent.
void SendToPeers(u32 session);
}  // namespace NetSession
