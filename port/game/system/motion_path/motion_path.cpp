/*
 * Moves a scene object along a spline through the path's control points. Construct sets the
 * defaults, Attach picks the object and records the offsets of a group's members, and Update,
 * reached through the class table, calls Step for the new point and then places the object and its
 * members there. Progress lives in the segment, the parameter t and the forward flag, which Step
 * reads and writes back. DrawDebug samples the same spline through the same scratch vectors,
 * without touching that progress.
 */
#include "port/game/system/motion_path/motion_path.h"

#include <algorithm>
#include <array>

#include "kit/core/guest_thread.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/system/motion_path/path_spline.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

std::array<GuestClassEntry, scene_slot::kCount> PathEntries() {
  std::array<GuestClassEntry, scene_slot::kCount> e;
  // Every slot starts as a no-operation, so an operation not named below can still be called. The
  // slot constants are byte offsets, hence the division by 4 to get an index.
  e.fill(GUEST_CLASS_ADDRESS(0x82444C00, "NoOperationScene"));
  e[scene_slot::kDestroy / 4] = GUEST_CLASS_ADDRESS(a::kMotionPathDeletingDestructor, "MotionPath::DeletingDestructor");
  e[scene_slot::kSetOutline / 4] = GUEST_CLASS_ADDRESS(0x824470C0, "SceneObject::SetShape");
  e[scene_slot::kUpdate / 4] = GUEST_CLASS_ADDRESS(0x824D83E0, "MotionPath::Update");
  e[scene_slot::kDraw / 4] = GUEST_CLASS_ADDRESS(0x82447468, "SceneObject::Draw");
  e[scene_slot::kDrawOutline / 4] = GUEST_CLASS_ADDRESS(0x824D7EE8, "MotionPath::DrawDebug");
  // The drawing's own extra operation: the path has none.
  e[scene_slot::kSimulate / 4] = GUEST_CLASS_ADDRESS(0x824D79F0, "MotionPath::NoOp");
  e[scene_slot::kGetKind / 4] = GUEST_CLASS_ADDRESS(a::kSceneObjectGetKind, "SceneObject::GetKind");
  e[scene_slot::kSetKind / 4] = GUEST_CLASS_ADDRESS(a::kSceneObjectSetKind, "SceneObject::SetKind");
  return e;
}

const GuestClassTable<scene_slot::kCount> kPathClass(kMotionPathClassTableAddress, PathEntries());

constexpr u32 kPathExtraDraw = scene_slot::kSimulate;
constexpr u32 kVector = 16;

SceneObject& O(u32 object) { return SceneObject::At(object); }

// The curve points handed to the spline: aligned 16-byte vectors on the
// guest stack, the four control points and the output.
class CurveScratch {
 public:
  // Five vectors are used and the sixth pays for the alignment: rounding up skips at most 15
  // bytes, and 80 + 15 fits in the 96 reserved.
  CurveScratch() : frame_(6 * kVector) {}
  u32 Control(u32 k) const { return Base() + k * kVector; }
  u32 Out() const { return Base() + 4 * kVector; }
  // Control point `index` moved by the origin object's position.
  void Put(const MotionPath& p, u32 k, u32 index) const {
    // Construct makes the path its own owner, so points are relative to the path: x 4 on a path
    // standing at x 10 becomes 14.
    const SceneObject& origin = O(p.group.base.polygon.owner);
    const ScenePoint& c = p.group.base.polygon.points[index];
    Store<f32>(Control(k), f32{c.x} + f32{origin.x});
    Store<f32>(Control(k) + 4, f32{c.y} + f32{origin.y});
    Store<f32>(Control(k) + 8, SceneFloat(kSceneTrackHeight));
  }
  void Evaluate(f32 t) const { EvaluatePathSpline(Out(), Control(0), Control(1), Control(2), Control(3), t); }
  f32 X() const { return Load<f32>(Out()); }
  f32 Y() const { return Load<f32>(Out() + 4); }

 private:
  u32 Base() const { return (frame_.address() + kVector - 1) & ~(kVector - 1); }
  tol::cpu::GuestStackFrame frame_;
};

