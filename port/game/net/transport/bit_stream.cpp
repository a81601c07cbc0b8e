#include "port/game/net/transport/bit_stream.h"

#include <algorithm>

namespace {

constexpr u32 kMaxBits = 32;

u32 BitAt(u32 data, u64 bit) {
  const u8 byte = Load<u8>(data + static_cast<u32>(bit / 8));
  return (byte >> (7 - bit % 8)) & 1u;
}

}  // namespace

// guest 0x82493850
u32 BitReader::ReadBits(u32 reader, u32 n) {
  BitReader& r = At(reader);
  n = std::min(n, kMaxBits);
  const u32 at = r.position;
  r.position = at + n;
  if (u64{at} + n > r.end) {
    return 0;
  }
  u32 value = 0;
  for (u32 i = 0; i < n; ++i) {
    value = (value << 1) | BitAt(r.data, u64{r.base} + at + i);
  }
  return value;
}
GUEST_FUNCTION(0x82493850, BitReader::ReadBits);

void BitWriter::Construct(u32 writer, u32 data, u32 bytes) {
  BitWriter& w = At(writer);
  w.classTable = kClassTable;
  w.capacity = bytes * 8;
  w.position = 0;
  w.data = data;
}

// guest 0x82493E20
void BitWriter::WriteBits(u32 writer, u32 value, u32 n) {
  BitWriter& w = At(writer);
  n = std::min(n, kMaxBits);
  const u32 at = w.position;
  w.position = at + n;
  if (u64{at} + n > w.capacity) {
    return;
  }
  for (u32 i = 0; i < n; ++i) {
    const u64 bit = u64{at} + i;
    const u32 address = w.data + static_cast<u32>(bit / 8);
    const u8 mask = static_cast<u8>(0x80u >> (bit % 8));
    const u32 set = (value >> (n - 1 - i)) & 1u;
    Store<u8>(address, static_cast<u8>(set != 0 ? (Load<u8>(address) | mask) : (Load<u8>(address) & ~mask)));
  }
}
GUEST_FUNCTION(0x82493E20, BitWriter::WriteBits);

// guest 0x82131848
s64 LengthClassBase(s32 k) {
  if (k < 0) {
    return -1;
  }
  s64 sum = 0;
  for (s32 i = 0; i <= k && static_cast<u32>(i) < kMessageLengthClasses; ++i) {
    sum += s64{1} << std::min<u32>(Load<u8>(kMessageLengthWidths + static_cast<u32>(i)), kMaxLengthWidth);
  }
  return sum - 1;
}
