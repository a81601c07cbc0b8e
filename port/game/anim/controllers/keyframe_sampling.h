#pragma once

// What the keyframe classes, the quantised pose evaluation and the sampled
// frames share: the time split with its floor at 0, the segment fraction
// and its refined reciprocal, the rotation normalisation with the image's
// constants, and reads of loaded data that stay inside the block the
// controller was loaded with. All arithmetic is single precision, each step
// rounded; nothing here fuses.

#include <cmath>
#include <cstddef>

#include "port/game/anim/controllers/key_search.h"
#include "port/game/anim/controllers/track_encoding.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/generated/default/orvendrake_pch.h"

// A time in whole key units and what is left of it. A time below 0, or not
// a number, is taken as 0: the data is only defined from 0 on, and the
// sampled frames would read before their first frame.
struct KeyframeTime {
  s32 whole;
  f32 frac;
};

[[gnu::always_inline]] inline KeyframeTime SplitKeyframeTime(f32 time) {
  if (!(time >= 0.0f)) {
    time = 0.0f;
  }
  s32 whole = TruncateToS32(time);
  return {whole, time - static_cast<f32>(whole)};
}

// The key time of a sub-track: the remainder by its loop length (0 does not
// wrap), with the sign of the whole time.
[[gnu::always_inline]] inline s32 WrapKeyTime(s32 whole, u32 loop) {
  if (loop == 0) {
    return whole;
  }
  s32 l = static_cast<s32>(loop);
  return whole - (whole / l) * l;
}

// 1 / d with one Newton step, `one` the image's constant in that role.
[[gnu::always_inline]] inline f32 RefinedSegmentReciprocal(f32 d, f32 one) {
  f32 r = 1.0f / d;
  return r - (r * d - one) * r;
}

// d = x^2 + y^2 + z^2 + w^2, e = 1 / sqrt(d), r = e (threeHalves - (half d) e^2),
// and the four components times r. A zero quaternion gives non-finite values.
[[gnu::always_inline]] inline void NormaliseKeyframeRotation(f32 q[4], f32 half, f32 threeHalves) {
  f32 d = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  f32 e = 1.0f / std::sqrt(d);
  f32 r = e * (threeHalves - (half * d) * (e * e));
  for (int j = 0; j < 4; ++j) {
    q[j] = q[j] * r;
  }
}

// How a segment's fraction is formed.
enum class SegmentFraction {
  kQuotient,  // (t - s + frac) / d
  kRefined,   // (t - s + frac) * (1 / d, refined once)
};

// The block a controller was loaded with, [start, end). Reads of the
// controller's data are checked against it before they are made.
struct LoadedExtent {
  u64 start = 0;
  u64 end = 0;
  bool Holds(u64 address, u64 length) const { return address >= start && address + length <= end; }
};

// A sub-track's header and key end times, checked to lie inside the extent.
template <typename Key>
struct KeyRun {
  u32 loop;
  u32 count;
  const u8* times;
  u64 next;  // the key cursor past the run
};

// The run at `at`, unchecked: for data a load check has walked.
template <typename Key>
[[gnu::always_inline]] inline KeyRun<Key> KeyRunAt(u64 at) {
  constexpr u32 w = sizeof(Key);
  const u8* p = Translate<u8>(static_cast<u32>(at));
  const u32 count = ReadKey<Key>(p + w);
  return {ReadKey<Key>(p), count, p + 2 * w, at + 2 * w + u64{count} * w};
}

template <typename Key>
[[gnu::always_inline]] inline bool ReadKeyRun(const LoadedExtent& extent, u64 at, KeyRun<Key>* out) {
  constexpr u32 w = sizeof(Key);
  if (!extent.Holds(at, 2 * w)) {
    return false;
  }
  const u32 count = ReadKey<Key>(Translate<u8>(static_cast<u32>(at)) + w);
  if (count == 0 || !extent.Holds(at + 2 * w, u64{count} * w)) {
    return false;
  }
  *out = KeyRunAt<Key>(at);
  return true;
}

// The segment of a key run that holds the time.
struct KeySegment {
  s32 index;
  s32 start;  // end time of the key before, 0 for the first
  s32 t;      // the wrapped whole time
};

template <typename Key>
[[gnu::always_inline]] inline KeySegment FindSegment(const KeyRun<Key>& run, s32 t) {
  s32 index = FindKeyIndexIn<Key>(t, static_cast<s32>(run.count), run.times);
  s32 start = index > 0 ? static_cast<s32>(ReadKey<Key>(run.times + static_cast<u32>(index - 1) * sizeof(Key))) : 0;
  return {index, start, t};
}

template <typename Key>
[[gnu::always_inline]] inline f32 SegmentFractionOf(const KeyRun<Key>& run, const KeySegment& seg, f32 frac,
                                                    SegmentFraction form, f32 one) {
  s32 end = static_cast<s32>(ReadKey<Key>(run.times + static_cast<u32>(seg.index) * sizeof(Key)));
  f32 d = static_cast<f32>(end - seg.start);
  f32 local = static_cast<f32>(seg.t - seg.start) + frac;
  if (form == SegmentFraction::kQuotient) {
    return local / d;
  }
  return local * RefinedSegmentReciprocal(d, one);
}

// The presence flags as one stream of bits, least significant bit of each
// big-endian word first. A word is read only when one of its bits is taken
// and only inside the extent; past it every bit reads 0 and `ok` turns
// false, so that the walk stops reading.
class PresenceBits {
 public:
  PresenceBits(const LoadedExtent& extent, u64 address) : extent_(extent), address_(address) {}
  // Takes n bits (1 or 4; a nibble never straddles two words).
  u32 Take(u32 n) {
    u32 shift = static_cast<u32>(position_ % 32);
    if (shift == 0) {
      u64 at = address_ + position_ / 8;
      if (ok_ && extent_.Holds(at, 4)) {
        word_ = Load<u32>(static_cast<u32>(at));
      } else {
        ok_ = false;
        word_ = 0;
      }
    }
    position_ += n;
    return (word_ >> shift) & ((1u << n) - 1);
  }
  bool ok() const { return ok_; }

 private:
  LoadedExtent extent_;
  u64 address_;
  u64 position_ = 0;
  u32 word_ = 0;
  bool ok_ = true;
};

// The words the presence flags of n nibbles and s single bits take, as the
// game sizes them; computed wide, so that counts too large for the game's
// 32-bit arithmetic give an area no block holds instead of a wrapped one.
inline u64 PresenceWordCount(u64 nibbles, u64 bits) { return (4 * nibbles + bits + 31) / 32; }
