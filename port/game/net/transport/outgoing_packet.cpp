/*
 * Packs messages for one peer into a datagram, then optionally a byte-aligned stream behind them.
 * Both append methods check the room before they write, so a refusal leaves the packet as it was.
 * AppendMessage works out the length field from the writer's position, so a stream has to come
 * last: a message added after it would count the stream in.
 */
#include "port/game/net/transport/outgoing_packet.h"

#include <algorithm>

void OutgoingPacket::Construct(u32 packet) {
  OutgoingPacket& p = At(packet);
  // The record holds its own address here and in the writer, so a copy elsewhere would still point
  // at the first one.
  p.lengthField = packet;
  BitWriter::Construct(WriterOf(packet), packet + kLengthBytes, kMessageBytes);
  Store<u16>(packet, 0);
}

void OutgoingPacket::Destroy(u32 packet) { BitWriter::Destroy(WriterOf(packet)); }

void OutgoingPacket::ClearLength(u32 packet) { Store<u16>(At(packet).lengthField, 0); }

void OutgoingPacket::Clear(u32 packet) {
  At(packet).writer.position = 0;
  ClearLength(packet);
}

u32 OutgoingPacket::ByteSize(u32 packet) { return BitWriter::GetByteCount(WriterOf(packet)) + kLengthBytes; }

bool OutgoingPacket::HasMessages(u32 packet) { return At(packet).writer.position != 0; }

// guest 0x82470DF8
u32 OutgoingPacket::AppendMessage(u32 packet, u32 type, u32 payload) {
  const BitWriter& source = BitWriter::At(payload);
  const u32 length = source.position;
  if (length > source.capacity) {
    return 0;
  }
  u32 k = 0;
  // Stops at the first class whose limit holds the length, which gives the shortest length field.
  while (k < kMessageLengthClasses && s64{length} > LengthClassLimit(static_cast<s32>(k))) {
    ++k;
  }
  if (k == kMessageLengthClasses) {
    return 0;
  }
  const u32 width = LengthClassWidth(k);
  const BitWriter& w = At(packet).writer;
  // The record's capacity is trusted only as far as the message bytes
  // reach: nothing is ever written past the 1264 bytes of the datagram.
  const u64 room = std::min<u64>(w.capacity, kCapacityBits);
  if (u64{w.position} + kTypeBits + kClassBits + width + length > room) {
    return 0;
  }
  const u32 writer = WriterOf(packet);
  BitWriter::Write(writer, type, kTypeBits);
  BitWriter::Write(writer, k, kClassBits);
  // Stored relative to the class's offset, so a reader has to add that offset back.
  BitWriter::Write(writer, static_cast<u32>(length - LengthClassOffset(k)), width);
  if (length > 0) {
    GuestStackFrame frame(sizeof(BitReader));
    BitReader::At(frame.address()) = BitReader{0, length, 0, source.data};
    BitWriter::AppendReader(writer, frame.address());
  }
  // Rounded up to whole bytes, though the next message starts at the very bit where this one
  // ended.
  Store<u16>(At(packet).lengthField, static_cast<u16>(BitWriter::GetByteCount(writer)));
  return 1;
}
GUEST_FUNCTION(0x82470DF8, OutgoingPacket::AppendMessage);

u32 OutgoingPacket::AppendStream(u32 packet, u32 source) {
  const u64 size = ByteSize(packet);
  const u64 stream = (u64{BitWriter::At(source).position} + 7) / 8;
  if (size + stream > kDatagramBytes || stream == 0) {
    return 0;
  }
  const u32 writer = WriterOf(packet);
  // The capacity of 10096 bits is a multiple of 8, so the remainder of the free bits is the
  // distance to the next byte boundary: at position 13, 10083 % 8 = 3 leads to 16.
  const s32 free = BitWriter::FreeBits(writer);
  if (const s32 pad = free % 8; pad > 0) {
    BitWriter::Write(writer, 0, static_cast<u32>(pad));
  }
  GuestStackFrame frame(sizeof(BitReader));
  BitReader::At(frame.address()) = BitReader{0, BitWriter::At(source).position, 0, BitWriter::At(source).data};
  BitWriter::AppendReader(writer, frame.address());
  return 1;
}
