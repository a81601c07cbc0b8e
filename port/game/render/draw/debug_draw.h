#pragma once

// Start-up steps and queries of the debug and quad drawers, and the
// primitive table check.

#include "port/game/render/draw/quad_renderer.h"
#include "port/generated/default/orvendrake_pch.h"

struct DebugSphere {
  be<f32> x;
  be<f32> y;
  be<f32> z;
  be<f32> radius;
  be<u32> color;  // ARGB
};

// The spheres queued for the debug drawer since the last frame.
struct DebugSphereQueue {
  static constexpr u32 kCapacity = 256;
  be<u32> count;
  DebugSphere spheres[kCapacity];
};

// The lines queued for the debug drawer: two points and a colour per end.
struct DebugLine {
  be<f32> start[3];
  be<f32> end[3];
  be<u32> startColor;
  be<u32> endColor;
};

struct DebugLineQueue {
  static constexpr u32 kCapacity = 256;
  be<u32> count;
  DebugLine lines[kCapacity];
};

// The boxes queued for the debug drawer: the outer matrix, the record whose
// leading matrix shapes the box, the colour and the half extents.
struct DebugBox {
  be<u32> outer;
  be<u32> inner;
  be<u32> color;
  be<f32> halfExtents[4];
};

struct DebugBoxQueue {
  static constexpr u32 kCapacity = 256;
  be<u32> count;
  DebugBox boxes[kCapacity];
};

// A four-float vector argument, as the callers pass box sizes.
struct DebugVector {
  f32 x = 0, y = 0, z = 0, w = 0;
};

namespace DebugDraw {
// Creates the debug drawer's vertex lists and shaders.
void Init();
// Queues a wire sphere; a full queue drops it.
void AddSphere(f32 x, f32 y, f32 z, f32 radius, u32 color);
DebugSphereQueue& Spheres();
// Queues a line between two points (three floats each at the given guest
// addresses); a full queue drops it.
void AddLine(u32 start, u32 end, u32 start_color, u32 end_color);
DebugLineQueue& Lines();
// Queues the twelve edges of the box that the inner record's leading 4x4
// matrix and the half extents describe, placed by the outer matrix; a full
// queue drops it.
void AddBox(u32 outer, u32 inner, u32 color, DebugVector half_extents);
DebugBoxQueue& Boxes();
// Draws the current debug vertex lists. Least form: the drawing is not
// built yet; the call is recorded in the kit's call log.
void Render();
}  // namespace DebugDraw

// guest 0x8267CFC5: while not 0, scene outlines also draw their bounds.
u8& DebugDrawBoundsSwitch();


// Checks three primitive descriptors.
void InitPrimitiveTable();
