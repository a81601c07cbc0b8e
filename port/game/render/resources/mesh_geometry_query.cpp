/*
 * Runs a world-space segment against the collision meshes of one render resource and keeps the
 * closest hit. MeshGeometryQuery passes MeshGeometry::IntersectSegment to MeshGeometryQueryWith,
 * which does the work with whatever per-mesh function it is given. For a mesh whose record and
 * node check out, the node's matrix is inverted, both ends go into model space, and the winning
 * point and normal come back through the same matrix. The shared limit is where the comparison of
 * squared distances starts. The caller's record is written at the very end, and only for a hit
 * with details wanted.
 */
#include "port/game/render/resources/mesh_geometry_query.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/resources/render_resource.h"

namespace {

const GuestGlobal<GuestVector4> g_limit("GeometryQueryLimit", GuestVector4{0.0f, 1.0e30f, 0.0f, 0.0f});

using Matrix = std::array<f32, 16>;
struct Vec {
  f32 x = 0, y = 0, z = 0;
};

Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
f32 Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Matrix ReadMatrix(u32 address) {
  Matrix m{};
  for (u32 i = 0; i < 16; ++i) {
    m[i] = Load<f32>(address + 4 * i);
  }
  return m;
}

// The full inverse by cofactors; a singular matrix gives non-finite values.
Matrix Inverse(const Matrix& m) {
  Matrix inv{};
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] -
           m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] +
           m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] -
           m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] +
            m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
            m[8] * m[2] * m[5];
  // Row 0 of m times column 0 of the cofactors gives the determinant, so inv must still be
  // undivided here.
  const f32 det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  const f32 r = 1.0f / det;
  for (f32& v : inv) {
    v *= r;
  }
  return inv;
}

// A point (w = 1) through a row-vector matrix.
Vec TransformPoint(const Matrix& m, Vec p) {
  return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
          p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}
// Leaves out the translation in m[12] to m[14], as a direction must, and does not renormalise:
// under a scale of 2, (0, 0, 130) becomes (0, 0, 260).
Vec TransformVector(const Matrix& m, Vec v) {
  return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
          v.x * m[2] + v.y * m[6] + v.z * m[10]};
}

bool Inside(u32 address, u64 size) {
  HoldingAllocation block;
  // Compares the size with what is left up to the block's end, so the sum address + size, which
  // could wrap, is never formed.
  return address != 0 && FindHoldingAllocation(address, &block) && size <= block.end() - address;
}

Vec AsVec(const GuestVector4& v) { return {v.x, v.y, v.z}; }

}  // namespace

// Returns a reference into the shared value, so a write through it holds for later queries until
// it is put back.
GuestVector4& GeometryQueryLimit() { return g_limit.get(); }

u8 MeshGeometryQuery(u32 resource, u32 node_matrices, const GuestVector4* start, const GuestVector4* end,
                     GeometryQueryResult* result) {
  return MeshGeometryQueryWith(resource, node_matrices, start, end, result, &MeshGeometry::IntersectSegment);
}

u8 MeshGeometryQueryWith(u32 resource, u32 node_matrices, const GuestVector4* start, const GuestVector4* end,
                         GeometryQueryResult* result, MeshSegmentTest test) {
  if (resource == 0 || RenderResource::Failed(resource)) {
    return 0;
  }
  f32 best = GeometryQueryLimit().y;
  GeometryHit kept{};
  kept.node = -1;
  kept.mesh = -1;
  kept.triangle = -1;
  kept.attribute = 0xFFFFFFFF;
  kept.point = {0.0f, 0.0f, 0.0f, 1.0f};
  kept.normal = {0.0f, 0.0f, 1.0f, 0.0f};
  // Meshes that hit beyond the limit do not count: a caller told "hit"
  // would otherwise read node -1 as a node.
  u8 kept_one = 0;

  const RenderResource& r = *Translate<RenderResource>(resource);
  const u32 count = r.collisionMeshCount;
  const u32 list = r.collisionMeshes;
  // The count is widened before the multiply: in 32 bits a count of 0x40000001 would come to 4
  // bytes and pass. A bad list ends the query, while a bad record below skips just that mesh.
  if (count != 0 && !Inside(list, 4 * u64{count})) {
    return 0;
  }
  const u32 node_count = r.nodeCount;
  // Both ends are taken as points; their w is not read.
  const Vec a{start->x, start->y, start->z};
  const Vec b{end->x, end->y, end->z};
  for (u32 m = 0; m < count; ++m) {
    const u32 record = Load<u32>(list + 4 * m);
    if (!Inside(record, sizeof(CollisionMesh))) {
      continue;
    }
    const u32 node = Translate<CollisionMesh>(record)->node;
    if (node_matrices == 0 || node >= node_count) {
      continue;
    }
    // Matrices lie 64 bytes apart, so node 2 starts at +128. The caller's array must hold one for
    // each node below nodeCount.
    const Matrix world = ReadMatrix(node_matrices + 64 * node);
    const Matrix inverse = Inverse(world);
    const Vec ma = TransformPoint(inverse, a);
    const Vec mb = TransformPoint(inverse, b);
    // These defaults stand when the per-mesh function reports a hit without a normal or triangle,
    // as the sphere kinds do; triangle then reaches the caller as -1.
    GuestVector4 normal{0.0f, 0.0f, 1.0f, 0.0f};
    GuestVector4 point{};
    u32 triangle = 0xFFFFFFFF;
    u32 attribute = 0xFFFFFFFF;
    if (!test(record, {ma.x, ma.y, ma.z, 1.0f}, {mb.x, mb.y, mb.z, 1.0f}, &normal, &point, &triangle, &attribute)) {
      continue;
    }
    const Vec off = Sub(AsVec(point), ma);
    // Squared and in the mesh's own units: with a node scale of 2, a hit 10 away in the world
    // counts as 5, so 25 here.
    const f32 d2 = Dot(off, off);
    // Strictly less, so the first of equally distant meshes stays. Written as a negation so that a
    // NaN distance, which a singular matrix can lead to, is skipped too.
    if (!(d2 < best)) {
      continue;
    }
    best = d2;
    kept_one = 1;
    kept.node = static_cast<s32>(node);
    kept.mesh = static_cast<s32>(m);
    kept.triangle = static_cast<s32>(triangle);
    kept.attribute = attribute;
    const Vec wp = TransformPoint(world, AsVec(point));
    const Vec wn = TransformVector(world, AsVec(normal));
    kept.point = {wp.x, wp.y, wp.z, 1.0f};
    kept.normal = {wn.x, wn.y, wn.z, 0.0f};
  }
  // The answer is 1 even when nothing is written here. The written word is not cleared on other
  // paths, so a caller that reads it must zero it beforehand.
  if (kept_one != 0 && result->details != 0u && result->hits != 0u) {
    const f32 distance = std::sqrt(best);
    kept.distance = {distance, distance, distance, distance};
    result->written = 1;
    *Translate<GeometryHit>(result->hits) = kept;
  }
  return kept_one;
}
