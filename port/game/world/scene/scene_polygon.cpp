/*
 * Keeps an object's outline as points in the object's own frame and answers geometric questions
 * about it in world coordinates. SetPoints copies the points, stores the owner and ends in
 * UpdateBounds, whose box then serves ContainsPoint as a quick reject and FindContact as the
 * outline's vertical reach. The queries add the owner's position when they run, so moving the
 * object needs no rebuild, while changing points does. FindContact and DistanceToPoint both start
 * from FindNearestEdge, which measures with PointSegmentDistance. Several constants, zero among
 * them, are read from the image at run time rather than compiled in.
 */
#include "port/game/world/scene/scene_polygon.h"

#include <algorithm>
#include <cmath>

#include "port/game/render/draw/debug_draw.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_log.h"
#include "port/game/world/scene/scene_object.h"
#include "port/generated/default/port_addresses.h"

namespace {

struct Position {
  f32 x = 0;
  f32 y = 0;
  f32 z = 0;
};

// The owner's position. A polygon without an owner sits at the origin
// rather than reading the null page.
Position OwnerPosition(const ScenePolygon& polygon) {
  if (polygon.owner == 0u) {
    return {};
  }
  const SceneObject& owner = SceneObject::At(polygon.owner);
  return {owner.x, owner.y, owner.z};
}

f32 Length(f32 x, f32 y) { return std::sqrt(x * x + y * y); }

// The owner's kind through its class table.
u32 OwnerKind(u32 owner) { return GuestVirtualCall<u32>(owner, scene_slot::kGetKind); }

}  // namespace

// A negative count turns into a huge unsigned number and so yields 128, not 0; ContainsPoint and
// PointCount therefore test the sign before they call this.
u32 ScenePolygon::UsableCount() const { return std::min(static_cast<u32>(s32{count}), kScenePolygonCapacity); }

// guest 0x82446220
void ScenePolygon::UpdateBounds(ScenePolygon* polygon) {
  ScenePolygon& p = *polygon;
  // The minimum starts at the largest float and the maximum at its negative, so the first point
  // replaces both. With no point to look at, the width and height overflow to minus infinity and
  // the centre offsets cancel to 0; BoundsContainPoint then rejects whatever it is asked.
  f32 min_x = SceneFloat(kSceneBoundsStartMin);
  f32 min_y = min_x;
  f32 max_x = SceneFloat(kSceneBoundsStartMax);
  f32 max_y = max_x;
  // Every point but the last; none for a count of 1 or less.
  const s32 count = p.count;
  const u32 last = count > 1 ? std::min(static_cast<u32>(count - 1), kScenePolygonCapacity) : 0;
  for (u32 i = 0; i < last; ++i) {
    const f32 x = p.points[i].x;
    const f32 y = p.points[i].y;
    // The minimum and the maximum are tested separately because the first point has to set both. A
    // coordinate that is not a number fails the comparisons and leaves the box as it was.
    if (x < min_x) {
      min_x = x;
    }
    if (x > max_x) {
      max_x = x;
    }
    if (y < min_y) {
      min_y = y;
    }
    if (y > max_y) {
      max_y = y;
    }
  }
  const f32 h = SceneHalfExtent();
  p.width = max_x - min_x;
  p.height = max_y - min_y;
  p.centreX = (std::fabs(max_x) - std::fabs(min_x)) * h;
  p.centreY = (std::fabs(max_y) - std::fabs(min_y)) * h;
  // This has to follow the centre computation, since the offsets it applies replace centreX and
  // centreY. The kind comes from a virtual call on the owner, so the owner must be a constructed
  // object by now.
  if (p.owner != 0u && OwnerKind(p.owner) == kSceneKindQuarterTurnOffsets) {
    SceneObject::ApplyQuarterTurnOffsets(p.owner);
  }
  // The extra unit goes onto a width and height just recomputed from the points, so repeated calls
  // do not add up: points spanning 2 give 3 after each call.
  if (p.owner != 0u && OwnerKind(p.owner) == kSceneKindLinkShape) {
    p.width = p.width + SceneOne();
    p.height = p.height + SceneOne();
  }
}
GUEST_FUNCTION(0x82446220, ScenePolygon::UpdateBounds);

