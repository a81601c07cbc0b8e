/*
 * Moves runs of 0 to 32 bits between guest words and byte buffers, and builds sequential readers
 * and writers on top of that. Reader calls fetch their bits through BitsAt, which checks the end
 * before it touches the data; they differ in whether and how the position then moves. Compound
 * writes go through Write, which picks the bit write by the writer's class table, so the table has
 * to be set before the first of them. The length-class functions turn a table of widths into
 * payload ranges.
 */
#include "port/game/net/transport/bit_stream.h"

#include <algorithm>

#include "port/game/core/memory/guest_class_table.h"
#include "port/game/net/transport/net_packet.h"

namespace {

void DoNothing(u32) {}

// The plain class, where the image keeps it: an empty operation, then the
// bit write under its own address.
const GuestClassTable<2> kPlainTable(BitWriter::kClassTable, {GUEST_CLASS_ENTRY(DoNothing),
                                                              GUEST_CLASS_ADDRESS(0x82493E20, "BitWriter::WriteBits")});

// A reader of the `count` bits at `at` of `r`, 0 when they pass its end.
u32 BitsAt(const BitReader& r, u64 at, u32 count) {
  // A run may stop exactly at the end: with end 16, 8 bits at 8 are read and 8 bits at 9 give 0.
  // The base is added only after this check, because the end counts from the base.
  if (at + count > r.end) {
    return 0;
  }
  return GetBufferBits(count, r.data, static_cast<u32>(u64{r.base} + at));
}

}  // namespace

void WriteBitsToBuffer(u32 source, u32 count, u32 destination, u32 bit_offset) {
  PutBufferBits(Load<u32>(source), count, destination, bit_offset);
}

// guest 0x8212E7B8
void ReadBitsFromBuffer(u32 destination, u32 count, u32 source, u32 bit_offset) {
  Store<u32>(destination, GetBufferBits(count, source, bit_offset));
}
GUEST_FUNCTION(0x8212E7B8, ReadBitsFromBuffer);

// Every bound below compares in 64 bits: a position near 2^32 must not wrap
// past the end and read outside the stream.

void BitReader::Init(u32 reader, u32 data, u32 size, bool in_bytes) { InitAt(reader, data, size, in_bytes, 0); }

void BitReader::InitAt(u32 reader, u32 data, u32 size, bool in_bytes, u32 base_bit) {
  At(reader) = BitReader{base_bit, in_bytes ? size * 8 : size, 0, data};
}

void BitReader::SliceFrom(u32 out, u32 source, u32 count) {
  // Works on a copy, so `out` and `source` may be the same reader. A slice of a reader with base 4
  // and position 8 starts at bit 12 of the same data.
  const BitReader s = At(source);
  if (u64{s.position} + count <= s.end) {
    At(out) = BitReader{s.base + s.position, count, 0, s.data};
  }
}

// guest 0x82493850
u32 BitReader::ReadBits(u32 reader, u32 n) {
  BitReader& r = At(reader);
  n = std::min(n, kMaxStreamBits);
  const u32 at = r.position;
  // Moves whether or not the bits exist, so later reads keep their place: 8 bits at 60 of 64 give
  // 0 and leave the position at 68.
  r.position = at + n;
  return BitsAt(r, at, n);
}
GUEST_FUNCTION(0x82493850, BitReader::ReadBits);

u32 BitReader::PeekBitsAt(u32 reader, u32 n, u32 offset) {
  const BitReader& r = At(reader);
  return BitsAt(r, u64{r.position} + offset, std::min(n, kMaxStreamBits));
}

void BitReader::PeekBytes(u32 reader, u32 destination, s32 count) {
  const BitReader& r = At(reader);
  for (s32 i = 0; i < count; ++i) {
    Store<u8>(destination + static_cast<u32>(i), static_cast<u8>(BitsAt(r, u64{r.position} + 8 * u64(i), 8)));
  }
}

void BitReader::ReadBytes(u32 reader, u32 destination, s32 count) {
  PeekBytes(reader, destination, count);
  At(reader).position = At(reader).position + 8 * static_cast<u32>(count);
}

void BitReader::PeekBitsToBytes(u32 reader, u32 destination, u32 bits) {
  const BitReader& r = At(reader);
  for (u32 done = 0, k = 0; done < bits; done += 8, ++k) {
    const u32 n = std::min(bits - done, 8u);
    Store<u8>(destination + k, static_cast<u8>(BitsAt(r, u64{r.position} + done, n)));
  }
}

void BitReader::ReadBitsToBytes(u32 reader, u32 destination, u32 bits) {
  u32 k = 0;
  do {
    // The inner min keeps the subtraction from going below zero. For 12 bits n is 8, then 4; for 0
    // bits it is 0, and ReadBits answers 0 without moving.
    const u32 n = std::min(bits - std::min(bits, 8 * k), 8u);
    Store<u8>(destination + k, static_cast<u8>(ReadBits(reader, n)));
    ++k;
  } while (8 * u64{k} < bits);
}

void BitReader::ReadBitsPacked(u32 reader, u32 destination, u32 bits) {
  for (u32 k = 0; 8 * u64{k} < bits; ++k) {
    const u32 n = std::min(bits - 8 * k, 8u);
    // Shifts a short chunk to the top of its byte: the 12 bits 0xABC become AB C0, where
    // ReadBitsToBytes gives AB 0C.
    Store<u8>(destination + k, static_cast<u8>(ReadBits(reader, n) << (8 - n)));
  }
}

