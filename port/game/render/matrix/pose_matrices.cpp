#include "port/game/render/matrix/pose_matrices.h"

#include <bit>
#include <cstring>

namespace {

// A big-endian guest float.
[[gnu::always_inline]] inline f32 Get(const u8* from) {
  u32 raw;
  std::memcpy(&raw, from, 4);
  return std::bit_cast<f32>(tol::ByteSwap(raw));
}

// Everything in single precision, from the doubled components, with the
// products in the order the vector code forms them.
[[gnu::always_inline]] inline void Convert(const u8* t, const u8* q, const u8* s, u8* matrix) {
  const f32 x = Get(q), y = Get(q + 4), z = Get(q + 8), w = Get(q + 12);
  const f32 x2 = x + x, y2 = y + y, z2 = z + z;
  const f32 yy = y2 * y, zz = z2 * z, xx = x2 * x;
  const f32 zx = z2 * x, yz = y2 * z, xw = x2 * w;
  const f32 yw = y2 * w, yx = y2 * x, zw = z2 * w;
  const f32 sx = Get(s), sy = Get(s + 4), sz = Get(s + 8);
  // The scale multiplies the whole row: a negative scale gives its row a
  // negative zero, an infinite one a NaN, in the fourth element.
  // clang-format off
  const f32 m[16] = {
      (1.0f - (yy + zz)) * sx, (yx + zw) * sx, (zx - yw) * sx, 0.0f * sx,
      (yx - zw) * sy, (1.0f - (xx + zz)) * sy, (yz + xw) * sy, 0.0f * sy,
      (zx + yw) * sz, (yz - xw) * sz, (1.0f - (xx + yy)) * sz, 0.0f * sz,
      Get(t), Get(t + 4), Get(t + 8), 1.0f,
  };
  // clang-format on
  for (u32 k = 0; k < 16; ++k) {
    const u32 raw = tol::ByteSwap(std::bit_cast<u32>(m[k]));
    std::memcpy(matrix + 4 * k, &raw, 4);
  }
}

}  // namespace

void PoseToMatrix(u32 translation, u32 rotation, u32 scale, u32 matrix) {
  Convert(Translate<u8>(translation), Translate<u8>(rotation), Translate<u8>(scale), Translate<u8>(matrix));
}

void BuildMatricesFromQuaternions(u32 entries, u32 matrices, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    const u8* e = Translate<u8>(entries + kPoseEntrySize * i);
    Convert(e, e + 16, e + 32, Translate<u8>(matrices + kBoneMatrixSize * i));
  }
}
