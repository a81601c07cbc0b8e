#pragma once

// What every track encoding shares when it samples: the split of the time
// into whole key units and a fraction, the wrap by a track's loop length,
// the segment parameter, dequantisation, the cubic and the normalisation of
// rotations. All arithmetic is single precision, each step rounded as the
// game rounds it; the fused steps are std::fmaf.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "port/game/anim/controllers/key_search.h"
#include "port/game/anim/controllers/track_encoding.h"
#include "port/game/core/maths/cpu_clones.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/generated/default/orvendrake_pch.h"

// The samplers' bodies get a copy with fused multiply-add instructions
// (cpu_clones.h); their helpers are always inlined so that each copy gets
// its own.
#define ORV_CURVE_INLINE [[gnu::always_inline]] inline

// Constants of the game image's data that the samplers read. Their places
// in the image are not known, so the port keeps them in its globals block
// with the values their use implies; a test or an image description writes
// others there.
// Their accessors are inline: every single-channel evaluation reads some.
namespace curve_detail {
extern GuestGlobal<std::array<be<f32>, 4>> g_step16;
extern GuestGlobal<be<f32>> g_step16_scalar;
extern GuestGlobal<std::array<be<u32>, 4>> g_lane_mask;
extern GuestGlobal<be<f32>> g_step8;
extern GuestGlobal<be<f32>> g_unit;
extern GuestGlobal<be<f32>> g_half;
extern GuestGlobal<be<f32>> g_three_halves;
}  // namespace curve_detail
// The 16-bit dequantisation step, lane j for component j: 1 / 65535 each.
inline GuestGlobal<std::array<be<f32>, 4>>& CurveStep16() { return curve_detail::g_step16; }
// The one step of the 16-bit class's auxiliary and scalar tracks in its
// whole-controller evaluation: 1 / 65535.
inline GuestGlobal<be<f32>>& CurveStep16Scalar() { return curve_detail::g_step16_scalar; }
// The lane mask of the 16-bit class's whole-controller evaluation, ANDed
// over a sampled vector's four lanes: all ones for x, y and z, 0 for the
// fourth lane, which the curves do not hold.
inline GuestGlobal<std::array<be<u32>, 4>>& CurveLaneMask() { return curve_detail::g_lane_mask; }
// The byte dequantisation step: 1 / 255.
inline GuestGlobal<be<f32>>& CurveStep8() { return curve_detail::g_step8; }
// The one, half and three halves of the whole-controller evaluation's
// reciprocal refinement and first normalisation.
inline GuestGlobal<be<f32>>& CurveUnitConstant() { return curve_detail::g_unit; }
inline GuestGlobal<be<f32>>& CurveHalfConstant() { return curve_detail::g_half; }
inline GuestGlobal<be<f32>>& CurveThreeHalvesConstant() { return curve_detail::g_three_halves; }

// The time in whole key units (truncated toward zero, saturating; a NaN
// gives the most negative value) and what is left of it.
struct TimeSplit {
  s32 whole;
  f32 frac;
};

ORV_CURVE_INLINE TimeSplit SplitTime(f32 time) {
  s32 whole = TruncateToS32(time);
  return {whole, time - static_cast<f32>(whole)};
}

// The remainder with the sign of the time; a loop length of 0 does not wrap.
ORV_CURVE_INLINE s32 WrapTime(s32 whole, u32 period) {
  if (period == 0) {
    return whole;
  }
  s32 p = static_cast<s32>(period);
  return whole - (whole / p) * p;
}

ORV_CURVE_INLINE f32 Dequantise(u32 stored, f32 step, f32 scale, f32 offset) {
  return std::fmaf(static_cast<f32>(stored) * step, scale, offset);
}

// P + A s + B s^2 + d s^3 with d = Q - ((A + B) + P): P at s = 0, Q at s = 1.
ORV_CURVE_INLINE f32 CubicSegment(f32 p, f32 a, f32 b, f32 q, f32 s, f32 s2, f32 s3) {
  f32 d = q - ((a + b) + p);
  return p + std::fmaf(a, s, std::fmaf(d, s3, b * s2));
}

// Four single-precision lanes, one component each. Every lane takes the
// steps of the scalar forms above in their order, so each component gets
// the bits it gets alone.
using F32x4 = f32 __attribute__((vector_size(16)));

ORV_CURVE_INLINE F32x4 FmaLanes(F32x4 a, F32x4 b, F32x4 c) {
  return F32x4{std::fmaf(a[0], b[0], c[0]), std::fmaf(a[1], b[1], c[1]), std::fmaf(a[2], b[2], c[2]),
               std::fmaf(a[3], b[3], c[3])};
}

