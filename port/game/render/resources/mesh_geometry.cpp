/*
 * Finds where a segment first meets a model's query geometry, and turns the stored array offsets
 * into addresses after loading. A query starts with the bounding sphere, which rejects it, answers
 * it outright for the sphere kinds, or lets it go on to a walk over the triangles that shortens
 * the segment at each hit. The arrays are compared with the block holding the record on relocation
 * and again before a query reads them. The sphere and triangle tests can also be called on their
 * own.
 */
#include "port/game/render/resources/mesh_geometry.h"

#include <cmath>

namespace {

using Lanes = SegmentLanes;

Lanes Sub(const Lanes& a, const Lanes& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}; }
// a + d t, every lane.
Lanes Along(const Lanes& a, const Lanes& d, f32 t) {
  return {a[0] + d[0] * t, a[1] + d[1] * t, a[2] + d[2] * t, a[3] + d[3] * t};
}
f32 Dot3(const Lanes& a, const Lanes& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }
Lanes Of(const GuestVector4& v) { return {v.x, v.y, v.z, v.w}; }
GuestVector4 ToGuest(const Lanes& l) { return {l[0], l[1], l[2], l[3]}; }
GuestVector4 Splat(f32 v) { return {v, v, v, v}; }

// The sphere test's work: the entry distance (written before the end test)
// and, on entry, the point.
struct SphereOutcome {
  bool distance_written = false;
  f32 t = 0;
  bool hit = false;
  Lanes point{};
};

SphereOutcome Sphere(const Lanes& a, const Lanes& b, const Lanes& sphere) {
  SphereOutcome o;
  const Lanes d = Sub(b, a);
  const f32 squared = Dot3(d, d);
  // The negated comparison also turns away a NaN; the division below needs a positive length.
  if (!(squared > 0.0f)) {
    return o;  // no direction: a segment of length 0 never enters
  }
  const f32 length = std::sqrt(squared);
  const f32 inverse = 1.0f / length;
  const Lanes u{d[0] * inverse, d[1] * inverse, d[2] * inverse, d[3] * inverse};
  // The centre is a point: the start's offset from it has no fourth lane.
  const Lanes m{a[0] - sphere[0], a[1] - sphere[1], a[2] - sphere[2], 0.0f};
  const f32 r = sphere[3];
  const f32 bb = Dot3(m, u);
  const f32 cc = Dot3(m, m) - r * r;
  // A positive cc means the start is outside, a positive bb that the segment heads away from the
  // centre; together they rule out a hit without a square root.
  if (cc > 0.0f && bb > 0.0f) {
    return o;
  }
  const f32 disc = bb * bb - cc;
  if (!(disc >= 0.0f)) {
    return o;
  }
  // The nearer root of t*t + 2*bb*t + cc = 0, a distance because u has length 1. From (0,0,0) to
  // (10,0,0) with centre (6,0,0) and radius 2, bb is -6, cc 32 and disc 4, so t is 4 and the point
  // (4,0,0).
  o.t = -bb - std::sqrt(disc);
  o.distance_written = true;
  if (o.t > length) {
    return o;
  }
  if (o.t < 0.0f) {
    o.t = 0.0f;
  }
  o.hit = true;
  o.point = Along(a, u, o.t);
  return o;
}

// The triangle test's work; `stage` says how far it came: 0 the segment
// runs along the front or the plane, 1 the height is known, 2 a hit. Points
// carry 1 in their fourth lane, so the tests' four-lane differences and
// products come to three lanes: the corners' and the normal's fourth lanes
// drop out.
struct TriangleOutcome {
  Lanes normal{};
  u32 stage = 0;
  f32 value = 0;  // the height p, then on a hit the fraction t
};

