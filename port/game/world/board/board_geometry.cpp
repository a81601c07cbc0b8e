#include "port/game/world/board/board_geometry.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ORV_BEAM_CELL_LANES 1
#endif

#include "port/game/core/maths/float_to_int.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/field_constants.h"
#include "port/game/world/objects/object_constants.h"

namespace {

struct Lanes {
  f32 x, y, z, w;
};

Lanes Read(const GuestVector4& v) { return {v.x, v.y, v.z, v.w}; }
void Write(GuestVector4* out, const Lanes& v) {
  out->x = v.x;
  out->y = v.y;
  out->z = v.z;
  out->w = v.w;
}
f32 Dot3(const Lanes& a, const Lanes& b) {
  const f32 xy = a.x * b.x + a.y * b.y;
  return xy + a.z * b.z;
}
Lanes Sub(const Lanes& a, const Lanes& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
// t * v + o on every lane.
Lanes ScaleAdd(f32 t, const Lanes& v, const Lanes& o) {
  return {t * v.x + o.x, t * v.y + o.y, t * v.z + o.z, t * v.w + o.w};
}
// The direction stretched lane by lane by the probe vector.
Lanes Probe(const Lanes& d, const Lanes& k) { return {k.x * d.x, k.y * d.y, k.z * d.z, k.w * d.w}; }
Lanes Probe(const Lanes& d) { return Probe(d, Read(FieldImage().probe)); }

// Every lane of the threshold vector below the value.
bool AboveThreshold(f32 value, const Lanes& t) { return t.x < value && t.y < value && t.z < value && t.w < value; }

// A coordinate at the cell tests' fixed-point scale.
// Cell arithmetic wraps as the machine's does.
s32 Plus(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) + static_cast<u32>(b)); }

s32 Fixed(f32 value, f32 scale) {
  const f32 scaled = value * scale;
  return TruncateToS32(scaled);
}

// The probe segment from a start along a direction: what the nearest-point
// step needs of it, worked out once for every point it is asked about.
struct Segment {
  Lanes start;
  Lanes span;
  f32 reciprocal;  // 1 / (span . span), refined once
};

[[gnu::always_inline]] inline Segment ProbeSegment(const Lanes& start, const Lanes& direction, const Lanes& probe) {
  const Lanes k = Probe(direction, probe);
  const Lanes end{k.x + start.x, k.y + start.y, k.z + start.z, k.w + start.w};
  const Lanes span = Sub(end, start);
  const f32 q = Dot3(span, span);
  const f32 r0 = 1.0f / q;
  const f32 e = q * r0 - 1.0f;
  return {start, span, r0 - r0 * e};
}

// The segment's point nearest to p: its start when p lies behind it (or
// the parameter is not a number), its end when p lies beyond.
[[gnu::always_inline]] inline Lanes ClosestOn(const Segment& s, const Lanes& p) {
  f32 t = Dot3(Sub(p, s.start), s.span) * s.reciprocal;
  if (!(t >= 0.0f)) {
    return s.start;
  }
  if (t > 1.0f) {
    t = 1.0f;
  }
  return ScaleAdd(t, s.span, s.start);
}

// The field's grid words, read once for every candidate cell of a step.
struct Grid {
  s32 columns, rows;
  Lanes origin;
  f32 width, height;
};

Grid ReadGrid(const BoardField* field) {
  return {field->columns, field->rows, Read(field->origin), field->cellWidth, field->cellHeight};
}

// The cell test at a scale read once for all of its coordinates.
[[gnu::always_inline]] inline u8 PointInCell(const Grid& g, const Lanes& point, s32 column, s32 row, f32 scale) {
  const f32 ox = g.origin.x;
  const f32 oy = g.origin.y;
  const f32 w = g.width;
  const f32 h = g.height;
  const s32 px = Fixed(point.x, scale);
  const s32 py = Fixed(point.y, scale);
  if (px < Fixed(ox + static_cast<f32>(column) * w, scale)) {
    return 0;
  }
  if (py > Fixed(oy + static_cast<f32>(row) * h, scale)) {
    return 0;
  }
  if (px > Fixed(ox + static_cast<f32>(Plus(column, 1)) * w, scale)) {
    return 0;
  }
  if (py < Fixed(oy + static_cast<f32>(Plus(row, 1)) * h, scale)) {
    return 0;
  }
  return 1;
}

using CellTestValues = BoardField::BeamStepValues;

