#pragma once

// The query geometry a model carries beside its render data: a bounding
// sphere and, unless its kind says the sphere alone answers, triangles
// with one surface value each. The record is loaded in place; its two
// array offsets are relocated by the loader. Records come from users'
// disks: arrays that leave the allocation holding the record are not read.

#include <array>
#include <type_traits>

#include "port/game/core/maths/quaternion.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/generated/default/orvendrake_pch.h"

struct CollisionMesh {
  be<u32> words00[20];    // +0x00
  GuestVector4 bounds;    // +0x50: centre in elements 0-2, radius in 3
  be<u32> word60;         // +0x60
  be<u16> kind;           // +0x64
  be<u16> node;           // +0x66: the node that carries the mesh
  be<u32> triangleCount;  // +0x68
  be<u32> attributes;     // +0x6C: the surface values, one word per triangle
  be<u32> triangles;      // +0x70: 48 bytes per triangle
  be<u32> word74;         // +0x74
  be<u32> words78[2];     // +0x78
};
static_assert(sizeof(CollisionMesh) == 0x80);
static_assert(offsetof(CollisionMesh, bounds) == 0x50);
static_assert(offsetof(CollisionMesh, kind) == 0x64 && offsetof(CollisionMesh, node) == 0x66);
static_assert(offsetof(CollisionMesh, triangleCount) == 0x68 && offsetof(CollisionMesh, triangles) == 0x70);
static_assert(std::is_trivially_copyable_v<CollisionMesh>);
// The bytes of the record the queries and relocation read.
inline constexpr u32 kCollisionMeshReadExtent = 0x74;
// Three 16-byte corners Q0, Q1, Q2; the front face is the side
// (Q1 - Q0) x (Q2 - Q0) points to.
inline constexpr u32 kCollisionTriangleSize = 48;

// Mesh kinds whose bounding sphere alone answers.
inline constexpr u16 kCollisionMeshSphereKindA = 1;
inline constexpr u16 kCollisionMeshSphereKindB = 2;

using SegmentLanes = std::array<f32, 4>;

// guest 0x824D5BB0: where the segment a-b enters the sphere (its start when
// inside, distance 0). The distance goes to every element of `distance`;
// when the sphere lies past the segment's end it is written and 0 answered.
// A segment of length 0 never enters.
u32 SegmentSphereIntersect(GuestVector4* distance, GuestVector4* point, const SegmentLanes& a, const SegmentLanes& b,
                           const SegmentLanes& sphere);
// guest 0x824D5D28: whether the segment a-b crosses the triangle from its
// front to its back (start and end on the plane count, so do edges and
// corners). The unnormalised normal is always written; the start's scaled
// height over the plane goes to `value` once the segment runs against the
// front, and on a hit the crossing's fraction t along the segment replaces
// it and the crossing point is written.
u32 SegmentTriangleIntersect(u32 triangle, GuestVector4* normal, GuestVector4* point, GuestVector4* value,
                             const SegmentLanes& a, const SegmentLanes& b);

namespace MeshGeometry {
// guest 0x824D5760: the nearest hit of the segment a-b on the mesh. No
// sphere hit: false, nothing written. A sphere kind: the sphere's entry
// point, index and value 0xFFFFFFFF, true. Otherwise the triangles in
// order, each hit shortening the segment to it (so of equal hits the later
// wins): the point of the last hit (the sphere's entry point without one),
// its normal (only written on a hit), index and value (0xFFFFFFFF both
// without one); true on a triangle hit.
bool IntersectSegment(u32 mesh, const GuestVector4& a, const GuestVector4& b, GuestVector4* normal, GuestVector4* point,
                      u32* triangle, u32* value);
// The same within the given bounds of the block that holds the record.
bool IntersectSegmentWithin(u32 mesh, const HoldingAllocation& block, const GuestVector4& a, const GuestVector4& b,
                            GuestVector4* normal, GuestVector4* point, u32* triangle, u32* value);
// guest 0x824D5710: adds the load address to both array words, whatever
// they hold. An array that then leaves the allocation holding the record
// is stored as 0.
void Relocate(u32 mesh, u32 load);
// guest 0x824D5730: Relocate for a record, nothing for 0.
void RelocateIfPresent(u32 mesh, u32 load);
void RelocateWithin(u32 mesh, u32 load, const HoldingAllocation& block);
}  // namespace MeshGeometry
