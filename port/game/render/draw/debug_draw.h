#pragma once

// Start-up steps and queries of the debug and quad drawers, and the
// primitive table check.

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

namespace DebugDraw {
// Creates the debug drawer's vertex lists and shaders.
void Init();
// Queues a wire sphere; a full queue drops it.
void AddSphere(f32 x, f32 y, f32 z, f32 radius, u32 color);
DebugSphereQueue& Spheres();
}  // namespace DebugDraw

namespace QuadRenderer {
// Creates the two-dimensional quad shaders and buffers.
void CreateResources();
}  // namespace QuadRenderer

// Checks three primitive descriptors.
void InitPrimitiveTable();