// TestBeamCell over the probe segment of the start (its z already the
// field's) and the step's values.
[[gnu::always_inline]] inline u8 TestCell(const Grid& g, const Segment& segment, s32 column, s32 row,
                                          const CellTestValues& v) {
  if (column < 0 || row < 0 || column >= g.columns || row >= g.rows) {
    return 0;
  }
  const f32 w = g.width;
  const f32 h = g.height;
  const Lanes centre{g.origin.x + std::fmaf(static_cast<f32>(column), w, v.half * w),
                     g.origin.y + (static_cast<f32>(row) + v.half) * h, g.origin.z + v.zero, g.origin.w};
  return PointInCell(g, ClosestOn(segment, centre), column, row, v.scale);
}

// The start moved onto the field's plane.
Lanes OnField(const BoardField* field, const GuestVector4* start) {
  Lanes moved = Read(*start);
  moved.z = field->origin.z;
  return moved;
}

}  // namespace

f32 Dot3(const GuestVector4& a, const GuestVector4& b) { return Dot3(Read(a), Read(b)); }

void ClosestPointOnSegment(GuestVector4* out, const GuestVector4* a, const GuestVector4* d, const GuestVector4* p) {
  Write(out, ClosestOn(ProbeSegment(Read(*a), Read(*d), Read(FieldImage().probe)), Read(*p)));
}

u32 IntersectRayPlane(GuestVector4* out, const GuestVector4* o, const GuestVector4* d, const GuestVector4* p,
                      const GuestVector4* n) {
  const Lanes normal = Read(*n);
  const Lanes direction = Read(*d);
  const f32 q = Dot3(direction, normal);
  if (q == PoolZero()) {
    return 0;
  }
  const Lanes origin = Read(*o);
  const f32 factor = static_cast<f32>(FieldImage().reverseRate) / q;
  const f32 t = Dot3(Sub(origin, Read(*p)), normal) * factor;
  Write(out, ScaleAdd(t, direction, origin));
  return 1;
}

f32 PerpendicularDistanceSquared2D(const GuestVector4* a, const GuestVector4* v, const GuestVector4* b) {
  const f32 ex = static_cast<f32>(a->x) - static_cast<f32>(b->x);
  const f32 ey = static_cast<f32>(a->y) - static_cast<f32>(b->y);
  const f32 vx = v->x;
  const f32 vy = v->y;
  const f32 ee = std::fmaf(ey, ey, ex * ex);
  const f32 ev = std::fmaf(ey, vy, ex * vx);
  const f32 vv = std::fmaf(vy, vy, vx * vx);
  const f32 along = (ev * ev) / vv;
  return ee - along;
}

u8 BoardField::IsPointInCell(const BoardField* field, const GuestVector4* point, s32 column, s32 row) {
  return PointInCell(ReadGrid(field), Read(*point), column, row, FieldImage().fixedPointScale);
}

u8 BoardField::TestBeamCell(const BoardField* field, const GuestVector4* start, const GuestVector4* direction,
                            s32 column, s32 row) {
  if (column < 0 || row < 0 || column >= field->columns || row >= field->rows) {
    return 0;
  }
  const BeamStepValues values = ReadBeamStepValues();
  const Lanes probe{values.probe[0], values.probe[1], values.probe[2], values.probe[3]};
  return TestCell(ReadGrid(field), ProbeSegment(OnField(field, start), Read(*direction), probe), column, row, values);
}

BoardField::BeamStepValues BoardField::ReadBeamStepValues() {
  const FieldImageConstants& k = FieldImage();
  return {{k.directionThreshold.x, k.directionThreshold.y, k.directionThreshold.z, k.directionThreshold.w},
          {k.probe.x, k.probe.y, k.probe.z, k.probe.w},
          board_constants::CellCentreOffset(),
          PoolZero(),
          k.fixedPointScale};
}

u32 BoardField::StepBeamCell(const BoardField* field, const GuestVector4* start, const GuestVector4* direction,
                             be<s32>* column, be<s32>* row) {
  return StepBeamCell(field, start, direction, column, row, ReadBeamStepValues());
}

u32 BoardField::StepBeamCell(const BoardField* field, const GuestVector4* start, const GuestVector4* direction,
                             be<s32>* column, be<s32>* row, const BeamStepValues& values) {
  if (BeamCellLanesAvailable()) {
    return StepBeamCellLanes(field, start, direction, column, row, values);
  }
  return StepBeamCellInOrder(field, start, direction, column, row, values);
}

