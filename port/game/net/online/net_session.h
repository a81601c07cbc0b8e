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
}  // namespace NetSession
