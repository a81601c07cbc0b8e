#pragma once

// A packet of the network transport as the session's state packets use it:
// a write position in bits over its data, flags, its channel and the
// length it had before its last rebuild. The first 10 bits of the data are
// its sequence number.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

namespace net_packet_flag {
inline constexpr u8 kNewSequence = 0x80;  // stamp a new sequence number
inline constexpr u8 kRebuilt = 0x40;
inline constexpr u8 kKept = 0x3F;
}  // namespace net_packet_flag

struct NetPacket {
  be<u32> words[2];          // +0
  be<u32> writePosition;     // +8: in bits
  be<u32> data;              // +12
  u8 flags;                  // +16: net_packet_flag
  u8 channel;                // +17
  u8 padding[2];             // +18
  be<u32> previousPosition;  // +20

  static constexpr u32 kSequenceBits = 10;
  static constexpr u32 kSequenceModulo = 1024;
  // The 10-bit counters of the channels, one u16 per channel.
  static constexpr u32 kChannelCounters = 0x8315EE50;
  // Bytes of a packet's data: the port's own bound on what a write may
  // touch, since the record keeps no capacity.
  static constexpr u32 kDataBytes = 1264;

  static NetPacket& At(u32 packet) { return *Translate<NetPacket>(packet); }

  // The low n bits of the value at the write position, which moves by n;
  // bits past the data's bound are dropped.
  static void WriteBits(u32 packet, u32 value, u32 n);
  // guest 0x824933F8
  // When asked to, or when the length changed since the last rebuild, the
  // channel's counter moves on (modulo 1024) and becomes the first 10 bits.
  static void StampSequence(u32 packet);
  // The start of a rebuild: the rebuilt flag set (bits 6 and 7 cleared
  // first), the length kept as the previous one, writing from bit 10.
  static void BeginRebuild(u32 packet);
  // guest 0x824CEAB0
  // A whole rebuild with the filler at a guest address, called with
  // (owner, packet), before the sequence is stamped.
  static void Rebuild(u32 owner, u32 packet, u32 filler);
};
static_assert(sizeof(NetPacket) == 24);
static_assert(offsetof(NetPacket, writePosition) == 8 && offsetof(NetPacket, data) == 12);
static_assert(offsetof(NetPacket, flags) == 16 && offsetof(NetPacket, channel) == 17);
static_assert(offsetof(NetPacket, previousPosition) == 20);
static_assert(std::is_trivially_copyable_v<NetPacket>);
