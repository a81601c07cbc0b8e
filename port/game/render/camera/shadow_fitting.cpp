/*
 * Computes the light's view and projection for the slices of a shadow map and leaves them in the
 * global transform cache. Slices 0 to 2 cover successive depth ranges of the camera's frustum;
 * from 3 on, a square of fixed size around a focus point is used instead. SetupLightViewA encloses
 * a slice in a box and snaps its centre to steps, while SetupLightViewB crops the projection to
 * the slice's eight corners. The first also stores the slice's texture matrix; after the second,
 * ComputeTextureMatrix can do so while the cache still holds that slice's matrices.
 */
#include <array>
#include <cmath>
#include <limits>

#include "platform/crt/crt_math.h"
#include "platform/crt/crt_projection.h"
#include "port/game/render/camera/shadow_pass.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/render/renderer/render_settings.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/generated/default/port_addresses.h"

namespace {

using V4 = std::array<f32, 4>;

GuestGlobal<std::array<be<f32>, 4>> g_up_a("ShadowUpVectorA");
GuestGlobal<be<u32>> g_up_a_guard("ShadowUpVectorAGuard");
GuestGlobal<std::array<be<f32>, 4>> g_up_b("ShadowUpVectorB");
GuestGlobal<be<u32>> g_up_b_guard("ShadowUpVectorBGuard");

const ShadowTuning& T() { return ShadowTuningValues(); }

V4 LoadV4(u32 address) {
  return {Load<f32>(address), Load<f32>(address + 4), Load<f32>(address + 8), Load<f32>(address + 12)};
}
void StoreV4(u32 address, const V4& v) {
  for (u32 i = 0; i < 4; ++i) Store<f32>(address + 4 * i, v[i]);
}
V4 FromBe(const be<f32> (&v)[4]) { return {v[0], v[1], v[2], v[3]}; }

V4 Add(const V4& a, const V4& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }
V4 Sub(const V4& a, const V4& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}; }
V4 Scale(const V4& a, f32 s) { return {a[0] * s, a[1] * s, a[2] * s, a[3] * s}; }
V4 Mul(const V4& a, const V4& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]}; }
// The order of the additions matters: floating-point sums depend on grouping, so regrouping can
// change the last bits of a result.
f32 Dot3(const V4& a, const V4& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }
V4 Cross(const V4& a, const V4& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0f};
}
// The reciprocal square root refined once, over the three-component length.
V4 Normalise(const V4& v) {
  // The length ignores the fourth component, but the scale applies to it too: (3, 0, 4, 2) has d =
  // 25 and becomes (0.6, 0, 0.8, 0.4). The first three components must not all be 0, since the
  // reciprocal would then be infinite.
  const f32 d = Dot3(v, v);
  const f32 e = 1.0f / std::sqrt(d);
  return Scale(v, e * (1.5f - 0.5f * d * e * e));
}
f32 Length3(const V4& v) { return std::sqrt(Dot3(v, v)); }

// p x M for a row vector p and the matrix at `m`.
V4 Transform(const V4& p, u32 m) {
  V4 r;
  for (u32 c = 0; c < 4; ++c) {
    r[c] = ((p[0] * Load<f32>(m + 4 * c) + p[1] * Load<f32>(m + 16 + 4 * c)) + p[2] * Load<f32>(m + 32 + 4 * c)) +
           p[3] * Load<f32>(m + 48 + 4 * c);
  }
  return r;
}

// The vector is taken from the tuning values on first use and then kept, with bit 0 of the guard
// marking it as set. Later changes to the tuning do not reach it.
V4 UpVector(GuestGlobal<std::array<be<f32>, 4>>& up, GuestGlobal<be<u32>>& guard) {
  if ((guard.get() & 1u) == 0) {
    up.get() = {T().k0, T().k1, T().upZ, 0.0f};
    guard.get() = guard.get() | 1u;
  }
  return {up.get()[0], up.get()[1], up.get()[2], up.get()[3]};
}

// Scratch vectors and matrices in the guest frame of one set-up.
struct Scratch {
  // The extra 16 bytes pay for rounding the base up, which leaves 512 usable bytes. The base is
  // computed from the frame, so the frame must stay declared first, and the addresses are good
  // only while this object lives.
  GuestStackFrame frame{8 * 64 + 16};
  u32 base = (frame.address() + 15) & ~15u;
  u32 Matrix(u32 i) const { return base + 64 * i; }
  // Vectors start after four matrices, at byte 256. Eight corner points placed at Matrix(2) end
  // exactly there, so LookAt can fill its vectors without overwriting them.
  u32 Vector(u32 i) const { return base + 4 * 64 + 16 * i; }
};