ORV_CURVE_INLINE F32x4 CubicSegmentLanes(F32x4 p, F32x4 a, F32x4 b, F32x4 q, f32 s, f32 s2, f32 s3) {
  F32x4 d = q - ((a + b) + p);
  return p + FmaLanes(a, F32x4{s, s, s, s}, FmaLanes(d, F32x4{s3, s3, s3, s3}, b * F32x4{s2, s2, s2, s2}));
}

// 1 / len refined by one Newton step, the product with len fused with the
// subtraction of `one`.
ORV_CURVE_INLINE f32 RefinedReciprocal(f32 len, f32 one) {
  f32 r = 1.0f / len;
  return r - std::fmaf(r, len, -one) * r;
}

// The normalisation of the single-channel methods (and the second stage of
// the whole-controller one): one Newton step on 1 / sqrt of the squared
// length. A zero quaternion gives IEEE non-finite values.
ORV_CURVE_INLINE void NormaliseRotation(f32 q[4]) {
  f32 n = (q[0] * q[0] + q[1] * q[1]) + (q[2] * q[2] + q[3] * q[3]);
  f32 e = 1.0f / std::sqrt(n);
  f32 refined = e * (1.5f - (0.5f * n) * (e * e));
  for (int j = 0; j < 4; ++j) {
    q[j] = q[j] * refined;
  }
}

// NormaliseRotation of four rotations at once: each lane takes the same
// steps in the same order, so each rotation gets the bits it gets alone.
ORV_CURVE_INLINE void NormaliseRotations4(f32* q0, f32* q1, f32* q2, f32* q3) {
#if defined(__SSE2__)
  __m128 r0 = _mm_loadu_ps(q0);
  __m128 r1 = _mm_loadu_ps(q1);
  __m128 r2 = _mm_loadu_ps(q2);
  __m128 r3 = _mm_loadu_ps(q3);
  // Components across: x holds the four rotations' first components.
  __m128 x = r0, y = r1, z = r2, w = r3;
  _MM_TRANSPOSE4_PS(x, y, z, w);
  const __m128 n =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_add_ps(_mm_mul_ps(z, z), _mm_mul_ps(w, w)));
  const __m128 e = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(n));
  const __m128 refined =
      _mm_mul_ps(e, _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), n), _mm_mul_ps(e, e))));
  _mm_storeu_ps(q0, _mm_mul_ps(r0, _mm_shuffle_ps(refined, refined, _MM_SHUFFLE(0, 0, 0, 0))));
  _mm_storeu_ps(q1, _mm_mul_ps(r1, _mm_shuffle_ps(refined, refined, _MM_SHUFFLE(1, 1, 1, 1))));
  _mm_storeu_ps(q2, _mm_mul_ps(r2, _mm_shuffle_ps(refined, refined, _MM_SHUFFLE(2, 2, 2, 2))));
  _mm_storeu_ps(q3, _mm_mul_ps(r3, _mm_shuffle_ps(refined, refined, _MM_SHUFFLE(3, 3, 3, 3))));
#else
  NormaliseRotation(q0);
  NormaliseRotation(q1);
  NormaliseRotation(q2);
  NormaliseRotation(q3);
#endif
}

// The first stage of the whole-controller normalisation: squares summed by
// fused steps in the order q2, q3, q1, q0, and the step's constants taken
// from the image.
ORV_CURVE_INLINE void NormaliseRotationFirstStage(f32 q[4], f32 half, f32 threeHalves) {
  f32 dot = std::fmaf(q[0], q[0], std::fmaf(q[1], q[1], std::fmaf(q[3], q[3], q[2] * q[2])));
  f32 e = 1.0f / std::sqrt(dot);
  f32 h = (dot * half) * e;
  f32 refined = std::fmaf(-h, e, threeHalves) * e;
  for (int j = 0; j < 4; ++j) {
    q[j] = q[j] * refined;
  }
}

// Turns the stored values of one encoding into floats.
template <class Enc>
struct ValueDecoder {
  f32 step[4] = {0, 0, 0, 0};

  static ValueDecoder FromImage() {
    ValueDecoder d;
    if constexpr (Enc::kValueKind == ValueKind::kU16) {
      const auto& lanes = CurveStep16().get();
      for (int j = 0; j < 4; ++j) {
        d.step[j] = lanes[j];
      }
    } else if constexpr (Enc::kValueKind == ValueKind::kU8) {
      f32 b = CurveStep8().get();
      for (int j = 0; j < 4; ++j) {
        d.step[j] = b;
      }
    }
    return d;
  }

