#pragma once

// The outline of a scene object: up to 128 points in the object's own
// frame, with the size and centre offset of their bounding box. The owner
// object's position places it in the world. The bounds and the outline
// leave the last point out (an outline is closed only by a point that
// repeats the first); the point-in-polygon test uses every edge, the last
// point back to the first included.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kScenePolygonCapacity = 128;

struct ScenePoint {
  be<f32> x;
  be<f32> y;
};
static_assert(sizeof(ScenePoint) == 8);

// Also called ObjectOutline.
struct ScenePolygon {
  ScenePoint points[kScenePolygonCapacity];  // +0x000
  be<s32> count;                             // +0x400
  be<u32> owner;                             // +0x404: the SceneObject, or 0
  be<f32> width;                             // +0x408
  be<f32> height;                            // +0x40C
  be<f32> centreX;                           // +0x410
  be<f32> centreY;                           // +0x414
  be<u32> shapeId;                           // +0x418

  u32 address() const { return tol::memory::HostToGuest(this); }
  // The points the operations read: the count, taken unsigned, up to the
  // array's capacity.
  u32 UsableCount() const;

  // guest 0x82446220 (also called RecomputeBounds)
  static void UpdateBounds(ScenePolygon* polygon);
  // guest 0x82446B90: copies the points (at most 128; a count above that is
  // cut with a log line), stores the owner and the shape, and bounds them.
  // No points give an empty outline.
  static void SetPoints(ScenePolygon* polygon, u32 owner, u32 points, u32 count, u32 shape_id);
  // guest 0x82446910: the same operation under a second address.
  static void SetShape(ScenePolygon* polygon, u32 owner, u32 points, u32 count, u32 shape_id);
  // guest 0x82446610: even-odd rule in world coordinates; 1 inside.
  static u32 ContainsPoint(ScenePolygon* polygon, f32 x, f32 y);
  // guest 0x82446490 (also called DrawDebug): the open outline as debug lines, and the bounds when
  // the bounds switch is on.
  static void DebugDraw(ScenePolygon* polygon, u32 colour);
  // guest 0x82445A70: the world centre of the bounds.
  static void GetCentre(ScenePolygon* polygon, ScenePoint* out);

  // Single points. Indices of 128 and above name no point: the setter
  // ignores them and the getters leave their output alone (or answer C0).
  static void SetPoint(ScenePolygon* polygon, u32 index, const ScenePoint* point);
  static void GetPoint(ScenePolygon* polygon, u32 index, ScenePoint* out);
  static void GetWorldPoint(ScenePolygon* polygon, u32 index, ScenePoint* out);
  static f32 GetPointX(ScenePolygon* polygon, u32 index);
  static f32 GetPointY(ScenePolygon* polygon, u32 index);
  // The bounds' lower and upper edge lines.
  static f32 GetEdgeYMinus(ScenePolygon* polygon);
  static f32 GetEdgeYPlus(ScenePolygon* polygon);
  // 1 when the point lies strictly inside the bounds.
  static u32 BoundsContainPoint(ScenePolygon* polygon, const ScenePoint* point);
  // The first edge (lowest index) that the segment from a to b crosses:
  // 1 with the crossing written to out, else 0 and out untouched.
  static u32 IntersectSegment(ScenePolygon* polygon, const ScenePoint* a, const ScenePoint* b, ScenePoint* out);
  // The outline back to empty: no points, no owner, no shape, zero bounds.
  static void Clear(ScenePolygon* polygon);
  // guest 0x82445D08 (also called SimulateVectorBatch): the edge nearest to
  // the world point, its normal and the way to slide along it, into the
  // contact record. The walk flag lets ties be broken by walking the outline.
  // An outline of fewer than two points leaves the record untouched.
  static void FindContact(ScenePolygon* polygon, u32 point, u32 contact, u32 walk_flag);
  // The distance from the world point to the nearest edge; unless that is
  // the first edge, the probe point across the chord before it goes to
  // probe_out.
  static f32 DistanceToPoint(ScenePolygon* polygon, const ScenePoint* point, ScenePoint* probe_out);
};
static_assert(sizeof(ScenePolygon) == 0x41C);
static_assert(offsetof(ScenePolygon, count) == 0x400 && offsetof(ScenePolygon, owner) == 0x404);
static_assert(offsetof(ScenePolygon, centreX) == 0x410 && offsetof(ScenePolygon, shapeId) == 0x418);
static_assert(std::is_trivially_copyable_v<ScenePolygon>);

// What a contact query answers, in a record of the caller's (usually on its
// stack). The fields marked "kept" are the caller's; the query leaves them.
struct OutlineContact {
  be<u32> word00;           // +0: kept
  be<f32> normal[2];        // +4
  be<f32> tangent[2];       // +12: the way to slide, unit length unless the edge is degenerate
  be<f32> kept14[3];        // +20: kept
  be<f32> referenceHeight;  // +32: breaks ties: above the outline's centre slides backward
  u8 byte24;                // +36: kept
  u8 direction;             // +37: 0 start -> end, 1 end -> start
  u8 pad26[2];
  be<u32> startIndex;  // +40
  be<u32> endIndex;    // +44
  be<u32> word30;      // +48: kept
};
static_assert(sizeof(OutlineContact) == 52);
static_assert(offsetof(OutlineContact, referenceHeight) == 32 && offsetof(OutlineContact, direction) == 37);
static_assert(offsetof(OutlineContact, startIndex) == 40 && offsetof(OutlineContact, endIndex) == 44);
static_assert(std::is_trivially_copyable_v<OutlineContact>);

// guest 0x824458C8 (also called DistancePointToSegment): the distance from a to the segment from b to c.
f32 PointSegmentDistance(const ScenePoint* a, const ScenePoint* b, const ScenePoint* c);
