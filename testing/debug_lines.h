#pragma once

// The debug drawer's world lines as tests read them: one slot's vertex
// pairs with their colours.

#include <vector>

#include "kit/core/types.h"

namespace orv::testing {

struct DebugLineRecord {
  tol::f32 start[3];
  tol::f32 end[3];
  tol::u32 startColor;
  tol::u32 endColor;
};

struct DebugLines {
  tol::u32 count = 0;  // lines, not vertices
  std::vector<DebugLineRecord> lines;
};

// Gives the world line list its storage when start-up has not (the rest of
// the drawer stays as it is) and empties the current slot.
void PrepareDebugLines();
// The lines of the current slot.
DebugLines ReadDebugLines();
// The lines of one slot.
DebugLines ReadDebugLines(tol::u32 slot);

// Image data of the box and sphere producers.
// The box-edge table: the twelve edges as pairs of corner numbers that
// differ in one bit, so one table serves both corner numberings; as 24
// 32-bit words (the line-list box's reading) or 24 16-bit indices (the
// drawn box's).
enum class BoxEdgeTable { kWords, kHalves };
void WriteBoxEdgeTable(BoxEdgeTable reading);
// The sphere's angles: the first ring's polar angle, the step of both
// angles, the polar end, the first segment's azimuth and the azimuth end.
struct DebugSphereAngles {
  tol::f32 start;
  tol::f32 step;
  tol::f32 polarEnd;
  tol::f64 ringStart;
  tol::f32 ringEnd;
};
void WriteDebugSphereAngles(const DebugSphereAngles& angles);
// One ring of one segment at the pole: a sphere becomes one zero-length
// line at (cx, cy, cz + radius).
inline constexpr DebugSphereAngles kSphereAsPolePoint{0, 0, 0, 0, 0};

// The bounds of `count` lines from `first` on, per axis.
struct DebugLineBounds {
  tol::f32 min[3];
  tol::f32 max[3];
};
DebugLineBounds BoundsOf(const DebugLines& lines, tol::u32 first, tol::u32 count);

}  // namespace orv::testing
