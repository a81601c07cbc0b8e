#include "port/game/net/transport/net_packet.h"

#include "port/game/net/transport/bit_stream.h"

namespace {

// The packet's data as a bit writer at the given position.
void WriteAt(u32 packet, u32 position, u32 value, u32 n) {
  GuestStackFrame frame(sizeof(BitWriter));
  BitWriter::Construct(frame.address(), NetPacket::At(packet).data, NetPacket::kDataBytes);
  BitWriter::At(frame.address()).position = position;
  BitWriter::WriteBits(frame.address(), value, n);
}

}  // namespace

void NetPacket::WriteBits(u32 packet, u32 value, u32 n) {
  NetPacket& p = At(packet);
  const u32 at = p.writePosition;
  p.writePosition = at + n;
  WriteAt(packet, at, value, n);
}

// guest 0x824933F8
void NetPacket::StampSequence(u32 packet) {
  NetPacket& p = At(packet);
  if ((p.flags & net_packet_flag::kNewSequence) == 0 && p.writePosition == p.previousPosition) {
    return;
  }
  const u32 counter = kChannelCounters + 2 * u32{p.channel};
  const u16 sequence = static_cast<u16>((Load<u16>(counter) + 1) % kSequenceModulo);
  Store<u16>(counter, sequence);
  WriteAt(packet, 0, sequence, kSequenceBits);
}
GUEST_FUNCTION(0x824933F8, NetPacket::StampSequence);

void NetPacket::BeginRebuild(u32 packet) {
  NetPacket& p = At(packet);
  p.flags = static_cast<u8>((p.flags & net_packet_flag::kKept) | net_packet_flag::kRebuilt);
  p.previousPosition = p.writePosition;
  p.writePosition = kSequenceBits;
}

// guest 0x824CEAB0
void NetPacket::Rebuild(u32 owner, u32 packet, u32 filler) {
  BeginRebuild(packet);
  GuestCall<void>(filler, owner, packet);
  StampSequence(packet);
}
GUEST_FUNCTION(0x824CEAB0, NetPacket::Rebuild);