// Paths outside this range come from damaged scene data: they stay put and
// are not drawn.
bool UsableCount(s32 n) { return n >= 4 && n <= static_cast<s32>(kScenePolygonCapacity); }

}  // namespace

u32 MotionPathClassTable() { return kPathClass.address(); }

// guest 0x824D8300
u32 MotionPath::Construct(u32 block, u32 scene) {
  // The group part is built first, so that the class table, kind and colour written below are the
  // ones that stay.
  SceneObjectGroup::Construct(block, scene);
  MotionPath& p = At(block);
  const f32 t0 = SceneZero();
  p.group.base.polygon.owner = block;
  p.value688 = t0;
  p.t = t0;
  p.speed = SceneFloat(kMotionPathDefaultSpeed);
  p.targetId = 0;
  p.target = 0;
  p.attached = 0;
  p.closed = 0;
  p.group.base.classTable = MotionPathClassTable();
  p.group.base.kind = kSceneKindLinkShape;
  p.group.base.colour = kMotionPathColour;
  p.group.base.extentFlag = 1;
  p.mode = 1;
  p.forward = 1;
  p.point[0] = t0;
  p.point[1] = t0;
  p.delta[0] = t0;
  p.delta[1] = t0;
  for (u32 k = 0; k < 128; ++k) {
    p.memberSlots[k] = 0;
    p.memberOffsets[k][0] = t0;
    p.memberOffsets[k][1] = t0;
  }
  p.segment = 0;
  for (be<u32>& index : p.indices) {
    index = 0;
  }
  return block;
}
GUEST_FUNCTION(0x824D8300, MotionPath::Construct);

// guest 0x824D78B0
u32 MotionPath::Attach(u32 path, u32 object) {
  if (object == 0) {
    return 0;
  }
  MotionPath& p = At(path);
  // A member of a group moves with its group: the path takes the group.
  if (const u32 redirect = SceneObject::At(object).groupId; redirect != 0) {
    const u32 scene = p.group.base.scene;
    object = scene != 0 ? Scene::FindObjectById(scene, redirect) : 0u;
    if (object == 0) {
      return 0;
    }
  }
  p.value688 = SceneZero();
  p.target = object;
  p.targetId = SceneObject::At(object).identifier;
  // Segment 1 runs from the second point, the first one with a neighbour before it. The parameter
  // and the direction keep their values, so an attach does not restart them.
  p.segment = 1;
  p.attached = 1;
  SceneObject& moved = SceneObject::At(object);
  moved.movingPath = path;
  if (moved.isGroup != 0) {
    const SceneObjectGroup& g = SceneObjectGroup::At(object);
    const u32 scene = p.group.base.scene;
    for (u32 k = 0; k < kSceneGroupMemberCapacity; ++k) {
      const u32 id = g.members[k];
      if (id == 0) {
        continue;
      }
      const u32 member = scene != 0 ? Scene::FindObjectById(scene, id) : 0u;
      p.memberSlots[k] = member;
      if (member != 0) {
        const SceneObject& c = O(member);
        const ScenePolygon& anchor = moved.polygon;
        // Measured from the group's position plus its polygon centre, the spot that Update puts on
        // the curve. A member at x 3 in a group at 1 with centre 0.5 gets 1.5, and lands at 15.5
        // when the point is at 14.
        p.memberOffsets[k][0] = f32{c.x} - f32{moved.x} - f32{anchor.centreX};
        p.memberOffsets[k][1] = f32{c.y} - f32{moved.y} - f32{anchor.centreY};
      }
    }
  }
  return 1;
}
GUEST_FUNCTION(0x824D78B0, MotionPath::Attach);

// guest 0x824D82F0
void MotionPath::Destruct(u32 path) { At(path).group.base.classTable = SceneObjectClassTable(); }
GUEST_FUNCTION(0x824D82F0, MotionPath::Destruct);

u32 MotionPath::DeletingDestructor(u32 path, u32 flags) {
  // The base class table must be back before the base destructor runs; the flags are passed on to
  // it unchanged.
  Destruct(path);
  return SceneObject::DeletingDestructor(path, flags);
}
GUEST_FUNCTION(a::kMotionPathDeletingDestructor, MotionPath::DeletingDestructor);

