#include "port/game/world/ui/ui_widget_math.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "port/game/core/util/cpu_clones.h"
#include "port/game/render/matrix/vector_lanes.h"

// The product's body gets a copy with fused multiply-add instructions; the
// strided transform an AVX2 copy (the byte swap one shuffle, no register
// copies), which never fuses, so it rounds alike too.

namespace {

f32 Element(u32 matrix, u32 row, u32 column) { return Load<f32>(matrix + 16 * row + 4 * column); }

// The guest range [address, address + 4 n) in one host run: below the
// high range, or wholly inside it.
bool OneHostRun(u32 address, u32 n) {
  const u64 end = u64{address} + 4 * u64{n};
  return end <= 0xE0000000u || address >= 0xE0000000u;
}

// N big-endian floats read in one go where the range is one host run.
template <u32 N>
[[gnu::always_inline]] inline void LoadFloats(u32 address, f32* out) {
  if (!OneHostRun(address, N)) {
    for (u32 i = 0; i < N; ++i) out[i] = Load<f32>(address + 4 * i);
    return;
  }
  u32 words[N];
  std::memcpy(words, Translate<u8>(address), sizeof(words));
  for (u32 i = 0; i < N; ++i) out[i] = std::bit_cast<f32>(tol::ByteSwap(words[i]));
}

template <u32 N>
[[gnu::always_inline]] inline void StoreFloats(u32 address, const f32* in) {
  if (!OneHostRun(address, N)) {
    for (u32 i = 0; i < N; ++i) Store<f32>(address + 4 * i, in[i]);
    return;
  }
  u32 words[N];
  for (u32 i = 0; i < N; ++i) words[i] = tol::ByteSwap(std::bit_cast<u32>(in[i]));
  std::memcpy(Translate<u8>(address), words, sizeof(words));
}

// Four lanes in host registers: the strided transform works a whole
// vector at a time, as the vector unit does, and swaps the bytes in the
// registers so no lane goes through memory one word at a time.
using vector_lanes::AnyLane;
using vector_lanes::FlushDenormals;
using vector_lanes::LaneBits;
using vector_lanes::Lanes;
using vector_lanes::SignedLaneBits;
using vector_lanes::Tiny;

using LaneBytes = u8 __attribute__((vector_size(16)));

[[gnu::always_inline]] inline LaneBits SwapLaneBytes(LaneBits w) {
  const LaneBytes bytes = reinterpret_cast<LaneBytes>(w);
#if defined(__clang__)
  return reinterpret_cast<LaneBits>(
      __builtin_shufflevector(bytes, bytes, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
#else
  const LaneBytes reversed = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};
  return reinterpret_cast<LaneBits>(__builtin_shuffle(bytes, reversed));
#endif
}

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

bool g_flush_every_step = false;  // set only by tests

}  // namespace

// guest 0x824274E0
ORV_FMA_CLONES u32 Matrix4x4MultiplyCopy(u32 destination, u32 a, u32 b) {
  f32 m[4][4];
  LoadFloats<16>(b, &m[0][0]);
  f32 rows[16];
  LoadFloats<16>(a, rows);
  // Rows are built into a temporary first, so the destination may be
  // either operand.
  f32 out[16];
  for (u32 i = 0; i < 4; ++i) {
    const f32 a0 = rows[4 * i + 0];
    const f32 a1 = rows[4 * i + 1];
    const f32 a2 = rows[4 * i + 2];
    const f32 a3 = rows[4 * i + 3];
    f32 c0 = a0 * m[0][0];
    c0 = std::fmaf(a3, m[3][0], c0);
    c0 = std::fmaf(a1, m[1][0], c0);
    c0 = std::fmaf(a2, m[2][0], c0);
    f32 c[3];
    for (u32 j = 1; j < 4; ++j) {
      f32 t = a1 * m[1][j];
      t = std::fmaf(a3, m[3][j], t);
      t = std::fmaf(a0, m[0][j], t);
      t = std::fmaf(a2, m[2][j], t);
      c[j - 1] = t;
    }
    out[4 * i + 0] = c0;
    out[4 * i + 1] = c[0];
    out[4 * i + 2] = c[1];
    out[4 * i + 3] = c[2];
  }
  StoreFloats<16>(destination, out);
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
    const u64 end = u64{address} + u64{n - 1} * stride + 16;
    return end <= 0xE0000000u || (address >= 0xE0000000u && end <= 0x100000000u);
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

// Both runs of vectors in one host run each.
[[gnu::always_inline]] inline bool OneStridedRun(u32 address, u32 stride, u32 n) {
  const u64 end = u64{address} + u64{n - 1} * stride + 16;
  return end <= 0xE0000000u || (address >= 0xE0000000u && end <= 0x100000000u);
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

// guest 0x82122318
ORV_AVX2_CLONES void TransformVec4Strided(u32 destination, u32 destination_stride, u32 source, u32 source_stride,
                                             u32 matrix, u32 count) {
  if (count == 0) {
    return;
  }
  // The common case kept short: the matrix and both runs each in one host
  // run, no tiny value in the matrix. Anything else takes the general path.
  if (!OneHostRun(matrix, 16) || !OneStridedRun(source, source_stride, count) ||
      !OneStridedRun(destination, destination_stride, count) || g_flush_every_step) [[unlikely]] {
    TransformVec4StridedGeneral(destination, destination_stride, source, source_stride, matrix, count);
    return;
  }
  LaneBits rows[4];
  std::memcpy(rows, Translate<u8>(matrix), sizeof(rows));
  const Lanes m0 = std::bit_cast<Lanes>(SwapLaneBytes(rows[0]));
  const Lanes m1 = std::bit_cast<Lanes>(SwapLaneBytes(rows[1]));
  const Lanes m2 = std::bit_cast<Lanes>(SwapLaneBytes(rows[2]));
  const Lanes m3 = std::bit_cast<Lanes>(SwapLaneBytes(rows[3]));
  if (AnyLane(Tiny(m0) | Tiny(m1) | Tiny(m2) | Tiny(m3))) [[unlikely]] {
    TransformVec4StridedGeneral(destination, destination_stride, source, source_stride, matrix, count);
    return;
  }
  // Translated once, then walked by host pointers; each vector is read
  // before it is written.
  const u8* in = Translate<const u8>(source);
  u8* out = Translate<u8>(destination);
  u32 n = 0;
  // In place with whole-vector strides no write reaches another vector, so
  // four at a time may all be read first and share one tiny-value check;
  // a group with a tiny value goes one vector at a time below.
  if (source == destination && source_stride == destination_stride && source_stride >= 16 &&
      source_stride <= kMaxGroupStride) {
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
      const auto plain = [&](Lanes x) {
        Lanes t = x[2] * m2 + x[3] * m3;
        t = x[1] * m1 + t;
        return x[0] * m0 + t;
      };
      w0 = SwapLaneBytes(std::bit_cast<LaneBits>(plain(l0)));
      w1 = SwapLaneBytes(std::bit_cast<LaneBits>(plain(l1)));
      w2 = SwapLaneBytes(std::bit_cast<LaneBits>(plain(l2)));
      w3 = SwapLaneBytes(std::bit_cast<LaneBits>(plain(l3)));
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
    Lanes result;
    if (!AnyLane(Tiny(loaded))) [[likely]] {
      // The same products and sums in the same order, without the flushes
      // that cannot change them.
      Lanes t = loaded[2] * m2 + loaded[3] * m3;
      t = loaded[1] * m1 + t;
      result = loaded[0] * m0 + t;
    } else {
      result = TransformFlushing(loaded, m0, m1, m2, m3);
    }
    words = SwapLaneBytes(std::bit_cast<LaneBits>(result));
    std::memcpy(out, &words, sizeof(words));
  }
}
GUEST_FUNCTION(0x82122318, TransformVec4Strided);

namespace ui_widget_math_testing {
void SetFlushEveryStep(bool every_step) { g_flush_every_step = every_step; }
}  // namespace ui_widget_math_testing
