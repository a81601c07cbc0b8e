// A model's query geometry as a loader leaves it: the input is the record
// with its arrays, in a block of allocator A of exactly its size, relocated
// by the block's own address and then met by segments. The relocation
// leaves every array it keeps inside the block, and a query answers only
// triangle indices below the count.

#include <fmt/format.h>

#include "fuzz/fuzz_support.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/resources/mesh_geometry.h"

namespace {

void SetUp() { InitGlobalAllocators(); }

void CheckInside(const HoldingAllocation& block, u32 address, u64 length, const char* field) {
  if (length != 0 && address != 0 && !(address >= block.start && u64{address} + length <= block.end())) {
    orv::fuzz::Fail(fmt::format("the relocated {} lies outside the block", field));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  const u32 record = orv::fuzz::InAllocatorA({data, size});
  HoldingAllocation block;
  if (record == 0 || !FindHoldingAllocation(record, &block)) {
    return 0;
  }
  MeshGeometry::RelocateIfPresent(record, record);
  if (!block.Holds(record, kCollisionMeshReadExtent)) {
    return 0;
  }
  const CollisionMesh& mesh = *Translate<CollisionMesh>(record);
  const u32 count = mesh.triangleCount;
  CheckInside(block, mesh.triangles, u64{count} * kCollisionTriangleSize, "triangle array");
  CheckInside(block, mesh.attributes, u64{count} * 4, "surface values");

  // Segments down through the sphere's centre, along it and from inside.
  const GuestVector4 sphere = mesh.bounds;
  const f32 cx = sphere.x, cy = sphere.y, cz = sphere.z, r = sphere.w;
  const GuestVector4 segments[][2] = {
      {{cx, cy, cz + 2 * r, 1}, {cx, cy, cz - 2 * r, 1}},
      {{cx + 0.25f * r, cy - 0.5f * r, cz + 3 * r, 1}, {cx - 0.1f * r, cy + 0.3f * r, cz - 3 * r, 1}},
      {{cx, cy, cz, 1}, {cx + r, cy + r, cz + r, 1}},
      {{0, 0, 8, 1}, {0, 0, -8, 1}},
  };
  for (const auto& s : segments) {
    GuestVector4 normal{}, point{};
    u32 index = 0xFFFFFFFF, value = 0;
    const bool hit = MeshGeometry::IntersectSegment(record, s[0], s[1], &normal, &point, &index, &value);
    if (hit && index != 0xFFFFFFFF && index >= count) {
      orv::fuzz::Fail(fmt::format("a hit on triangle {} of {}", index, count));
    }
  }
  return 0;
}
