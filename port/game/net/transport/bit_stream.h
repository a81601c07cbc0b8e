#pragma once

// Bit streams of the network transport: a reader over a run of bits of a
// buffer and a writer into a buffer of a given capacity, and the two bit
// copiers under them. Bits go most significant first; bit b of a stream is
// bit 7 - b % 8 of byte b / 8, so a value written at a byte boundary with a
// multiple of 8 bits reads as a big-endian integer. Neither stream ever
// touches a byte outside its bounds: a read past the end gives 0 (and still
// advances), a write that does not fit is dropped whole.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The copiers move 0 to 32 bits; a larger count is taken as 32.
inline constexpr u32 kMaxStreamBits = 32;

// The bytes a run of at most 32 bits touches, one to five from the byte
// holding its first bit, read and written as one big-endian window.
struct BitWindow {
  u32 address;  // the first byte
  u32 bytes;
  u32 tail;  // bits of the last byte after the run
  u64 mask;  // the run's bits within the window

  static BitWindow Of(u32 count, u32 buffer, u32 bit_offset) {
    const u32 lead = bit_offset % 8;
    const u32 bytes = (lead + count + 7) / 8;
    const u32 tail = bytes * 8 - lead - count;
    return {buffer + bit_offset / 8, bytes, tail, ((u64{1} << count) - 1) << tail};
  }
  // The bytes are read one by one where the window would cross into the
  // range that lies elsewhere on the host.
  bool Contiguous() const { return bytes != 0 && tol::memory::InOneHostRun(address, bytes); }
  u64 Load() const {
    u64 window = 0;
    if (Contiguous()) {
      const u8* p = Translate<u8>(address);
      for (u32 i = 0; i < bytes; ++i) window = (window << 8) | p[i];
    } else {
      for (u32 i = 0; i < bytes; ++i) window = (window << 8) | ::Load<u8>(address + i);
    }
    return window;
  }
  void Store(u64 window) const {
    if (Contiguous()) {
      u8* p = Translate<u8>(address);
      for (u32 i = bytes; i-- > 0; window >>= 8) p[i] = static_cast<u8>(window);
    } else {
      for (u32 i = bytes; i-- > 0; window >>= 8) ::Store<u8>(address + i, static_cast<u8>(window));
    }
  }
  u32 Bits(u64 window) const { return static_cast<u32>((window & mask) >> tail); }
  u64 With(u64 window, u32 value) const { return (window & ~mask) | ((u64{value} << tail) & mask); }
};

// The `count` bits at `bit_offset` of the buffer at `source`, right-aligned.
inline u32 GetBufferBits(u32 count, u32 source, u32 bit_offset) {
  count = count < kMaxStreamBits ? count : kMaxStreamBits;
  if (count == 0) return 0;
  const BitWindow w = BitWindow::Of(count, source, bit_offset);
  return w.Bits(w.Load());
}
// The low `count` bits of `value` into the buffer at `destination` from
// `bit_offset`; every other bit of the bytes touched keeps its value.
inline void PutBufferBits(u32 value, u32 count, u32 destination, u32 bit_offset) {
  count = count < kMaxStreamBits ? count : kMaxStreamBits;
  if (count == 0) return;
  const BitWindow w = BitWindow::Of(count, destination, bit_offset);
  w.Store(w.With(w.Load(), value));
}

// The game's forms over a big-endian word in guest memory. Only the bytes
// holding the bits moved are read or written.
// Copies the low `count` bits of the word at `source` into the buffer.
void WriteBitsToBuffer(u32 source, u32 count, u32 destination, u32 bit_offset);
// guest 0x8212E7B8
// Stores the `count` bits at `bit_offset` right-aligned into the word at
// `destination`; a count of 0 stores 0.
void ReadBitsFromBuffer(u32 destination, u32 count, u32 source, u32 bit_offset);

struct BitReader {
  be<u32> base;      // +0: the stream's first bit, counted from the data
  be<u32> end;       // +4: bits in the stream, counted from the base
  be<u32> position;  // +8: counted from the base; may pass the end
  be<u32> data;      // +12: not owned

  static BitReader& At(u32 reader) { return *Translate<BitReader>(reader); }
  // Bits left, 0 once the position has passed the end.
  u32 Remaining() const { return position < end ? end - position : 0u; }

  // Base 0, the size in bits (bytes times 8 when `in_bytes`), position 0.
  static void Init(u32 reader, u32 data, u32 size, bool in_bytes);
  // As Init, from the given base bit.
  static void InitAt(u32 reader, u32 data, u32 size, bool in_bytes, u32 base_bit);
  // `out` covers the next `count` bits of `source` when they lie within it
  // (and is left alone otherwise); the source does not move.
  static void SliceFrom(u32 out, u32 source, u32 count);

