#pragma once

// Where a line segment first meets a render instance's collision geometry:
// the collision meshes of its render resource, each carried by one node
// whose world matrix places it. The segment is moved into each mesh's model
// space and the nearest hit over all meshes is kept, by the per-mesh test
// of mesh_geometry.h.

#include <type_traits>

#include "port/game/core/maths/quaternion.h"
#include "port/game/render/resources/mesh_geometry.h"
#include "port/generated/default/orvendrake_pch.h"

// A render resource's collision meshes: a count and the address of an
// array of mesh record addresses.
inline constexpr u32 kResourceCollisionMeshCountOffset = 0x20;
inline constexpr u32 kResourceCollisionMeshListOffset = 0x24;

// The caller's result record.
struct GeometryQueryResult {
  be<u32> hits;     // +0: the 64-byte hit block
  be<u32> written;  // +4: 1 once a hit is written
  be<u32> details;  // +8: 0 asks for the answer only
  be<u32> word12;   // +12
};
static_assert(sizeof(GeometryQueryResult) == 16);

struct alignas(16) GeometryHit {
  be<s32> node;           // +0
  be<s32> mesh;           // +4
  be<s32> triangle;       // +8
  be<u32> attribute;      // +12
  GuestVector4 distance;  // +16: in every lane
  GuestVector4 point;     // +32: world space, w = 1
  GuestVector4 normal;    // +48: world space, w = 0
};
static_assert(sizeof(GeometryHit) == 64);
static_assert(offsetof(GeometryHit, distance) == 16 && offsetof(GeometryHit, point) == 32);
static_assert(offsetof(GeometryHit, normal) == 48);
static_assert(std::is_trivially_copyable_v<GeometryHit>);

// The limit vector whose second lane is the squared distance a hit must
// stay below.
GuestVector4& GeometryQueryLimit();

using MeshSegmentTest = bool (*)(u32 mesh, const GuestVector4& a, const GuestVector4& b, GuestVector4* normal,
                                 GuestVector4* point, u32* triangle, u32* attribute);

// 1 when some mesh hit within GeometryQueryLimit, else 0; with details
// asked for, the hit block holds the nearest hit (and +4 of the result
// becomes 1). A mesh list or record outside its allocation, or a mesh on a
// node the resource does not hold, is not read; a resource its fix-up
// refused is not queried.
u8 MeshGeometryQuery(u32 resource, u32 node_matrices, const GuestVector4* start, const GuestVector4* end,
                     GeometryQueryResult* result);
// The same with the given per-mesh test.
u8 MeshGeometryQueryWith(u32 resource, u32 node_matrices, const GuestVector4* start, const GuestVector4* end,
                         GeometryQueryResult* result, MeshSegmentTest test);
