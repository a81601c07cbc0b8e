// Kinds 12, 17 and 19: a fixed object played while one of its settings
// changes.

#include <cmath>

#include "port/game/sound/actions/action_kind_steps.h"
#include "port/generated/default/port_addresses.h"

namespace {

using namespace action_steps;
namespace k = action_constants;

// Kind 12's value of parameter 0 for the sub-states that play.
f32 SweepValue(u32 sub_state) {
  // Sub-states 0 and 11 look up a group and do not come here. The default serves 1 to 8 and 13 to
  // 15, so the table is indexed by the sub-state itself and must reach index 15.
  switch (sub_state) {
    case 9:
      return k::K1();
    case 10:
    case 12:
      return k::K0();
    case 16:
      return k::K4();
    default:
      return k::kSweepValues[sub_state];
  }
}

// Kinds 17's play of the instance: started once, done at the first update
// it is idle, the start's own update included.
void PlayInstanceOnce(ActionNode& n, u32 next) {
  const u32 instance = n.instance;
  // The counter is 1 for a start still to be made and 2 while it plays. The caller has to set it
  // to 1 beforehand; at 0 neither test holds and the sub-state would never move on.
  if (n.counter == 1u) {
    Start(instance);
    n.counter = 2;
  }
  if (n.counter == 2u && IsIdle(instance)) {
    n.counter = 0;
    n.subState = next;
  }
}

void StartFadePhase(ActionNode& n, u32 object, u32 elapsed) {
  SetParam(object, 0, k::K0());
  SetParam(object, 1, k::K1());
  Start(object);
  n.value = k::K0();
  n.lastElapsed = elapsed;
  n.stepTime = 0;
}

// One update of a ramp of about fifteen seconds: true once it is over. The
// test is made on the time before this update's, so the last value may lie
// a little past the end.
bool RampStep(ActionNode& n, u32 object, u32 elapsed, bool up) {
  constexpr u32 kRampEnd = 14999;
  n.lastElapsed = elapsed;
  // With updates of 16 ms, the time is 14992 after 937 of them, which is not yet over, so one more
  // sets a value for 15008. The update after that returns true without touching the parameter.
  if (n.stepTime > kRampEnd) {
    return true;
  }
  n.stepTime = n.stepTime + elapsed;
  const f32 t = static_cast<f32>(u32{n.stepTime});
  // The falling ramp is K1 - t * slope, computed with a single rounding. A separate multiplication
  // and subtraction could differ in the last bit.
  const f32 position = up ? t * k::kFadeSlope : std::fmaf(-t, k::kFadeSlope, k::K1());
  const f32 value = position * k::kFadeScale;
  n.value = value;
  SetParam(object, 0, value);
  return false;
}

}  // namespace