struct V3 {
  f32 x, y, z;
};
inline V3 Sub3(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 Cross3(const V3& a, const V3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline f32 Dot(const V3& a, const V3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
inline V3 Corner3(const be<f32>* c) { return {c[0], c[1], c[2]}; }

// The segment from a along d.
inline TriangleOutcome Triangle(const be<f32>* corners, const V3& a, const V3& d) {
  TriangleOutcome o;
  const V3 q0 = Corner3(corners);
  const V3 ab = Sub3(Corner3(corners + 4), q0);
  const V3 ac = Sub3(Corner3(corners + 8), q0);
  const V3 n = Cross3(ab, ac);
  o.normal = {n.x, n.y, n.z, 0.0f};
  // Positive only when the segment runs against the normal, so segments from behind, parallel ones
  // and triangles without area end here at stage 0.
  const f32 det = -Dot(d, n);
  if (!(det > 0.0f)) {
    return o;
  }
  const V3 ap = Sub3(a, q0);
  const f32 p = Dot(ap, n);
  o.stage = 1;
  o.value = p;
  // Both values are scaled by the length of n: p below 0 means the start is behind the plane, p
  // above det that the segment stops short of it. Comparing scaled values saves the division for a
  // certain hit.
  if (p < 0.0f || p > det) {
    return o;
  }
  // The crossing's barycentric weights of Q2 and Q1, times det.
  const V3 e = Cross3({-d.x, -d.y, -d.z}, ap);
  // With corners (0,0,0), (1,0,0), (0,1,0), start (0.5,0.25,1) and d (0,0,-4), det is 4, p is 1, v
  // is 2 and w is 1. So v/det = 0.5 weighs the second corner, w/det = 0.25 the third, and t is
  // 0.25.
  const f32 v = Dot(ac, e);
  if (v < 0.0f || v > det) {
    return o;
  }
  const f32 w = -Dot(ab, e);
  if (w < 0.0f || v + w > det) {
    return o;
  }
  o.stage = 2;
  o.value = p * (1.0f / det);
  return o;
}

V3 Three(const Lanes& l) { return {l[0], l[1], l[2]}; }

TriangleOutcome TriangleAt(u32 triangle, const Lanes& a, const Lanes& b) {
  return Triangle(Translate<be<f32>>(triangle), Three(a), Three(Sub(b, a)));
}

// Whether `count` elements of `size` bytes at `address`, on `alignment`,
// lie inside the block.
bool ArrayInside(const HoldingAllocation& block, u32 address, u32 count, u32 size, u32 alignment) {
  // The address is compared with both ends before the subtraction, so the difference cannot wrap.
  // The product is 64-bit because 0x10000000 triangles of 48 bytes would come to 0 in 32 bits. An
  // empty array passes whatever its address.
  return count == 0 || ((address % alignment) == 0 && address >= block.start && address <= block.end() &&
                        u64{count} * size <= block.end() - address);
}

constexpr u32 kValueAlignment = 4;
constexpr u32 kTriangleAlignment = 16;

// Word is u32 for host callers and be<u32> for the guest entry, so one body serves both byte
// orders. A false result does not mean untouched outputs: after the triangle walk, point, triangle
// and value are written even without a hit.
template <typename Word>
bool Intersect(u32 mesh_address, const HoldingAllocation& block, const GuestVector4& start, const GuestVector4& end,
               GuestVector4* normal, GuestVector4* point, Word* triangle, Word* value) {
  if (!block.Holds(mesh_address, kCollisionMeshReadExtent) || (mesh_address % alignof(CollisionMesh)) != 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Collision mesh {:08X} outside its block", mesh_address);
    return false;
  }
  const CollisionMesh& mesh = *Translate<CollisionMesh>(mesh_address);
  const Lanes a = Of(start);
  const Lanes b = Of(end);
  const SphereOutcome sphere = Sphere(a, b, Of(mesh.bounds));
  if (!sphere.hit) {
    return false;
  }
  // The kind is tested before the arrays, so a sphere kind answers even when its array words are
  // out of bounds.
  const u16 kind = mesh.kind;
  if (kind == kCollisionMeshSphereKindA || kind == kCollisionMeshSphereKindB) {
    *point = ToGuest(sphere.point);
    *triangle = 0xFFFFFFFFu;
    *value = 0xFFFFFFFFu;
    return true;
  }
  const u32 count = mesh.triangleCount;
  const u32 triangles = mesh.triangles;
  const u32 values = mesh.attributes;
  if (!ArrayInside(block, triangles, count, kCollisionTriangleSize, kTriangleAlignment) ||
      !ArrayInside(block, values, count, 4, kValueAlignment)) {
    TOL_LOG_WARN(GetCoreLogCategory(),
                 "Collision mesh {:08X}: {} triangles at {:08X}, values at {:08X} outside its block", mesh_address,
                 count, triangles, values);
    return false;
  }
  bool hit = false;
  u32 index = 0xFFFFFFFF;
  u32 surface = 0xFFFFFFFF;
  Lanes hit_point = sphere.point;
  Lanes e = b;
  V3 d = Three(Sub(e, a));
  const V3 a3 = Three(a);
  const be<f32>* corners = Translate<be<f32>>(triangles);
  for (u32 i = 0; i < count; ++i, corners += kCollisionTriangleSize / 4) {
    const TriangleOutcome t = Triangle(corners, a3, d);
    if (t.stage != 2) [[likely]] {
      continue;
    }
    surface = Load<u32>(values + 4 * i);
    index = i;
    hit = true;
    *normal = ToGuest(t.normal);
    // The fraction belongs to the segment as shortened so far, so it is applied to e - a and not
    // to b - a. On a length of 10, a first hit at 0.6 moves e to distance 6; a triangle at
    // distance 3 then reports 0.5.
    const Lanes along = Sub(e, a);
    hit_point = Along(a, along, t.value);
    e = hit_point;  // later triangles must be met at or before this one
    // Without this the next triangle would be tested against the old length. After a hit at t = 0,
    // d is zero, det is not above 0 and no later triangle can replace that hit.
    d = Three(Sub(e, a));
  }
  *point = ToGuest(hit_point);
  *triangle = index;
  *value = surface;
  return hit;
}

// Callers may ignore the result: on failure the empty block makes the Holds check that follows
// refuse the record.
bool FindBlock(u32 mesh, HoldingAllocation* block) {
  if (FindHoldingAllocation(mesh, block)) {
    return true;
  }
  *block = {mesh, 0};  // no bounds known: nothing of it is read
  return false;
}

Lanes RegisterLanes(const PPCContext& ctx, u32 index) {
  return {ctx.v[index].f32[0], ctx.v[index].f32[1], ctx.v[index].f32[2], ctx.v[index].f32[3]};
}

}  // namespace

u32 SegmentSphereIntersect(GuestVector4* distance, GuestVector4* point, const SegmentLanes& a, const SegmentLanes& b,
                           const SegmentLanes& sphere) {
  const SphereOutcome o = Sphere(a, b, sphere);
  if (o.distance_written) {
    *distance = Splat(o.t);
  }
  if (!o.hit) {
    return 0;
  }
  *point = ToGuest(o.point);
  return 1;
}

void SegmentSphereIntersectEntry(PPCContext& ctx, u8* /*base*/) {
  // r3 carries the distance address in and the result out; it is read as an argument before the
  // assignment replaces it.
  ctx.r[3].u64 = SegmentSphereIntersect(Translate<GuestVector4>(ctx.r[3].u32), Translate<GuestVector4>(ctx.r[4].u32),
                                        RegisterLanes(ctx, 1), RegisterLanes(ctx, 2), RegisterLanes(ctx, 3));
}
GUEST_RAW_FUNCTION(0x824D5BB0, SegmentSphereIntersectEntry);

u32 SegmentTriangleIntersect(u32 triangle, GuestVector4* normal, GuestVector4* point, GuestVector4* value,
                             const SegmentLanes& a, const SegmentLanes& b) {
  const TriangleOutcome o = TriangleAt(triangle, a, b);
  *normal = ToGuest(o.normal);
  if (o.stage >= 1) {
    *value = Splat(o.value);
  }
  if (o.stage != 2) {
    return 0;
  }
  *point = ToGuest(Along(a, Sub(b, a), o.value));
  return 1;
}

void SegmentTriangleIntersectEntry(PPCContext& ctx, u8* /*base*/) {
  ctx.r[3].u64 = SegmentTriangleIntersect(ctx.r[3].u32, Translate<GuestVector4>(ctx.r[4].u32),
                                          Translate<GuestVector4>(ctx.r[5].u32), Translate<GuestVector4>(ctx.r[6].u32),
                                          RegisterLanes(ctx, 1), RegisterLanes(ctx, 2));
}
GUEST_RAW_FUNCTION(0x824D5D28, SegmentTriangleIntersectEntry);

bool MeshGeometry::IntersectSegmentWithin(u32 mesh, const HoldingAllocation& block, const GuestVector4& a,
                                          const GuestVector4& b, GuestVector4* normal, GuestVector4* point,
                                          u32* triangle, u32* value) {
  return Intersect(mesh, block, a, b, normal, point, triangle, value);
}

bool MeshGeometry::IntersectSegment(u32 mesh, const GuestVector4& a, const GuestVector4& b, GuestVector4* normal,
                                    GuestVector4* point, u32* triangle, u32* value) {
  HoldingAllocation block;
  FindBlock(mesh, &block);
  return Intersect(mesh, block, a, b, normal, point, triangle, value);
}

// The guest's index and value destinations are big-endian words.
u32 MeshGeometryIntersectSegmentEntry(u32 mesh, const GuestVector4& a, const GuestVector4& b, GuestVector4* normal,
                                      GuestVector4* point, be<u32>* triangle, be<u32>* value) {
  HoldingAllocation block;
  FindBlock(mesh, &block);
  return Intersect(mesh, block, a, b, normal, point, triangle, value) ? 1 : 0;
}
GUEST_FUNCTION(0x824D5760, MeshGeometryIntersectSegmentEntry);

void MeshGeometry::RelocateWithin(u32 mesh_address, u32 load, const HoldingAllocation& block) {
  if (!block.Holds(mesh_address, kCollisionMeshReadExtent) || (mesh_address % alignof(CollisionMesh)) != 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Collision mesh {:08X} outside its block: not relocated", mesh_address);
    return;
  }
  CollisionMesh& mesh = *Translate<CollisionMesh>(mesh_address);
  const u32 count = mesh.triangleCount;
  const auto relocate = [&](be<u32>& word, u32 size, u32 alignment, const char* what) {
    const u32 address = word + load;
    if (!ArrayInside(block, address, count, size, alignment)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Collision mesh {:08X}: {} {} at {:08X} outside its block", mesh_address,
                   count, what, address);
      // Only the failing word becomes 0; the other array is judged on its own. A later triangle
      // query then fails its bounds check, as 0 lies below the block, while sphere kinds go on
      // answering.
      word = 0;
      return;
    }
    // Nothing marks the word as relocated, so a second pass would add the load address again.
    word = address;
  };
  relocate(mesh.attributes, 4, kValueAlignment, "surface values");
  relocate(mesh.triangles, kCollisionTriangleSize, kTriangleAlignment, "triangles");
}

// guest 0x824D5710, reached through the loader's table of routines
void MeshGeometry::Relocate(u32 mesh, u32 load) {
  HoldingAllocation block;
  FindBlock(mesh, &block);
  RelocateWithin(mesh, load, block);
}
GUEST_FUNCTION(0x824D5710, MeshGeometry::Relocate);

// guest 0x824D5730, reached through the loader's table of routines
void MeshGeometry::RelocateIfPresent(u32 mesh, u32 load) {
  if (mesh != 0) {
    Relocate(mesh, load);
  }
}
GUEST_FUNCTION(0x824D5730, MeshGeometry::RelocateIfPresent);
