/*
 * Turns one segment into a 36-vertex box and hands the shaders the values that shape the beam
 * inside it. Draw updates the active camera before reading its eye and planes, inverts the cached
 * projection and view, and rejects segments that have no direction or no side axis. Constants and
 * shader overrides are put in place before the vertices are requested. Finish runs on each way
 * out, so callers meet the same depth test and overrides whether or not a box was drawn.
 */
#include "port/game/render/components/object_overlay.h"

#include <array>
#include <cmath>

#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/renderer/transform_cache.h"

namespace {

struct Vec4 {
  std::array<f32, 4> v{};
  f32& operator[](u32 i) { return v[i]; }
  f32 operator[](u32 i) const { return v[i]; }
};

Vec4 Load4(const be<f32>* p) { return {{f32{p[0]}, f32{p[1]}, f32{p[2]}, f32{p[3]}}}; }
Vec4 Load4(const GuestVector4* p) { return {{f32{p->x}, f32{p->y}, f32{p->z}, f32{p->w}}}; }
Vec4 Add(const Vec4& a, const Vec4& b) { return {{a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}}; }
Vec4 Sub(const Vec4& a, const Vec4& b) { return {{a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}}; }
Vec4 Mul(const Vec4& a, const Vec4& b) { return {{a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]}}; }
Vec4 Scale(const Vec4& a, f32 s) { return Mul(a, {{s, s, s, s}}); }
// The fourth component is 0 whatever the inputs hold, so a w carried in from the segment's ends
// does not reach the side axis.
Vec4 Cross(const Vec4& a, const Vec4& b) {
  return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0f}};
}
f32 Dot3(const Vec4& a, const Vec4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The estimates are the host's exact quotients; the one Newton-Raphson step
// the game applies to its estimates then leaves them within an ulp.
f32 RefinedReciprocal(f32 x) {
  // The input must not be zero: 1/0 is infinity and the step below then gives NaN. For 4 the
  // quotient is 0.25, the error term 4 * 0.25 - 1 is 0, and 0.25 comes back unchanged.
  const f32 r = 1.0f / x;
  return r - (x * r - 1.0f) * r;
}
f32 RefinedReciprocalSqrt(f32 q) {
  // The halves are built as the integers 1 and 3 scaled by one half.
  const f32 half = std::ldexp(1.0f, -1);
  const f32 three_halves = std::ldexp(3.0f, -1);
  const f32 y = 1.0f / std::sqrt(q);
  // For q = 25, y is 0.2 and the bracket is 1.5 - 0.5 * 25 * 0.04 = 1, so the result stays 0.2,
  // the factor that normalises a vector of length 5.
  return y * (three_halves - half * q * y * y);
}

// Rows of the matrix in the transform cache's order (row vectors).
using Rows = std::array<Vec4, 4>;
Rows LoadRows(const TransformMatrix& m) { return {Load4(&m.m[0]), Load4(&m.m[4]), Load4(&m.m[8]), Load4(&m.m[12])}; }

// The inverse of an affine matrix by the cross products of its rows.
Rows AffineInverse(const Rows& m) {
  const Vec4 c0 = Cross(m[1], m[2]);
  const Vec4 c1 = Cross(m[2], m[0]);
  const Vec4 c2 = Cross(m[0], m[1]);
  const f32 r = RefinedReciprocal(Dot3(m[0], c0));
  Rows out;
  for (u32 i = 0; i < 3; ++i) {
    // Component i of the three cross products forms row i, which transposes the cofactors. The
    // fourth column is copied from the input, not solved for, so a projection with 1 at the end of
    // its third row keeps that 1.
    out[i] = {{c0[i] * r, c1[i] * r, c2[i] * r, m[i][3]}};
  }
  // Uses the finished upper rows, so it must follow the loop. With identity upper rows a
  // translation of (3, -2, 5) becomes (-3, 2, -5).
  const Vec4 t = Add(Add(Scale(out[0], m[3][0]), Scale(out[1], m[3][1])), Scale(out[2], m[3][2]));
  out[3] = {{-t[0], -t[1], -t[2], m[3][3]}};
  return out;
}

void StoreRows(u32 address, const Rows& rows) {
  for (u32 r = 0; r < 4; ++r) {
    for (u32 c = 0; c < 4; ++c) {
      Store<f32>(address + 16 * r + 4 * c, rows[r][c]);
    }
  }
}

// The box's corners by sign: bit 2 the end (B), bit 1 +S, bit 0 +U.
constexpr u32 Corner(bool b, bool s, bool u) { return (b ? 4u : 0u) | (s ? 2u : 0u) | (u ? 1u : 0u); }
// Six faces of two triangles, (C1, C2, C3) and (C3, C4, C1).
constexpr std::array<u32, 36> kFaceOrder = {
    // +U
    Corner(0, 0, 1),
    Corner(0, 1, 1),
    Corner(1, 1, 1),
    Corner(1, 1, 1),
    Corner(1, 0, 1),
    Corner(0, 0, 1),
    // -U
    Corner(0, 0, 0),
    Corner(1, 0, 0),
    Corner(1, 1, 0),
    Corner(1, 1, 0),
    Corner(0, 1, 0),
    Corner(0, 0, 0),
    // +S
    Corner(0, 1, 1),
    Corner(0, 1, 0),
    Corner(1, 1, 0),
    Corner(1, 1, 0),
    Corner(1, 1, 1),
    Corner(0, 1, 1),
    // -S
    Corner(0, 0, 1),
    Corner(1, 0, 1),
    Corner(1, 0, 0),
    Corner(1, 0, 0),
    Corner(0, 0, 0),
    Corner(0, 0, 1),
    // the A end
    Corner(0, 0, 1),
    Corner(0, 0, 0),
    Corner(0, 1, 0),
    Corner(0, 1, 0),
    Corner(0, 1, 1),
    Corner(0, 0, 1),
    // the B end
    Corner(1, 0, 1),
    Corner(1, 1, 1),
    Corner(1, 1, 0),
    Corner(1, 1, 0),
    Corner(1, 0, 0),
    Corner(1, 0, 1),
};

// Below this |n x R|^2 the segment runs along R and has no side axis.
constexpr f32 kParallelBound = 1.0e-12f;

// Changes only the device record's copy of the register; the caller has to mark the register's
// group dirty afterwards.
void StoreShadow(GpuDevice& device, u32 reg, const Vec4& value) {
  for (u32 c = 0; c < 4; ++c) {
    device.pixelConstants[reg][c] = value[c];
  }
}

// What every call leaves, drawn or not.
void Finish(u32 device) {
  GpuSetDepthTestEnable(device, 1);
  // An override left non-zero would carry the beam's shaders into later quad renderer draws.
  QuadRenderer::VertexShaderOverride() = 0;
  QuadRenderer::PixelShaderOverride() = 0;
}

u32 ScreenSize(u32 slot) {
  // Without a system object there is no screen to ask.
  const u32 system = SystemServicesInstance();
  return system != 0 ? GuestVirtualCall<u32>(system, slot) : 0u;
}

}  // namespace

