#pragma once

// How a remote machine joins the session this machine hosts: the join
// request with its admission check and identifier, the acceptance sent
// back, the exchange of peer information and the introductions of the
// members to each other. Every message comes from another machine and is
// read only as far as its payload reaches.

#include "port/game/net/online/player_handle.h"
#include "port/generated/default/orvendrake_pch.h"

namespace SessionMessage {
inline constexpr u32 kJoinRequest = 14;
inline constexpr u32 kJoinAcceptance = 15;
inline constexpr u32 kPeerInfo = 16;
inline constexpr u32 kPeerIds = 17;
inline constexpr u32 kPeerIntroduction = 18;
inline constexpr u32 kLeave = 20;
}  // namespace SessionMessage

namespace DisconnectReason {
inline constexpr u32 kRefused = 0;
inline constexpr u32 kNoRoom = 1;
}  // namespace DisconnectReason

namespace NetSession {
// The last peer identifier handed out (u16).
inline constexpr u32 kLastPeerId = PlayerHandle::kIdCounter;
// Bits of the stack writer a reply is built in.
inline constexpr u32 kReplyBits = 2048;

// guest 0x824CEE88
// A message from a known peer: 1 when handled here, 0 otherwise (and
// always for a gone peer).
u32 HandlePeerMessage(u32 session, u32 type, u32 payload, u32 peer);
// guest 0x824CED08
// A join request from an address without a peer: a slot is taken for the
// sender's address record (flags byte, 36 address bytes) and the request
// admitted. 0 when all slots are taken.
u32 HandleJoinFromNewAddress(u32 session, u32 payload, u32 sender);
// guest 0x824CEB08
// The joiner's status byte, the refusal checks, the places open to it and,
// on a first request, its identifier.
void AdmitPeer(u32 session, u32 payload, u32 peer);
// guest 0x824CEDA0
// A joining peer's player information: it becomes connected and it and
// every other connected peer are to be told about each other.
void ReceivePeerInfo(u32 session, u32 payload, u32 peer);
// guest 0x824CE8B8
// The acceptance to a joining peer, or one introduction from its pending
// list to a connected one. 0 when the peer is held back.
u32 SendJoinReply(u32 session, u32 peer);
}  // namespace NetSession
