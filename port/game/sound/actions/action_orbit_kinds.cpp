// Kinds 4 and 6: the probe sound placed around and past the listener, at
// fixed points and then travelling while it loops.

#include <cmath>

#include "port/game/sound/actions/action_kind_steps.h"
#include "port/generated/default/port_addresses.h"

namespace {

using namespace action_steps;
namespace k = action_constants;

// On the circle of radius K3 in the listener's plane, at the angle in
// radians.
void PlaceOnCircle(u32 target, f64 angle) {
  const f32 radius = k::K3();
  // Sine goes to x and cosine to z, so angle 0 lies on the z axis at distance K3 and a quarter
  // turn later the sound is on the x axis. Both are rounded to float before the multiplication;
  // multiplying first could change the last bit.
  const f32 sine = static_cast<f32>(std::sin(angle));
  const f32 cosine = static_cast<f32>(std::cos(angle));
  SetPosition(target, radius * sine, k::K0(), radius * cosine);
}

// The sweep keeps its value unscaled, so its step and its end are compared in one unit and only
// the placing converts to radians.
void PlaceAtSweepAngle(u32 target, f32 value) { PlaceOnCircle(target, value * k::kOrbitAngleScale); }

// Sub-states 14 (forward) and 15 (backward).
void OrbitSweep(ActionNode& n, u32 elapsed, bool forward) {
  constexpr u32 kStepTime = 50;
  const u32 target = n.target;
  switch (u32{n.step}) {
    case 0: {
      const f32 start = forward ? k::K0() : k::kOrbitSweepEnd;
      n.value = start;
      // Looping and position come before the start, so the sound begins at the right place and
      // does not run out during the sweep.
      SetLooping(target, 1);
      PlaceAtSweepAngle(target, start);
      Start(target);
      n.step = 1;
      n.stepTime = 0;
      break;
    }
    case 1: {
      if (!StepTimerPassed(n, elapsed, kStepTime)) {
        break;
      }
      const f32 value = forward ? f32{n.value} + k::kOrbitAngleStep : f32{n.value} - k::kOrbitAngleStep;
      n.value = value;
      // Placed before the end test, so the last point heard can lie at the end value or just past
      // it.
      PlaceAtSweepAngle(target, value);
      // A not-a-number angle ends the sweep as well.
      const bool more = forward ? value < k::kOrbitSweepEnd : value > k::K0();
      if (!more) {
        n.step = 2;
      }
      break;
    }
    case 2:
      Stop(target);
      // The forward sweep hands over to the backward one, 14 to 15, and that one to the closing
      // step 16. The step must return to 0, or the next sweep would skip its set-up.
      n.subState = forward ? 15 : 16;
      n.step = 0;
      break;
    default:
      break;
  }
}

// Sub-states 1 to 3: one pass from the start towards the end, moving a unit
// every update after more than 20 ms.
void FlyByPass(ActionNode& n, u32 elapsed, f32 minimum_distance) {
  constexpr u32 kStepTime = 20;
  const u32 target = n.target;
  const f32 zero = k::K0();
  switch (u32{n.step}) {
    case 0:
      n.value = k::kFlyByStartX;
      SetPosition(target, k::kFlyByStartX, zero, zero);
      SetDistanceRange(target, minimum_distance, k::K4());
      SetLooping(target, 1);
      Start(target);
      n.step = 1;
      n.stepTime = 0;
      break;
    case 1: {
      if (!StepTimerPassed(n, elapsed, kStepTime)) {
        break;
      }
      const f32 x = f32{n.value} - k::K1();
      n.value = x;
      SetPosition(target, x, zero, zero);
      // Reaching the end value exactly finishes the pass, and so does a value that is not a
      // number.
      if (!(x > k::kFlyByEndX)) {
        n.step = 2;
      }
      break;
    }
    case 2:
      Stop(target);
      // Leads from pass to pass, 1 to 2 to 3, and then to the closing sub-state 4.
      n.subState = n.subState + 1;
      n.step = 0;
      break;
    default:
      break;
  }
}

}  // namespace

// Sub-states 1 to 13 start the sound and set waiting without moving on themselves; UpdateKind
// advances the sub-state once the target is idle. Only the sweeps and the first and last steps
// write it here.
u32 ActionNode::RunOrbit(u32 node, u32 elapsed) {
  ActionNode& n = Node(node);
  const u32 sub_state = n.subState;
  if (sub_state == 0) {
    const u32 target = SetUpPositionedProbe();
    n.target = target;
    // Without a probe the action goes straight to 16, which writes 17, one past kind 4's last
    // sub-state, and so ends it.
    n.subState = target == 0 ? 16 : 1;
  } else if (sub_state == 1) {
    const f32 zero = k::K0();
    SetPosition(n.target, zero, zero, zero);
    Start(n.target);
    n.waiting = 1;
  } else if (sub_state <= 13) {
    // Sub-states 2 to 13 use the angles 0 to 11, so the table needs twelve entries.
    PlaceOnCircle(n.target, k::kOrbitAngles[sub_state - 2]);
    Start(n.target);
    n.waiting = 1;
    if (sub_state == 13) {
      n.step = 0;
    }
  } else if (sub_state == 14 || sub_state == 15) {
    OrbitSweep(n, elapsed, sub_state == 14);
  } else if (sub_state == 16) {
    n.subState = 17;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kActionNodeRunOrbit, ActionNode::RunOrbit);

// The three passes differ only in the minimum distance given to the sound. A missing probe skips
// them: 4 then writes 5, past kind 6's last sub-state.
u32 ActionNode::RunFlyBy(u32 node, u32 elapsed) {
  ActionNode& n = Node(node);
  switch (u32{n.subState}) {
    case 0: {
      const u32 target = SetUpPositionedProbe();
      n.target = target;
      if (target == 0) {
        n.subState = 4;
      } else {
        n.subState = 1;
        n.step = 0;
      }
      break;
    }
    case 1:
      FlyByPass(n, elapsed, k::K1());
      break;
    case 2:
      FlyByPass(n, elapsed, k::K3());
      break;
    case 3:
      FlyByPass(n, elapsed, k::kFlyByNearDistance);
      break;
    case 4:
      n.subState = 5;
      break;
    default:
      break;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kActionNodeRunFlyBy, ActionNode::RunFlyBy);
