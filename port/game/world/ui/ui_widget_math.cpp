#include "port/game/world/ui/ui_widget_math.h"

#include <bit>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "port/game/core/maths/cpu_clones.h"
#include "port/game/render/matrix/vector_lanes.h"

// The product's body gets a copy with fused multiply-add instructions; the
// strided transform an AVX2 copy (the byte swap one shuffle, no register
// copies, packed pairs of vectors in one register), which never fuses, so
// it rounds alike too.

namespace {

f32 Element(u32 matrix, u32 row, u32 column) { return Load<f32>(matrix + 16 * row + 4 * column); }

// The guest range [address, address + 4 n) in one host run: below the
// high range, or wholly inside it.
bool OneHostRun(u32 address, u32 n) { return tol::memory::InOneHostRun(address, 4 * u64{n}); }

// Four lanes in host registers: the strided transform works a whole
// vector at a time, as the vector unit does, and swaps the bytes in the
// registers so no lane goes through memory one word at a time.
using vector_lanes::AnyLane;
using vector_lanes::FlushDenormals;
using vector_lanes::LaneBits;
using vector_lanes::Lanes;
using vector_lanes::Permute;
using vector_lanes::Shuffle;
using vector_lanes::SignedLaneBits;
using vector_lanes::Tiny;

using LaneBytes = u8 __attribute__((vector_size(16)));

[[gnu::always_inline]] inline LaneBits SwapLaneBytes(LaneBits w) { return vector_lanes::ReverseWordBytes(w); }

[[gnu::always_inline]] inline Lanes LoadLanes(u32 address) {
  LaneBits words;
  if (OneHostRun(address, 4)) [[likely]] {
    std::memcpy(&words, Translate<u8>(address), sizeof(words));
  } else {
    // Built whole, so the common case keeps the vector in a register.
    words = LaneBits{tol::ByteSwap(Load<u32>(address)), tol::ByteSwap(Load<u32>(address + 4)),
                     tol::ByteSwap(Load<u32>(address + 8)), tol::ByteSwap(Load<u32>(address + 12))};
  }
  return std::bit_cast<Lanes>(SwapLaneBytes(words));
}

[[gnu::always_inline]] inline void StoreLanes(u32 address, Lanes value) {
  const LaneBits words = SwapLaneBytes(std::bit_cast<LaneBits>(value));
  if (OneHostRun(address, 4)) {
    std::memcpy(Translate<u8>(address), &words, sizeof(words));
    return;
  }
  for (u32 i = 0; i < 4; ++i) Store<u32>(address + 4 * i, tol::ByteSwap(u32{words[i]}));
}

// x * y + z in each lane with one rounding, as fmaf rounds: one packed
// instruction in the fused copy, the library's exact fmaf in the other.
[[gnu::always_inline]] inline Lanes FusedLanes(Lanes x, Lanes y, Lanes z) {
  return Lanes{std::fmaf(x[0], y[0], z[0]), std::fmaf(x[1], y[1], z[1]), std::fmaf(x[2], y[2], z[2]),
               std::fmaf(x[3], y[3], z[3])};
}

bool g_flush_every_step = false;  // set only by tests
// The lowest matrix address the packed path turns away: the first whose 64
// bytes reach the high range, or 0 (every address) on a processor without
// AVX2 and while tests ask for flushes on every step. Read with the
// address's test, so the processor costs no test of its own.
u32 PackedMatrixLimit() {
#if defined(ORV_HAS_CPU_CLONES)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    return tol::layout::kHighRangeStart - 63;
  }
#endif
  return 0;
}
u32 g_packed_matrix_limit = PackedMatrixLimit();

}  // namespace

