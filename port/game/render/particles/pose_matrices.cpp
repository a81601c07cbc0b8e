#include "port/game/render/particles/pose_matrices.h"

#include <bit>
#include <cstring>

namespace {

// A big-endian guest float.
f32 Get(const u8* from) {
  u32 raw;
  std::memcpy(&raw, from, 4);
  return std::bit_cast<f32>(tol::ByteSwap(raw));
}

// The terms are formed in double precision (the products of two floats are
// exact there) and rounded once, so that terms that nearly cancel
// (1 - 2(yy + zz) close to 0) keep their digits.
void Convert(const u8* t, const u8* q, const u8* s, u8* matrix) {
  const double x = Get(q), y = Get(q + 4), z = Get(q + 8), w = Get(q + 12);
  const double x2 = x + x, y2 = y + y, z2 = z + z;
  const double xx = x * x2, yy = y * y2, zz = z * z2;
  const double xy = x * y2, xz = x * z2, yz = y * z2;
  const double wx = w * x2, wy = w * y2, wz = w * z2;
  const double sx = Get(s), sy = Get(s + 4), sz = Get(s + 8);
  const auto put = [matrix](u32 k, f32 v) {
    const u32 raw = tol::ByteSwap(std::bit_cast<u32>(v));
    std::memcpy(matrix + 4 * k, &raw, 4);
  };
  put(0, static_cast<f32>((1.0 - (yy + zz)) * sx));
  put(1, static_cast<f32>((xy + wz) * sx));
  put(2, static_cast<f32>((xz - wy) * sx));
  put(3, 0.0f);
  put(4, static_cast<f32>((xy - wz) * sy));
  put(5, static_cast<f32>((1.0 - (xx + zz)) * sy));
  put(6, static_cast<f32>((yz + wx) * sy));
  put(7, 0.0f);
  put(8, static_cast<f32>((xz + wy) * sz));
  put(9, static_cast<f32>((yz - wx) * sz));
  put(10, static_cast<f32>((1.0 - (xx + yy)) * sz));
  put(11, 0.0f);
  // The translation keeps its guest byte order.
  std::memcpy(matrix + 48, t, 12);
  put(15, 1.0f);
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
