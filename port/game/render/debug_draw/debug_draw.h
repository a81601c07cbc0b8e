#pragma once

// The debug drawer's producers as the rest of the game calls them: lines,
// boxes and wire spheres for the frame's debug geometry. Until the drawer's
// line lists exist this is a recording stand-in: every call is kept, in
// order, with what it was given, and nothing is drawn.

#include <array>
#include <vector>

#include "port/generated/default/orvendrake_pch.h"

// A four-float vector argument, as the game passes box sizes.
struct DebugVector {
  f32 x = 0, y = 0, z = 0, w = 0;
};

namespace DebugDraw {

// One line between two points (three floats each at the given guest
// addresses), with a colour per end.
void AddLine(u32 start, u32 end, u32 start_colour, u32 end_colour);

// The twelve edges of the box that the inner record's leading 4x4 matrix and
// the half extents describe, placed by the outer matrix.
void AddBox(u32 outer_matrix, u32 inner_record, u32 colour, DebugVector half_extents);

// A wire sphere.
void AddSphere(f32 x, f32 y, f32 z, f32 radius, u32 colour);

}  // namespace DebugDraw

struct DebugDrawPrimitive {
  enum class Kind { kLine, kBox, kSphere };
  Kind kind = Kind::kLine;
  // Line: start and end (w 0). Sphere: centre and radius in a. Box: the half
  // extents in a.
  std::array<f32, 4> a{};
  std::array<f32, 4> b{};
  u32 colour = 0;      // the start colour of a line
  u32 endColour = 0;   // lines only
  u32 outer = 0;       // boxes: the outer matrix
  u32 inner = 0;       // boxes: the inner record
};

// What the game asked the debug drawer for; a fresh address space starts it
// empty.
class DebugDrawRecorder {
 public:
  static std::vector<DebugDrawPrimitive> Primitives();
  static void Clear();
};
