// A racer riding its rail: segment by segment along the rail's polyline at
// the rail speed, heading along the segment, snapped onto each waypoint it
// passes, carried along with a moving rail, and for human racers put back
// onto the nearest segment every eighth frame.

#include <cmath>

#include "port/game/system/motion_path/motion_path.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/racer/racer_rails.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_log.h"
#include "port/game/world/scene/scene_object.h"

namespace {

constexpr u32 kTuningHumanRailSpeed = 0x1C;
constexpr u32 kTuningComputerRailSpeed = 0x20;

bool IsHumanNumber(u32 number) {
  const s32 n = static_cast<s32>(number);
  return n >= 1 && n <= 4;
}

struct Vec2 {
  f32 x;
  f32 y;
};

f32 Length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Unit length when longer than epsilon, else as it is.
Vec2 Normalised(Vec2 v) {
  const f32 length = Length(v);
  if (length > f32{TheRacerRailConstants().epsilon}) {
    const f32 inverse = SceneOne() / length;
    return {v.x * inverse, v.y * inverse};
  }
  return v;
}

// The rails the follower can ride: at least two points within the outline's
// capacity, and both segment indices naming one of them. Loaded scenes can
// hold anything; the follower must never index outside the points.
bool CanFollow(const RailContact& c) {
  const u32 rail = c.word00;
  if (rail == 0) {
    return false;
  }
  const s32 count = SceneObject::At(rail).polygon.count;
  return count >= 2 && count <= static_cast<s32>(kScenePolygonCapacity) && c.startIndex < static_cast<u32>(count) &&
         c.endIndex < static_cast<u32>(count);
}

Vec2 WorldPoint(const ScenePolygon& p, u32 index) {
  f32 ox = 0.0f;
  f32 oy = 0.0f;
  if (const u32 owner = p.owner; owner != 0u) {
    ox = SceneObject::At(owner).x;
    oy = SceneObject::At(owner).y;
  }
  return {f32{p.points[index].x} + ox, f32{p.points[index].y} + oy};
}

void Realign(u32 racer) {
  Racer& r = Racer::At(racer);
  GuestStackFrame frame(sizeof(RailContact));
  RailContact& scratch = *Translate<RailContact>(frame.address());
  ClearRailContactRecord(scratch);
  SceneObject::SimulatePolygon(r.railContact.word00, r.address() + offsetof(Racer, base) + offsetof(SceneObject, x),
                               frame.address(), 0);
  ScenePoint v;
  v.x = f32{scratch.normal[0]};
  v.y = -f32{scratch.normal[1]};
  Racer::ReactToContact(racer, &v, 0);
}

}  // namespace

void Racer::FollowRail(u32 racer) {
  Racer& r = Racer::At(racer);
  RailContact& c = r.railContact;
  if (c.byte24 != 1) {
    return;
  }
  if (!CanFollow(c)) {
    TOL_LOG_WARN(SceneLogCategory(), "racer {:08X}: rail {:08X} has no segment {}..{} to follow; off the rail", racer,
                 u32{c.word00}, u32{c.startIndex}, u32{c.endIndex});
    ClearRailContactRecord(c);
    return;
  }
  const bool human = IsHumanNumber(r.playerNumber);
  c.word30 = c.word30 + 1;
  if (static_cast<s32>(u32{c.word30}) % static_cast<s32>(kRailRealignFrames) == 0 && human) {
    Realign(racer);
  }
  const u32 rail = c.word00;
  const ScenePolygon& polyline = SceneObject::At(rail).polygon;
  const u32 count = static_cast<u32>(s32{polyline.count});
  const Vec2 lo = WorldPoint(polyline, c.startIndex);
  const Vec2 hi = WorldPoint(polyline, c.endIndex);
  // Direction byte 0 rides towards increasing indices.
  const bool forward = c.direction == 0;
  const Vec2 d = Normalised(forward ? Vec2{hi.x - lo.x, hi.y - lo.y} : Vec2{lo.x - hi.x, lo.y - hi.y});
  c.tangent[0] = d.x;
  c.tangent[1] = d.y;
  c.normal[0] = -d.y;
  c.normal[1] = d.x;
  r.heading[0] = d.x;
  r.heading[1] = d.y;

  if (const u32 carrier = RailSourceObject(rail);
      carrier != 0 && GuestVirtualCall<u32>(carrier, scene_slot::kGetKind) == kRailCarrierKind) {
    const MotionPath& path = MotionPath::At(carrier);
    r.base.x = f32{r.base.x} - f32{path.delta[0]};
    r.base.y = f32{r.base.y} - f32{path.delta[1]};
  }

  // The scene's time factor; a racer outside a scene rides at the frame step.
  const u32 scene = r.base.scene;
  const f32 step = RacerFrameStep() * (scene != 0u ? f32{Scene::At(scene).altModeParams[0]} : SceneOne());
  const f32 speed =
      r.tuning != 0u ? Load<f32>(r.tuning + (human ? kTuningHumanRailSpeed : kTuningComputerRailSpeed)) : 0.0f;
  r.base.x = f32{r.base.x} + (d.x * speed) * step;
  r.base.y = f32{r.base.y} + (d.y * speed) * step;

  const Vec2 target = forward ? hi : lo;
  const Vec2 t = Normalised(Vec2{target.x - f32{r.base.x}, target.y - f32{r.base.y}});
  if (!(Length(Vec2{t.x - d.x, t.y - d.y}) > kRailWaypointThreshold)) {
    return;
  }
  // Passed the waypoint: onto it, and on to the next segment. The polyline
  // is a loop whose last point repeats its first.
  r.base.x = target.x;
  r.base.y = target.y;
  const u32 last = count - 2;
  if (forward) {
    u32 low = c.startIndex + 1;
    u32 high = c.endIndex + 1;
    if (high > last) {
      high = 0;
    }
    if (low > last) {
      low = 0;
    }
    if (low == 0 && high == 0) {
      high = 1;
    }
    c.startIndex = low;
    c.endIndex = high;
  } else {
    s32 low = static_cast<s32>(u32{c.startIndex}) - 1;
    s32 high = static_cast<s32>(u32{c.endIndex}) - 1;
    if (high < 0) {
      high = static_cast<s32>(last);
    }
    if (low < 0) {
      low = static_cast<s32>(last);
    }
    c.startIndex = static_cast<u32>(low);
    c.endIndex = static_cast<u32>(high);
  }
}
