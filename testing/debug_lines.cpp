/*
 * Reads and prepares the debug drawer's state directly in the game's memory. A test calls
 * PrepareDebugLines(), runs the code that draws, then copies the result out with ReadDebugLines()
 * and may reduce it with BoundsOf(). The box and sphere writers fill the tables those producers
 * read, so they belong before the drawing.
 */
#include "testing/debug_lines.h"

#include <algorithm>

#include "port/game/core/lists/engine_lists.h"
#include "port/game/render/draw/debug_draw.h"

namespace orv::testing {

void PrepareDebugLines() {
  if (Load<u32>(kDebugWorldLines + 8) == 0) {
    DebugVertexList::Init(kDebugWorldLines);
  }
  DebugDraw::ResetSlot(Load<u32>(kDebugCurrentSlot));
}

DebugLines ReadDebugLines() { return ReadDebugLines(Load<u32>(kDebugCurrentSlot)); }

DebugLines ReadDebugLines(tol::u32 slot) {
  DebugLines out;
  const DebugVertexList& l = *Translate<DebugVertexList>(kDebugWorldLines);
  const u32 data = slot == 0 ? l.firstHalf.value() : l.secondHalf.value();
  // A slot other than 0 or 1, or a half with no storage yet, reads as no lines.
  if (slot > 1 || data == 0) {
    return out;
  }
  // The drawer counts vertices, two to a line, so 6 vertices are 3 lines and an odd last one is
  // dropped.
  out.count = l.drawer[slot] / 2;
  for (u32 i = 0; i < out.count; ++i) {
    const DebugVertex* v = Translate<DebugVertex>(data + 32 * i);
    out.lines.push_back({{v[0].x, v[0].y, v[0].z}, {v[1].x, v[1].y, v[1].z}, v[0].colour, v[1].colour});
  }
  return out;
}

namespace {
constexpr u32 kEdgeCorners[kDebugBoxEdgeCount] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 1, 3,
                                                  4, 6, 5, 7, 0, 4, 1, 5, 2, 6, 3, 7};
}  // namespace

void WriteBoxEdgeTable(BoxEdgeTable reading) {
  // Both readings share one address: corner 5 lies at byte 20 as words but at byte 10 as halves.
  for (u32 k = 0; k < kDebugBoxEdgeCount; ++k) {
    if (reading == BoxEdgeTable::kWords) {
      Store<u32>(kDebugBoxEdgeTable + 4 * k, kEdgeCorners[k]);
    } else {
      Store<tol::u16>(kDebugBoxEdgeTable + 2 * k, static_cast<tol::u16>(kEdgeCorners[k]));
    }
  }
}

void WriteDebugSphereAngles(const DebugSphereAngles& angles) {
  Store<f32>(kDebugSphereStartAngle, angles.start);
  Store<f32>(kDebugSphereAngleStep, angles.step);
  Store<f32>(kDebugSpherePolarEnd, angles.polarEnd);
  Store<tol::f64>(kDebugSphereRingStart, angles.ringStart);
  Store<f32>(kDebugSphereRingEnd, angles.ringEnd);
}

DebugLineBounds BoundsOf(const DebugLines& lines, u32 first, u32 count) {
  DebugLineBounds b{};
  for (u32 i = first; i < first + count && i < lines.lines.size(); ++i) {
    for (const f32* p : {lines.lines[i].start, lines.lines[i].end}) {
      for (u32 axis = 0; axis < 3; ++axis) {
        // The first start point replaces the zeros, which would otherwise count as a point at the
        // origin; an empty range keeps them.
        const bool seed = i == first && p == lines.lines[i].start;
        b.min[axis] = seed ? p[axis] : std::min(b.min[axis], p[axis]);
        b.max[axis] = seed ? p[axis] : std::max(b.max[axis], p[axis]);
      }
    }
  }
  return b;
}

}  // namespace orv::testing