// guest 0x824D79F0
void MotionPath::NoOp(u32 /*path*/) {}
GUEST_FUNCTION(0x824D79F0, MotionPath::NoOp);

// guest 0x824D83E0
void MotionPath::Update(u32 path) {
  MotionPath& p = At(path);
  if (const u32 object = p.target; object != 0) {
    // Step may return without a new point; the object is then placed at the old one.
    Step(path);
    const f32 px = p.point[0];
    const f32 py = p.point[1];
    p.delta[0] = f32{p.previousPoint[0]} - px;
    p.delta[1] = f32{p.previousPoint[1]} - py;
    SceneObject& moved = O(object);
    // Subtracting the centre makes the middle of the object's polygon ride on the curve, not its
    // origin.
    moved.x = px - f32{moved.polygon.centreX};
    moved.y = py - f32{moved.polygon.centreY};
    if (moved.isGroup != 0) {
      // Members are rebuilt where they stood, then moved.
      for (u32 k = 0; k < kSceneGroupMemberCapacity; ++k) {
        const u32 member = p.memberSlots[k];
        if (member == 0) {
          continue;
        }
        if (O(member).model != 0) {
          SceneObject::ApplyOrientation(member);
        }
        // The offset already contains the group's centre, so the raw point is added and not the
        // group's new position.
        O(member).x = f32{p.memberOffsets[k][0]} + px;
        O(member).y = f32{p.memberOffsets[k][1]} + py;
      }
    } else if (moved.model != 0) {
      // Unlike a member, a single object is rebuilt after its position is written, so its model
      // takes the new place.
      SceneObject::ApplyOrientation(object);
    }
  }
  // Done even without a target, so the first delta after an attach is measured from the point the
  // path already had.
  p.previousPoint[0] = f32{p.point[0]};
  p.previousPoint[1] = f32{p.point[1]};
}
GUEST_FUNCTION(0x824D83E0, MotionPath::Update);

// guest 0x824D79F8
void MotionPath::Step(u32 path) {
  MotionPath& p = At(path);
  const s32 n = p.group.base.polygon.count;
  if (!UsableCount(n) || p.group.base.scene == 0) {
    return;
  }
  const f32 dt = Scene::At(p.group.base.scene).altModeParams[0];
  const f32 t0 = SceneZero();
  const f32 u = SceneOne();
  const f32 speed = p.speed;
  f32 t = p.t;
  // A segment index from the data or from an attach while running backward
  // is held inside the table.
  s32 i = std::clamp(static_cast<s32>(u32{p.segment}), 0, n - 1);
  s32 idx[4];
  bool reversed = false;
  switch (u32{p.mode}) {
    case 0:
      // The excess over 1 is dropped, not carried: 0.9 plus 0.2 restarts at 0. Exactly 1 still
      // belongs to the current segment.
      t = std::fmaf(speed, dt, t);
      if (t > u) {
        t = t0;
        i += 1;
      }
      if (i >= n) {
        i = 0;
      }
      for (s32 k = 0; k < 4; ++k) {
        // Adding n keeps the remainder from going negative: for i = 0 and n = 4 the first index is
        // 3, and the four are 3, 0, 1, 2.
        idx[k] = (i - 1 + k + n) % n;
      }
      break;
    case 1:
      if (p.forward == 1) {
        t = std::fmaf(speed, dt, t);
        if (t > u) {
          t = t0;
          i += 1;
          if (i == n - 2) {
            // The parameter is set to 1 for the backward test below, which runs in the same call.
            // With 6 points and an advance of 2, reaching segment 4 turns round and ends the call
            // at segment 3.
            t = u;
            p.forward = 0;
          }
        }
      }
      if (p.forward == 0) {
        t = std::fmaf(-speed, dt, t);
        if (t < t0) {
          t = u;
          i -= 1;
          if (i == 1) {
            // Turning forward at point 1 takes effect on the next call, because the forward branch
            // has already been passed.
            t = t0;
            p.forward = 1;
          }
        }
      }
      i = std::clamp(i, 0, n - 1);
      for (s32 k = 0; k < 4; ++k) {
        // Running backward, segment i covers points i - 1 to i, so its window starts one lower.
        // The clamp repeats an end point where the window sticks out: -1, 0, 1, 2 becomes 0, 0, 1,
        // 2.
        idx[k] = std::clamp(i - (p.forward == 1 ? 1 : 2) + k, 0, n - 1);
      }
      reversed = true;
      break;
    default:
      // Leaves before anything is stored, so an unknown mode changes neither the progress nor the
      // point.
      return;
  }
  p.t = t;
  p.segment = static_cast<u32>(i);
  for (u32 k = 0; k < 4; ++k) {
    p.indices[k] = static_cast<u32>(idx[k]);
  }
  const CurveScratch curve;
  for (u32 k = 0; k < 4; ++k) {
    // The back-and-forth mode feeds the points last to first and evaluates at 1 - t. Both
    // reversals belong together: t = 0 still lies on idx[1] and t = 1 on idx[2].
    curve.Put(p, k, static_cast<u32>(idx[reversed ? 3 - k : k]));
  }
  curve.Evaluate(reversed ? u - t : t);
  p.point[0] = curve.X();
  p.point[1] = curve.Y();
}
GUEST_FUNCTION(0x824D79F8, MotionPath::Step);

