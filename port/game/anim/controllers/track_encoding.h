#pragma once

// What tells the five track encodings apart: the width of a key time, the
// width of a stored value and whether values are dequantised. Everything
// else (stream order, sizes, cursor rules) follows from these.

#include <bit>
#include <cstring>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

enum class CurveEncoding : u8 {
  k16x16,     // u16 key times, u16 values
  k8x16,      // u8 key times, u16 values
  k16xFloat,  // u16 key times, f32 values
  k16x8,      // u16 key times, u8 values
  k8x8,       // u8 key times, u8 values
};

inline constexpr CurveEncoding kCurveEncodings[] = {
    CurveEncoding::k16x16, CurveEncoding::k8x16, CurveEncoding::k16xFloat, CurveEncoding::k16x8, CurveEncoding::k8x8};

const char* CurveEncodingName(CurveEncoding encoding);

// Which kind of stored value a track holds.
enum class ValueKind : u8 { kU16, kF32, kU8 };

struct TrackLayout {
  u32 keyWidth;    // bytes per key time; the key list header is two of them
  u32 valueWidth;  // bytes per stored value
  ValueKind valueKind;

  constexpr bool quantised() const { return valueKind != ValueKind::kF32; }
  constexpr u32 KeyListSize(u32 keyCount) const { return 2 * keyWidth + keyWidth * keyCount; }
  // A value record of `components` values per point: offset, scale, the
  // start point and three points per key. Not rounded.
  constexpr u32 RecordSize(u32 components, u32 keyCount) const {
    return 8 + components * valueWidth + 3 * components * valueWidth * keyCount;
  }
};

constexpr TrackLayout LayoutOf(CurveEncoding encoding) {
  switch (encoding) {
    case CurveEncoding::k16x16:
      return {2, 2, ValueKind::kU16};
    case CurveEncoding::k8x16:
      return {1, 2, ValueKind::kU16};
    case CurveEncoding::k16xFloat:
      return {2, 4, ValueKind::kF32};
    case CurveEncoding::k16x8:
      return {2, 1, ValueKind::kU8};
    case CurveEncoding::k8x8:
      return {1, 1, ValueKind::kU8};
  }
  return {2, 2, ValueKind::kU16};
}

// Every value record starts on a 4-byte boundary of the address space: the
// cursor past a record is rounded up from wherever the record began.
constexpr u32 NextValueRecord(u32 cursor, u32 recordSize) { return (cursor + recordSize + 3) & ~3u; }

// Components per track.
inline constexpr u32 kVectorComponents = 3;
inline constexpr u32 kRotationComponents = 4;
inline constexpr u32 kPairComponents = 2;
inline constexpr u32 kSingleComponent = 1;

// Compile-time form of the same facts, for the evaluation templates.
template <typename KeyT, ValueKind kValue>
struct Encoding {
  using Key = KeyT;
  static constexpr ValueKind kValueKind = kValue;
  static constexpr TrackLayout kLayout{sizeof(Key),
                                       kValue == ValueKind::kF32   ? 4u
                                       : kValue == ValueKind::kU16 ? 2u
                                                                   : 1u,
                                       kValue};
  static constexpr u32 kKeyHeader = 2 * sizeof(Key);
  static constexpr u32 kValueWidth = kLayout.valueWidth;
  static constexpr bool kQuantised = kLayout.quantised();
};

using Encoding16x16 = Encoding<u16, ValueKind::kU16>;
using Encoding8x16 = Encoding<u8, ValueKind::kU16>;
using Encoding16xFloat = Encoding<u16, ValueKind::kF32>;
using Encoding16x8 = Encoding<u16, ValueKind::kU8>;
using Encoding8x8 = Encoding<u8, ValueKind::kU8>;

template <class Enc>
constexpr CurveEncoding EncodingOf() {
  if constexpr (std::is_same_v<Enc, Encoding16x16>) {
    return CurveEncoding::k16x16;
  } else if constexpr (std::is_same_v<Enc, Encoding8x16>) {
    return CurveEncoding::k8x16;
  } else if constexpr (std::is_same_v<Enc, Encoding16xFloat>) {
    return CurveEncoding::k16xFloat;
  } else if constexpr (std::is_same_v<Enc, Encoding16x8>) {
    return CurveEncoding::k16x8;
  } else {
    return CurveEncoding::k8x8;
  }
}

// Big-endian reads from a host view of guest bytes, at any alignment.
inline u16 ReadBe16(const u8* p) {
  u16 raw;
  std::memcpy(&raw, p, 2);
  return tol::ByteSwap(raw);
}
inline u32 ReadBe32(const u8* p) {
  u32 raw;
  std::memcpy(&raw, p, 4);
  return tol::ByteSwap(raw);
}
inline f32 ReadBeF32(const u8* p) { return std::bit_cast<f32>(ReadBe32(p)); }
inline void WriteBeF32(u8* p, f32 value) {
  u32 raw = tol::ByteSwap(std::bit_cast<u32>(value));
  std::memcpy(p, &raw, 4);
}

template <typename Key>
inline u32 ReadKey(const u8* p) {
  if constexpr (sizeof(Key) == 1) {
    return *p;
  } else {
    return ReadBe16(p);
  }
}
