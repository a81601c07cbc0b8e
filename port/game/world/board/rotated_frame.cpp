#include "port/game/world/board/rotated_frame.h"

#include <cstring>

#include "port/game/render/matrix/matrix_math.h"
#include "port/game/world/objects/object_constants.h"

namespace {

constexpr u32 kMatrixSize = 64;
constexpr u32 kRowSize = 16;

// The inputs' bytes as they lie: the quaternion, the identity's fourth
// row and the node matrix.
struct Key {
  u8 bytes[kRowSize + kRowSize + kMatrixSize];
};
struct Kept {
  Key key;
  u8 rotation[kMatrixSize];
  u8 product[kMatrixSize];
  bool filled;
};
// One product per node address, by its 16-byte slot.
constexpr u32 kKeptCount = 32;
thread_local Kept t_kept[kKeptCount];

// Row by row: a row on a 16-byte boundary never straddles the shifted
// high range.
void ReadMatrix(u8* out, u32 matrix) {
  for (u32 i = 0; i < 4; ++i) {
    std::memcpy(out + kRowSize * i, Translate<u8>(matrix + kRowSize * i), kRowSize);
  }
}
void WriteMatrix(u32 matrix, const u8* in) {
  for (u32 i = 0; i < 4; ++i) {
    std::memcpy(Translate<u8>(matrix + kRowSize * i), in + kRowSize * i, kRowSize);
  }
}

bool Overlap(u32 a, u32 b) { return a - b < kMatrixSize || b - a < kMatrixSize; }

}  // namespace

void RotatedNodeFramePlain(u32 out, u32 rotation_out, const GuestVector4& rotation, u32 node) {
  MatrixFromQuaternion(Translate<GuestVector4>(rotation_out), &rotation);
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(rotation_out + 48 + 4 * i, Load<f32>(kIdentityMatrix + 48 + 4 * i));
  }
  Matrix4x4Multiply(out, node, rotation_out);
}

void RotatedNodeFrame(u32 out, u32 rotation_out, const GuestVector4& rotation, u32 node) {
  if (((out | rotation_out | node) & (kRowSize - 1)) != 0 || Overlap(out, rotation_out) || Overlap(out, node) ||
      Overlap(rotation_out, node)) [[unlikely]] {
    RotatedNodeFramePlain(out, rotation_out, rotation, node);
    return;
  }
  Key key;
  std::memcpy(key.bytes, &rotation, kRowSize);
  std::memcpy(key.bytes + kRowSize, Translate<u8>(kIdentityMatrix + 48), kRowSize);
  ReadMatrix(key.bytes + 2 * kRowSize, node);
  Kept& kept = t_kept[(node / kRowSize) % kKeptCount];
  if (kept.filled && std::memcmp(kept.key.bytes, key.bytes, sizeof(key.bytes)) == 0) {
    WriteMatrix(rotation_out, kept.rotation);
    WriteMatrix(out, kept.product);
    return;
  }
  RotatedNodeFramePlain(out, rotation_out, rotation, node);
  kept.key = key;
  ReadMatrix(kept.rotation, rotation_out);
  ReadMatrix(kept.product, out);
  kept.filled = true;
}
