// Datagrams from other machines: the input is a received datagram, placed
// between no-access pages. It is split into its two parts and every message
// header of both is read; every payload lies inside the datagram, is read
// to its end and is then read again as a snapshot packet (its sequence
// number, the reader's peeks, slices and skips, and the rest through a
// packet's comparing writer), none of which reaches outside the payload.

#include <fmt/format.h>

#include "fuzz/fuzz_support.h"
#include "port/game/net/session/session_messages.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/net_packet.h"
#include "testing/guest_guards.h"
#include "testing/wire_builder.h"

namespace {

constexpr u32 kMaxMessages = 4096;

void SetUp() {
  for (u32 i = 0; i < kMessageLengthClasses; ++i) {
    Store<u8>(kMessageLengthWidths + i, orv::testing::wire::kPlaceholderWidths[i]);
  }
}

// The payload read the way a channel reads a snapshot packet.
void ReadAsSnapshot(u32 payload, u32 scratch, u32 packet) {
  const BitReader start = BitReader::At(payload);
  BitReader::ReadBits(payload, NetPacket::kSequenceBits);
  BitReader::PeekBitsAt(payload, 32, 7);
  BitReader::PeekU64(payload);
  BitReader::At(scratch) = BitReader{0, 0, 0, start.data};
  BitReader::SliceFrom(scratch, payload, 13);
  BitReader::ReadBitsToBytes(scratch, scratch + sizeof(BitReader), BitReader::At(scratch).end);
  BitReader::SkipBits(payload, 5);
  BitReader::PeekBytes(payload, scratch + sizeof(BitReader), 4);
  NetPacket::Construct(packet, packet + sizeof(NetPacket), 9);
  NetPacket::BeginRewrite(packet);
  BitWriter::AppendReader(packet, payload);
  NetPacket::StampSequence(packet);
  if (NetPacket::At(packet).writer.position > NetPacket::kCapacityBits) {
    orv::fuzz::Fail("the snapshot packet's writer passed its capacity");
  }
  if (start.Remaining() >= 64 && BitReader::At(payload).position != start.end) {
    orv::fuzz::Fail("the packet did not take the whole payload");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  if (size > 0x10000) {
    return 0;
  }
  const orv::testing::GuardedInput input({data, size});
  constexpr u32 kScratch = sizeof(BitReader) + 8;
  GuestStackFrame frame(4 * sizeof(BitReader) + 16 + kScratch + sizeof(NetPacket) + NetPacket::kBufferBytes);
  const u32 readers = frame.address();
  const u32 payload = readers + 2 * sizeof(BitReader);
  const u32 header = readers + 3 * sizeof(BitReader);
  const u32 scratch = header + 16;
  const u32 packet = scratch + kScratch;
  SplitDatagram(readers, input.address(), input.size());
  for (u32 part = 0; part < 2; ++part) {
    const u32 reader = readers + part * sizeof(BitReader);
    for (u32 m = 0; m < kMaxMessages && ReadNextMessage(reader, header, payload) != 0; ++m) {
      const BitReader p = BitReader::At(payload);
      const BitReader& r = BitReader::At(reader);
      if (u64{p.base} + p.end > u64{r.base} + r.end || r.data + r.base / 8 < input.address()) {
        orv::fuzz::Fail(fmt::format("message {} of part {}: its payload passes the part", m, part));
      }
      while (BitReader::At(payload).position < p.end) {
        BitReader::ReadBits(payload, 13);
      }
      BitReader::At(payload) = p;
      ReadAsSnapshot(payload, scratch, packet);
    }
  }
  return 0;
}