u32 ActionNode::RunSettingChangePlay(u32 node, u32 /*elapsed*/) {
  ActionNode& n = Node(node);
  switch (u32{n.subState}) {
    case 0: {
      n.instance = 0;
      const u32 target = FindFixed(k::kProbeSoundName, AttenuatedObjectTypeId());
      n.target = target;
      if (target == 0) {
        n.subState = 6;
        break;
      }
      SetUpPannedProbe(target);
      // Set here for sub-state 3, two steps later; sub-states 1 and 2 leave the counter alone.
      n.counter = 1;
      n.subState = 1;
      break;
    }
    case 1:
      Start(n.target);
      n.waiting = 1;
      break;
    case 2: {
      const u32 instance = GetInstance(n.target);
      n.instance = instance;
      // Without an instance the sequence goes to 6 rather than past the end, so the clean-up there
      // still runs.
      n.subState = instance == 0 ? 6 : 3;
      break;
    }
    case 3:
      PlayInstanceOnce(n, 4);
      break;
    case 4:
      // The pitch is changed on the target, while sub-state 5 then plays the instance fetched in
      // 2, so both are heard after the change.
      SetPitch(n.target, k::kChangedPitch);
      Start(n.target);
      n.counter = 1;
      n.waiting = 1;
      break;
    case 5:
      PlayInstanceOnce(n, 6);
      break;
    case 6:
      // The object was looked up and not made for this action, so the changed pitch would stay on
      // it. When the look-up failed there is nothing to reset, and 7 ends kind 17.
      if (n.target != 0u) {
        SetPitch(n.target, k::K1());
        n.target = 0;
      }
      n.subState = 7;
      break;
    default:
      break;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kActionNodeRunSettingChangePlay, ActionNode::RunSettingChangePlay);

// Sub-states 1 to 4 start, raise, lower and stop the group itself; 6 to 9 do the same with its
// instance, which 5 fetches in between. Each shared case picks its object by the sub-state.
u32 ActionNode::RunFadeUpDown(u32 node, u32 elapsed) {
  ActionNode& n = Node(node);
  switch (u32{n.subState}) {
    case 0: {
      const u32 target = FindFixed(k::kFadeUpDownName, OwnedObjectGroupTypeId());
      n.target = target;
      if (target != 0) {
        n.waiting = 0;
        n.counter = 0;
        n.subState = 1;
      } else {
        n.subState = 10;
      }
      break;
    }
    case 1:
    case 6: {
      const u32 object = n.subState == 1u ? u32{n.target} : u32{n.instance};
      StartFadePhase(n, object, elapsed);
      n.subState = n.subState + 1;
      break;
    }
    case 2:
    case 7: {
      const u32 object = n.subState == 2u ? u32{n.target} : u32{n.instance};
      if (RampStep(n, object, elapsed, true)) {
        // The falling ramp measures its own time from 0. Without this reset it would find the time
        // already past the end and finish at once.
        n.stepTime = 0;
        n.subState = n.subState + 1;
      }
      break;
    }
    case 3:
    case 8: {
      const u32 object = n.subState == 3u ? u32{n.target} : u32{n.instance};
      if (RampStep(n, object, elapsed, false)) {
        // The time is not reset here, because StartFadePhase does so before the next ramp and
        // sub-state 10 at the end.
        n.subState = n.subState + 1;
      }
      break;
    }
    case 4:
    case 9: {
      const u32 object = n.subState == 4u ? u32{n.target} : u32{n.instance};
      SetParam(object, 0, k::K0());
      Stop(object);
      n.subState = n.subState + 1;
      break;
    }
    case 5: {
      const u32 instance = GetInstance(n.target);
      n.instance = instance;
      if (instance == 0) {
        // Without an instance the second half is left out; 10 clears the ramp's values and writes
        // 11, past kind 19's last sub-state.
        n.subState = 10;
      } else {
        n.counter = 0;
        n.subState = 6;
      }
      break;
    }
    case 10:
      n.stepTime = 0;
      n.lastElapsed = 0;
      n.value = k::K0();
      n.subState = 11;
      break;
    default:
      break;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kActionNodeRunFadeUpDown, ActionNode::RunFadeUpDown);

u32 ActionNode::RunParameterSweep(u32 node, u32 /*elapsed*/) {
  ActionNode& n = Node(node);
  const u32 sub_state = n.subState;
  if (sub_state == 0 || sub_state == 11) {
    // The second look-up drops the first group whether or not it finds one.
    const u32 target = sub_state == 0 ? FindFixed(k::kSweepFirstName, OwnedObjectGroupTypeId())
                                      : FindFixed(k::kSweepSecondName, OwnedObjectGroupTypeId());
    n.target = target;
    if (target != 0) {
      n.waiting = 0;
      n.counter = 0;
      // Goes from 0 to 1 or from 11 to 12, the first playing step of the group just found.
      n.subState = sub_state + 1;
    } else {
      n.subState = 17;
    }
  } else if (sub_state <= 16) {
    // The parameter is set before the start, so the play begins with its new value. Waiting then
    // lets UpdateKind move to the next value once the group is idle.
    SetParam(n.target, 0, SweepValue(sub_state));
    Start(n.target);
    n.waiting = 1;
  } else if (sub_state == 17) {
    // One past kind 12's last sub-state, 17, which ends the action in this update.
    n.subState = 18;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kActionNodeRunParameterSweep, ActionNode::RunParameterSweep);
