#pragma once

// Appending a message to a peer's outgoing packet: a 6-bit type, a 2-bit
// length class, the length value of the class's width and the payload bits
// of a writer. The reader's twin is Channel::ReadMessageHeader.

#include "port/generated/default/orvendrake_pch.h"

namespace Channel {
inline constexpr u32 kTypeBits = 6;
inline constexpr u32 kClassBits = 2;

// guest 0x82470DF8
// Nonzero when the message fitted into the pending packet (`queue`, a
// NetPacket); 0, with the packet untouched, when there is no room, when the
// payload is longer than the longest class or when the writer overran its
// own capacity (its payload is then incomplete).
u32 AppendMessage(u32 queue, u32 type, u32 writer);
}  // namespace Channel