// guest 0x824274E0
// A row of the product is one vector: every lane takes the same four fused
// steps, lane 0 from the pairs of column 0's order (a0, a3, a1, a2), the
// others from the pairs of theirs (a1, a3, a0, a2), so each lane rounds as
// the routine's scalar steps do.
ORV_FMA_CLONES u32 Matrix4x4MultiplyCopy(u32 destination, u32 a, u32 b) {
  const Lanes m0 = LoadLanes(b);
  const Lanes m1 = LoadLanes(b + 16);
  const Lanes m2 = LoadLanes(b + 32);
  const Lanes m3 = LoadLanes(b + 48);
  // Column 0 starts from row 0 of b and goes on with row 1; the other
  // columns the other way round.
  const Lanes first = Shuffle<0, 5, 6, 7>(m0, m1);
  const Lanes third = Shuffle<4, 1, 2, 3>(m0, m1);
  // Rows are built whole before any is stored, so the destination may be
  // either operand.
  Lanes out[4];
  for (u32 i = 0; i < 4; ++i) {
    const Lanes r = LoadLanes(a + 16 * i);
    Lanes c = Permute<0, 1, 1, 1>(r) * first;
    c = FusedLanes(Permute<3, 3, 3, 3>(r), m3, c);
    c = FusedLanes(Permute<1, 0, 0, 0>(r), third, c);
    c = FusedLanes(Permute<2, 2, 2, 2>(r), m2, c);
    out[i] = c;
  }
  for (u32 i = 0; i < 4; ++i) StoreLanes(destination + 16 * i, out[i]);
  return destination;
}
GUEST_FUNCTION(0x824274E0, Matrix4x4MultiplyCopy);

// guest 0x824275E8
u32 TransformVec4(u32 destination, u32 matrix, u32 source) {
  const f32 x0 = Load<f32>(source);
  const f32 x1 = Load<f32>(source + 4);
  const f32 x2 = Load<f32>(source + 8);
  const f32 x3 = Load<f32>(source + 12);
  f32 d0 = x2 * Element(matrix, 2, 0);
  d0 = std::fmaf(x1, Element(matrix, 1, 0), d0);
  d0 = std::fmaf(x3, Element(matrix, 3, 0), d0);
  d0 = std::fmaf(x0, Element(matrix, 0, 0), d0);
  f32 d[3];
  for (u32 j = 1; j < 4; ++j) {
    f32 t = x1 * Element(matrix, 1, j);
    t = std::fmaf(x0, Element(matrix, 0, j), t);
    t = std::fmaf(x2, Element(matrix, 2, j), t);
    t = std::fmaf(x3, Element(matrix, 3, j), t);
    d[j - 1] = t;
  }
  Store<f32>(destination, d0);
  Store<f32>(destination + 4, d[0]);
  Store<f32>(destination + 8, d[1]);
  Store<f32>(destination + 12, d[2]);
  return destination;
}
GUEST_FUNCTION(0x824275E8, TransformVec4);

