/*
 * Turns a falloff chunk into either shader constants with a colour, or one scalar for a draw.
 * PrepareConstants weighs the chunk's colour into a luminance and lets mode and kind pick which
 * constants are written. EvaluateScalar branches on the same two fields but takes its numbers from
 * a value record, and it measures a distance through BoxDistance only where the result depends on
 * one. The luminance weights are built once in guest memory and reused by later calls.
 */
#include "port/game/render/lighting/falloff_desc.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/crt/crt_math.h"
#include "port/game/render/lighting/material_params.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/render/resources/material_parameters.h"
#include "port/game/system/culling/frustum_planes.h"

namespace {

using Vec4 = std::array<f32, 4>;

// The low four address bits are dropped, so 0x1238 is read from 0x1230; data must start on a
// 16-byte boundary to be read as meant.
Vec4 LoadVec(u32 address) {
  const be<f32>* p = Translate<be<f32>>(address & ~15u);
  return {p[0], p[1], p[2], p[3]};
}

void StoreVec(u32 address, const Vec4& v) {
  be<f32>* p = Translate<be<f32>>(address & ~15u);
  for (u32 i = 0; i < 4; ++i) p[i] = v[i];
}

// A row vector through a 4x4 matrix of rows.
Vec4 Times(const Vec4& p, const TransformMatrix& m) {
  Vec4 q{};
  for (u32 j = 0; j < 4; ++j) {
    // Element j sums column j, so a translation sits in m[12] to m[14] and is scaled by p[3]. The
    // brackets fix the order of the additions, and with it the rounding.
    q[j] = ((p[0] * m.m[j] + p[1] * m.m[4 + j]) + p[2] * m.m[8 + j]) + p[3] * m.m[12 + j];
  }
  return q;
}

Vec4 LuminanceWeights() {
  be<u32>& guard = *Translate<be<u32>>(kLuminanceWeightsGuardAddress);
  if ((guard & 1u) == 0) {
    be<f32>* w = Translate<be<f32>>(kLuminanceWeightsAddress);
    w[0] = Load<f32>(kLuminanceWeightX);
    w[1] = Load<f32>(kLuminanceWeightY);
    w[2] = Load<f32>(kLuminanceWeightZ);
    // Set only after the three weights are in place. Element 3 is left as memory holds it; the
    // luminance sum does not use it.
    guard = guard | 1u;
  }
  return LoadVec(kLuminanceWeightsAddress);
}

// The distance from the reference position to the nearest point of the box,
// both taken through the transform cache: the position into the world
// matrix's local space, the box point back out.
f32 BoxDistance(u32 box, u32 half_extents, const Vec4& position) {
  // Must come before the inverse is read, so that it matches the current world matrix.
  TransformCache::Update(TransformCache::kInverseWorld);
  const TransformCache& cache = GlobalTransformCache();
  const Vec4 q = Times(position, cache.inverseWorld);
  const Vec4 half = LoadVec(half_extents);
  GuestStackFrame frame(16);
  OrientedBox::ClosestPoint(box, frame.address(), {half[0], half[1], half[2], half[3]}, {q[0], q[1], q[2], q[3]});
  const Vec4 h = Times(LoadVec(frame.address()), cache.world);
  const f32 dx = h[0] - position[0], dy = h[1] - position[1], dz = h[2] - position[2];
  const f32 squared = (dx * dx + dy * dy) + dz * dz;
  // A NaN fails the comparison as well and comes out as 0.
  return squared > 0.0f ? std::sqrt(squared) : 0.0f;
}

}  // namespace

// guest 0x824D50A0, reached through a table of routines in the image
void FalloffDesc::PrepareConstants(u32 chunk, u32 record) {
  const Vec4 weights = LuminanceWeights();
  FalloffConstants& out = *Translate<FalloffConstants>(record);
  Vec4 c;
  {
    GuestStackFrame frame(16);
    MaterialParams::GetVector4(frame.address(), chunk, out.instance);
    c = LoadVec(frame.address());
  }
  const f32 alpha = c[3];
  const f32 lum = (weights[0] * c[0] + weights[1] * c[1]) + weights[2] * c[2];
  // Modes 1 and 2 return with this unscaled colour; the other modes overwrite it at the end.
  for (u32 i = 0; i < 4; ++i) out.colour[i] = c[i];

  const FalloffDesc& d = *Translate<FalloffDesc>(chunk);
  const u32 mode = d.mode;
  const s32 kind = d.kind;
  // Mode 1 comes here even with kind 0, where the power is 1. k[0] is not written and keeps what
  // the record held.
  if (mode == 1 || (mode == 2 && kind != 0)) {
    const f32 power =
        static_cast<f32>(crt::pow(Load<f64>(kFalloffPowerBase), static_cast<f64>(static_cast<f32>(kind))));
    out.k[1] = alpha * (Load<f32>(kFalloffPowerNumerator) / power);
    out.k[2] = static_cast<f32>(kind);
    out.k[3] = lum;
    return;
  }
  if (mode == 2) {
    out.k[3] = alpha * std::sqrt(lum);
    return;
  }
  if (mode == 5) {
    out.k[1] = d.extra[0];
    out.k[2] = d.extra[1];
    out.k[3] = alpha * lum;
  } else {
    out.k[0] = alpha * lum;
  }
  for (u32 i = 0; i < 3; ++i) out.colour[i] = c[i] * alpha;
  out.colour[3] = alpha;
}
GUEST_FUNCTION(0x824D50A0, FalloffDesc::PrepareConstants);

void FalloffDesc::EvaluateScalar(u32 out, u32 chunk, u32 box, u32 half_extents, u32 values) {
  const FalloffDesc& d = *Translate<FalloffDesc>(chunk);
  const FalloffValues& v = *Translate<FalloffValues>(values);
  const u32 mode = d.mode;
  const s32 kind = d.kind;
  const f32 w = v.factor;
  const f32 s = v.second;
  // Called only by the branches that need it, so mode 3 and kind 0 read neither the reference nor
  // the box.
  const auto distance = [&] {
    return BoxDistance(box, half_extents, LoadVec(v.reference + kFalloffReferencePositionOffset));
  };
  f32 result = 0.0f;
  if (mode == 3) {
    result = v.constant;
  } else if (mode == 1 || mode == 2) {
    if (kind == 0) {
      result = mode == 1 ? w * s : w;
    } else {
      const f32 dist = distance();
      // At least 1, so the divisions below never meet a zero. With distance 2, inner 1, s 3 and w
      // 2, spread is 2 and sw is 6, and kinds 1, 2 and 3 give 3, 1.5 and 0.375.
      const f32 spread = 1.0f + std::max(0.0f, dist - f32{v.inner});
      const f32 sw = s * w;
      switch (kind) {
        case 1:
          result = sw / spread;
          break;
        case 2:
          result = sw / (spread * spread);
          break;
        case 3:
          result = sw / ((spread * spread) * (spread * spread));
          break;
        default:
          // Negative kinds and those above 3 grow with the distance and ignore the inner distance.
          result = sw * dist;
          break;
      }
    }
  } else if (mode == 5) {
    // Full strength up to the inner distance, then a straight line down to 0. With inner 1, slope
    // 0.5 and w 2, distance 2 gives 1 and distance 4 gives 0.
    const f32 fall = std::max(0.0f, (distance() - f32{v.inner}) * f32{v.slope});
    result = w * std::max(0.0f, 1.0f - fall);
  }
  StoreVec(out, {result, result, result, result});
}
GUEST_FUNCTION(0x824D52F8, FalloffDesc::EvaluateScalar);
