#pragma once

// The session's peers as the join messages and the state packets see them:
// the fields of a session and of its peer records they use, the look-up of
// an active peer by identifier and each peer's list of pending identifiers
// (peers it must be told about).

#include "port/generated/default/orvendrake_pch.h"

namespace NetSession {
inline constexpr u32 kInfoTable = 1336;  // 8 entries of 24 bytes
inline constexpr u32 kInfoTableEntries = 8;
inline constexpr u32 kInfoTableEntrySize = 24;
inline constexpr u32 kSettings = 1944;  // 64 bits; bits 60-63 the most players
inline constexpr u32 kPeerListPacket = 2168;
inline constexpr u32 kSessionInfoPacket = 2448;
inline constexpr u32 kSessionByteA = 3344;
inline constexpr u32 kSessionByteB = 3345;
inline constexpr u32 kActivePeerCount = 3346;  // u8
inline constexpr u32 kActivePeers = 3348;      // addresses, by descending identifier
inline constexpr u32 kMaxPeers = 13;
inline constexpr u32 kLocalPeer = 3400;
inline constexpr u32 kHostPeer = 3404;

// The active peers, at most thirteen however many the count byte claims.
u32 ActivePeerCount(u32 session);
u32 ActivePeer(u32 session, u32 index);
// guest 0x824950B8
// The active peer with the identifier, or 0.
u32 GetPeerById(u32 session, u32 identifier);
}  // namespace NetSession

namespace NetPeer {
inline constexpr u32 kPendingIds = 334;   // 13 u16
inline constexpr u32 kPendingCount = 360;  // u8
inline constexpr u32 kMaxPendingIds = 13;
inline constexpr u32 kIdentifier = 7140;  // u16, 0 until assigned
inline constexpr u32 kState = 11288;      // NetPeerState

// guest 0x82490EB8
// The identifier joins the pending list unless it is listed or the list
// holds thirteen.
void AddPendingId(u32 peer, u32 identifier);
}  // namespace NetPeer

namespace NetPeerState {
inline constexpr u32 kJoining = 0;
inline constexpr u32 kConnected = 1;
inline constexpr u32 kGone = 8;
}  // namespace NetPeerState

// guest 0x82494AD0
// The sort order of the active array (a and b the addresses of two of its
// entries): by descending identifier, b's minus a's.
s32 ComparePeersByIdDescending(u32 a, u32 b);
