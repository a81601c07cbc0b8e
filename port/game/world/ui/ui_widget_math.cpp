#include "port/game/world/ui/ui_widget_math.h"

#include <bit>
#include <cmath>
#include <cstring>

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
void LoadFloats(u32 address, f32* out) {
  if (!OneHostRun(address, N)) {
    for (u32 i = 0; i < N; ++i) out[i] = Load<f32>(address + 4 * i);
    return;
  }
  u32 words[N];
  std::memcpy(words, Translate<u8>(address), sizeof(words));
  for (u32 i = 0; i < N; ++i) out[i] = std::bit_cast<f32>(tol::ByteSwap(words[i]));
}

template <u32 N>
void StoreFloats(u32 address, const f32* in) {
  if (!OneHostRun(address, N)) {
    for (u32 i = 0; i < N; ++i) Store<f32>(address + 4 * i, in[i]);
    return;
  }
  u32 words[N];
  for (u32 i = 0; i < N; ++i) words[i] = tol::ByteSwap(std::bit_cast<u32>(in[i]));
  std::memcpy(Translate<u8>(address), words, sizeof(words));
}

// The vector unit treats denormals as zero, keeping the sign; written
// without a branch so the lanes can run side by side.
f32 FlushDenormal(f32 value) {
  const u32 bits = std::bit_cast<u32>(value);
  const u32 keep = (bits & 0x7F800000u) != 0 ? 0xFFFFFFFFu : 0x80000000u;
  return std::bit_cast<f32>(bits & keep);
}

// One lane of the vector unit's multiply and add, each step rounded and
// flushed on its own.
f32 LaneMultiplyAdd(f32 a, f32 b, f32 c) {
  const f32 product = FlushDenormal(a * b);
  return FlushDenormal(product + c);
}

}  // namespace

// guest 0x824274E0
u32 Matrix4x4MultiplyCopy(u32 destination, u32 a, u32 b) {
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

// guest 0x82122318
void TransformVec4Strided(u32 destination, u32 destination_stride, u32 source, u32 source_stride, u32 matrix,
                          u32 count) {
  f32 m[4][4];
  LoadFloats<16>(matrix, &m[0][0]);
  for (u32 i = 0; i < 4; ++i) {
    for (u32 j = 0; j < 4; ++j) {
      m[i][j] = FlushDenormal(m[i][j]);
    }
  }
  for (u32 n = 0; n < count; ++n) {
    const u32 from = source + n * source_stride;
    f32 x[4];
    LoadFloats<4>(from, x);
    for (u32 k = 0; k < 4; ++k) {
      x[k] = FlushDenormal(x[k]);
    }
    f32 t[4];
    for (u32 j = 0; j < 4; ++j) {
      t[j] = FlushDenormal(x[3] * m[3][j]);
    }
    for (u32 j = 0; j < 4; ++j) {
      t[j] = LaneMultiplyAdd(x[2], m[2][j], t[j]);
    }
    for (u32 j = 0; j < 4; ++j) {
      t[j] = LaneMultiplyAdd(x[1], m[1][j], t[j]);
    }
    for (u32 j = 0; j < 4; ++j) {
      t[j] = LaneMultiplyAdd(x[0], m[0][j], t[j]);
    }
    StoreFloats<4>(destination + n * destination_stride, t);
  }
}
GUEST_FUNCTION(0x82122318, TransformVec4Strided);