namespace {

// What every candidate cell's test shares: the cell the step starts from,
// the way the direction points across the grid, and the probe segment,
// worked out once as each cell test would.
struct StepStart {
  s32 c, r, dc, dr;
  Segment segment;
};
[[gnu::always_inline]] inline StepStart BeginStep(const BoardField* field, const GuestVector4* start,
                                                  const GuestVector4* direction, const be<s32>* column,
                                                  const be<s32>* row, const BoardField::BeamStepValues& values) {
  const Lanes threshold{values.threshold[0], values.threshold[1], values.threshold[2], values.threshold[3]};
  const bool up = AboveThreshold(direction->y, threshold);
  const bool right = AboveThreshold(direction->x, threshold);
  const Lanes probe{values.probe[0], values.probe[1], values.probe[2], values.probe[3]};
  return {*column, *row, right ? 1 : -1, up ? -1 : 1, ProbeSegment(OnField(field, start), Read(*direction), probe)};
}

}  // namespace

u32 BoardField::StepBeamCellInOrder(const BoardField* field, const GuestVector4* start, const GuestVector4* direction,
                                    be<s32>* column, be<s32>* row, const BeamStepValues& values) {
  const StepStart at = BeginStep(field, start, direction, column, row, values);
  const s32 c = at.c;
  const s32 r = at.r;
  const s32 candidates[3][2] = {{c, Plus(r, at.dr)}, {Plus(c, at.dc), r}, {Plus(c, at.dc), Plus(r, at.dr)}};
  const Segment& segment = at.segment;
  const Grid grid = ReadGrid(field);
  for (const auto& cell : candidates) {
    if (TestCell(grid, segment, cell[0], cell[1], values) != 0) {
      *column = cell[0];
      *row = cell[1];
      return 1;
    }
  }
  return 0;
}

#if ORV_BEAM_CELL_LANES
namespace {
const bool kBeamCellLanes = __builtin_cpu_supports("fma") != 0;

// The truncating conversion of every lane as TruncateToS32 does it: the
// instruction gives the most negative value for a NaN and for every value
// out of range; a lane at or above 2^31 is turned to the largest instead.
[[gnu::always_inline]] inline __m128i FixedLanes(__m128 value, __m128 scale) {
  const __m128 scaled = _mm_mul_ps(value, scale);
  const __m128i high = _mm_castps_si128(_mm_cmpge_ps(scaled, _mm_set1_ps(2147483648.0f)));
  return _mm_xor_si128(_mm_cvttps_epi32(scaled), high);
}
}  // namespace

bool BoardField::BeamCellLanesAvailable() { return kBeamCellLanes; }

