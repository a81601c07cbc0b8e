#include "port/game/render/draw/debug_draw.h"

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/draw_state.h"

namespace {
GuestGlobal<DebugSphereQueue> g_spheres("DebugSphereQueue");
GuestGlobal<DebugLineQueue> g_lines("DebugLineQueue");
GuestGlobal<DebugBoxQueue> g_boxes("DebugBoxQueue");
GuestGlobal<u8> g_bounds_switch(0x8267CFC5);
}  // namespace

// The drawers' vertex lists, buffers and shaders come with the draw code;
// until then start-up has nothing to create, and queued spheres, lines and
// boxes wait there.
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

void DebugDraw::AddLine(u32 start, u32 end, u32 start_color, u32 end_color) {
  DebugLineQueue& q = g_lines.get();
  u32 n = q.count;
  if (n >= DebugLineQueue::kCapacity) {
    return;
  }
  DebugLine& line = q.lines[n];
  for (u32 k = 0; k < 3; ++k) {
    line.start[k] = Load<f32>(start + k * 4);
    line.end[k] = Load<f32>(end + k * 4);
  }
  line.startColor = start_color;
  line.endColor = end_color;
  q.count = n + 1;
}

DebugLineQueue& DebugDraw::Lines() { return g_lines.get(); }

u8& DebugDrawBoundsSwitch() { return g_bounds_switch.get(); }

void DebugDraw::AddBox(u32 outer, u32 inner, u32 color, DebugVector half_extents) {
  DebugBoxQueue& q = g_boxes.get();
  u32 n = q.count;
  if (n >= DebugBoxQueue::kCapacity) {
    return;
  }
  q.boxes[n] = {outer, inner, color, {half_extents.x, half_extents.y, half_extents.z, half_extents.w}};
  q.count = n + 1;
}

DebugBoxQueue& DebugDraw::Boxes() { return g_boxes.get(); }

void DebugDraw::Render() { tol::system::CallLog::Record("DebugDraw::Render"); }

void InitPrimitiveTable() {}
