/*
 * Turns each line, box and sphere call into one primitive and appends it to a single shared list
 * under a mutex. A line's points are read out of guest memory during the call, while a box keeps
 * the two matrix addresses it was given, so later changes to those matrices are not captured.
 */
#include "port/game/render/debug_draw/debug_draw.h"

#include <mutex>

#include "kit/core/state_reset.h"

namespace {

struct Recording {
  std::mutex lock;
  std::vector<DebugDrawPrimitive> primitives;
};

// Built on first use, so it is ready even for code that runs during static initialisation.
Recording& State() {
  static Recording recording;
  return recording;
}

const tol::StateResetRegistrar kReset("debug draw", [] { DebugDrawRecorder::Clear(); });

void Record(const DebugDrawPrimitive& primitive) {
  std::lock_guard guard(State().lock);
  State().primitives.push_back(primitive);
}

std::array<f32, 4> Point(u32 address) {
  return {Load<f32>(address), Load<f32>(address + 4), Load<f32>(address + 8), 0.0f};
}

}  // namespace

void DebugDraw::AddLine(u32 start, u32 end, u32 start_colour, u32 end_colour) {
  DebugDrawPrimitive line;
  line.kind = DebugDrawPrimitive::Kind::kLine;
  line.a = Point(start);
  line.b = Point(end);
  line.colour = start_colour;
  line.endColour = end_colour;
  Record(line);
}

void DebugDraw::AddBox(u32 outer_matrix, u32 inner_record, u32 colour, DebugVector half_extents) {
  DebugDrawPrimitive box;
  box.kind = DebugDrawPrimitive::Kind::kBox;
  box.a = {half_extents.x, half_extents.y, half_extents.z, half_extents.w};
  box.colour = colour;
  box.outer = outer_matrix;
  box.inner = inner_record;
  Record(box);
}

void DebugDraw::AddSphere(f32 x, f32 y, f32 z, f32 radius, u32 colour) {
  DebugDrawPrimitive sphere;
  sphere.kind = DebugDrawPrimitive::Kind::kSphere;
  sphere.a = {x, y, z, radius};
  sphere.colour = colour;
  Record(sphere);
}

// The copy is made while the lock is held, so the caller can walk it while other threads go on
// recording.
std::vector<DebugDrawPrimitive> DebugDrawRecorder::Primitives() {
  std::lock_guard guard(State().lock);
  return State().primitives;
}

void DebugDrawRecorder::Clear() {
  std::lock_guard guard(State().lock);
  State().primitives.clear();
}