namespace {

// Every case: a matrix or runs anywhere, tiny values, flushes on every step
// when tests ask for them.
[[gnu::noinline]] void TransformVec4StridedGeneral(u32 destination, u32 destination_stride, u32 source,
                                                   u32 source_stride, u32 matrix, u32 count) {
  Lanes m0, m1, m2, m3;
  if (OneHostRun(matrix, 16)) [[likely]] {
    LaneBits rows[4];
    std::memcpy(rows, Translate<u8>(matrix), sizeof(rows));
    m0 = std::bit_cast<Lanes>(SwapLaneBytes(rows[0]));
    m1 = std::bit_cast<Lanes>(SwapLaneBytes(rows[1]));
    m2 = std::bit_cast<Lanes>(SwapLaneBytes(rows[2]));
    m3 = std::bit_cast<Lanes>(SwapLaneBytes(rows[3]));
  } else {
    m0 = LoadLanes(matrix);
    m1 = LoadLanes(matrix + 16);
    m2 = LoadLanes(matrix + 32);
    m3 = LoadLanes(matrix + 48);
  }
  const bool quick_matrix = !AnyLane(Tiny(m0) | Tiny(m1) | Tiny(m2) | Tiny(m3)) && !g_flush_every_step;
  if (!quick_matrix) {
    m0 = FlushDenormals(m0);
    m1 = FlushDenormals(m1);
    m2 = FlushDenormals(m2);
    m3 = FlushDenormals(m3);
  }
  const Lanes m[4] = {m0, m1, m2, m3};
  const auto transform = [=](Lanes loaded) {
    if (quick_matrix && !AnyLane(Tiny(loaded))) [[likely]] {
      // The same products and sums in the same order, without the flushes
      // that cannot change them.
      Lanes t = loaded[2] * m[2] + loaded[3] * m[3];
      t = loaded[1] * m[1] + t;
      return loaded[0] * m[0] + t;
    }
    const Lanes x = FlushDenormals(loaded);
    // The products do not wait for the sums, so they are formed first.
    const Lanes p3 = FlushDenormals(x[3] * m[3]);
    const Lanes p2 = FlushDenormals(x[2] * m[2]);
    const Lanes p1 = FlushDenormals(x[1] * m[1]);
    const Lanes p0 = FlushDenormals(x[0] * m[0]);
    Lanes t = FlushDenormals(p2 + p3);
    t = FlushDenormals(p1 + t);
    return FlushDenormals(p0 + t);
  };
  if (count == 0) {
    return;
  }
  // Both runs of vectors in one host run each: translated once, then walked
  // by host pointers.
  const auto one_run = [](u32 address, u32 stride, u32 n) {
    return tol::memory::InOneHostRun(address, u64{n - 1} * stride + 16);
  };
  if (one_run(source, source_stride, count) && one_run(destination, destination_stride, count)) [[likely]] {
    const u8* in = Translate<const u8>(source);
    u8* out = Translate<u8>(destination);
    for (u32 n = 0; n < count; ++n, in += source_stride, out += destination_stride) {
      LaneBits words;
      std::memcpy(&words, in, sizeof(words));
      words = SwapLaneBytes(std::bit_cast<LaneBits>(transform(std::bit_cast<Lanes>(SwapLaneBytes(words)))));
      std::memcpy(out, &words, sizeof(words));
    }
    return;
  }
  for (u32 n = 0; n < count; ++n) {
    StoreLanes(destination + n * destination_stride, transform(LoadLanes(source + n * source_stride)));
  }
}

// A group of vectors in place spans well under any distance at which two
// guest views could show the same bytes.
constexpr u32 kMaxGroupStride = 0x10000;

// One vector with a tiny lane under a matrix with none: every step flushed
// (the matrix's own flushes cannot change it).
[[gnu::noinline]] Lanes TransformFlushing(Lanes loaded, Lanes m0, Lanes m1, Lanes m2, Lanes m3) {
  const Lanes x = FlushDenormals(loaded);
  const Lanes p3 = FlushDenormals(x[3] * m3);
  const Lanes p2 = FlushDenormals(x[2] * m2);
  const Lanes p1 = FlushDenormals(x[1] * m1);
  const Lanes p0 = FlushDenormals(x[0] * m0);
  Lanes t = FlushDenormals(p2 + p3);
  t = FlushDenormals(p1 + t);
  return FlushDenormals(p0 + t);
}

}  // namespace