// The three candidates' cell tests at once, one lane each, every lane doing
// TestCell's operations in its order (the fused step included); the first
// lane in candidate order that passes wins, as the tests in turn would.
[[gnu::target("fma")]] u32 BoardField::StepBeamCellLanes(const BoardField* field, const GuestVector4* start,
                                                         const GuestVector4* direction, be<s32>* column, be<s32>* row,
                                                         const BeamStepValues& values) {
  const StepStart at = BeginStep(field, start, direction, column, row, values);
  const s32 c = at.c;
  const s32 r = at.r;
  const s32 c1 = Plus(c, at.dc);
  const s32 r1 = Plus(r, at.dr);
  const Segment& segment = at.segment;
  const Grid g = ReadGrid(field);

  // Lane i is candidate i; the fourth repeats the third.
  const __m128i columns = _mm_setr_epi32(c, c1, c1, c1);
  const __m128i rows = _mm_setr_epi32(r1, r, r1, r1);
  const __m128i one = _mm_set1_epi32(1);
  const __m128i valid = _mm_and_si128(
      _mm_and_si128(_mm_cmpgt_epi32(columns, _mm_set1_epi32(-1)), _mm_cmpgt_epi32(rows, _mm_set1_epi32(-1))),
      _mm_and_si128(_mm_cmpgt_epi32(_mm_set1_epi32(g.columns), columns),
                    _mm_cmpgt_epi32(_mm_set1_epi32(g.rows), rows)));
  const __m128 cf = _mm_cvtepi32_ps(columns);
  const __m128 rf = _mm_cvtepi32_ps(rows);
  const __m128 w = _mm_set1_ps(g.width);
  const __m128 h = _mm_set1_ps(g.height);
  const __m128 ox = _mm_set1_ps(g.origin.x);
  const __m128 oy = _mm_set1_ps(g.origin.y);
  // The cell centres, less the segment's start, along its span.
  const __m128 cx = _mm_add_ps(ox, _mm_fmadd_ps(cf, w, _mm_set1_ps(values.half * g.width)));
  const __m128 cy = _mm_add_ps(oy, _mm_mul_ps(_mm_add_ps(rf, _mm_set1_ps(values.half)), h));
  const f32 cz = g.origin.z + values.zero;
  const __m128 sx = _mm_set1_ps(segment.start.x);
  const __m128 sy = _mm_set1_ps(segment.start.y);
  const __m128 spx = _mm_set1_ps(segment.span.x);
  const __m128 spy = _mm_set1_ps(segment.span.y);
  const __m128 xy = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(cx, sx), spx), _mm_mul_ps(_mm_sub_ps(cy, sy), spy));
  const __m128 dot = _mm_add_ps(xy, _mm_set1_ps((cz - segment.start.z) * segment.span.z));
  const __m128 t = _mm_mul_ps(dot, _mm_set1_ps(segment.reciprocal));
  // The start where t is below zero or not a number, else t at most 1.
  const __m128 ahead = _mm_cmpge_ps(t, _mm_setzero_ps());
  const __m128 clamped = _mm_min_ps(t, _mm_set1_ps(1.0f));
  const __m128 px = _mm_or_ps(_mm_and_ps(ahead, _mm_add_ps(_mm_mul_ps(clamped, spx), sx)), _mm_andnot_ps(ahead, sx));
  const __m128 py = _mm_or_ps(_mm_and_ps(ahead, _mm_add_ps(_mm_mul_ps(clamped, spy), sy)), _mm_andnot_ps(ahead, sy));

  // PointInCell on every lane.
  const __m128 scale = _mm_set1_ps(values.scale);
  const __m128i fx = FixedLanes(px, scale);
  const __m128i fy = FixedLanes(py, scale);
  const __m128i left = FixedLanes(_mm_add_ps(ox, _mm_mul_ps(cf, w)), scale);
  const __m128i top = FixedLanes(_mm_add_ps(oy, _mm_mul_ps(rf, h)), scale);
  const __m128i right_edge =
      FixedLanes(_mm_add_ps(ox, _mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(columns, one)), w)), scale);
  const __m128i bottom = FixedLanes(_mm_add_ps(oy, _mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(rows, one)), h)), scale);
  const __m128i outside = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(left, fx), _mm_cmpgt_epi32(fy, top)),
                                       _mm_or_si128(_mm_cmpgt_epi32(fx, right_edge), _mm_cmpgt_epi32(bottom, fy)));
  const u32 hits = static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(outside, valid)))) & 7u;
  if (hits == 0) {
    return 0;
  }
  const u32 first = static_cast<u32>(__builtin_ctz(hits));
  *column = first == 0 ? c : c1;
  *row = first == 1 ? r : r1;
  return 1;
}
#else
bool BoardField::BeamCellLanesAvailable() { return false; }

u32 BoardField::StepBeamCellLanes(const BoardField* field, const GuestVector4* start, const GuestVector4* direction,
                                  be<s32>* column, be<s32>* row, const BeamStepValues& values) {
  return StepBeamCellInOrder(field, start, direction, column, row, values);
}
#endif

void BoardField::ClipRayToBounds(GuestVector4* out, const BoardField* field, const GuestVector4* point,
                                 GuestVector4* direction) {
  Lanes d = Read(*direction);
  const f32 q = Dot3(d, d);
  const f32 s = 1.0f / std::sqrt(q);
  const f32 half_q = 0.5f * q;
  const f32 refined = s * (1.5f - half_q * (s * s));
  d = {d.x * refined, d.y * refined, d.z * refined, d.w * refined};
  Write(direction, d);

  const Lanes p = Read(*point);
  const Lanes k = Probe(d);
  const f32 zero = PoolZero();
  const f32 one = PoolOne();
  const f32 reverse = FieldImage().reverseRate;
  GuestVector4 c;
  // The probe is the answer unless an edge is crossed, so a failed
  // intersection never leaves the answer unwritten.
  Write(&c, {p.x + k.x, p.y + k.y, p.z + k.z, p.w + k.w});
  const GuestVector4& a = field->origin;
  const GuestVector4& b = field->farCorner;
  if (static_cast<f32>(c.y) > static_cast<f32>(a.y)) {
    const GuestVector4 n{zero, reverse, zero, zero};
    IntersectRayPlane(&c, point, direction, &a, &n);
  } else if (static_cast<f32>(c.y) < static_cast<f32>(b.y)) {
    const GuestVector4 n{zero, one, zero, zero};
    IntersectRayPlane(&c, point, direction, &b, &n);
  }
  if (static_cast<f32>(c.x) < static_cast<f32>(a.x)) {
    const GuestVector4 n{one, zero, zero, zero};
    IntersectRayPlane(&c, point, direction, &a, &n);
  } else if (static_cast<f32>(c.x) > static_cast<f32>(b.x)) {
    const GuestVector4 n{reverse, zero, zero, zero};
    IntersectRayPlane(&c, point, direction, &b, &n);
  }
  *out = c;
}
