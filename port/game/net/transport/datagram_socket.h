#pragma once

// The session's one datagram socket on the platform's secure-network
// sockets: opened on first use, one datagram received with its sender's
// title address, one sent to a peer's title address under the session key.
// Every datagram is counted in the traffic meters with its link overhead.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct DatagramSocket {
  be<u16> port;       // +0: the local and remote port, 1000
  u8 padding[2];      // +2
  be<u32> keyRecord;  // +4: the session's key record; 0: no session, the socket does nothing
  be<u32> handle;     // +8: the platform socket, kClosed when not open

  static constexpr u32 kClosed = 0xFFFFFFFF;
  static constexpr u16 kPort = 1000;
  // The most bytes one datagram takes.
  static constexpr u32 kMaxDatagram = 1264;
  // What the meters add to each datagram for the headers around it.
  static constexpr u32 kLinkOverheadBytes = 46;

  static DatagramSocket& At(u32 socket) { return *Translate<DatagramSocket>(socket); }

  // Opens and binds the socket, non-blocking, when it is closed; a failure
  // leaves it closed for the next try.
  static void Open(u32 socket);
  // True when one datagram (of at most 1264 bytes, its length in
  // `out_length`) was received. The sender's address goes into the 37-byte
  // record (valid bit 7, then the 36 bytes) when the platform can convert
  // it; otherwise the record stays as it was.
  static bool ReceiveFrom(u32 socket, u32 buffer, u32 out_length, u32 out_record);
  // True when all `length` bytes went to the record's address.
  static bool SendTo(u32 socket, u32 bytes, u32 length, u32 record);
  // The platform's network address for a 36-byte title address under the
  // key record's session key; false when the key is not usable.
  static bool ResolveAddress(u32 key_record, u32 title_address, u32 out_address);
};
static_assert(sizeof(DatagramSocket) == 12);
static_assert(offsetof(DatagramSocket, keyRecord) == 4 && offsetof(DatagramSocket, handle) == 8);
static_assert(std::is_trivially_copyable_v<DatagramSocket>);

// The session key record the socket is given: the 8-byte key identifier,
// then a flag byte.
namespace session_key_record {
inline constexpr u32 kKeyId = 0;
inline constexpr u32 kFlags = 8;
inline constexpr u8 kUnusable = 0x40;
inline constexpr u32 kSize = 9;
}  // namespace session_key_record

// The peer address record: a flag byte (bit 7 valid), then the 36-byte
// title address.
namespace peer_address {
inline constexpr u32 kFlags = 0;
inline constexpr u32 kAddress = 1;
inline constexpr u32 kAddressBytes = 36;
inline constexpr u32 kSize = 37;
inline constexpr u8 kValid = 0x80;
}  // namespace peer_address