namespace {

// The matrix, the runs and every vector below the high range, where a
// guest address is its host offset.
[[gnu::always_inline]] inline bool AllBelowHighRange(u32 destination, u32 destination_stride, u32 source,
                                                     u32 source_stride, u32 matrix, u32 count) {
  const u64 last = count - 1;
  const u64 source_end = u64{source} + last * source_stride + 16;
  const u64 destination_end = u64{destination} + last * destination_stride + 16;
  return (source_end <= 0xE0000000u) & (destination_end <= 0xE0000000u) & (u64{matrix} + 64 <= 0xE0000000u);
}

[[gnu::always_inline]] inline Lanes PlainTransform(Lanes x, Lanes m0, Lanes m1, Lanes m2, Lanes m3) {
  // The same products and sums in the same order as the flushing form,
  // without the flushes that cannot change them.
  Lanes t = x[2] * m2 + x[3] * m3;
  t = x[1] * m1 + t;
  return x[0] * m0 + t;
}

// The common case, kept short: the matrix and both runs below the high
// range, no tiny value in the matrix. Anything else takes the general path.
struct QuickRun {
  Lanes m0, m1, m2, m3;
  const u8* in;
  u8* out;
  u32 n;
};

[[gnu::always_inline]] inline bool BeginQuick(QuickRun& run, u32 destination, u32 destination_stride, u32 source,
                                              u32 source_stride, u32 matrix, u32 count) {
  if (count == 0) {
    return false;
  }
  if (!AllBelowHighRange(destination, destination_stride, source, source_stride, matrix, count) || g_flush_every_step)
      [[unlikely]] {
    TransformVec4StridedGeneral(destination, destination_stride, source, source_stride, matrix, count);
    return false;
  }
  u8* const base = tol::memory::Base();
  LaneBits r0, r1, r2, r3;
  std::memcpy(&r0, base + matrix, sizeof(r0));
  std::memcpy(&r1, base + matrix + 16, sizeof(r1));
  std::memcpy(&r2, base + matrix + 32, sizeof(r2));
  std::memcpy(&r3, base + matrix + 48, sizeof(r3));
  run.m0 = std::bit_cast<Lanes>(SwapLaneBytes(r0));
  run.m1 = std::bit_cast<Lanes>(SwapLaneBytes(r1));
  run.m2 = std::bit_cast<Lanes>(SwapLaneBytes(r2));
  run.m3 = std::bit_cast<Lanes>(SwapLaneBytes(r3));
  if (AnyLane(Tiny(run.m0) | Tiny(run.m1) | Tiny(run.m2) | Tiny(run.m3))) [[unlikely]] {
    TransformVec4StridedGeneral(destination, destination_stride, source, source_stride, matrix, count);
    return false;
  }
  // Walked by host pointers; each vector is read before it is written.
  run.in = base + source;
  run.out = base + destination;
  run.n = 0;
  return true;
}

// In place with whole-vector strides no write reaches another vector, so
// four at a time may all be read first and share one tiny-value check.
[[gnu::always_inline]] inline bool GroupsInPlace(u32 destination, u32 destination_stride, u32 source,
                                                 u32 source_stride) {
  return source == destination && source_stride == destination_stride && source_stride >= 16 &&
         source_stride <= kMaxGroupStride;
}

// The rest after BeginQuick: groups of four in place (a group with a tiny
// value goes one vector at a time), then one vector at a time.
[[gnu::always_inline]] inline void FinishQuick(QuickRun& run, u32 destination, u32 destination_stride, u32 source,
                                               u32 source_stride, u32 count) {
  const Lanes m0 = run.m0, m1 = run.m1, m2 = run.m2, m3 = run.m3;
  const u8* in = run.in;
  u8* out = run.out;
  u32 n = run.n;
  if (GroupsInPlace(destination, destination_stride, source, source_stride)) {
    for (; n + 4 <= count; n += 4, in += 4 * source_stride, out += 4 * source_stride) {
      LaneBits w0, w1, w2, w3;
      std::memcpy(&w0, in, sizeof(w0));
      std::memcpy(&w1, in + source_stride, sizeof(w1));
      std::memcpy(&w2, in + 2 * source_stride, sizeof(w2));
      std::memcpy(&w3, in + 3 * source_stride, sizeof(w3));
      const Lanes l0 = std::bit_cast<Lanes>(SwapLaneBytes(w0));
      const Lanes l1 = std::bit_cast<Lanes>(SwapLaneBytes(w1));
      const Lanes l2 = std::bit_cast<Lanes>(SwapLaneBytes(w2));
      const Lanes l3 = std::bit_cast<Lanes>(SwapLaneBytes(w3));
      if (AnyLane(Tiny(l0) | Tiny(l1) | Tiny(l2) | Tiny(l3))) [[unlikely]] {
        break;
      }
      w0 = SwapLaneBytes(std::bit_cast<LaneBits>(PlainTransform(l0, m0, m1, m2, m3)));
      w1 = SwapLaneBytes(std::bit_cast<LaneBits>(PlainTransform(l1, m0, m1, m2, m3)));
      w2 = SwapLaneBytes(std::bit_cast<LaneBits>(PlainTransform(l2, m0, m1, m2, m3)));
      w3 = SwapLaneBytes(std::bit_cast<LaneBits>(PlainTransform(l3, m0, m1, m2, m3)));
      std::memcpy(out, &w0, sizeof(w0));
      std::memcpy(out + source_stride, &w1, sizeof(w1));
      std::memcpy(out + 2 * source_stride, &w2, sizeof(w2));
      std::memcpy(out + 3 * source_stride, &w3, sizeof(w3));
    }
  }
  for (; n < count; ++n, in += source_stride, out += destination_stride) {
    LaneBits words;
    std::memcpy(&words, in, sizeof(words));
    const Lanes loaded = std::bit_cast<Lanes>(SwapLaneBytes(words));
    const Lanes result =
        !AnyLane(Tiny(loaded)) ? PlainTransform(loaded, m0, m1, m2, m3) : TransformFlushing(loaded, m0, m1, m2, m3);
    words = SwapLaneBytes(std::bit_cast<LaneBits>(result));
    std::memcpy(out, &words, sizeof(words));
  }
}

// Any run: the common case short, everything else the general path.
ORV_AVX2_CLONES [[gnu::noinline]] void TransformFourLanes(u32 destination, u32 destination_stride, u32 source,
                                                          u32 source_stride, u32 matrix, u32 count) {
  QuickRun run;
  if (!BeginQuick(run, destination, destination_stride, source, source_stride, matrix, count)) {
    return;
  }
  FinishQuick(run, destination, destination_stride, source, source_stride, count);
}

#if defined(ORV_HAS_CPU_CLONES)
#pragma GCC push_options
#pragma GCC target("avx2")

// Two vectors side by side in one register of eight lanes: the AVX2 copy
// transforms a packed pair with each instruction the four-lane form takes
// for one. Lane for lane the same products and sums, so the same bits.
using PairLanes = f32 __attribute__((vector_size(32)));
using PairBits = u32 __attribute__((vector_size(32)));
using PairSignedBits = s32 __attribute__((vector_size(32)));
using PairBytes = u8 __attribute__((vector_size(32)));

// The builtin itself, not vector_lanes' helpers: their 32-byte forms would
// be functions taking AVX vectors outside this AVX2 region.
[[gnu::always_inline]] inline PairBits SwapPairBytes(PairBits w) {
  const PairBytes bytes = reinterpret_cast<PairBytes>(w);
  return reinterpret_cast<PairBits>(__builtin_shufflevector(bytes, bytes, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14,
                                                            13, 12, 19, 18, 17, 16, 23, 22, 21, 20, 27, 26, 25, 24, 31,
                                                            30, 29, 28));
}

// A matrix row in both halves, read as one broadcast.
[[gnu::always_inline]] inline PairLanes PairRow(const u8* row) {
  const __m256i both = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
  return reinterpret_cast<PairLanes>(SwapPairBytes(reinterpret_cast<PairBits>(both)));
}

// Two vectors, each read on its own: a wider read of what the caller has
// just written a vector at a time would wait for both writes to land.
[[gnu::always_inline]] inline PairLanes PairAt(const u8* at) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
  const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  return reinterpret_cast<PairLanes>(SwapPairBytes(reinterpret_cast<PairBits>(both)));
}