namespace {

void DrawSegment(const MotionPath& p, const CurveScratch& curve, const std::array<u32, 4>& points) {
  const u32 colour = kMotionPathColour;
  for (u32 k = 0; k < 4; ++k) {
    curve.Put(p, k, points[k]);
  }
  tol::cpu::GuestStackFrame line(2 * kVector);
  const u32 from = line.address();
  const u32 to = from + kVector;
  curve.Evaluate(SceneZero());
  Store<f32>(from, curve.X());
  Store<f32>(from + 4, curve.Y());
  Store<f32>(from + 8, Load<f32>(curve.Out() + 8));
  const f32 step = SceneFloat(kMotionPathDrawStep);
  const f32 u = SceneOne();
  // A step that cannot advance the parameter would never end the segment.
  if (!(step > 0.0f)) {
    return;
  }
  // The start was evaluated at 0, so a step of 0.25 gives four lines, ending at 0.25, 0.5, 0.75
  // and 1.
  for (f32 s = step; s <= u; s += step) {
    curve.Evaluate(s);
    Store<f32>(to, curve.X());
    Store<f32>(to + 4, curve.Y());
    Store<f32>(to + 8, Load<f32>(curve.Out() + 8));
    DebugDraw::AddLine(from, to, colour, colour);
    for (u32 w = 0; w < 3; ++w) {
      // The end of this line becomes the start of the next, which keeps the curve joined.
      Store<f32>(from + 4 * w, Load<f32>(to + 4 * w));
    }
  }
}

}  // namespace

// guest 0x824D7EE8
void MotionPath::DrawDebug(u32 path) {
  const MotionPath& p = At(path);
  const u32 scene = p.group.base.scene;
  if (scene == 0 || Scene::At(scene).mode != 1) {
    return;
  }
  const s32 n = p.group.base.polygon.count;
  if (UsableCount(n)) {
    const CurveScratch curve;
    const u32 m = static_cast<u32>(n);
    // Written as j + 3 < m to avoid an unsigned subtraction; five points give the windows starting
    // at 0 and 1.
    for (u32 j = 0; j + 3 < m; ++j) {
      DrawSegment(p, curve, {j, j + 1, j + 2, j + 3});
    }
    if (p.closed == 1) {
      // The open windows leave out the first and last spans. For five points these three add the
      // spans 3 to 4, 4 to 0 and 0 to 1.
      DrawSegment(p, curve, {m - 3, m - 2, m - 1, 0});
      DrawSegment(p, curve, {m - 2, m - 1, 0, 1});
      DrawSegment(p, curve, {m - 1, 0, 1, 2});
    }
  }
  if (p.group.base.extentFlag != 0 && p.group.base.drawn != 0) {
    // Called through the class table, which leads to NoOp for a plain path.
    GuestVirtualCall<void>(path, kPathExtraDraw);
  }
}
GUEST_FUNCTION(0x824D7EE8, MotionPath::DrawDebug);