// guest 0x82446B90
void ScenePolygon::SetPoints(ScenePolygon* polygon, u32 owner, u32 points, u32 count, u32 shape_id) {
  ScenePolygon& p = *polygon;
  p.owner = owner;
  if (points != 0) {
    if (count > kScenePolygonCapacity) {
      TOL_LOG_WARN(SceneLogCategory(),
                   "Scene outline of shape {:08X}: {} points given, the outline holds {}; "
                   "the rest are left out",
                   shape_id, count, kScenePolygonCapacity);
      count = kScenePolygonCapacity;
    }
    for (u32 i = 0; i < count; ++i) {
      // The source is a guest address, so each point is translated on its own, 8 bytes apart.
      p.points[i] = *Translate<ScenePoint>(points + i * static_cast<u32>(sizeof(ScenePoint)));
    }
    p.count = static_cast<s32>(count);
  } else {
    p.count = 0;
  }
  p.shapeId = shape_id;
  // The bounds come last because they depend on the points, the count and the owner's kind stored
  // above. An empty outline passes through here too, which replaces the box of the previous
  // points.
  UpdateBounds(polygon);
}
GUEST_FUNCTION(0x82446B90, ScenePolygon::SetPoints);

// guest 0x82446910
void ScenePolygon::SetShape(ScenePolygon* polygon, u32 owner, u32 points, u32 count, u32 shape_id) {
  SetPoints(polygon, owner, points, count, shape_id);
}
GUEST_FUNCTION(0x82446910, ScenePolygon::SetShape);

// guest 0x82446610
u32 ScenePolygon::ContainsPoint(ScenePolygon* polygon, f32 x, f32 y) {
  const ScenePoint point{x, y};
  // The box leaves the last point out, so an area that only the last point spans is rejected here
  // even though the edge loop below would count it. An outline that repeats its first point at the
  // end loses nothing.
  if (BoundsContainPoint(polygon, &point) == 0) {
    return 0;
  }
  const ScenePolygon& p = *polygon;
  const Position o = OwnerPosition(p);
  const u32 count = p.count > 0 ? p.UsableCount() : 0;
  if (count == 0) {
    return 0;
  }
  // Each point is read once: point j of one edge is point i of the last.
  f32 xj = p.points[count - 1].x + o.x;
  f32 yj = p.points[count - 1].y + o.y;
  u32 inside = 0;
  for (u32 i = 0; i < count; ++i) {
    const f32 xi = p.points[i].x + o.x;
    const f32 yi = p.points[i].y + o.y;
    // An edge counts only when its ends lie on different sides of y, with an end exactly at y
    // taken as not above. Horizontal edges, and the zero-length edge between a repeated last point
    // and the first, therefore never toggle, and the divisor below is not zero.
    if ((yi > y) != (yj > y)) {
      // This is the x at which the edge meets the query's height. For the edge from (4, 0) to (0,
      // 4) and y = 2 it is 0 + (2 - 4) * (4 - 0) / (0 - 4) = 2, so x = 1.5 toggles and x = 2 does
      // not.
      const f32 cross = xi + (y - yi) * (xj - xi) / (yj - yi);
      if (x < cross) {
        inside = 1 - inside;
      }
    }
    xj = xi;
    yj = yi;
  }
  return inside;
}
GUEST_FUNCTION(0x82446610, ScenePolygon::ContainsPoint);

// guest 0x82446490
void ScenePolygon::DebugDraw(ScenePolygon* polygon, u32 colour) {
  const ScenePolygon& p = *polygon;
  if (p.owner == 0u) {
    return;
  }
  const Position o = OwnerPosition(p);
  // AddLine takes guest addresses, so the two ends need guest memory: two vectors of three floats,
  // 12 bytes each. Every line drawn reuses the same 24 bytes.
  GuestStackFrame frame(24);
  const u32 from = frame.address();
  const u32 to = from + 12;
  const auto line = [&](f32 x0, f32 y0, f32 x1, f32 y1, u32 c) {
    Store<f32>(from, x0);
    Store<f32>(from + 4, y0);
    Store<f32>(from + 8, o.z);
    Store<f32>(to, x1);
    Store<f32>(to + 4, y1);
    Store<f32>(to + 8, o.z);
    DebugDraw::AddLine(from, to, c, c);
  };
  const u32 count = p.UsableCount();
  for (u32 i = 1; i < count; ++i) {
    line(p.points[i - 1].x + o.x, p.points[i - 1].y + o.y, p.points[i].x + o.x, p.points[i].y + o.y, colour);
  }
  // The bounds ignore the caller's colour and are left out for an object that belongs to a group.
  if (DebugDrawBoundsSwitch() != 0 && SceneObject::At(p.owner).group == 0u) {
    const f32 h = SceneHalfExtent();
    const f32 cx = o.x + p.centreX;
    const f32 cy = o.y + p.centreY;
    const f32 hx = p.width * h;
    const f32 hy = p.height * h;
    constexpr u32 kBoundsColour = 0xFF00FF00;
    line(cx - hx, cy - hy, cx - hx, cy + hy, kBoundsColour);
    line(cx - hx, cy + hy, cx + hx, cy + hy, kBoundsColour);
    line(cx + hx, cy + hy, cx + hx, cy - hy, kBoundsColour);
    line(cx + hx, cy - hy, cx - hx, cy - hy, kBoundsColour);
  }
}
GUEST_FUNCTION(0x82446490, ScenePolygon::DebugDraw);

