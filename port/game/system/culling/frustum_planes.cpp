/*
 * Takes six planes out of a matrix in guest memory, stores them at unit length in one global
 * block, and tests spheres and oriented boxes against that block. The tests read whatever the last
 * FrustumPlanesFromMatrix call stored, so extraction has to come first. TestBounds asks TestSphere
 * and walks the box only when the answer is kRefine. ClosestPoint uses no planes. The Entry
 * functions take addresses from r3 and r4 and vectors from v1 and v2.
 */
#include "port/game/system/culling/frustum_planes.h"

#include <cmath>

namespace {

GuestGlobal<FrustumPlanes> g_planes(kFrustumPlanesAddress);

// Every vector operand is loaded and stored whole, on 16 bytes.
u32 Aligned(u32 address) { return address & ~15u; }

FrustumLanes LoadLanes(u32 address) {
  const be<f32>* p = Translate<be<f32>>(Aligned(address));
  return {p[0], p[1], p[2], p[3]};
}

FrustumLanes RegisterLanes(const PPCContext& ctx, u32 index) {
  return {ctx.v[index].f32[0], ctx.v[index].f32[1], ctx.v[index].f32[2], ctx.v[index].f32[3]};
}

// The plane's signed distance of a point, in the order the sums are made.
f32 Distance(const FrustumPlane& p, f32 x, f32 y, f32 z) { return ((p.a * x + p.b * y) + p.c * z) + p.d; }

}  // namespace

FrustumPlanes& GlobalFrustumPlanes() { return g_planes.get(); }

// guest 0x824D59F0
void FrustumPlanesFromMatrix(u32 matrix) {
  // With row vectors, each clip coordinate is the dot product of the point with one column. Inside
  // means -w <= x <= w, -w <= y <= w and 0 <= z <= w, which gives the sums and differences with c3
  // below. The near plane is c2 alone because depth starts at 0, not at -w.
  const be<f32>* m = Translate<be<f32>>(Aligned(matrix));
  // Column j of the matrix: (m0j, m1j, m2j, m3j).
  const auto column = [&](u32 j) -> FrustumLanes { return {m[j], m[4 + j], m[8 + j], m[12 + j]}; };
  const FrustumLanes c0 = column(0), c1 = column(1), c2 = column(2), c3 = column(3);
  const auto combine = [](const FrustumLanes& a, const FrustumLanes& b, f32 sign) -> FrustumLanes {
    return {a[0] + sign * b[0], a[1] + sign * b[1], a[2] + sign * b[2], a[3] + sign * b[3]};
  };
  // The order has to follow FrustumPlaneIndex, since TestSphere picks its pairs by index. Top
  // comes before bottom, so for y the difference stands before the sum.
  const FrustumLanes raw[kFrustumPlaneCount] = {
      combine(c3, c0, 1.0f),  combine(c3, c0, -1.0f), combine(c3, c1, -1.0f), combine(c3, c1, 1.0f), c2,
      combine(c3, c2, -1.0f),
  };
  FrustumPlanes& out = GlobalFrustumPlanes();
  for (u32 i = 0; i < kFrustumPlaneCount; ++i) {
    const FrustumLanes& p = raw[i];
    // Only the normal sets the scale, but d is scaled with it, so a distance can be compared
    // directly with a radius: (2, 0, 0, 1) becomes (1, 0, 0, 0.5).
    const f32 s = 1.0f / std::sqrt((p[0] * p[0] + p[1] * p[1]) + p[2] * p[2]);
    out.planes[i] = FrustumPlane{p[0] * s, p[1] * s, p[2] * s, p[3] * s};
  }
}

void FrustumPlanesFromMatrixEntry(PPCContext& ctx, u8* /*base*/) { FrustumPlanesFromMatrix(ctx.r[3].u32); }
GUEST_RAW_FUNCTION(0x824D59F0, FrustumPlanesFromMatrixEntry);

