// The kind-2 computer control: the rammer draws level with player one on
// one side, charges to a point ahead of it, crashes there, shoves player
// one aside when close enough and then retires from the race.

#include <cmath>

#include "port/game/core/frame_state/tick_words.h"
#include "port/game/render/draw/debug_circle.h"
#include "port/game/sound/service/handle_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/racer/racer_computer.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene_types/animated_model.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;
namespace rc = racer_computer;

namespace {

// DriveComputer switches on these values as stored in rammerState. Their numeric order matters:
// its last step tests the range from Crash to Retire, and RacerKind2::Reset starts a racer with a
// plain 0, which is Approach.
enum class RammerState : u32 { Approach = 0, Charge = 1, Crash = 2, Shove = 3, Retire = 4 };

constexpr u32 kCrashAnimation = 0x2D0B64D5;
constexpr u32 kCrashVibration = 1;
constexpr u32 kCrashSoundSlot = 5;
constexpr u32 kRunOut = 1;

f32 K0() { return SceneZero(); }
f32 K1() { return SceneOne(); }

bool IsHumanNumber(u32 number) {
  // Read as signed, a number with its top bit set turns negative and fails the lower bound; 0, a
  // computer racer, fails it too.
  const s32 n = static_cast<s32>(number);
  return n >= 1 && n <= 4;
}

// A human-driven rammer hears the held-back engine layer.
void HumanSoundSwitch(u32 racer) {
  if (!IsHumanNumber(Racer::At(racer).playerNumber)) {
    return;
  }
  const f32 fade = TheRacerConstants().engineSoundFadeTime;
  Racer::FadeInSound(racer, 2, fade);
  Racer::FadeOutSound(racer, 1, fade);
  Racer::FadeOutSound(racer, 0, fade);
}

// The owner's screen effects end with the crash; an owner without its
// effect child has none to end.
void ResetOwnerEffects(u32 scene) {
  const u32 owner = scene != 0 ? u32{Scene::At(scene).owner} : 0u;
  const u32 holder = owner != 0 ? Load<u32>(owner + scene_owner::kHolder) : 0u;
  if (holder == 0) {
    return;
  }
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(owner + scene_owner::kPulseFloats + 4 * i, K0());
  }
  for (u32 i = 0; i < 3; ++i) {
    Store<f32>(holder + scene_owner::kHolderPulseFloats + 4 * i, K0());
  }
}

// The approach: draw level with the target on the side's lane, aim at it
// and charge once near enough, unless a line object stands in the way.
void Approach(u32 racer, const Racer& target, f32 d, f32 lane) {
  RacerKind2& k = RacerKind2::At(racer);
  Racer& r = k.racer;
  const u32 p = k.records;
  r.laneY = lane;
  const f32 x = r.base.x;
  const f32 y = r.base.y;
  // Beyond the approach radius the steering and the stored aim stay untouched. A target behind
  // brings the hold-back pose, one ahead leaves the pose as it was.
  if (d > Load<f32>(p + rc::kRammerApproachRadius)) {
    if (f32{target.base.x} < x) {
      Racer::SetPose(racer, rc::kHoldBackPose);
    }
    return;
  }
  // Drawn before the aim is refreshed, so the circle marks the point stored by an earlier call.
  if (RaceDebugDraw() != 0) {
    DebugDraw::AddCircle(k.ramTargetX, k.ramTargetY, r.base.z, r.bodyRadius, rc::kApproachColour);
  }
  k.ramTargetX = f32{target.base.x};
  k.ramTargetY = lane;
  if (f32{k.ramTargetX} < x) {
    Racer::SetPose(racer, rc::kHoldBackPose);
  }
  // The strength follows the y gap to the target, while the sign leads towards the lane: with a
  // side offset of 4, a gap of 1 gives 0.25, negative when the lane lies at a smaller y.
  const f32 v = rc::ClampUnit(std::fabs(f32{target.base.y} - y) / Load<f32>(p + rc::kRammerSideOffset));
  r.steer = f32{k.ramTargetY} < y ? -v : v;
  const f32 e = rc::Distance(f32{k.ramTargetX} - x, f32{k.ramTargetY} - y);
  // As a negated less-than, this also keeps the rammer approaching when the distance is not a
  // number.
  if (!(e < f32{TheRacerControlConstants().nearRadius})) {
    return;
  }
  // The charge aims ahead of the target: 30 lead frames at a step of 1/60 give t = 0.5, so a
  // target at x = 100 with heading x 1 yields 100.5. The heading enters without the speed, and the
  // y term adds zero.
  const f32 t = static_cast<f32>(Load<s32>(p + rc::kRammerLeadFrames)) * RacerFrameStep();
  const f32 px = f32{target.base.x} + f32{target.heading[0]} * t;
  const f32 py = f32{target.base.y} + K0() * t;
  // The crossing query takes guest addresses, so both points live on the guest stack: the end
  // point in bytes 0 to 7, the scratch point in 8 to 15, both preset to the predicted point.
  GuestStackFrame frame(16);
  const u32 end = frame.address();
  const u32 scratch = end + 8;
  Store<f32>(end, px);
  Store<f32>(end + 4, py);
  Store<f32>(scratch, px);
  Store<f32>(scratch + 4, py);
  if (Scene::FindRailCrossing(r.base.scene, tol::memory::HostToGuest(&r.base.x), end, scratch, r.sectionIndex, 0) ==
      0) {
    k.rammerState = static_cast<u32>(RammerState::Charge);
    // From here the aim is frozen, as Charge reads it but does not move it. With a crossing found,
    // the state stays Approach and the next call tries again.
    k.ramTargetX = px;
    k.ramTargetY = py;
  }
}