// guest 0x82445A70
void ScenePolygon::GetCentre(ScenePolygon* polygon, ScenePoint* out) {
  const Position o = OwnerPosition(*polygon);
  out->x = o.x + polygon->centreX;
  out->y = o.y + polygon->centreY;
}
GUEST_FUNCTION(0x82445A70, ScenePolygon::GetCentre);

// guest 0x82445340
void ScenePolygon::SetPoint(ScenePolygon* polygon, u32 index, const ScenePoint* point) {
  if (index >= kScenePolygonCapacity) {
    return;  // past the outline's array
  }
  // Neither the count nor the box changes here. After moving a point that belongs to the outline,
  // the caller has to run UpdateBounds, or the box tests go on using the old extent.
  polygon->points[index] = *point;
}
GUEST_FUNCTION(0x82445340, ScenePolygon::SetPoint);

// guest 0x824453A0
void ScenePolygon::GetPoint(ScenePolygon* polygon, u32 index, ScenePoint* out) {
  // The check is against the array, not the count, so an index between the count and 127 reads
  // whatever an earlier fill left there.
  if (index < kScenePolygonCapacity) {
    *out = polygon->points[index];
  }
}
GUEST_FUNCTION(0x824453A0, ScenePolygon::GetPoint);

// guest 0x82445360
void ScenePolygon::GetWorldPoint(ScenePolygon* polygon, u32 index, ScenePoint* out) {
  if (index >= kScenePolygonCapacity) {
    return;
  }
  const Position o = OwnerPosition(*polygon);
  out->x = polygon->points[index].x + o.x;
  out->y = polygon->points[index].y + o.y;
}
GUEST_FUNCTION(0x82445360, ScenePolygon::GetWorldPoint);

// guest 0x824450F0
f32 ScenePolygon::GetPointX(ScenePolygon* polygon, u32 index) {
  return index < kScenePolygonCapacity ? f32{polygon->points[index].x} : SceneZero();
}
GUEST_FUNCTION(0x824450F0, ScenePolygon::GetPointX);

// guest 0x824450E0
f32 ScenePolygon::GetPointY(ScenePolygon* polygon, u32 index) {
  return index < kScenePolygonCapacity ? f32{polygon->points[index].y} : SceneZero();
}
GUEST_FUNCTION(0x824450E0, ScenePolygon::GetPointY);

// guest 0x82445278
f32 ScenePolygon::GetEdgeYMinus(ScenePolygon* polygon) {
  const f32 y = OwnerPosition(*polygon).y + polygon->centreY;
  // Half the height is subtracted in one fused step with a single rounding. With the owner at y
  // 20, a centre offset of 1.5 and a height of 3, the result is 21.5 - 1.5 = 20.
  return std::fmaf(-f32{polygon->height}, SceneHalfExtent(), y);
}
GUEST_FUNCTION(0x82445278, ScenePolygon::GetEdgeYMinus);

// guest 0x824452A0
f32 ScenePolygon::GetEdgeYPlus(ScenePolygon* polygon) {
  const f32 y = OwnerPosition(*polygon).y + polygon->centreY;
  return std::fmaf(polygon->height, SceneHalfExtent(), y);
}
GUEST_FUNCTION(0x824452A0, ScenePolygon::GetEdgeYPlus);

