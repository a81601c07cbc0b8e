#pragma once

// Bit streams of the network transport: a reader over a run of bits of a
// buffer and a writer into a buffer of a given capacity. Bits go most
// significant first; bit b of a stream is bit 7 - b % 8 of byte b / 8.
// Neither ever touches a byte outside its bounds.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct BitReader {
  be<u32> base;      // +0: the stream's first bit, counted from the data
  be<u32> end;       // +4: bits in the stream, counted from the base
  be<u32> position;  // +8: counted from the base
  be<u32> data;      // +12

  static BitReader& At(u32 reader) { return *Translate<BitReader>(reader); }
  u32 Remaining() const { return position < end ? end - position : 0u; }

  // guest 0x82493850
  // The next n (at most 32) bits as an unsigned value, 0 when they pass the
  // end; the position advances by n in either case.
  static u32 ReadBits(u32 reader, u32 n);
};
static_assert(sizeof(BitReader) == 16);
static_assert(offsetof(BitReader, end) == 4 && offsetof(BitReader, position) == 8 && offsetof(BitReader, data) == 12);
static_assert(std::is_trivially_copyable_v<BitReader>);

struct BitWriter {
  be<u32> classTable;  // +0
  be<u32> capacity;    // +4: in bits
  be<u32> position;    // +8
  be<u32> data;        // +12

  static constexpr u32 kClassTable = 0x820E4644;

  static BitWriter& At(u32 writer) { return *Translate<BitWriter>(writer); }
  // A writer over `bytes` bytes at `data`, at position 0.
  static void Construct(u32 writer, u32 data, u32 bytes);

  // guest 0x82493E20
  // The low n (at most 32) bits of the value, when they fit the capacity;
  // the position advances by n in either case.
  static void WriteBits(u32 writer, u32 value, u32 n);
};
static_assert(sizeof(BitWriter) == 16);
static_assert(offsetof(BitWriter, capacity) == 4 && offsetof(BitWriter, position) == 8);
static_assert(std::is_trivially_copyable_v<BitWriter>);

// The four bit widths of a message's length value, by length class: the
// image's table. LengthClassBase(3) reaches at least 2048 bits.
inline constexpr u32 kMessageLengthWidths = 0x820BF548;
inline constexpr u32 kMessageLengthClasses = 4;
// Widths past 32 cannot be read; the table is taken as it is up to that.
inline constexpr u32 kMaxLengthWidth = 32;

// guest 0x82131848
// The sum of 2^w[i] for classes 0..k, minus 1; -1 for a negative class.
s64 LengthClassBase(s32 k);