void Charge(u32 racer, const Racer& target, u8 switched) {
  RacerKind2& k = RacerKind2::At(racer);
  Racer& r = k.racer;
  // Crash and Shove leave this flag alone, so Shove picks its push direction with the value from
  // the last charging frame.
  k.sideSwitched = switched;
  k.directSteer = 1;
  if (RaceDebugDraw() != 0) {
    DebugDraw::AddCircle(k.ramTargetX, k.ramTargetY, r.base.z, r.bodyRadius, rc::kAimColour);
  }
  const RacerComputerConstants& c = TheRacerComputerConstants();
  r.speed = f32{target.speed} + f32{c.chaseMargin};
  r.steer = f32{r.base.y} > f32{k.ramTargetY} ? f32{c.steerAbove} : f32{c.steerBelow};
  // Passing the aim ends the charge, but the work of Crash waits for the next call.
  if (f32{k.ramTargetX} < f32{r.base.x}) {
    HumanSoundSwitch(racer);
    r.pose = rc::kCrashPose;
    k.rammerState = static_cast<u32>(RammerState::Crash);
    if (r.muted == 0) {
      HandleObject::SetActive(k.crashSound, 1);
    }
  }
}

void Crash(u32 racer) {
  RacerKind2& k = RacerKind2::At(racer);
  Racer& r = k.racer;
  r.base.extentFlag = 0;
  HumanSoundSwitch(racer);
  r.pose = rc::kCrashPose;
  k.rammerState = static_cast<u32>(RammerState::Shove);
  k.crashFrames = 0;
  // One tick rate's worth of calls is the length of the Shove state; Crash itself lasts a single
  // call.
  const u32 rate = TickRate();
  k.crashLength = rate;
  k.crashRate = rate;
  r.colour = kRacerTrailCaughtColour;
  ResetOwnerEffects(r.base.scene);
  const f32 fade = TheRacerConstants().soundFadeTime;
  Racer::FadeOutAllSounds(racer, 0, fade);
  Racer::StopLoopSounds(racer);
  Racer::FadeInSound(racer, kCrashSoundSlot, fade);
  r.muted = 1;
}