// Rows a and b of the matrix, from their broadcasts, in one register (a
// blend: no shuffle).
[[gnu::always_inline]] inline PairBits TwoRows(PairLanes a, PairLanes b) {
  return reinterpret_cast<PairBits>(
      _mm256_blend_epi32(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b), 0xF0));
}

// As vector_lanes::Tiny, with the magnitudes left moved: a lane is tiny
// where its moved magnitude is below kTinyBelow, so the least over several
// registers tells whether any of their lanes is. `moved` holds 2^31 - 1.
[[gnu::always_inline]] inline PairSignedBits MovedMagnitudes(PairBits value, PairBits moved) {
  return reinterpret_cast<PairSignedBits>((value & moved) + moved);
}
constexpr s32 kTinyBelow = static_cast<s32>(0x26800000u - 1u + 0x80000000u);  // 2^-50

// The checks' two constants as words in memory, each read as one broadcast
// rather than built in a register.
constexpr f32 kMovedWord = std::bit_cast<f32>(0x7FFFFFFFu);
constexpr f32 kTinyBelowWord = std::bit_cast<f32>(kTinyBelow);
[[gnu::always_inline]] inline PairBits Broadcast(const f32& word) {
  return reinterpret_cast<PairBits>(_mm256_broadcast_ss(&word));
}

[[gnu::always_inline]] inline PairSignedBits Least(PairSignedBits a, PairSignedBits b) { return a < b ? a : b; }