  // guest 0x82493850
  // The next n (at most 32) bits as an unsigned value, 0 when they pass the
  // end; the position advances by n in either case.
  static u32 ReadBits(u32 reader, u32 n);
  // The n bits at position + offset, 0 when they pass the end; no move.
  static u32 PeekBitsAt(u32 reader, u32 n, u32 offset);
  // Byte i: the 8 bits at position + 8i, 0 past the end; no move. A count
  // of 0 or less writes nothing.
  static void PeekBytes(u32 reader, u32 destination, s32 count);
  // PeekBytes, then the position moves by 8 × count whatever the end.
  static void ReadBytes(u32 reader, u32 destination, s32 count);
  // The bits in chunks of 8 (the last may be shorter), chunk k right-aligned
  // into byte k, 0 for a chunk that would pass the end; no move.
  static void PeekBitsToBytes(u32 reader, u32 destination, u32 bits);
  // As PeekBitsToBytes, each chunk moving the position by its size. At
  // least one byte is written: a count of 0 writes one 0 byte.
  static void ReadBitsToBytes(u32 reader, u32 destination, u32 bits);
  // The bits as a reader over the bytes reads them back: most significant
  // first, a last short chunk at the top of its byte (its other bits 0);
  // ceil(bits / 8) bytes, none for a count of 0.
  static void ReadBitsPacked(u32 reader, u32 destination, u32 bits);
  // The high word from the position, the low word 32 bits on, each 0 when
  // it passes the end; no move.
  static u64 PeekU64(u32 reader);
  static u64 ReadU64(u32 reader);
  // Moves on by `count` only when that stays within the end; answers
  // position + count either way.
  static u32 SkipBits(u32 reader, u32 count);
  static u32 SkipBytes(u32 reader, u32 count);
  // end - position, negative once the reader has passed its end.
  static s32 RemainingBits(u32 reader);
  // True only at the end exactly.
  static bool AtEnd(u32 reader);
};
static_assert(sizeof(BitReader) == 16);
static_assert(offsetof(BitReader, end) == 4 && offsetof(BitReader, position) == 8 && offsetof(BitReader, data) == 12);
static_assert(std::is_trivially_copyable_v<BitReader>);

struct BitWriter {
  be<u32> classTable;  // +0
  be<u32> capacity;    // +4: in bits
  be<u32> position;    // +8: bits written, never past the capacity
  be<u32> data;        // +12: not owned

  // The plain class: slot 1 is WriteBits. Subclasses put their own bit
  // write there and see every write.
  static constexpr u32 kClassTable = 0x820E4644;
  static constexpr u32 kWriteBitsSlot = 4;

  static BitWriter& At(u32 writer) { return *Translate<BitWriter>(writer); }
  // The plain class table, built where the image keeps it when the image
  // brought none.
  static u32 PlainClassTable();

  // A plain writer over `bytes` bytes at `data`, at position 0.
  static void Construct(u32 writer, u32 data, u32 bytes);
  // As Construct, keeping the writer's class.
  static void SetBuffer(u32 writer, u32 data, u32 bytes);
  // Position 0; the buffer keeps its bytes.
  static void Reset(u32 writer);
  // Back to the plain class; the writer owns nothing to free.
  static void Destroy(u32 writer);

  // guest 0x82493E20
  // The plain class's bit write: the low n (at most 32) bits of the value
  // when they fit the capacity, the position moving by n; otherwise
  // nothing is written and the position stays.
  static void WriteBits(u32 writer, u32 value, u32 n);
  // The bit write of the writer's class (slot 1): the plain and the
  // snapshot packet classes are called directly, any other through the
  // class table.
  static void Write(u32 writer, u32 value, u32 n);

  // Each byte through the class's bit write, 8 bits at a time.
  static void WriteBytes(u32 writer, u32 source, u32 count);
  // The high word, then the low word, through the class's bit write.
  static void WriteU64(u32 writer, u64 value);
  // Every bit from the reader's position to its end, in 32-bit chunks and
  // a last one of 0 to 32 bits, through the class's bit write; the reader
  // moves to its end. A reader past its end appends nothing.
  static void AppendReader(u32 writer, u32 reader);
  // AppendReader over the bits the other writer holds.
  static void AppendWriter(u32 writer, u32 other);
  // The other's used bytes into this buffer and its position; the caller
  // gives a buffer large enough.
  static void CopyFrom(u32 writer, u32 other);

  static u32 GetPosition(u32 writer) { return At(writer).position; }
  static u32 GetByteCount(u32 writer) { return static_cast<u32>((u64{At(writer).position} + 7) / 8); }
  static u32 GetData(u32 writer) { return At(writer).data; }
  static s32 FreeBits(u32 writer) { return static_cast<s32>(At(writer).capacity - At(writer).position); }
};
static_assert(sizeof(BitWriter) == 16);
static_assert(offsetof(BitWriter, capacity) == 4 && offsetof(BitWriter, position) == 8);
static_assert(offsetof(BitWriter, data) == 12);
static_assert(std::is_trivially_copyable_v<BitWriter>);

// The four bit widths of a message's length field, by length class: the
// image's table. LengthClassLimit(3) reaches at least 2048 bits.
inline constexpr u32 kMessageLengthWidths = 0x820BF548;
inline constexpr u32 kMessageLengthClasses = 4;
// Widths past 32 cannot be read; the table is taken as it is up to that.
inline constexpr u32 kMaxLengthWidth = 32;

// guest 0x82131848
// The longest payload classes 0..k can frame: the sum of 2^w[i] for
// i <= k, minus 1; -1 for a negative class. Wide enough for any widths.
s64 LengthClassLimit(s32 k);
// The width of class k's length field and the payload length its value
// 0 stands for (0 for class 0, the limit of the class before plus 1).
u32 LengthClassWidth(u32 k);
u64 LengthClassOffset(u32 k);
