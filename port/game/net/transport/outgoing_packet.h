#pragma once

// The datagram a peer is assembling: a u16 length of the message part, the
// messages after it and, at a byte boundary behind them, whatever stream
// the flush appends. Every message sent to the peer is appended here with
// the framing the receive side parses: a 6-bit type, a 2-bit length class,
// the length field of the class's width and the payload bits.

#include <type_traits>

#include "port/game/net/transport/bit_stream.h"
#include "port/generated/default/orvendrake_pch.h"

struct OutgoingPacket {
  u8 bytes[1264];       // +0: the datagram, from its u16 length field
  be<u32> lengthField;  // +1264: address of the u16 length, the first byte
  BitWriter writer;     // +1268: 10096 bits over the bytes after the length

  static constexpr u32 kDatagramBytes = 1264;
  static constexpr u32 kLengthBytes = 2;
  static constexpr u32 kMessageBytes = kDatagramBytes - kLengthBytes;
  static constexpr u32 kCapacityBits = kMessageBytes * 8;
  static constexpr u32 kTypeBits = 6;
  static constexpr u32 kClassBits = 2;

  static OutgoingPacket& At(u32 packet) { return *Translate<OutgoingPacket>(packet); }
  static u32 WriterOf(u32 packet) { return packet + offsetof(OutgoingPacket, writer); }

  // Empty: length 0, a plain writer at position 0 over the message bytes.
  static void Construct(u32 packet);
  // The writer back to the plain class.
  static void Destroy(u32 packet);
  // Length 0; the writer keeps its position.
  static void ClearLength(u32 packet);
  // Writer position 0 and length 0.
  static void Clear(u32 packet);
  // The datagram's bytes: the writer's whole bytes and the length field.
  static u32 ByteSize(u32 packet);
  static bool HasMessages(u32 packet);

  // guest 0x82470DF8
  // Appends the payload writer's bits (0 to its position) as a message of
  // the type in the shortest length class that holds them and sets the
  // length to the whole bytes written; 1. Answers 0 and leaves the packet
  // unchanged when the payload is longer than the longest class, when the
  // message does not fit in the packet, or when the payload writer claims
  // more bits than its capacity (they were never written).
  static u32 AppendMessage(u32 packet, u32 type, u32 payload);
  // Appends the source writer's bits at the next byte boundary (the writer
  // padded with zero bits through its class); the length keeps counting the
  // message part only. Answers 0 and changes nothing when the source is
  // empty or the datagram would pass 1264 bytes.
  static u32 AppendStream(u32 packet, u32 source);
};
static_assert(sizeof(OutgoingPacket) == 1284);
static_assert(offsetof(OutgoingPacket, lengthField) == 1264 && offsetof(OutgoingPacket, writer) == 1268);
static_assert(std::is_trivially_copyable_v<OutgoingPacket>);
