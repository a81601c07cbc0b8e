#pragma once

// The network session as the frame loop and the online state block reach
// it. Least form: the transport is not built yet, so there is never an
// active session; construction zeroes the session's memory and the other
// operations only record their calls.

#include "port/generated/default/orvendrake_pch.h"

namespace NetSession {
inline constexpr u32 kSize = 0x27020;  // 159,776 bytes

// 1 while a session is connected.
u32 IsActive();
// Builds the session in `memory`; answers it.
u32 Construct(u32 memory);
// Tears the session down before it is freed.
void Destroy(u32 session);
// The session's per-frame step.
void Update(u32 session);
// Removes the peer message host's handler from the session's peers.
void RemoveHandlerFromPeers(u32 host);

// What the peer records ask of the session. Least forms: the session
// record's fields they read are not placed yet. The join options all
// answer 0, there is no negotiation object, the local machine never
// precedes the host, the local player list is a port block of its own,
// and the peer choice, the slot messages and the ring of recent user ids
// only record their calls.
u32 IsOptionFlag4Set(u32 session);
u32 IsOptionFlag2Set(u32 session);
u32 IsOptionFlag1Set(u32 session);
u32 GetNegotiation(u32 session);
u32 LocalPrecedesHost(u32 session);
u32 GetLocalPlayers(u32 session);
void BeginPeerChoice(u32 session, u32 value);
void ReceiveSlotRequest(u32 session, u32 reader, u32 peer);
void ReceiveSlotAnswer(u32 session, u32 reader, u32 peer);
void RememberUserId(u32 session, u32 id);
}  // namespace NetSession