void LookAt(u32 out, const Scratch& s, const V4& eye, const V4& target, const V4& up) {
  StoreV4(s.Vector(0), eye);
  StoreV4(s.Vector(1), target);
  StoreV4(s.Vector(2), up);
  MatrixLookAt(out, s.Vector(0), s.Vector(1), s.Vector(2));
}

void SetCacheViewProjection(u32 view, u32 projection) {
  TransformCache& cache = GlobalTransformCache();
  cache.view = *Translate<TransformMatrix>(view);
  cache.projection = *Translate<TransformMatrix>(projection);
  // The new bits are added to those already pending, so that the next Update recomputes what
  // depends on the view and projection.
  cache.dirty = cache.dirty | 0x2Cu;
}

// Slice 3: a square of the overview's side around the focus point, seen
// from the light's side.
void OverviewViewProjection(const Scratch& s, u32 view, u32 projection) {
  crt::MatrixOrthoLH(projection, T().overviewSide, T().overviewSide, T().overviewNear, T().k1);
  f32 light[4];
  ShadowLightVector(light);
  const V4 n = Normalise({light[0], light[1], light[2], light[3]});
  const V4 focus = FromBe(T().focus);
  LookAt(view, s, Sub(focus, Mul(n, FromBe(T().overviewOffset))), focus, {T().k0, T().k1, T().upZ, 0.0f});
}

struct Split {
  f32 nearDistance, farDistance;
};
Split SplitOf(u32 slice, u32 camera) {
  const ShadowSplitSettings& s = ShadowSplits();
  f32 d = Translate<CameraBase>(camera)->nearPlane;
  // The ranges join without gaps. With a near plane of 1 and values 0, 10, 30, 60, slice 0 covers
  // 1 to 11, slice 1 covers 11 to 41 and slice 2 covers 41 to 101.
  for (u32 k = 0; k <= slice; ++k) d = d + f32{s.values[k]};
  return {d, d + f32{s.values[slice + 1]}};
}

void StoreSliceMatrices(u32 slice) {
  ShadowMap& map = GlobalShadowMap();
  // Reads the combined matrix from the cache, so Update must have run with the identity as world
  // matrix, or the result would include some object's own transform.
  Matrix4x4Multiply(ShadowMapAddress() + offsetof(ShadowMap, textureMatrices) + 64 * slice,
                    kTransformCacheAddress + offsetof(TransformCache, worldViewProjection),
                    ShadowTuningAddress() + offsetof(ShadowTuning, bias));
  map.projections[slice] = GlobalTransformCache().projection;
}

}  // namespace

void ShadowMap::ComputeTextureMatrix(u32 slice) {
  TransformCache::Update(13, IdentityMatrix());
  StoreSliceMatrices(slice & 3);
}

