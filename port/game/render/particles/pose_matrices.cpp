#include "port/game/render/particles/pose_matrices.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

using Lane = std::array<f32, 4>;

Lane Read(u32 address) {
  // Guest vectors are four big-endian floats; one 16-byte load, then swap.
  std::array<u32, 4> raw;
  std::memcpy(raw.data(), Translate<u8>(address), 16);
  Lane out;
  for (u32 i = 0; i < 4; ++i) {
    out[i] = std::bit_cast<f32>(tol::ByteSwap(raw[i]));
  }
  return out;
}

void WriteRow(u32 address, f32 a, f32 b, f32 c, f32 d) {
  const std::array<u32, 4> raw = {tol::ByteSwap(std::bit_cast<u32>(a)), tol::ByteSwap(std::bit_cast<u32>(b)),
                                  tol::ByteSwap(std::bit_cast<u32>(c)), tol::ByteSwap(std::bit_cast<u32>(d))};
  std::memcpy(Translate<u8>(address), raw.data(), 16);
}

// The products are formed in double precision and rounded once, so that
// entries that nearly cancel (1 - 2(yy + zz) close to 0) keep their digits.
void Convert(const Lane& t, const Lane& q, const Lane& s, u32 matrix) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  const double x2 = x + x, y2 = y + y, z2 = z + z;
  const double xx = x * x2, yy = y * y2, zz = z * z2;
  const double xy = x * y2, xz = x * z2, yz = y * z2;
  const double wx = w * x2, wy = w * y2, wz = w * z2;
  const double sx = s[0], sy = s[1], sz = s[2];
  const auto f = [](double v) { return static_cast<f32>(v); };
  WriteRow(matrix, f((1.0 - (yy + zz)) * sx), f((xy + wz) * sx), f((xz - wy) * sx), 0.0f);
  WriteRow(matrix + 16, f((xy - wz) * sy), f((1.0 - (xx + zz)) * sy), f((yz + wx) * sy), 0.0f);
  WriteRow(matrix + 32, f((xz + wy) * sz), f((yz - wx) * sz), f((1.0 - (xx + yy)) * sz), 0.0f);
  WriteRow(matrix + 48, t[0], t[1], t[2], 1.0f);
}

}  // namespace

void PoseToMatrix(u32 translation, u32 rotation, u32 scale, u32 matrix) {
  Convert(Read(translation), Read(rotation), Read(scale), matrix);
}

void BuildMatricesFromQuaternions(u32 entries, u32 matrices, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    const u32 e = entries + kPoseEntrySize * i;
    Convert(Read(e), Read(e + 16), Read(e + 32), matrices + kBoneMatrixSize * i);
  }
}
