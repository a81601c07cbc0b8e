#include "port/game/render/draw/debug_draw.h"

namespace {
GuestGlobal<DebugSphereQueue> g_spheres("DebugSphereQueue");
}  // namespace

// The drawers' vertex lists, buffers and shaders come with the draw code;
// until then start-up has nothing to create, and queued spheres wait there.
void DebugDraw::Init() {}

void DebugDraw::AddSphere(f32 x, f32 y, f32 z, f32 radius, u32 color) {
  DebugSphereQueue& q = g_spheres.get();
  u32 n = q.count;
  if (n >= DebugSphereQueue::kCapacity) {
    return;
  }
  q.spheres[n] = {x, y, z, radius, color};
  q.count = n + 1;
}

DebugSphereQueue& DebugDraw::Spheres() { return g_spheres.get(); }

void QuadRenderer::CreateResources() {}
void InitPrimitiveTable() {}
