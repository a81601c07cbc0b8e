#include "port/game/net/session/session_messages.h"

#include "port/game/net/transport/bit_stream.h"

namespace {

constexpr u32 kPartLengthBytes = 2;
constexpr u32 kTypeBits = 6;
constexpr u32 kClassBits = 2;
constexpr u32 kMinimumHeaderBits = 8;

void Empty(BitReader& r, u32 data) { r = BitReader{0, 0, 0, data}; }

}  // namespace

// guest 0x824CE620
void SplitDatagram(u32 readers, u32 data, u32 n) {
  BitReader& first = BitReader::At(readers);
  BitReader& second = BitReader::At(readers + sizeof(BitReader));
  Empty(first, data);
  Empty(second, data);
  if (n < kPartLengthBytes || u64{n} * 8 > 0xFFFFFFFFu) {
    return;
  }
  first = BitReader{0, n * 8, 0, data};
  const u32 v = BitReader::ReadBits(readers, 16);
  if (v > n - kPartLengthBytes) {
    // The first part would reach past the datagram: nothing of it is read.
    Empty(first, data);
    return;
  }
  first = BitReader{0, v * 8, 0, data + kPartLengthBytes};
  second = BitReader{0, (n - v - kPartLengthBytes) * 8, 0, data + v + kPartLengthBytes};
}
GUEST_FUNCTION(0x824CE620, SplitDatagram);

// guest 0x824CE538
u32 ReadNextMessage(u32 reader, u32 header, u32 payload) {
  BitReader& r = BitReader::At(reader);
  if (r.Remaining() < kMinimumHeaderBits) {
    return 0;
  }
  const u32 start = r.position;
  const u32 type = BitReader::ReadBits(reader, kTypeBits);
  const u32 k = BitReader::ReadBits(reader, kClassBits);
  const u32 width = Load<u8>(kMessageLengthWidths + k);
  if (width > kMaxLengthWidth) {
    r.position = start;
    return 0;
  }
  const u32 v = BitReader::ReadBits(reader, width);
  const u64 length = LengthClassOffset(k) + v;
  // The game advanced only when the payload fitted, and answered 1 either
  // way with the payload reader unset; such a header is refused.
  if (u64{r.position} + length > r.end) {
    r.position = start;
    return 0;
  }
  Store<u32>(header, type);
  BitReader::At(payload) = BitReader{r.base + r.position, static_cast<u32>(length), 0, r.data};
  r.position = r.position + static_cast<u32>(length);
  return 1;
}
GUEST_FUNCTION(0x824CE538, ReadNextMessage);
