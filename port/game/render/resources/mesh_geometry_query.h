#pragma once

// Where a line segment first meets a render instance's collision geometry:
// the collision meshes of its render resource, each carried by one node
// whose world matrix places it. The segment is moved into each mesh's model
// space and the nearest hit over all meshes is kept.
//
// Least form of the per-mesh test (MeshGeometry::IntersectSegment): meshes
// of kinds 1 and 2 are decided by their bounding sphere alone; the others by
// the port's own segment-triangle test over their 48-byte triangles (three
// 16-byte corners), the nearest crossing along the segment, each normal its
// corners' cross product normalised.

#include <type_traits>

#include "port/game/system/engine/quaternion.h"
#include "port/generated/default/orvendrake_pch.h"

// A render resource's collision meshes: a count and the address of an
// array of mesh record addresses.
inline constexpr u32 kResourceCollisionMeshCountOffset = 0x20;
inline constexpr u32 kResourceCollisionMeshListOffset = 0x24;

struct CollisionMesh {
  be<u32> words00[20];    // +0x00
  GuestVector4 bounds;    // +0x50: not read by the least form
  be<u32> word60;         // +0x60
  be<u16> kind;           // +0x64
  be<u16> node;           // +0x66: the node that carries the mesh
  be<u32> triangleCount;  // +0x68
  be<u32> attributes;     // +0x6C: one word per triangle
  be<u32> triangles;      // +0x70: 48 bytes per triangle
  be<u32> word74;         // +0x74
  be<u32> words78[2];     // +0x78
};
static_assert(sizeof(CollisionMesh) == 0x80);
static_assert(offsetof(CollisionMesh, kind) == 0x64 && offsetof(CollisionMesh, node) == 0x66);
static_assert(offsetof(CollisionMesh, triangleCount) == 0x68 && offsetof(CollisionMesh, triangles) == 0x70);
static_assert(std::is_trivially_copyable_v<CollisionMesh>);
inline constexpr u32 kCollisionTriangleSize = 48;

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

// Mesh kinds whose bounding sphere alone answers.
inline constexpr u16 kCollisionMeshSphereKindA = 1;
inline constexpr u16 kCollisionMeshSphereKindB = 2;

// The nearest hit of the segment a-b (model space) on one mesh: point,
// normal, triangle index and the triangle's attribute word (-1 both for a
// sphere kind). A triangle array outside its allocation is not read.
namespace MeshGeometry {
bool IntersectSegment(u32 mesh, const GuestVector4& a, const GuestVector4& b, GuestVector4* normal,
                      GuestVector4* point, u32* triangle, u32* attribute);
}  // namespace MeshGeometry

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