  // The 4N values of one key segment (start point, c1, c2, end point, N
  // components each) into v, point k's component j in lane j of v[k], so
  // that the cubic takes the components side by side. Lanes from N up hold
  // values of no meaning. For the quantised kinds the
  // conversions and step products go four at a time; every value takes the
  // steps Read takes, so the results are the same.
  template <u32 N>
  ORV_CURVE_INLINE void DecodeRun(const u8* p, f32 scale, f32 offset, F32x4 v[4]) const {
#if defined(__SSE2__)
    if constexpr (Enc::kValueKind != ValueKind::kF32 && N >= 3) {
      constexpr u32 kCount = 4 * N;
      constexpr u32 kBytes = kCount * Enc::kValueWidth;
      const __m128i zero = _mm_setzero_si128();
      // The stored bytes in whole loads of 16, 8 and 4 straight from the
      // record (none past its kBytes), then widened to 32 bits, four values
      // a group.
      const auto load16 = [p](u32 at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)); };
      const auto load8 = [p](u32 at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + at)); };
      const auto load4 = [p](u32 at) {
        s32 word;
        std::memcpy(&word, p + at, 4);
        return _mm_cvtsi32_si128(word);
      };
      __m128i chunk[2] = {zero, zero};
      if constexpr (kBytes == 12) {
        chunk[0] = _mm_unpacklo_epi64(load8(0), load4(8));
      } else if constexpr (kBytes == 16) {
        chunk[0] = load16(0);
      } else if constexpr (kBytes == 24) {
        chunk[0] = load16(0);
        chunk[1] = load8(16);
      } else {
        static_assert(kBytes == 32);
        chunk[0] = load16(0);
        chunk[1] = load16(16);
      }
      __m128i groups[4];
      if constexpr (Enc::kValueKind == ValueKind::kU16) {
#pragma GCC unroll 2
        for (u32 h = 0; h < 2; ++h) {
          const __m128i halves = _mm_or_si128(_mm_slli_epi16(chunk[h], 8), _mm_srli_epi16(chunk[h], 8));
          groups[2 * h] = _mm_unpacklo_epi16(halves, zero);
          groups[2 * h + 1] = _mm_unpackhi_epi16(halves, zero);
        }
      } else {
        const __m128i low = _mm_unpacklo_epi8(chunk[0], zero);
        const __m128i high = _mm_unpackhi_epi8(chunk[0], zero);
        groups[0] = _mm_unpacklo_epi16(low, zero);
        groups[1] = _mm_unpackhi_epi16(low, zero);
        groups[2] = _mm_unpacklo_epi16(high, zero);
        groups[3] = _mm_unpackhi_epi16(high, zero);
      }
      if constexpr (N == 3) {
        // Values 0-2, 3-5, 6-8 and 9-11 to the front of a group each.
        const __m128i g0 = groups[0];
        const __m128i g1 = groups[1];
        const __m128i g2 = groups[2];
        groups[1] = _mm_or_si128(_mm_srli_si128(g0, 12), _mm_slli_si128(g1, 4));
        groups[2] =
            _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(g1), _mm_castsi128_ps(g2), _MM_SHUFFLE(1, 0, 3, 2)));
        groups[3] = _mm_srli_si128(g2, 4);
      }
      const __m128 steps = _mm_setr_ps(step[0], step[1], step[2], step[3 % N]);
      const F32x4 scales{scale, scale, scale, scale};
      const F32x4 offsets{offset, offset, offset, offset};
#pragma GCC unroll 4
      for (u32 k = 0; k < 4; ++k) {
        v[k] = FmaLanes(F32x4(_mm_mul_ps(_mm_cvtepi32_ps(groups[k]), steps)), scales, offsets);
      }
      return;
    }
#endif
    const auto lane = [&](u32 k, u32 j) {
      return j < N ? Read(p + (k * N + j) * Enc::kValueWidth, j, scale, offset) : 0.0f;
    };
#pragma GCC unroll 4
    for (u32 k = 0; k < 4; ++k) {
      v[k] = F32x4{lane(k, 0), lane(k, 1), lane(k, 2), lane(k, 3)};
    }
  }

  ORV_CURVE_INLINE f32 Read(const u8* p, u32 lane, f32 scale, f32 offset) const {
    if constexpr (Enc::kValueKind == ValueKind::kF32) {
      return ReadBeF32(p);
    } else if constexpr (Enc::kValueKind == ValueKind::kU16) {
      return Dequantise(ReadBe16(p), step[lane], scale, offset);
    } else {
      return Dequantise(*p, step[lane], scale, offset);
    }
  }
};