[[gnu::always_inline]] inline PairLanes PlainPairTransform(PairLanes x, PairLanes p0, PairLanes p1, PairLanes p2,
                                                           PairLanes p3) {
  // Lane k of each vector across its four lanes.
  const PairLanes x0 = __builtin_shufflevector(x, x, 0, 0, 0, 0, 4, 4, 4, 4);
  const PairLanes x1 = __builtin_shufflevector(x, x, 1, 1, 1, 1, 5, 5, 5, 5);
  const PairLanes x2 = __builtin_shufflevector(x, x, 2, 2, 2, 2, 6, 6, 6, 6);
  const PairLanes x3 = __builtin_shufflevector(x, x, 3, 3, 3, 3, 7, 7, 7, 7);
  PairLanes t = x2 * p2 + x3 * p3;
  t = x1 * p1 + t;
  return x0 * p0 + t;
}

[[gnu::always_inline]] inline void StorePair(u8* at, PairLanes value) {
  const PairBits words = SwapPairBytes(reinterpret_cast<PairBits>(value));
  std::memcpy(at, &words, sizeof(words));
}

}  // namespace

// guest 0x82122318
// Compiled for AVX2 and called directly, with no chooser between bodies:
// without AVX2 the matrix bound is 0, so every call leaves by the first
// branch, before any AVX instruction. The packed path is an element's four
// corners in place, the draw code's one use, with no call and no stack:
// the matrix and all four corners are read before any is written, so the
// matrix may lie anywhere, even over the corners. Every other run, and any
// with a tiny value, goes the four-lane way.
[[gnu::aligned(64)]] void TransformVec4Strided(u32 destination, u32 destination_stride, u32 source, u32 source_stride,
                                               u32 matrix, u32 count) {
  constexpr u32 kLastStart = tol::layout::kHighRangeStart - 64;
  // Through a lambda the compiler keeps each test below a compare and
  // branch; written out, it merges two into flag arithmetic.
  const auto other_run = [&] {
    return TransformFourLanes(destination, destination_stride, source, source_stride, matrix, count);
  };
  // All before any read.
  if (matrix >= g_packed_matrix_limit || count != 4 || source > kLastStart || source != destination ||
      source_stride != 16 || destination_stride != 16) [[unlikely]] {
    return other_run();
  }
  u8* const base = tol::memory::Base();
  const u8* const m = base + matrix;
  const PairLanes p0 = PairRow(m);
  const PairLanes p1 = PairRow(m + 16);
  const PairLanes p2 = PairRow(m + 32);
  const PairLanes p3 = PairRow(m + 48);
  // One pointer for the corners' reads and writes: the inserting reads take
  // it as their only address register, where an indexed address would cost
  // them a second micro-operation.
  u8* at = base + source;
  asm("" : "+r"(at));
  const PairLanes l0 = PairAt(at);
  const PairLanes l1 = PairAt(at + 32);
  // Each row once, and the corners: one test for all 32 values.
  const PairBits moved = Broadcast(kMovedWord);
  const PairSignedBits least =
      Least(Least(MovedMagnitudes(TwoRows(p0, p1), moved), MovedMagnitudes(TwoRows(p2, p3), moved)),
            Least(MovedMagnitudes(reinterpret_cast<PairBits>(l0), moved),
                  MovedMagnitudes(reinterpret_cast<PairBits>(l1), moved)));
  const PairSignedBits tiny = least < reinterpret_cast<PairSignedBits>(Broadcast(kTinyBelowWord));
  if (__builtin_ia32_movmskps256(reinterpret_cast<PairLanes>(tiny)) != 0) [[unlikely]] {
    return TransformFourLanes(destination, destination_stride, source, source_stride, matrix, count);
  }
  StorePair(at, PlainPairTransform(l0, p0, p1, p2, p3));
  StorePair(at + 32, PlainPairTransform(l1, p0, p1, p2, p3));
}

#pragma GCC pop_options
#else
}  // namespace

// guest 0x82122318
void TransformVec4Strided(u32 destination, u32 destination_stride, u32 source, u32 source_stride, u32 matrix,
                          u32 count) {
  TransformFourLanes(destination, destination_stride, source, source_stride, matrix, count);
}
#endif
GUEST_FUNCTION(0x82122318, TransformVec4Strided);

namespace ui_widget_math_testing {
void SetFlushEveryStep(bool every_step) {
  g_flush_every_step = every_step;
  g_packed_matrix_limit = every_step ? 0 : PackedMatrixLimit();
}
}  // namespace ui_widget_math_testing
