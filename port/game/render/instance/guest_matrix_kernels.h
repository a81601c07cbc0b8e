#pragma once

// The node passes' 4 x 4 kernels over guest matrices (sixteen big-endian
// floats, row vectors), in two forms that give the same bits: a plain one,
// word by word, and one four lanes at a time. Each lane does the plain
// form's operations in the plain form's order, and the lane operations
// round as the single ones do. Only which NaN of two comes out may differ
// (the compiler may swap the operands of a plain product), so inputs that
// hold a NaN take the plain form; without one, every NaN made on the way
// is the same default NaN. Included by the node passes, the model world
// matrix rebuild (for its row stores) and their tests alone.
//
// The lane forms take the byte swap as a parameter: shifts, which every
// x86-64 has, or one byte shuffle, which a caller compiled for SSSE3 or
// later turns into a single instruction. Both swaps are exact, so both give the same
// bits.

#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "port/game/render/matrix/vector_lanes.h"
#include "port/generated/default/orvendrake_pch.h"

namespace guest_matrix {

struct Matrix {
  f32 m[4][4];
};

inline Matrix Load(const u8* in) {
  Matrix out;
#pragma GCC unroll 16
  for (u32 i = 0; i < 16; ++i) {
    u32 word;
    std::memcpy(&word, in + 4 * i, sizeof(word));
    out.m[i / 4][i % 4] = std::bit_cast<f32>(__builtin_bswap32(word));
  }
  return out;
}

inline void Store(u8* out, const Matrix& v) {
#pragma GCC unroll 16
  for (u32 i = 0; i < 16; ++i) {
    const u32 word = __builtin_bswap32(std::bit_cast<u32>(v.m[i / 4][i % 4]));
    std::memcpy(out + 4 * i, &word, sizeof(word));
  }
}

// a x b: row i of a combines the rows of b.
inline Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix out;
  for (u32 i = 0; i < 4; ++i) {
    for (u32 j = 0; j < 4; ++j) {
      out.m[i][j] = ((a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j]) + a.m[i][2] * b.m[2][j]) + a.m[i][3] * b.m[3][j];
    }
  }
  return out;
}

// The inverse of an affine matrix from the cofactors of its upper 3 x 3
// part: the transposed cofactors over the determinant, the translation
// row moved back through them, the last column (0, 0, 0, 1).
inline Matrix CofactorInverse(const Matrix& m) {
  const f32* r0 = m.m[0];
  const f32* r1 = m.m[1];
  const f32* r2 = m.m[2];
  auto cross = [](const f32* a, const f32* b, f32* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
  };
  f32 c[3][3];
  cross(r1, r2, c[0]);
  cross(r2, r0, c[1]);
  cross(r0, r1, c[2]);
  const f32 reciprocal = 1.0f / (r0[0] * c[0][0] + r0[1] * c[0][1] + r0[2] * c[0][2]);
  Matrix inverse{};
  for (u32 i = 0; i < 3; ++i) {
    for (u32 j = 0; j < 3; ++j) {
      inverse.m[i][j] = c[j][i] * reciprocal;
    }
  }
  const f32* t = m.m[3];
  for (u32 i = 0; i < 3; ++i) {
    inverse.m[3][i] = -(t[0] * inverse.m[0][i] + t[1] * inverse.m[1][i] + t[2] * inverse.m[2][i]);
  }
  inverse.m[3][3] = 1.0f;
  return inverse;
}

// Four lanes at a time.
namespace lanes {

// The byte order of each word reversed, by shifts.
struct ShiftSwap {
  [[gnu::always_inline]] static __m128i Apply(__m128i v) {
    v = _mm_or_si128(_mm_slli_epi32(v, 16), _mm_srli_epi32(v, 16));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  }
};
// The same by a generic byte shuffle: one instruction where the caller is
// compiled for SSSE3 or later, a longer sequence elsewhere.
struct ShuffleSwap {
  [[gnu::always_inline]] static __m128i Apply(__m128i v) { return vector_lanes::ReverseWordBytes(v); }
};

template <typename S = ShiftSwap>
[[gnu::always_inline]] inline __m128 LoadRow(const u8* at) {
  return _mm_castsi128_ps(S::Apply(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))));
}
template <typename S = ShiftSwap>
[[gnu::always_inline]] inline void StoreRow(u8* at, __m128 v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), S::Apply(_mm_castps_si128(v)));
}
template <int K>
inline __m128 Splat(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(K, K, K, K));
}

