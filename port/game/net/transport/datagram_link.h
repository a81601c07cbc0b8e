#pragma once

// Where a peer's flushed packets go. Least form of the transport's socket
// layer: datagrams wait in one process-wide queue, addressed by the 36-byte
// network address, until the owner of the link takes them.

#include <array>
#include <vector>

#include "port/generated/default/orvendrake_pch.h"

namespace DatagramLink {
inline constexpr u32 kAddressBytes = 36;
using Address = std::array<u8, kAddressBytes>;

struct Datagram {
  Address to;
  std::vector<u8> bytes;
};

// Queues the n bytes at `data` for the 36-byte address at `address`.
void Send(u32 address, u32 data, u32 n);
// The queued datagrams in the order they were sent; the queue is emptied.
std::vector<Datagram> TakeAll();
}  // namespace DatagramLink
