/*
 * Evaluates a B-spline in guest memory as the sum of its control points weighted by the basis
 * functions, then carries the sum through one of the owner's world matrices. Evaluate checks the
 * degree and the curve's extent before it calls BasisValue, which reads knots without a check of
 * its own. EvaluatePoint runs Evaluate and stores the result for the guest.
 */
#include "port/game/render/particles/spline_curve.h"

#include <atomic>
#include <cmath>

#include "kit/core/state_reset.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/instance/render_instance.h"
#include "port/generated/default/port_addresses.h"

namespace {

// The largest float below 1: with knots ending at 1 the point stays at the
// curve's end instead of collapsing where every basis value is 0.
constexpr f32 kEndParameter = 0.99999994f;

// Each kind of refusal is logged once until a state reset clears its flag. The exchange lets a
// single caller see the old false, even when several evaluate at once.
std::atomic<bool> g_told_curve{false};
std::atomic<bool> g_told_matrix{false};
const tol::StateResetRegistrar kResetTold("SplineCurveReports", [] {
  g_told_curve = false;
  g_told_matrix = false;
});

// The vector unit flushes denormal inputs and results to zero.
inline f32 Flush(f32 v) { return std::fpclassify(v) == FP_SUBNORMAL ? std::copysign(0.0f, v) : v; }
// The product is rounded and flushed by itself before the addition, so this must not become a
// fused multiply-add.
inline f32 MulAdd(f32 acc, f32 a, f32 b) { return Flush(Flush(acc) + Flush(Flush(a) * Flush(b))); }

// The curve's points and knots lie in the allocation that holds it.
bool CurveInBounds(u32 curve, const SplineCurve& c) {
  HoldingAllocation block;
  if (!FindHoldingAllocation(curve, &block)) return false;
  // Sized in 64 bits, since 0x10000000 points of 16 bytes would wrap to 0 in 32. Four points with
  // a degree field of 2 need 16 + 64 + 4 * 8 = 112 bytes.
  const u64 n = c.pointCount;
  const u64 bytes = 16 + 16 * n + 4 * (n + u64{c.degree} + 2);
  return block.Holds(curve, 16) && u64{curve} + bytes <= block.end();
}

// The owner's selected matrix, or 0 when its array does not hold it. The
// world matrices: the emitter places its particles by them, and the curve's
// points join those particles.
u32 OwnerMatrix(u32 owner, u32 index) {
  const u32 matrices = RenderInstance::At(owner).worldMatrices;
  const u32 matrix = matrices + index * 64u;
  HoldingAllocation block;
  if (matrices == 0 || !FindHoldingAllocation(matrices, &block) || !block.Holds(matrix, 64)) return 0;
  return matrix;
}

}  // namespace

// Reads knots i to i + p + 1. For knots 0,0,0,0,1,1,1,1 at t = 0.5, function 0 of degree 3 has an
// empty left span, and its right term is 0.5 * 0.25 = 0.125.
f32 SplineCurve::BasisValue(u32 curve, s32 i, s32 p, u32 knots, f32 t) {
  const auto u = [knots](s32 k) { return Load<f32>(knots + 4u * static_cast<u32>(k)); };
  // Half-open spans put a t on an inner knot into one span only, and a t on the last knot into
  // none.
  if (p == 0) return (u(i) <= t && t < u(i + 1)) ? 1.0f : 0.0f;
  f32 left = 0.0f;
  f32 right = 0.0f;
  const f32 span1 = u(i + p) - u(i);
  const f32 span2 = u(i + p + 1) - u(i + 1);
  // Repeated knots give a span of 0; the term then stays 0 instead of dividing by it.
  if (span1 > 0.0f) left = ((t - u(i)) * BasisValue(curve, i, p - 1, knots, t)) / span1;
  if (span2 > 0.0f) right = ((u(i + p + 1) - t) * BasisValue(curve, i + 1, p - 1, knots, t)) / span2;
  return right + left;
}

void SplineCurve::Evaluate(f32 out[4], u32 curve, u32 owner, f32 t) {
  const SplineCurve& c = *Translate<SplineCurve>(curve);
  // Written as a negated comparison so that a NaN takes the branch too.
  if (!(t < 1.0f)) t = kEndParameter;
  f32 sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  const u32 n = c.pointCount;
  const u32 d = c.degree;
  // Each level of the recursion calls itself up to twice, so the limit also bounds the work:
  // degree 8 reaches at most 256 leaves per point. A refused curve leaves the sum at zero and
  // still goes on to the owner's matrix.
  if (d >= kMaxBasisDegree || !CurveInBounds(curve, c)) {
    if (!g_told_curve.exchange(true)) {
      TOL_LOG_WARN(GetCoreLogCategory(),
                   "Spline curve {:08X}: degree {} or its {} points leave its block; not evaluated", curve, d + 1, n);
    }
  } else {
    const u32 knots = curve + 16 + 16 * n;
    for (u32 i = 0; i < n; ++i) {
      const f32 b = BasisValue(curve, static_cast<s32>(i), static_cast<s32>(d + 1), knots, t);
      for (u32 lane = 0; lane < 4; ++lane) sum[lane] = MulAdd(sum[lane], b, Load<f32>(curve + 16 + 16 * i + 4 * lane));
    }
  }
  if (owner == 0) {
    for (u32 lane = 0; lane < 4; ++lane) out[lane] = sum[lane];
    return;
  }
  const u32 m = OwnerMatrix(owner, c.transformIndex);
  if (m == 0) {
    if (!g_told_matrix.exchange(true)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Spline curve {:08X}: owner {:08X} has no matrix {}; the zero point", curve,
                   owner, u32{c.transformIndex} & 0x3FFFFFFu);
    }
    for (u32 lane = 0; lane < 4; ++lane) out[lane] = 0.0f;
    return;
  }
  const auto row = [m](u32 r, u32 lane) { return Load<f32>(m + 16 * r + 4 * lane); };
  for (u32 lane = 0; lane < 4; ++lane) {
    f32 r = Flush(Flush(sum[0]) * Flush(row(0, lane)));
    r = MulAdd(r, sum[1], row(1, lane));
    r = MulAdd(r, sum[2], row(2, lane));
    // The summed w is ignored; the factor 1 adds the translation row exactly once.
    r = MulAdd(r, 1.0f, row(3, lane));
    out[lane] = r;
  }
}

u32 SplineCurve::EvaluatePoint(u32 out, u32 curve, u32 /*unused*/, u32 owner, f32 t) {
  f32 v[4];
  Evaluate(v, curve, owner, t);
  const u32 at = out & ~15u;
  for (u32 lane = 0; lane < 4; ++lane) Store<f32>(at + 4 * lane, v[lane]);
  return out;
}

GUEST_FUNCTION(orv::addr::kSplineCurveEvaluatePoint, SplineCurve::EvaluatePoint);
GUEST_FUNCTION(orv::addr::kSplineCurveBasisValue, SplineCurve::BasisValue);