void ShadowMap::SetupLightViewA(u32 slice, u32 camera) {
  Scratch s;
  const u32 view = s.Matrix(0), projection = s.Matrix(1), inverse = s.Matrix(2);
  if (slice >= 3) {
    OverviewViewProjection(s, view, projection);
  } else {
    const V4 up_static = UpVector(g_up_a, g_up_a_guard);
    const Split split = SplitOf(slice, camera);
    Camera::UpdateMatrices(camera);
    Camera::UpdateMatrices(camera);
    Matrix4x4Inverse(inverse, camera + offsetof(CameraBase, projection));
    V4 v[8];
    // Bit 0 of k chooses x, bit 1 y and bit 2 z. Corners j and j + 4 thus differ in z alone and
    // are the two ends of one frustum edge, which the loop below relies on.
    for (u32 k = 0; k < 8; ++k) {
      const V4 p = {(k & 1) != 0 ? f32{T().k1} : f32{T().cornerLow}, (k & 2) != 0 ? f32{T().k1} : f32{T().cornerLow},
                    (k & 4) != 0 ? f32{T().k1} : f32{T().cornerLow}, 1.0f};
      const V4 q = Transform(p, inverse);
      // The inverse projection leaves a fourth component other than 1; dividing by it gives the
      // actual point in view space.
      v[k] = Scale(q, 1.0f / q[3]);
    }
    V4 lo = {T().boxStart, T().boxStart, T().boxStart, T().boxStart};
    V4 hi = {T().boxEnd, T().boxEnd, T().boxEnd, T().boxEnd};
    for (u32 j = 0; j < 4; ++j) {
      // The split distances are laid off along the slanted edge itself, starting at v[j], and not
      // along the view axis.
      const V4 d = Normalise(Sub(v[j + 4], v[j]));
      for (const V4& point : {Add(v[j], Scale(d, split.nearDistance)), Add(v[j], Scale(d, split.farDistance))}) {
        for (u32 c = 0; c < 4; ++c) {
          lo[c] = std::fmin(lo[c], point[c]);
          hi[c] = std::fmax(hi[c], point[c]);
        }
      }
    }
    const V4 centre = Mul(Add(lo, hi), FromBe(T().centreFactor));
    const f32 radius = Length3(Sub(hi, centre));
    // The centre into world space through the view's inverse.
    Matrix4x4Inverse(inverse, camera + offsetof(CameraBase, view));
    const V4 world = Transform({centre[0], centre[1], centre[2], 1.0f}, inverse);

    f32 light[4];
    ShadowLightVector(light);
    const V4 n = Normalise({light[0], light[1], light[2], light[3]});
    // right, up and n form a perpendicular set of unit vectors. The static up vector must not be
    // parallel to the light, or this cross product has no length to normalise.
    const V4 right = Normalise(Cross(up_static, n));
    const V4 up = Normalise(Cross(n, right));
    // Whole texels across the light: the centre moves only in steps of u·Kt.
    const f32 u = radius * f32{T().radiusScale};
    // With k1 = 1, a resolution of 512 and a step of 1/512, u = 100 gives 5.12 texels per unit. A
    // coordinate of 10 becomes 51.2, rounds up to 52 and returns as 10.15625. Small camera
    // movements then leave the centre where it was.
    const f32 per_texel = (f32{T().k1} / u) * f32{T().snapResolution};
    const f32 step = u * f32{T().snapStep};
    const f32 p = Dot3(world, up), q = Dot3(world, right), r = Dot3(world, n);
    const f32 snapped_p = static_cast<f32>(crt::ceil(static_cast<f64>(p * per_texel))) * step;
    const f32 snapped_q = static_cast<f32>(crt::ceil(static_cast<f64>(q * per_texel))) * step;
    // The part along the light stays unsnapped, as moving in that direction does not shift texels
    // sideways.
    const V4 snapped = Add(Add(Scale(up, snapped_p), Scale(right, snapped_q)), Scale(n, r));
    const f32 distance = ShadowLightDistance();
    const V4 along = Scale(n, distance * f32{T().halfFactor});
    LookAt(view, s, Add(snapped, along), Sub(snapped, along), up);
    const f32 width = u * f32{T().widthFactor};
    crt::MatrixOrthoRH(projection, width, width, distance * f32{T().nearFraction}, distance);
  }
  SetCacheViewProjection(view, projection);
  TransformCache::Update(13, IdentityMatrix());
  StoreSliceMatrices(slice & 3);
}

void ShadowMap::SetupLightViewB(u32 slice, u32 camera, u32 scratch) {
  Scratch s;
  const u32 view = s.Matrix(0);
  if (slice >= 3) {
    const u32 projection = s.Matrix(1);
    OverviewViewProjection(s, view, projection);
    SetCacheViewProjection(view, projection);
    return;
  }
  const V4 up_static = UpVector(g_up_b, g_up_b_guard);
  const u32 corners = s.Matrix(2);  // eight points over two matrices' room
  ComputeSliceCorners(slice, camera, corners);
  f32 light[4];
  ShadowLightVector(light);
  const V4 n = Normalise({light[0], light[1], light[2], light[3]});
  // Removing the part along the light makes up perpendicular to it: (0, 1, 0) with n = (0, 0.6,
  // 0.8) leaves (0, 0.64, -0.48).
  V4 up = Sub(up_static, Scale(n, Dot3(up_static, n)));
  up[3] = 0.0f;
  LookAt(view, s, Scale(Mul(n, FromBe(T().lightOffset)), -1.0f), {0, 0, 0, 0}, up);
  FitCropProjection(corners, view, scratch);
  SetCacheViewProjection(view, scratch);
}

