#pragma once

// The two state packets a hosting session rebuilds every frame (the list of
// its connected peers' identifiers and the session information), and the
// pending identifiers a peer is told about.

#include "port/game/net/online/player_handle.h"
#include "port/generated/default/orvendrake_pch.h"

namespace NetSession {
// guest 0x824CEC88
// Both state packets refilled after their 10-bit sequence number; each gets
// a new one when a field differs from before or its length changed.
void RebuildStatePackets(u32 session);
// guest 0x824CE748
// The identifier (16 bits) of every active peer that is neither joining
// nor gone, in array order.
void WritePeerIds(u32 session, u32 packet);
// guest 0x824CE6C0
// The two session bytes, the settings and the table of eight entries.
void WriteSessionInfo(u32 session, u32 packet);
// The description's 31 head bytes (settings first), 8 bits each.
inline void WriteSettings(u32 settings, u32 packet) { SessionDescription::WriteHead(settings, packet); }
}  // namespace NetSession