// How a loop forms the segment parameter.
enum class SegmentDivide {
  kDivision,           // s = local / len
  kRefinedReciprocal,  // s = local * (1 / len, refined once)
};

// Reads tracks of one encoding at a pair of stream cursors and moves the
// cursors past them. One per call: it splits the time and reads the image's
// constants once.
template <class Enc>
class TrackSampler {
 public:
  using Key = typename Enc::Key;
  static constexpr u32 kKeyWidth = sizeof(Key);

  explicit TrackSampler(f32 time)
      : time_(SplitTime(time)), decoder_(ValueDecoder<Enc>::FromImage()), one_(CurveUnitConstant().get()) {}

  // The key index of the track whose key list is at `list`, and the end
  // time before it.
  struct Located {
    s32 index;
    s32 t;
    u32 count;
    u32 previous;
    const u8* times;
  };
  ORV_CURVE_INLINE Located Locate(u32 list) const {
    const u8* p = Translate<u8>(list);
    u32 period = ReadKey<Key>(p);
    u32 count = ReadKey<Key>(p + kKeyWidth);
    const u8* times = p + 2 * kKeyWidth;
    s32 t = WrapTime(time_.whole, period);
    s32 index = FindKeyIndexIn<Key>(t, static_cast<s32>(count), times, &guess_);
    u32 previous = index > 0 ? ReadKey<Key>(times + static_cast<u32>(index - 1) * kKeyWidth) : 0;
    return {index, t, count, previous, times};
  }

  ORV_CURVE_INLINE static u32 KeyCount(u32 list) { return ReadKey<Key>(Translate<u8>(list + kKeyWidth)); }
  ORV_CURVE_INLINE static u32 PassKeyList(u32 list) { return list + Enc::kKeyHeader + KeyCount(list) * kKeyWidth; }

  // Samples an N-component track at the cursors into out[0..N) and moves
  // both cursors past its key list and value record.
  template <u32 N, SegmentDivide kDivide>
  ORV_CURVE_INLINE void Sample(u32& key, u32& value, f32* out) const {
    Located at = Locate(key);
    const u32 count = at.count;
    // The end time at the answer; an empty list (which loading refuses)
    // answers -1 and reads its own count here.
    u32 end = ReadKey<Key>(at.times + static_cast<std::ptrdiff_t>(at.index) * kKeyWidth);
    f32 len = static_cast<f32>(static_cast<s32>(end - at.previous));
    f32 local = static_cast<f32>(static_cast<s32>(static_cast<u32>(at.t) - at.previous)) + time_.frac;
    f32 s;
    if constexpr (kDivide == SegmentDivide::kDivision) {
      s = local / len;
    } else {
      s = RefinedReciprocal(len, one_) * local;
    }
    f32 s2 = s * s;
    f32 s3 = s2 * s;
    constexpr u32 w = Enc::kValueWidth;
    const u8* record = Translate<u8>(value);
    f32 offset = 0;
    f32 scale = 0;
    if constexpr (Enc::kQuantised) {
      offset = ReadBeF32(record);
      scale = ReadBeF32(record + 4);
    }
    const u8* base = record + 8 + static_cast<std::ptrdiff_t>(3 * N * w) * at.index;
    F32x4 v[4];
    decoder_.template DecodeRun<N>(base, scale, offset, v);
    const F32x4 r = CubicSegmentLanes(v[0], v[1], v[2], v[3], s, s2, s3);
#pragma GCC unroll 4
    for (u32 j = 0; j < N; ++j) {
      out[j] = r[j];
    }
    key = key + Enc::kKeyHeader + count * kKeyWidth;
    value = NextValueRecord(value, Enc::kLayout.RecordSize(N, count));
  }

  // Moves the cursors past an N-component track without sampling it.
  template <u32 N>
  ORV_CURVE_INLINE static void Pass(u32& key, u32& value) {
    u32 count = KeyCount(key);
    key = key + Enc::kKeyHeader + count * kKeyWidth;
    value = NextValueRecord(value, Enc::kLayout.RecordSize(N, count));
  }

  // A switch track's key index (its state is bit 0 set on even keys), and
  // the key cursor past its list.
  ORV_CURVE_INLINE s32 SwitchIndex(u32& key) const {
    s32 index = Locate(key).index;
    key = PassKeyList(key);
    return index;
  }

 private:
  TimeSplit time_;
  ValueDecoder<Enc> decoder_;
  f32 one_;
  // The key search's guess, repeated from one track to the next within
  // this sampler's call.
  mutable KeyGuessMemo guess_;
};