// guest 0x824D5920
u32 Frustum::TestSphere(const FrustumLanes& sphere) {
  const FrustumPlanes& f = GlobalFrustumPlanes();
  const f32 r = sphere[3];
  f32 s[kFrustumPlaneCount];
  for (u32 i = 0; i < kFrustumPlaneCount; ++i) {
    s[i] = Distance(f.planes[i], sphere[0], sphere[1], sphere[2]);
  }
  // All six planes are checked for rejection before any pair may accept, because a sphere can
  // reach across a pair and still lie wholly behind a third plane.
  for (const f32 d : s) {
    if (d <= -r) {
      return kOutside;  // touching from outside counts as outside
    }
  }
  // Reaching across both planes of one fixed pair accepts at once.
  const auto both = [&](u32 i, u32 j) { return s[i] < r && s[j] < r; };
  if (both(kLeftPlane, kBottomPlane) || both(kRightPlane, kFarPlane) || both(kNearPlane, kTopPlane)) {
    return kAccept;
  }
  // A sphere well inside also ends here, as no distance is below its radius; the box test then
  // lets it through.
  return kRefine;
}

void FrustumTestSphereEntry(PPCContext& ctx, u8* /*base*/) {
  ctx.r[3].u64 = Frustum::TestSphere(RegisterLanes(ctx, 1));
}
GUEST_RAW_FUNCTION(0x824D5920, FrustumTestSphereEntry);

// guest 0x824D5EC8
u32 Frustum::TestBounds(u32 world_matrix, const FrustumLanes& half_extents, const FrustumLanes& sphere) {
  const u32 sphere_result = TestSphere(sphere);
  if (sphere_result == kOutside) {
    return 0;
  }
  if (sphere_result == kAccept) {
    return 1;  // the sphere is trusted; the box is not looked at
  }
  const u32 m = Aligned(world_matrix);
  const FrustumLanes u0 = LoadLanes(m), u1 = LoadLanes(m + 16), u2 = LoadLanes(m + 32), c = LoadLanes(m + 48);
  for (const FrustumPlane& p : GlobalFrustumPlanes().planes) {
    const f32 s = ((p.a * c[0] + p.b * c[1]) + p.c * c[2]) + p.d * c[3];
    const auto along = [&](const FrustumLanes& u) { return std::fabs((p.a * u[0] + p.b * u[1]) + p.c * u[2]); };
    // The box's half-width along the plane normal. The axes are not normalised, so scale in the
    // world matrix enlarges the box. With half extents 0.5 and a centre 0.5 behind a plane, s is
    // -0.5 and reach 0.5, which rejects.
    const f32 reach = (along(u0) * half_extents[0] + along(u1) * half_extents[1]) + along(u2) * half_extents[2];
    if (s <= -reach) {
      return 0;
    }
  }
  return 1;
}

void FrustumTestBoundsEntry(PPCContext& ctx, u8* /*base*/) {
  ctx.r[3].u64 = Frustum::TestBounds(ctx.r[3].u32, RegisterLanes(ctx, 1), RegisterLanes(ctx, 2));
}
GUEST_RAW_FUNCTION(0x824D5EC8, FrustumTestBoundsEntry);

// guest 0x824D58A8
void OrientedBox::ClosestPoint(u32 box_matrix, u32 out, const FrustumLanes& half_extents, const FrustumLanes& point) {
  const u32 m = Aligned(box_matrix);
  const FrustumLanes u[3] = {LoadLanes(m), LoadLanes(m + 16), LoadLanes(m + 32)};
  const FrustumLanes c = LoadLanes(m + 48);
  FrustumLanes a;
  // The fourth lane is 0 when point and centre both carry 1 there, and then adds nothing to the
  // dot products.
  for (u32 k = 0; k < 4; ++k) a[k] = point[k] - c[k];
  FrustumLanes result = c;
  for (u32 i = 0; i < 3; ++i) {
    // A four-lane dot: the axis's fourth lane takes part.
    f32 t = ((a[0] * u[i][0] + a[1] * u[i][1]) + a[2] * u[i][2]) + a[3] * u[i][3];
    t = t > half_extents[i] ? f32{half_extents[i]} : t;
    t = t < -half_extents[i] ? -half_extents[i] : t;
    for (u32 k = 0; k < 4; ++k) result[k] = result[k] + u[i][k] * t;
  }
  // Matrix rows are already copied to host lanes, so out may overlap the box matrix.
  be<f32>* o = Translate<be<f32>>(Aligned(out));
  for (u32 k = 0; k < 4; ++k) o[k] = result[k];
}

void OrientedBoxClosestPointEntry(PPCContext& ctx, u8* /*base*/) {
  OrientedBox::ClosestPoint(ctx.r[3].u32, ctx.r[4].u32, RegisterLanes(ctx, 1), RegisterLanes(ctx, 2));
}
GUEST_RAW_FUNCTION(0x824D58A8, OrientedBoxClosestPointEntry);
