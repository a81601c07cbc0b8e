#pragma once

// Builds a model's query geometry as it is stored in a file: the 0x80-byte
// record (bounding sphere +0x50, kind +0x64, node +0x66, triangle count
// +0x68, surface-value offset +0x6C, triangle offset +0x70), then one
// surface value per triangle, then the 48-byte triangles (three 16-byte
// corners, element 3 = 1), all in one block, the offsets from its start.

#include <array>
#include <functional>
#include <vector>

#include "kit/core/types.h"

namespace orv::testing {

class MeshGeometryBuilder {
 public:
  using Corner = std::array<float, 3>;
  struct Triangle {
    Corner q0, q1, q2;
    tol::u32 value = 0;
  };

  MeshGeometryBuilder& Kind(tol::u16 kind) {
    kind_ = kind;
    return *this;
  }
  MeshGeometryBuilder& Node(tol::u16 node) {
    node_ = node;
    return *this;
  }
  // Centre and radius; the default holds every corner the tests use.
  MeshGeometryBuilder& Sphere(float x, float y, float z, float r) {
    sphere_ = {x, y, z, r};
    return *this;
  }
  MeshGeometryBuilder& Add(const Triangle& t) {
    triangles_.push_back(t);
    return *this;
  }

  static constexpr tol::u32 kValuesOffset = 0x80;
  tol::u32 TrianglesOffset() const;
  tol::u32 Size() const;
  // The block as stored, or with its offsets turned into addresses at `base`.
  std::vector<tol::u8> Stored() const;
  std::vector<tol::u8> Relocated(tol::u32 base) const;
  // A relocated copy in a block of the given allocation function (the
  // game's allocator, so that the readers find the block); its address.
  tol::u32 Place(const std::function<tol::u32(tol::u32)>& allocate) const;

 private:
  tol::u16 kind_ = 0;
  tol::u16 node_ = 0;
  std::array<float, 4> sphere_{0, 0, 0, 100000};
  std::vector<Triangle> triangles_;
};

}  // namespace orv::testing