void Shove(u32 racer, u32 target, f32 d, u8 side) {
  RacerKind2& k = RacerKind2::At(racer);
  Racer& r = k.racer;
  const u32 p = k.records;
  Racer::PlayVibration(target, kCrashVibration);
  if (const u32 holder = r.modelHolder; holder != 0u) {
    const AnimatedModel& h = AnimatedModel::At(holder);
    // Shove runs frame after frame, so without the id check the crash animation would restart each
    // time.
    if (h.state > 0 && h.animationId != kCrashAnimation) {
      AnimatedModel::StartAnimation(holder, kCrashAnimation, 0, 0);
    }
  }
  HumanSoundSwitch(racer);
  r.pose = rc::kCrashPose;
  const f32 radius = Load<f32>(p + rc::kRammerShoveRadius);
  if (RaceDebugDraw() != 0) {
    DebugDraw::AddCircle(r.base.x, r.base.y, r.base.z, radius, rc::kAimColour);
  }
  // The latch allows one shove until RacerKind2::Reset clears it.
  if (d < radius && k.shoveDone == 0) {
    k.shoveDone = 1;
    Racer::SetEffectModelShown(target, 1);
    Racer& t = Racer::At(target);
    t.speed = K0();
    const f32 push = Load<f32>(p + rc::kRammerShovePush);
    // Together the flags undo a lane switch: side 0 without a switch gives +push, and so does side
    // 0 turned into 1 by a switch. Side 1 without a switch gives -push.
    t.steerSmoothed = (side != 0) == (k.sideSwitched != 0) ? push : -push;
  }
  // Compared before it is incremented: with a length of 60 the counter reads 60 on the 61st call,
  // which sets Retire.
  if (k.crashFrames >= k.crashLength) {
    k.rammerState = static_cast<u32>(RammerState::Retire);
  }
  k.crashFrames = k.crashFrames + 1;
}

}  // namespace

// Slot 13 of kind 2.
void RacerKind2::DriveComputer(u32 racer) {
  Racer::ProbeAhead(racer);
  const u32 target = rc::Target(racer);
  if (target == 0) {
    return;
  }
  RacerKind2& k = At(racer);
  Racer& r = k.racer;
  const Racer& s = Racer::At(target);
  const f32 d = rc::Distance(f32{s.base.x} - f32{r.base.x}, f32{s.base.y} - f32{r.base.y});
  const RacerComputerConstants& c = TheRacerComputerConstants();
  const f32 offset = Load<f32>(k.records + rc::kRammerSideOffset);
  const f32 sy = s.base.y;
  u8 side = f32{r.base.y} > sy ? 1 : 0;
  u8 switched = 0;
  // A lane off the track moves to the other side: with the top at 5, an offset of 2 and the target
  // at y = 4, 6 is too high and the lane becomes 2. The second test sees the side chosen here, so
  // it has the last word.
  if (side == 1 && sy + offset > f32{c.trackTop}) {
    side = 0;
    switched = 1;
  }
  if (side == 0 && sy - offset < f32{c.trackBottom}) {
    side = 1;
    switched = 1;
  }
  const f32 lane = side == 1 ? sy + offset : sy - offset;
  // Cleared before the switch, so the flag stays set just on frames where Charge sets it again.
  k.directSteer = 0;
  switch (static_cast<RammerState>(u32{k.rammerState})) {
    case RammerState::Approach:
      Approach(racer, s, d, lane);
      break;
    case RammerState::Charge:
      Charge(racer, s, switched);
      break;
    case RammerState::Crash:
      Crash(racer);
      break;
    case RammerState::Shove:
      Shove(racer, target, d, side);
      break;
    case RammerState::Retire:
      HumanSoundSwitch(racer);
      r.pose = rc::kCrashPose;
      break;
    default:
      break;
  }
  // Read again after the switch, so the call that moves from Charge to Crash already advances the
  // retirement.
  const u32 state = k.rammerState;
  if (state >= static_cast<u32>(RammerState::Crash) && state <= static_cast<u32>(RammerState::Retire) &&
      Racer::UpdateRetirement(racer) != 0) {
    r.runState = kRunOut;
    r.inPlay = 0;
    Racer::FadeOutAllSounds(racer, 1, K1());
  }
}

GUEST_FUNCTION(a::kRacerKind2DriveComputer, RacerKind2::DriveComputer);