// guest 0x824453C0
u32 ScenePolygon::BoundsContainPoint(ScenePolygon* polygon, const ScenePoint* point) {
  const ScenePolygon& p = *polygon;
  const Position o = OwnerPosition(p);
  const f32 h = SceneHalfExtent();
  const f32 px = point->x;
  const f32 py = point->y;
  const f32 left = (o.x + p.centreX) - p.width * h;
  // The comparisons are written as negated "greater" tests so that a coordinate that is not a
  // number fails them and answers 0. Points exactly on a side are outside, so a box of width 0
  // holds nothing.
  if (!(px > left)) {
    return 0;
  }
  // The terms are added in a different order from those of the left side. Float sums round by
  // order, so regrouping them can move the side by a rounding step.
  const f32 right = (p.centreX + p.width * h) + o.x;
  if (!(right > px)) {
    return 0;
  }
  const f32 top = (o.y + p.centreY) - p.height * h;
  if (!(py > top)) {
    return 0;
  }
  const f32 bottom = (p.centreY + p.height * h) + o.y;
  return bottom > py ? 1 : 0;
}
GUEST_FUNCTION(0x824453C0, ScenePolygon::BoundsContainPoint);

// guest 0x82445440
u32 ScenePolygon::IntersectSegment(ScenePolygon* polygon, const ScenePoint* a, const ScenePoint* b, ScenePoint* out) {
  const ScenePolygon& p = *polygon;
  const u32 count = p.UsableCount();
  if (count < 2) {
    return 0;
  }
  const f32 c0 = SceneZero();
  const f32 k = SceneOne();
  const f32 bx = b->x;
  const f32 by = b->y;
  const f32 dx = a->x - bx;
  const f32 dy = a->y - by;
  const Position o = OwnerPosition(p);
  // The outline is open: edges 1 .. count - 1 only.
  for (u32 i = 1; i < count; ++i) {
    const f32 q1x = p.points[i].x + o.x;
    const f32 q1y = p.points[i].y + o.y;
    const f32 ex = (p.points[i - 1].x + o.x) - q1x;
    const f32 ey = (p.points[i - 1].y + o.y) - q1y;
    // Solves q1 + t * e = b + s * d, where t runs from point i (0) to point i - 1 (1) and s from b
    // (0) to a (1). For the edge (0, 0) to (2, 2) with a = (0, 2) and b = (2, 0), den is -8 and
    // both parameters come to -4 / -8 = 0.5, which gives (1, 1).
    const f32 den = ex * dy - ey * dx;
    f32 t;
    f32 s;
    // Parallel lines have no single crossing, and dividing would give infinity or no number. Both
    // parameters take the image's value instead, so whether such an edge counts as hit depends on
    // that value lying in 0 to 1.
    if (den == c0) {
      t = s = SceneFloat(kSceneParallelParameter);
    } else {
      const f32 wx = bx - q1x;
      const f32 wy = by - q1y;
      t = (wx * dy - wy * dx) / den;
      s = (wx * ey - wy * ex) / den;
    }
    // Both ranges include their ends, so a segment that only touches an edge, or ends on it, is a
    // hit.
    if (!(c0 > t) && !(t > k) && !(c0 > s) && !(s > k)) {
      out->x = std::fmaf(t, ex, q1x);
      out->y = std::fmaf(t, ey, q1y);
      return 1;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x82445440, ScenePolygon::IntersectSegment);

namespace {

struct Vec2 {
  f32 x = 0;
  f32 y = 0;
};

Vec2 WorldPoint(const ScenePolygon& p, const Position& o, u32 i) {
  return {o.x + f32{p.points[i].x}, o.y + f32{p.points[i].y}};
}

// PointSegmentDistance takes points in the stored byte order, so host values are converted before
// they are passed.
ScenePoint ToScene(const Vec2& v) { return {v.x, v.y}; }

// The difference divided by its length (the unit value over the length,
// the squares summed fused); an edge too short for that keeps it raw.
Vec2 Direction(const Vec2& to, const Vec2& from) {
  const f32 dx = to.x - from.x;
  const f32 dy = to.y - from.y;
  const f32 length = std::sqrt(std::fmaf(dx, dx, dy * dy));
  if (!(length > kSceneContactEdgeEpsilon)) {
    return {dx, dy};
  }
  const f32 inverse = SceneOne() / length;
  return {dx * inverse, dy * inverse};
}

// When start and end are both 0, no edge was found; a real edge has an end of at least 1.
struct NearestEdge {
  f32 distance;
  u32 start = 0;
  u32 end = 0;
};

// Edges i - 1 .. i for i = 1 .. count - 1; of equally near edges the first
// wins.
NearestEdge FindNearestEdge(const ScenePolygon& p, const Position& o, u32 count, const ScenePoint& point) {
  NearestEdge best{SceneFloat(kSceneBoundsStartMin)};
  for (u32 i = 1; i < count; ++i) {
    const ScenePoint a = ToScene(WorldPoint(p, o, i - 1));
    const ScenePoint b = ToScene(WorldPoint(p, o, i));
    const f32 d = PointSegmentDistance(&point, &a, &b);
    // The strict comparison keeps the earlier of two equal edges, and a distance that is not a
    // number never replaces the best one.
    if (d < best.distance) {
      best = {d, i - 1, i};
    }
  }
  return best;
}

u32 PointCount(const ScenePolygon& p) { return p.count > 0 ? p.UsableCount() : 0; }

// The walks of a tie: steps until an edge whose test direction points
// against the axis, or 0 when none does within count - 1 steps.
u32 WalkSteps(const ScenePolygon& p, const Position& o, u32 count, u32 start, u32 end, bool forward) {
  const f32 z = SceneZero();
  for (u32 step = 1; step < count; ++step) {
    if (forward) {
      // The walk treats the last point as a repeat of the first, so going past count - 1 continues
      // at 1, not 0. With six points, the edge 4 to 5 is followed by 5 to 1; index 0 would give an
      // edge of no length.
      start = start + 1 > count - 1 ? 1 : start + 1;
      end = end + 1 > count - 1 ? 1 : end + 1;
    } else {
      // For the same reason, stepping back from 0 goes to count - 2: with six points, the edge 0
      // to 1 is preceded by 4 to 0.
      start = start == 0 ? count - 2 : start - 1;
      end = end == 0 ? count - 2 : end - 1;
    }
    const Vec2 s = WorldPoint(p, o, start);
    const Vec2 e = WorldPoint(p, o, end);
    // The forward walk tests each edge reversed and the backward walk tests it as it runs. Forward
    // therefore stops at an edge heading towards larger x, backward at one heading towards smaller
    // x.
    const Vec2 u = forward ? Direction(s, e) : Direction(e, s);
    if (z > u.x + z * u.y) {
      return step;
    }
  }
  return 0;
}

}  // namespace

void ScenePolygon::Clear(ScenePolygon* polygon) {
  const f32 c0 = SceneZero();
  // The points stay in the array; the count of 0 is what hides them. The box becomes zero-sized
  // here, unlike the minus-infinite one SetPoints leaves for an empty outline, yet neither
  // contains a point.
  polygon->count = 0;
  polygon->owner = 0;
  polygon->shapeId = 0;
  polygon->width = c0;
  polygon->height = c0;
  polygon->centreX = c0;
  polygon->centreY = c0;
}
GUEST_FUNCTION(orv::addr::kScenePolygonClear, ScenePolygon::Clear);

// guest 0x82445D08
void ScenePolygon::FindContact(ScenePolygon* polygon, u32 point_address, u32 contact_address, u32 walk_flag) {
  const ScenePolygon& p = *polygon;
  const u32 count = PointCount(p);
  // The game never asks an outline without an edge; its corner walk would
  // wrap to index -1 there, so such an outline answers nothing.
  if (count < 2) {
    return;
  }
  const ScenePoint point = *Translate<ScenePoint>(point_address);
  OutlineContact& contact = *Translate<OutlineContact>(contact_address);
  const Position o = OwnerPosition(p);
  const NearestEdge edge = FindNearestEdge(p, o, count, point);
  const Vec2 s = WorldPoint(p, o, edge.start);
  const Vec2 e = WorldPoint(p, o, edge.end);

  const f32 h = SceneHalfExtent();
  const f32 centre = o.y + f32{p.centreY};
  const f32 reach = h * f32{p.height};
  const f32 top = centre + reach;
  const f32 bottom = centre - reach;

  const Vec2 forward = Direction(e, s);
  const Vec2 backward = Direction(s, e);
  // The normal is the forward direction turned by a quarter, whichever way the slide goes later.
  // An edge from (0, -1) to (0, 1) has forward (0, 1) and normal (1, 0).
  contact.normal[0] = forward.y;
  contact.normal[1] = -forward.x;

  bool slide_forward;
  // The limits come before the edge's heading, and the upper one first, so an outline that passes
  // both slides forward.
  if (top > kSceneContactUpperLimit) {
    slide_forward = true;
  } else if (bottom < kSceneContactLowerLimit) {
    slide_forward = false;
  } else {
    const f32 z = SceneZero();
    // With z at zero, each sum is the x part of its direction. The slide goes towards smaller x,
    // and a vertical edge has equal sums and ends in the tie.
    const f32 pb = backward.x + z * backward.y;
    const f32 qf = forward.x + z * forward.y;
    if (qf < pb) {
      slide_forward = true;
    } else if (qf == pb) {
      // A tie: the shorter walk to an edge that points against the axis
      // decides; otherwise the reference height against the centre.
      u32 ahead = 0;
      u32 behind = 0;
      // Only the low byte of the flag counts, so 0x100 does not start the walks.
      if ((walk_flag & 0xFF) != 0) {
        ahead = WalkSteps(p, o, count, edge.start, edge.end, true);
        behind = WalkSteps(p, o, count, edge.start, edge.end, false);
      }
      if (ahead != 0 && behind != 0 && ahead != behind) {
        // Fewer steps behind mean sliding forward: 1 behind against 2 ahead gives true. A walk
        // that found nothing returns 0 and must not pass for the shorter one, hence the checks for
        // 0 above.
        slide_forward = behind < ahead;
      } else {
        slide_forward = !(f32{contact.referenceHeight} > centre);
      }
    } else {
      slide_forward = false;  // greater, or not a number
    }
  }
  const Vec2& tangent = slide_forward ? forward : backward;
  contact.tangent[0] = tangent.x;
  contact.tangent[1] = tangent.y;
  contact.direction = slide_forward ? 0 : 1;
  contact.startIndex = edge.start;
  contact.endIndex = edge.end;
}
GUEST_FUNCTION(0x82445D08, ScenePolygon::FindContact);

f32 ScenePolygon::DistanceToPoint(ScenePolygon* polygon, const ScenePoint* point, ScenePoint* probe_out) {
  const ScenePolygon& p = *polygon;
  const u32 count = PointCount(p);
  const Position o = OwnerPosition(p);
  const NearestEdge edge = FindNearestEdge(p, o, count, *point);
  // No edge nearer than the bound, or the first edge: no chord before it.
  if (edge.end == 0 || edge.start == 0) {
    return edge.distance;
  }
  // The chord joins the point before the nearest edge to that edge's end, so it needs start to be
  // at least 1, as the check above ensures.
  const Vec2 a = WorldPoint(p, o, edge.start - 1);
  const Vec2 b = WorldPoint(p, o, edge.end);
  const Vec2 v = Direction(a, b);
  const Vec2 across{v.y, -v.x};
  // The probe's half length shares its image constant with the kind 5 centre offset, so changing
  // that constant alters both.
  const f32 k = SceneFloat(kSceneKind5CentreX);
  const f32 qx = point->x;
  const f32 qy = point->y;
  const ScenePoint from{qx + k * across.x, qy + k * across.y};
  const ScenePoint to{qx - k * across.x, qy - k * across.y};
  ScenePoint crossing{0.0f, 0.0f};
  // The probe runs from one side of the query point to the other. The crossing reported is that of
  // the lowest edge index, which need not be the nearest edge; without one, the probe's far end is
  // the answer.
  if (IntersectSegment(polygon, &from, &to, &crossing) != 0) {
    *probe_out = crossing;
  } else {
    *probe_out = to;
  }
  return edge.distance;
}
GUEST_FUNCTION(orv::addr::kScenePolygonDistanceToPoint, ScenePolygon::DistanceToPoint);

// guest 0x824458C8
f32 PointSegmentDistance(const ScenePoint* a, const ScenePoint* b, const ScenePoint* c) {
  const f32 ax = a->x, ay = a->y, bx = b->x, by = b->y, cx = c->x, cy = c->y;
  const f32 c0 = SceneZero();
  // A positive product means that a lies past c along the direction from b to c, so c is the
  // nearest point. The next test does the same at b.
  if ((ax - cx) * (cx - bx) + (ay - cy) * (cy - by) > c0) {
    return Length(ax - cx, ay - cy);
  }
  if ((ax - bx) * (bx - cx) + (ay - by) * (by - cy) > c0) {
    return Length(ax - bx, ay - by);
  }
  const f32 length = Length(cx - bx, cy - by);
  if (length == 0.0f) {
    return Length(ax - bx, ay - by);  // a segment of one point: its distance, not 0 / 0
  }
  // The cross product is the length of the segment times the height of a above its line. For a =
  // (1, 3), b = (0, 0) and c = (2, 0) it is 2 * 3 - 0 * 1 = 6, and 6 / 2 = 3.
  const f32 cross = (cx - bx) * (ay - by) - (cy - by) * (ax - bx);
  return std::fabs(cross) / length;
}
GUEST_FUNCTION(0x824458C8, PointSegmentDistance);