void ShadowMap::ComputeSliceCorners(u32 slice, u32 camera, u32 out) {
  const Split split = SplitOf(slice, camera);
  const CameraBase& c = *Translate<CameraBase>(camera);
  const f32 t = static_cast<f32>(crt::CrtMathHelperB(static_cast<f64>(f32{c.fieldOfView} * f32{T().halfFactor})));
  // The view must be refreshed before its columns are read below; c refers to the camera in guest
  // memory and so sees the new values.
  Camera::UpdateMatrices(camera);
  GuestStackFrame frame(32);
  const u32 forward = (frame.address() + 15) & ~15u;
  Camera::GetNegatedColumnZ(forward, camera);
  const V4 f = LoadV4(forward);
  const V4 a = {c.view[0][0], c.view[1][0], c.view[2][0], 0.0f};
  const V4 b = {c.view[0][1], c.view[1][1], c.view[2][1], 0.0f};
  const V4 eye = {c.eye[0], c.eye[1], c.eye[2], 1.0f};
  const f32 aspect = c.aspectRatio;
  static constexpr f32 kSigns[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (u32 k = 0; k < 8; ++k) {
    const f32 d = k < 4 ? split.nearDistance : split.farDistance;
    const f32 sx = kSigns[k % 4][0], sy = kSigns[k % 4][1];
    // At d = 10 with t = 0.5 and an aspect of 2, the corners lie 10 to either side of the axis and
    // 5 above or below it.
    V4 point = Add(Add(Add(eye, Scale(f, d)), Scale(a, sx * d * t * aspect)), Scale(b, sy * d * t));
    point[3] = 1.0f;  // a point: the view's translation applies
    StoreV4(out + 16 * k, point);
  }
}

void ShadowMap::FitCropProjection(u32 corners, u32 view, u32 out) {
  Scratch s;
  const u32 product = s.Matrix(0), fitted = s.Matrix(1), crop = s.Matrix(2);
  // A provisional projection, needed just to measure the corners in clip space; out receives the
  // final matrix at the end.
  crt::MatrixOrthoLH(out, T().cropSide, T().cropSide, T().k1, T().cropFar);
  Matrix4x4Multiply(product, view, out);
  V4 hi = FromBe(T().boundsMaximumStart), lo = FromBe(T().boundsMinimumStart);
  f32 z_min = lo[2], z_max = hi[2];
  for (u32 k = 0; k < 8; ++k) {
    const V4 corner = LoadV4(corners + 16 * k);
    const V4 v = Transform(corner, view);
    z_min = std::fmin(z_min, v[2]);
    z_max = std::fmax(z_max, v[2]);
    const V4 w = Transform(corner, product);
    const V4 clip = Scale(w, 1.0f / w[3]);
    for (u32 i = 0; i < 2; ++i) {
      lo[i] = std::fmin(lo[i], clip[i]);
      hi[i] = std::fmax(hi[i], clip[i]);
    }
  }
  for (u32 i = 0; i < 2; ++i) {
    lo[i] = std::fmin(std::fmax(lo[i], -1.0f), 1.0f);
    hi[i] = std::fmin(std::fmax(hi[i], -1.0f), 1.0f);
  }
  const f32 distance = ShadowLightDistance();
  // Keeps the range at least the light distance deep, so casters in front of the slice are
  // included. Depths 20 to 50 with a distance of 100 give a near depth of -50; with a distance of
  // 10 it stays 20.
  const f32 near_depth = z_max - distance < z_min ? z_max - distance : z_min;
  const f32 far_depth = z_max + f32{T().depthExtension};
  // The side is the same as in the provisional projection, so the x and y bounds measured there
  // still hold; only the depth range changes.
  crt::MatrixOrthoLH(fitted, T().cropSide, T().cropSide, near_depth, far_depth);
  const f32 sx = f32{T().widthFactor} / (hi[0] - lo[0]);
  const f32 sy = f32{T().widthFactor} / (hi[1] - lo[1]);
  // With a width factor of 2 and an offset of -0.5, bounds of -0.5 and 0 give sx = 4 and ox = 1,
  // which maps them to -1 and 1. The two bounds must differ, as their difference is the divisor.
  const f32 ox = f32{T().cropOffset} * sx * (hi[0] + lo[0]);
  const f32 oy = f32{T().cropOffset} * sy * (hi[1] + lo[1]);
  const f32 k0 = T().k0, k1 = T().k1;
  const f32 rows[16] = {sx, k0, k0, k0, k0, sy, k0, k0, k0, k0, k1, k0, ox, oy, k0, k1};
  for (u32 i = 0; i < 16; ++i) Store<f32>(crop + 4 * i, rows[i]);
  Matrix4x4Multiply(product, fitted, crop);
  tol::memory::Copy(out, product, 64);
}

void EmptyTableOperation(u32 /*object*/) {}
GUEST_FUNCTION(orv::addr::kEmptyTableOperation, EmptyTableOperation);

// Entries begin 4 bytes into the table, so 4 + 8 reaches the third word of the first one. A zero
// first word gives 0 without reading an entry.
u32 FirstEntryThirdWord(u32 table) { return Load<u32>(table) != 0 ? Load<u32>(table + 4 + 8) : 0u; }
GUEST_FUNCTION(orv::addr::kFirstEntryThirdWord, FirstEntryThirdWord);
