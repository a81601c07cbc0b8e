#pragma once

// The session's receive and send paths: every frame the socket is drained,
// each datagram's messages go to their handlers by type, and then the
// state machine, the peers' ticks, the slot arbiter, the published packets,
// one peer's outgoing update, the keep-alives and the flush run in turn.

#include "port/generated/default/orvendrake_pch.h"

namespace NetSession {
// At most this many datagrams are taken in one frame; the rest wait.
inline constexpr u32 kMaxDatagramsPerStep = 256;

void NetworkStep(u32 session);
void ReceiveDatagrams(u32 session);
// guest 0x82497C98
// The datagram of n bytes at `data` from the sender's address record
// (flags byte, 36 address bytes): maybe dropped as simulated loss, else
// split, its voice part to the sending peer and its messages dispatched (the
// local peer's own count as from no peer). A message no handler takes
// disconnects the sender on the host, and leaves the host on a client.
void ProcessDatagram(u32 session, u32 data, u32 n, u32 sender);
// guest 0x824978A8
// Every message of the part read by `reader`, from the sender and its peer
// (0 for none). Before the local peer is linked only a join answer and a
// disconnect are taken; anything else is answered by a leave to the host.
// A message not handled drops the rest of the part and answers false.
bool DispatchMessages(u32 session, u32 reader, u32 sender, u32 peer);
// Makes the chosen peer the host: every peer's handlers reinstalled, the
// identifier counter following the existing ones when the local machine
// takes over. Answers 1.
u32 ChangeHost(u32 session);

// The send steps.
// On a client the host link's step for the host peer; on the host the
// peer's introduction (closed past 349 ticks); then a ping while no
// latency is known, and the channel and keyed traffic. 0 stops the frame's
// sending.
u32 UpdatePeerOutgoing(u32 session, u32 peer);
void PrepareSharedPackets(u32 session);
// guest 0x82496110
// Every live peer with something to send: acknowledgements, pending
// reliable messages, the datagram.
void FlushPeers(u32 session);
inline void SendToPeers(u32 session) { FlushPeers(session); }
}  // namespace NetSession