u64 BitReader::PeekU64(u32 reader) {
  const BitReader& r = At(reader);
  return (u64{BitsAt(r, r.position, 32)} << 32) | BitsAt(r, u64{r.position} + 32, 32);
}

u64 BitReader::ReadU64(u32 reader) {
  const u64 value = PeekU64(reader);
  At(reader).position = At(reader).position + 64;
  return value;
}

u32 BitReader::SkipBits(u32 reader, u32 count) {
  BitReader& r = At(reader);
  const u32 after = r.position + count;
  if (u64{r.position} + count <= r.end) {
    r.position = after;
  }
  return after;
}

u32 BitReader::SkipBytes(u32 reader, u32 count) { return SkipBits(reader, 8 * count); }

s32 BitReader::RemainingBits(u32 reader) { return static_cast<s32>(At(reader).end - At(reader).position); }

bool BitReader::AtEnd(u32 reader) { return At(reader).position == At(reader).end; }

u32 BitWriter::PlainClassTable() { return kPlainTable.address(); }

void BitWriter::Construct(u32 writer, u32 data, u32 bytes) {
  // SetBuffer leaves the class alone, so the table is set here; without it Write would choose by
  // whatever the memory held.
  At(writer).classTable = PlainClassTable();
  SetBuffer(writer, data, bytes);
}

void BitWriter::SetBuffer(u32 writer, u32 data, u32 bytes) {
  BitWriter& w = At(writer);
  w.capacity = bytes * 8;
  w.position = 0;
  w.data = data;
}

void BitWriter::Reset(u32 writer) { At(writer).position = 0; }

void BitWriter::Destroy(u32 writer) { At(writer).classTable = PlainClassTable(); }

// guest 0x82493E20
void BitWriter::WriteBits(u32 writer, u32 value, u32 n) {
  BitWriter& w = At(writer);
  n = std::min(n, kMaxStreamBits);
  const u32 at = w.position;
  // Checked before any bit is stored, so buffer and position stay in step: with 10 bits free, a
  // write of 11 changes neither.
  if (u64{at} + n > w.capacity) {
    return;
  }
  PutBufferBits(value, n, w.data, at);
  w.position = at + n;
}
GUEST_FUNCTION(0x82493E20, BitWriter::WriteBits);

void BitWriter::Write(u32 writer, u32 value, u32 n) {
  const u32 table = At(writer).classTable;
  // Using the plain WriteBits for every class would bypass a subclass that has its own.
  if (table == kClassTable) {
    WriteBits(writer, value, n);
  } else if (NetPacket::IsPacketClass(table)) {
    NetPacket::WriteBits(writer, value, n);
  } else {
    GuestVirtualCall<void>(writer, kWriteBitsSlot, value, n);
  }
}

void BitWriter::WriteBytes(u32 writer, u32 source, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    Write(writer, Load<u8>(source + i), 8);
  }
}

void BitWriter::WriteU64(u32 writer, u64 value) {
  Write(writer, static_cast<u32>(value >> 32), 32);
  Write(writer, static_cast<u32>(value), 32);
}

void BitWriter::AppendReader(u32 writer, u32 reader) {
  const BitReader& r = BitReader::At(reader);
  if (r.position > r.end) {
    // A reader past its end has a negative count left; taken as unsigned
    // it would append about 2^32 bits of zeros.
    return;
  }
  u32 remaining = r.end - r.position;
  // Leaves 1 to 32 bits for the last write, so 64 bits go as 32 and 32. A reader at its end still
  // makes one write of 0 bits, which a subclass sees.
  while (remaining > 32) {
    Write(writer, BitReader::ReadBits(reader, 32), 32);
    remaining -= 32;
  }
  Write(writer, BitReader::ReadBits(reader, remaining), remaining);
}

void BitWriter::AppendWriter(u32 writer, u32 other) {
  GuestStackFrame frame(sizeof(BitReader));
  // The temporary reader lies in guest memory because AppendReader takes a guest address. It ends
  // at the other writer's position, so unused capacity is not appended, and it moves in that
  // writer's place.
  BitReader::At(frame.address()) = BitReader{0, At(other).position, 0, At(other).data};
  AppendReader(writer, frame.address());
}

void BitWriter::CopyFrom(u32 writer, u32 other) {
  const BitWriter& o = At(other);
  // Rounded up, so 12 bits copy 2 bytes, the unused low bits of the last one included. The bytes
  // go straight into the buffer, so a subclass's bit write does not see them.
  const u32 bytes = GetByteCount(other);
  for (u32 i = 0; i < bytes; ++i) {
    Store<u8>(At(writer).data + i, Load<u8>(o.data + i));
  }
  At(writer).position = o.position;
}

// guest 0x82131848
s64 LengthClassLimit(s32 k) {
  if (k < 0) {
    return -1;
  }
  s64 sum = 0;
  // Classes past the last add nothing, so k = 7 answers the same as k = 3. Widths 4 and 8 give 16
  // + 256 - 1 = 271 for k = 1.
  for (s32 i = 0; i <= k && static_cast<u32>(i) < kMessageLengthClasses; ++i) {
    sum += s64{1} << LengthClassWidth(static_cast<u32>(i));
  }
  return sum - 1;
}
GUEST_FUNCTION(0x82131848, LengthClassLimit);

u32 LengthClassWidth(u32 k) { return std::min<u32>(Load<u8>(kMessageLengthWidths + k), kMaxLengthWidth); }

// Each class starts just past the one before. Class 0 relies on the -1 of a negative class: -1 + 1
// = 0.
u64 LengthClassOffset(u32 k) { return static_cast<u64>(LengthClassLimit(static_cast<s32>(k) - 1) + 1); }
