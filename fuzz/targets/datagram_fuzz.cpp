// Datagrams from other machines: the input is a received datagram, placed
// between no-access pages. It is split into its two parts and every message
// header of both is read, with its payload read to the end; every payload
// lies inside the datagram.

#include <fmt/format.h>

#include "fuzz/fuzz_support.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/script/session/session_messages.h"
#include "testing/guest_guards.h"

namespace {

// The placeholder widths of the message length classes.
constexpr u8 kWidths[kMessageLengthClasses] = {4, 8, 11, 16};
constexpr u32 kMaxMessages = 4096;

void SetUp() {
  for (u32 i = 0; i < kMessageLengthClasses; ++i) {
    Store<u8>(kMessageLengthWidths + i, kWidths[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  if (size > 0x10000) {
    return 0;
  }
  const orv::testing::GuardedInput input({data, size});
  GuestStackFrame frame(4 * sizeof(BitReader) + 16);
  const u32 readers = frame.address();
  const u32 payload = readers + 2 * sizeof(BitReader);
  const u32 header = readers + 3 * sizeof(BitReader);
  SplitDatagram(readers, input.address(), input.size());
  for (u32 part = 0; part < 2; ++part) {
    const u32 reader = readers + part * sizeof(BitReader);
    for (u32 m = 0; m < kMaxMessages && Channel::ReadMessageHeader(reader, header, payload) != 0; ++m) {
      const BitReader& p = BitReader::At(payload);
      const BitReader& r = BitReader::At(reader);
      if (u64{p.base} + p.end > u64{r.base} + r.end || r.data + r.base / 8 < input.address()) {
        orv::fuzz::Fail(fmt::format("message {} of part {}: its payload passes the part", m, part));
      }
      while (p.position < p.end) {
        BitReader::ReadBits(payload, 13);
      }
    }
  }
  return 0;
}
