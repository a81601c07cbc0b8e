/*
 * Frames a writer's payload as one message at the end of a packet. The length and the room are
 * checked before the first write, so a refusal leaves no partial header behind.
 */
#include "port/game/net/transport/channel.h"

#include <algorithm>

#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/net_packet.h"

// guest 0x82470DF8
u32 Channel::AppendMessage(u32 queue, u32 type, u32 writer) {
  const BitWriter& w = BitWriter::At(writer);
  const u32 length = w.position;
  if (length > w.capacity) {
    return 0;
  }
  s32 k = 0;
  while (k < static_cast<s32>(kMessageLengthClasses) && s64{length} > LengthClassBase(k)) {
    ++k;
  }
  if (k == static_cast<s32>(kMessageLengthClasses)) {
    return 0;
  }
  const u32 width = Load<u8>(kMessageLengthWidths + static_cast<u32>(k));
  // The length goes out relative to the lowest length of its class: with widths 4 and 8, class 1
  // starts at 16, so 271 is written as 255.
  const u32 base = k == 0 ? 0u : static_cast<u32>(LengthClassBase(k - 1) + 1);
  NetPacket& p = NetPacket::At(queue);
  // Summed in 64 bits, so a large length cannot wrap round and pass.
  if (u64{p.writePosition} + kTypeBits + kClassBits + width + length > u64{NetPacket::kDataBytes} * 8) {
    return 0;
  }
  NetPacket::WriteBits(queue, type, kTypeBits);
  NetPacket::WriteBits(queue, static_cast<u32>(k), kClassBits);
  NetPacket::WriteBits(queue, length - base, width);
  GuestStackFrame frame(sizeof(BitReader));
  BitReader::At(frame.address()) = BitReader{0, length, 0, w.data};
  for (u32 done = 0; done < length;) {
    const u32 n = std::min(length - done, 32u);
    NetPacket::WriteBits(queue, BitReader::ReadBits(frame.address(), n), n);
    done += n;
  }
  return 1;
}
GUEST_FUNCTION(0x82470DF8, Channel::AppendMessage);
