/*
 * Numbers a packet's contents so that the number moves on only when the contents do. BeginRewrite
 * notes the old length and goes back to the start of the body, WriteBits compares each write with
 * the bits left from last time, and StampSequence then decides whether a new number is due. The
 * counters lie at a fixed guest address and are shared by the packets on a channel.
 */
#include "port/game/net/transport/net_packet.h"

#include <algorithm>

#include "port/game/core/memory/guest_class_table.h"

namespace {

void DoNothing(u32) {}

const GuestClassTable<2> kPacketTable("NetPacket class table",
                                      {GUEST_CLASS_ENTRY(DoNothing), GUEST_CLASS_ENTRY(NetPacket::WriteBits)});

// Sequence numbers go straight into the buffer, not through the class's
// write: stamping never marks the packet changed or moves its position.
void WriteSequence(u32 packet, u32 sequence) {
  PutBufferBits(sequence, NetPacket::kSequenceBits, NetPacket::At(packet).writer.data, 0);
}

}  // namespace

// Moves the counter on before handing it out, so a counter of 0 gives 1 and 1023 gives 1024 % 1024
// = 0. The channel is reduced modulo 256 to stay inside the counter array.
u32 NextChannelSequence(u32 channel) {
  const u32 counter = NetPacket::kChannelCounters + 2 * (channel % NetPacket::kChannelCount);
  const u16 sequence = static_cast<u16>((Load<u16>(counter) + 1u) % NetPacket::kSequenceModulo);
  Store<u16>(counter, sequence);
  return sequence;
}

u32 NetPacket::ClassTable() { return kPacketTable.address(); }
bool NetPacket::IsPacketClass(u32 table) { return table == kPacketTable.location(); }

void NetPacket::Construct(u32 packet, u32 buffer, u32 channel) {
  At(packet).writer.classTable = ClassTable();
  Begin(packet, buffer, channel);
}

void NetPacket::Begin(u32 packet, u32 buffer, u32 channel) {
  NetPacket& p = At(packet);
  p.flags = static_cast<u8>(p.flags & ~net_packet_flag::kRewriting);
  p.channel = static_cast<u8>(channel);
  p.writer.data = buffer;
  p.writer.capacity = kCapacityBits;
  p.writer.position = 0;
  // WriteSequence finds the buffer through writer.data, so the pointer has to be set by now.
  WriteSequence(packet, NextChannelSequence(p.channel));
  p.writer.position = kSequenceBits;
}

void NetPacket::Restart(u32 packet) {
  NetPacket& p = At(packet);
  p.flags = static_cast<u8>(p.flags & ~net_packet_flag::kRewriting);
  WriteSequence(packet, NextChannelSequence(p.channel));
  p.writer.position = kSequenceBits;
}

u32 NetPacket::BeginRewrite(u32 packet) {
  NetPacket& p = At(packet);
  const u32 previous = p.writer.position;
  p.lastLength = previous;
  p.writer.position = kSequenceBits;
  // Drops the changed flag of the last rewrite. The buffer itself is not cleared, because its old
  // bits are what the new writes are compared with.
  p.flags = static_cast<u8>((p.flags & net_packet_flag::kKept) | net_packet_flag::kRewriting);
  return previous;
}

// guest 0x824933F8
void NetPacket::StampSequence(u32 packet) {
  const NetPacket& p = At(packet);
  // The length test catches what no write can: a body cut from 21 to 20 bits matches in every
  // write and still needs a new number.
  if ((p.flags & net_packet_flag::kChanged) == 0 && p.writer.position == p.lastLength) {
    return;
  }
  WriteSequence(packet, NextChannelSequence(p.channel));
}
GUEST_FUNCTION(0x824933F8, NetPacket::StampSequence);

void NetPacket::StampChannelSequence(u32 packet, u32 channel) { WriteSequence(packet, NextChannelSequence(channel)); }

u32 NetPacket::GetSequence(u32 packet) { return GetBufferBits(kSequenceBits, At(packet).writer.data, 0); }

void NetPacket::WriteBits(u32 packet, u32 value, u32 n) {
  NetPacket& p = At(packet);
  n = std::min(n, kMaxStreamBits);
  const u32 at = p.writer.position;
  // Added in 64 bits so that a huge position cannot wrap round and appear to fit.
  if (u64{at} + n > p.writer.capacity) {
    // The bits past the capacity are not the packet's to compare; a write
    // that is lost changes what the receiver gets, so it counts as a change.
    p.flags = static_cast<u8>(p.flags | net_packet_flag::kChanged);
    return;
  }
  if (n == 0) {
    if (value != 0) p.flags = static_cast<u8>(p.flags | net_packet_flag::kChanged);
    return;
  }
  // One read of the bytes serves the comparison and the write.
  const BitWindow w = BitWindow::Of(n, p.writer.data, at);
  const u64 window = w.Load();
  // The value is not masked to n bits: 0x1FF written as 8 bits over 0xFF counts as a change.
  if (w.Bits(window) != value) {
    p.flags = static_cast<u8>(p.flags | net_packet_flag::kChanged);
  }
  w.Store(w.With(window, value));
  p.writer.position = at + n;
}

void NetPacket::Destroy(u32 packet) { BitWriter::Destroy(packet); }

// guest 0x824CEAB0
void NetPacket::Rebuild(u32 owner, u32 packet, u32 filler) {
  BeginRewrite(packet);
  GuestCall<void>(filler, owner, packet);
  StampSequence(packet);
}
GUEST_FUNCTION(0x824CEAB0, NetPacket::Rebuild);