void ObjectOverlay::Draw(u32 colour, const GuestVector4* a, const GuestVector4* b, const GuestVector4* radius_a,
                         const GuestVector4* radius_b, const GuestVector4* params) {
  const u32 camera = GetActiveCamera();
  Camera::UpdateMatrices(camera);
  const CameraBase& cam = *Translate<CameraBase>(camera);
  const Vec4 eye_params{{f32{cam.eye[0]}, f32{cam.eye[1]}, f32{cam.eye[2]}, f32{params->w}}};
  const f32 near_plane = cam.nearPlane;
  const f32 far_plane = cam.farPlane;
  const f32 height = static_cast<f32>(ScreenSize(system_slot::kGetScreenHeight));
  const f32 width = static_cast<f32>(ScreenSize(system_slot::kGetScreenWidth));

  TransformCache::SetWorld(IdentityMatrix());
  TransformCache& cache = GetTransformCache();
  const Rows inverse_projection = AffineInverse(LoadRows(cache.projection));
  const Rows inverse_view = AffineInverse(LoadRows(cache.view));

  const u32 device = DrawDevice();
  GpuSetDepthTestEnable(device, 0);

  const Vec4 pa = Load4(a);
  const Vec4 pb = Load4(b);
  const Vec4 axis{{0.0f, 0.0f, 1.0f, 0.0f}};
  const Vec4 d = Sub(pb, pa);
  const f32 length_sq = Dot3(d, d);
  // Written as a negated comparison so that NaN is rejected along with zero. The finite test
  // catches overflow: a difference of 2e19 squares to 4e38, past the f32 limit of about 3.4e38.
  if (!(length_sq > 0.0f) || !std::isfinite(length_sq)) {
    Finish(device);
    return;
  }
  const Vec4 n = Scale(d, RefinedReciprocalSqrt(length_sq));
  const Vec4 side = Cross(n, axis);
  const f32 side_sq = Dot3(side, side);
  // n has unit length, so this is the squared sine of the angle between the segment and the third
  // axis; the bound is met at roughly a millionth of a radian. NaN fails the comparison and is
  // rejected too.
  if (!(side_sq >= kParallelBound)) {
    Finish(device);
    return;
  }
  const Vec4 s = Scale(side, RefinedReciprocalSqrt(side_sq));
  const Vec4 extent = Load4(radius_b);
  // The extent multiplies each axis component by component, so it is measured along world axes,
  // not along n, s and u. An extent of (0.5, 1, 2) with n = (0.6, 0.8, 0) gives (0.3, 0.8, 0).
  const Vec4 big_n = Mul(extent, n);
  const Vec4 big_s = Mul(extent, s);
  const Vec4 big_u = Mul(extent, axis);

  if (device != 0) {
    GpuDevice& record = *Translate<GpuDevice>(device);
    const f32 ra = radius_a->x;
    const f32 rb = radius_b->x;
    StoreShadow(record, 4, {{pa[0], pa[1], pa[2], ra * ra}});
    StoreShadow(record, 5, {{pb[0], pb[1], pb[2], rb * rb}});
    StoreShadow(record, 6, eye_params);
    StoreShadow(record, 7, {{width, height, near_plane, far_plane}});
    // A group is four registers, so this one bit covers c4 to c7; the uploads below use the bits
    // for c8 to c11 and c12 to c15.
    record.pixelConstantDirty = record.pixelConstantDirty | GpuConstantGroupDirtyBit(1);
  }

  // Set ahead of the box draw. If the playfield has no shaders these are 0, and the quad
  // renderer's own are used.
  QuadRenderer::PixelShaderOverride() = PlayfieldMode::PixelShader();
  QuadRenderer::VertexShaderOverride() = PlayfieldMode::VertexShader();

  // The constant calls take guest addresses, so the host-side inverses are first copied to guest
  // stack memory: projection at offset 0, view at 64.
  GuestStackFrame inverses(2 * sizeof(TransformMatrix));
  StoreRows(inverses.address(), inverse_projection);
  StoreRows(inverses.address() + sizeof(TransformMatrix), inverse_view);
  GpuSetShaderFloatConstants(device, 8, inverses.address(), 4, GpuConstantGroupDirtyBit(2));
  GpuSetShaderFloatConstants(device, 12, inverses.address() + sizeof(TransformMatrix), 4, GpuConstantGroupDirtyBit(3));
  // These are vertex constants, separate from the pixel constants of the same numbers, and the
  // view goes in uninverted.
  GpuSetShaderConstantsF(device, 4, tol::memory::HostToGuest(&cache.view), 4, GpuConstantGroupDirtyBit(1));

  const u32 out = QuadRenderer::BeginBoxDraw();
  // Zero means there was no room for the vertices. Only the writing is skipped; the clean-up below
  // still runs.
  if (out != 0) {
    const Vec4 a_end = Sub(pa, big_n);
    const Vec4 b_end = Add(pb, big_n);
    std::array<Vec4, 8> corners;
    // The index bits match Corner: 5 is binary 101, so it is the B end, minus S, plus U.
    for (u32 c = 0; c < 8; ++c) {
      const Vec4 base = (c & 4) != 0 ? b_end : a_end;
      const Vec4 with_s = (c & 2) != 0 ? Add(base, big_s) : Sub(base, big_s);
      corners[c] = (c & 1) != 0 ? Add(with_s, big_u) : Sub(with_s, big_u);
    }
    for (u32 i = 0; i < kFaceOrder.size(); ++i) {
      // Position fills bytes 0 to 11 and the colour 12 to 15 of each vertex; the rest of the
      // stride is not written here.
      const u32 vertex = out + i * QuadRenderer::kBoxVertexStride;
      const Vec4& c = corners[kFaceOrder[i]];
      Store<f32>(vertex + 0, c[0]);
      Store<f32>(vertex + 4, c[1]);
      Store<f32>(vertex + 8, c[2]);
      Store<u32>(vertex + 12, colour);
    }
  }
  GpuDevice::RestoreSavedWord(device);
  Finish(device);
}
