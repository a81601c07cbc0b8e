/*
 * Turns collected triangles into one big-endian block, as plain bytes or copied into guest memory.
 * Relocated does the writing: Stored asks for it at base 0, so the two references stay offsets,
 * and Place allocates first because those words depend on the block's address.
 */
#include "testing/mesh_geometry_builder.h"

#include <bit>

#include "kit/core/big_endian_bytes.h"
#include "kit/core/guest_memory.h"

namespace orv::testing {

namespace {

void Put32(std::vector<tol::u8>& b, tol::u32 at, tol::u32 v) { tol::StoreBigEndian32(&b[at], v); }
void PutFloat(std::vector<tol::u8>& b, tol::u32 at, float f) { Put32(b, at, std::bit_cast<tol::u32>(f)); }

}  // namespace

tol::u32 MeshGeometryBuilder::TrianglesOffset() const {
  // Rounds the end of the surface values up to 16 bytes: one triangle gives 0x84, so 0x90; four
  // end exactly on 0x90 and add no padding.
  return (kValuesOffset + 4 * static_cast<tol::u32>(triangles_.size()) + 15) & ~15u;
}

tol::u32 MeshGeometryBuilder::Size() const { return TrianglesOffset() + 48 * static_cast<tol::u32>(triangles_.size()); }

std::vector<tol::u8> MeshGeometryBuilder::Relocated(tol::u32 base) const {
  // Put32 here does not grow the buffer, so it gets its full size, zeroed, before the first write.
  std::vector<tol::u8> b(Size(), 0);
  for (tol::u32 i = 0; i < 4; ++i) PutFloat(b, 0x50 + 4 * i, sphere_[i]);
  b[0x64] = static_cast<tol::u8>(kind_ >> 8);
  b[0x65] = static_cast<tol::u8>(kind_);
  b[0x66] = static_cast<tol::u8>(node_ >> 8);
  b[0x67] = static_cast<tol::u8>(node_);
  const auto count = static_cast<tol::u32>(triangles_.size());
  Put32(b, 0x68, count);
  Put32(b, 0x6C, base + kValuesOffset);
  Put32(b, 0x70, base + TrianglesOffset());
  for (tol::u32 i = 0; i < count; ++i) {
    const Triangle& t = triangles_[i];
    Put32(b, kValuesOffset + 4 * i, t.value);
    const Corner* corners[3] = {&t.q0, &t.q1, &t.q2};
    for (tol::u32 c = 0; c < 3; ++c) {
      const tol::u32 at = TrianglesOffset() + 48 * i + 16 * c;
      for (tol::u32 k = 0; k < 3; ++k) PutFloat(b, at + 4 * k, (*corners[c])[k]);
      PutFloat(b, at + 12, 1.0f);
    }
  }
  return b;
}

std::vector<tol::u8> MeshGeometryBuilder::Stored() const { return Relocated(0); }

tol::u32 MeshGeometryBuilder::Place(const std::function<tol::u32(tol::u32)>& allocate) const {
  const tol::u32 block = allocate(Size());
  // On a zero address nothing is written and the zero goes back to the caller.
  if (block != 0) {
    const std::vector<tol::u8> bytes = Relocated(block);
    tol::memory::Write(block, bytes.data(), static_cast<tol::u32>(bytes.size()));
  }
  return block;
}

}  // namespace orv::testing