// Whether any lane of the rows is a NaN.
inline bool AnyNaN(__m128 a, __m128 b, __m128 c, __m128 d) {
  const __m128 n = _mm_or_ps(_mm_or_ps(_mm_cmpunord_ps(a, a), _mm_cmpunord_ps(b, b)),
                             _mm_or_ps(_mm_cmpunord_ps(c, c), _mm_cmpunord_ps(d, d)));
  return _mm_movemask_ps(n) != 0;
}

// Multiply, from guest words to guest words; every input row is read
// before any output row is written. Answers false where the plain form
// did it (a NaN among the inputs). A NaN input makes a NaN of every
// product of its row or column, so the inputs are looked at only where a
// product is one.
template <typename S = ShiftSwap>
[[gnu::always_inline]] inline bool Multiply(u8* out, const u8* a, const u8* b) {
  const __m128 b0 = LoadRow<S>(b), b1 = LoadRow<S>(b + 16), b2 = LoadRow<S>(b + 32), b3 = LoadRow<S>(b + 48);
  const __m128 a0 = LoadRow<S>(a), a1 = LoadRow<S>(a + 16), a2 = LoadRow<S>(a + 32), a3 = LoadRow<S>(a + 48);
  const __m128 rows[4] = {a0, a1, a2, a3};
  __m128 products[4];
#pragma GCC unroll 4
  for (u32 i = 0; i < 4; ++i) {
    const __m128 r = rows[i];
    const __m128 s01 = _mm_add_ps(_mm_mul_ps(Splat<0>(r), b0), _mm_mul_ps(Splat<1>(r), b1));
    products[i] = _mm_add_ps(_mm_add_ps(s01, _mm_mul_ps(Splat<2>(r), b2)), _mm_mul_ps(Splat<3>(r), b3));
  }
  if (AnyNaN(products[0], products[1], products[2], products[3])) [[unlikely]] {
    if (AnyNaN(a0, a1, a2, a3) || AnyNaN(b0, b1, b2, b3)) {
      Store(out, guest_matrix::Multiply(Load(a), Load(b)));
      return false;
    }
  }
#pragma GCC unroll 4
  for (u32 i = 0; i < 4; ++i) {
    StoreRow<S>(out + 16 * i, products[i]);
  }
  return true;
}

// (y, z, x, w) and (z, x, y, w).
inline __m128 Yzx(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 2, 1)); }
inline __m128 Zxy(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 0, 2)); }
inline __m128 Cross(__m128 a, __m128 b) { return _mm_sub_ps(_mm_mul_ps(Yzx(a), Zxy(b)), _mm_mul_ps(Zxy(a), Yzx(b))); }

// CofactorInverse, from guest words to guest words; false where the
// plain form did it.
template <typename S = ShiftSwap>
[[gnu::always_inline]] inline bool CofactorInverse(u8* out, const u8* in) {
  const __m128 r0 = LoadRow<S>(in), r1 = LoadRow<S>(in + 16), r2 = LoadRow<S>(in + 32), t = LoadRow<S>(in + 48);
  if (AnyNaN(r0, r1, r2, t)) [[unlikely]] {
    Store(out, guest_matrix::CofactorInverse(Load(in)));
    return false;
  }
  __m128 c0 = Cross(r1, r2), c1 = Cross(r2, r0), c2 = Cross(r0, r1);
  // The determinant's sum in the plain order, lane by lane of one row.
  const __m128 p = _mm_mul_ps(r0, c0);
  const f32 d = (_mm_cvtss_f32(p) + _mm_cvtss_f32(Splat<1>(p))) + _mm_cvtss_f32(Splat<2>(p));
  const __m128 reciprocal = _mm_set1_ps(1.0f / d);
  __m128 c3 = _mm_setzero_ps();
  _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
  // The last column is 0 whatever the reciprocal is.
  const __m128 first_three = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  const __m128 i0 = _mm_and_ps(_mm_mul_ps(c0, reciprocal), first_three);
  const __m128 i1 = _mm_and_ps(_mm_mul_ps(c1, reciprocal), first_three);
  const __m128 i2 = _mm_and_ps(_mm_mul_ps(c2, reciprocal), first_three);
  const __m128 moved =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(Splat<0>(t), i0), _mm_mul_ps(Splat<1>(t), i1)), _mm_mul_ps(Splat<2>(t), i2));
  const __m128 negated = _mm_xor_ps(moved, _mm_set1_ps(-0.0f));
  const __m128 last = _mm_or_ps(_mm_and_ps(negated, first_three), _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f));
  StoreRow<S>(out, i0);
  StoreRow<S>(out + 16, i1);
  StoreRow<S>(out + 32, i2);
  StoreRow<S>(out + 48, last);
  return true;
}

}  // namespace lanes

}  // namespace guest_matrix
