#pragma once

// The snapshot packet: a bit writer of its own class over a 256-byte buffer
// that follows it in its owner, whose first 10 bits are a sequence number
// per channel. Every write compares itself with what the buffer held, so a
// rewrite that changed nothing keeps its number and a receiver that has
// taken that number already never takes it twice.

#include <type_traits>

#include "port/game/net/transport/bit_stream.h"
#include "port/generated/default/orvendrake_pch.h"

namespace net_packet_flag {
inline constexpr u8 kChanged = 0x80;    // a write differed from the previous contents
inline constexpr u8 kRewriting = 0x40;  // set by BeginRewrite
inline constexpr u8 kKept = 0x3F;       // carry nothing; left as they are
}  // namespace net_packet_flag

struct NetPacket {
  BitWriter writer;    // +0: the packet class, capacity, position, data
  u8 flags;            // +16: net_packet_flag
  u8 channel;          // +17: index of the sequence counter
  u8 padding[2];       // +18
  be<u32> lastLength;  // +20: the position at the last BeginRewrite

  static constexpr u32 kBufferBytes = 256;
  static constexpr u32 kCapacityBits = kBufferBytes * 8;
  static constexpr u32 kSequenceBits = 10;
  static constexpr u32 kSequenceModulo = 1024;
  // The last number handed out on each channel, one u16 per channel byte.
  static constexpr u32 kChannelCounters = 0x8315EE50;
  static constexpr u32 kChannelCount = 256;

  static NetPacket& At(u32 packet) { return *Translate<NetPacket>(packet); }
  // The packet class: an empty operation, then the comparing bit write.
  static u32 ClassTable();
  static bool IsPacketClass(u32 table);

  // The packet class, then Begin.
  static void Construct(u32 packet, u32 buffer, u32 channel);
  // Over `buffer` (256 bytes) on `channel`: the channel's next number at
  // bit 0, writing from bit 10.
  static void Begin(u32 packet, u32 buffer, u32 channel);
  // The packet's own channel's next number, writing from bit 10.
  static void Restart(u32 packet);
  // Remembers the length, clears the changed flag, sets the rewriting flag
  // and rewrites the body from bit 10; answers the previous position.
  static u32 BeginRewrite(u32 packet);
  // guest 0x824933F8
  // A new number when a write differed or the length changed since the
  // rewrite began; otherwise the number stays.
  static void StampSequence(u32 packet);
  // The given channel's next number at bit 0.
  static void StampChannelSequence(u32 packet, u32 channel);
  static u32 GetSequence(u32 packet);
  static bool IsRewriting(u32 packet) { return (At(packet).flags & net_packet_flag::kRewriting) != 0; }
  // The packet class's bit write: marks the packet changed when the bits
  // there differ from the value passed (all 32 bits of it), then writes as
  // the plain class does. A write that does not fit reads nothing outside
  // the buffer, writes nothing and marks the packet changed.
  static void WriteBits(u32 packet, u32 value, u32 n);
  // Back to the plain class.
  static void Destroy(u32 packet);

  // guest 0x824CEAB0
  // A whole rewrite with the filler at a guest address, called with
  // (owner, packet), before the sequence is stamped.
  static void Rebuild(u32 owner, u32 packet, u32 filler);
};
static_assert(sizeof(NetPacket) == 24);
static_assert(offsetof(NetPacket, flags) == 16 && offsetof(NetPacket, channel) == 17);
static_assert(offsetof(NetPacket, lastLength) == 20);
static_assert(std::is_trivially_copyable_v<NetPacket>);

// The next number of a channel: its counter moves on modulo 1024.
u32 NextChannelSequence(u32 channel);
