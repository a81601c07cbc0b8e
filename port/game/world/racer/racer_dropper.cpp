// The kind-3 computer control: the dropper steers to a point ahead of
// player one, drops an item there, waits until player one has passed the
// drop and repeats until it has no items left; then it is caught.

#include "port/game/core/random/random.h"
#include "port/game/render/draw/debug_circle.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/racer/racer_computer.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;
namespace rc = racer_computer;

namespace {

enum class DropperState : u32 { Stalk = 0, Drop = 1, Wait = 2, Done = 3 };

constexpr u32 kRunCaught = 2;

void Stalk(u32 racer, const Racer& target) {
  RacerKind3& k = RacerKind3::At(racer);
  Racer& r = k.racer;
  // A probe contact steers this frame.
  if (f32{r.steer} != SceneZero()) {
    return;
  }
  const f32 t = static_cast<f32>(Load<s32>(k.records + rc::kDropperLeadFrames)) * RacerFrameStep();
  const f32 px = f32{target.base.x} + f32{target.heading[0]} * t;
  const f32 py = f32{target.base.y} + f32{target.heading[1]} * t;
  if (RaceDebugDraw() != 0) {
    DebugDraw::AddCircle(px, py, r.base.z, r.bodyRadius, rc::kAimColour);
  }
  const f32 x = r.base.x;
  const f32 y = r.base.y;
  if (px < x) {
    Racer::SetPose(racer, rc::kHoldBackPose);
  }
  r.steer = y <= py ? SceneOne() : f32{TheRacerControlConstants().effectFactor};
  if (rc::Distance(px - x, py - y) < f32{TheRacerControlConstants().nearRadius}) {
    k.dropperState = static_cast<u32>(DropperState::Drop);
  }
}

// One item by the random bit; a refused use is not tried with the other
// category.
void Drop(u32 racer) {
  RacerKind3& k = RacerKind3::At(racer);
  Racer& r = k.racer;
  const bool second = (RandomNext() & 1) != 0;
  const u32 scene = r.base.scene;
  if (scene == 0 || Scene::At(scene).altMode == 0) {
    const s32 category = second ? rc::kSecondDropCategory : rc::kFirstDropCategory;
    // The use fades the category's sound in.
    if (Racer::TryUseItem(racer, category) != 0) {
      Racer::DropItem(racer, second ? rc::kSecondDropKey : rc::kFirstDropKey);
    }
  }
  k.dropX = f32{r.base.x};
  k.dropperState = static_cast<u32>(DropperState::Wait);
}

void Wait(u32 racer, const Racer& target) {
  RacerKind3& k = RacerKind3::At(racer);
  const Racer& r = k.racer;
  Racer::SetPose(racer, rc::kHoldBackPose);
  if (f32{target.base.x} > f32{k.dropX} + Load<f32>(k.records + rc::kDropperPassMargin)) {
    const bool empty = r.itemCounts[rc::kFirstDropCategory] == 0u && r.itemCounts[rc::kSecondDropCategory] == 0u;
    k.dropperState = static_cast<u32>(empty ? DropperState::Done : DropperState::Stalk);
  }
}

}  // namespace

// Slot 13 of kind 3.
void RacerKind3::DriveComputer(u32 racer) {
  Racer::ProbeAhead(racer);
  const u32 target = rc::Target(racer);
  if (target == 0) {
    return;
  }
  const Racer& s = Racer::At(target);
  switch (static_cast<DropperState>(u32{At(racer).dropperState})) {
    case DropperState::Stalk:
      Stalk(racer, s);
      break;
    case DropperState::Drop:
      Drop(racer);
      break;
    case DropperState::Wait:
      Wait(racer, s);
      break;
    case DropperState::Done:
      // The racer update runs the caught racer's retirement.
      At(racer).racer.runState = kRunCaught;
      break;
    default:
      break;
  }
}

GUEST_FUNCTION(a::kRacerKind3DriveComputer, RacerKind3::DriveComputer);
