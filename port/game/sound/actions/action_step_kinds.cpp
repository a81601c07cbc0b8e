// Kinds 1 and 2: the probe sound played at fixed pans and attenuations,
// then swept or ramped while it loops.

#include "port/game/sound/actions/action_kind_steps.h"
#include "port/generated/default/port_addresses.h"

namespace {

using namespace action_steps;
namespace k = action_constants;

// Sub-state 0 of both kinds: the probe sound set up, or the last step.
void SetUpOrEnd(ActionNode& n, u32 last) {
  const u32 target = FindFixed(k::kProbeSoundName, AttenuatedObjectTypeId());
  n.target = target;
  if (target == 0) {
    n.subState = last;
    return;
  }
  SetUpPannedProbe(target);
  n.subState = 1;
}

// Leaves subState where it is and only raises waiting; the sweeps below, by contrast, advance
// subState themselves.
void PlayAtPan(ActionNode& n, f32 pan) {
  SetPan(n.target, pan);
  Start(n.target);
  n.waiting = 1;
}

// Spread over many updates, with n.step as its position: 0 starts the looping sound at one end, 1
// moves the pan one step whenever StepTimerPassed answers true, 2 stops the sound and hands over
// to the next sub-state. It must be entered with step 0, so step 2 puts it back to 0 for the sweep
// that follows.
void PanSweep(ActionNode& n, u32 elapsed, bool up) {
  constexpr u32 kStepTime = 250;
  const u32 target = n.target;
  switch (u32{n.step}) {
    case 0: {
      const f32 start = up ? k::kPanSweepLow : k::K1();
      n.value = start;
      SetPan(target, start);
      SetLooping(target, 1);
      Start(target);
      n.stepTime = 0;
      n.step = 1;
      break;
    }
    case 1: {
      if (!StepTimerPassed(n, elapsed, kStepTime)) {
        break;
      }
      const f32 value = up ? f32{n.value} + k::kPanSweepStep : f32{n.value} - k::kPanSweepStep;
      n.value = value;
      SetPan(target, value);
      // The last pan sent is the first at or past the end.
      const bool more = up ? value < k::K1() : value > k::kPanSweepLow;
      if (!more) {
        n.step = 2;
      }
      break;
    }
    case 2:
      Stop(target);
      n.step = 0;
      n.subState = n.subState + 1;
      break;
    default:
      break;
  }
}

void AttenuationRamp(ActionNode& n, u32 elapsed, bool up) {
  constexpr u32 kStepTime = 100;
  constexpr u32 kStep = 250;
  constexpr u32 kTop = 10000;
  const u32 target = n.target;
  switch (u32{n.step}) {
    case 0:
      n.counter = up ? 0 : kTop;
      SetAttenuation(target, n.counter);
      SetLooping(target, 1);
      Start(target);
      n.stepTime = 0;
      n.step = 1;
      break;
    case 1: {
      if (!StepTimerPassed(n, elapsed, kStepTime)) {
        break;
      }
      n.counter = up ? n.counter + kStep : n.counter - kStep;
      SetAttenuation(target, n.counter);
      // The down ramp ends only on exactly 0, so kStep has to divide kTop: 10000 / 250 gives 40
      // steps. With a step of 300 the unsigned subtraction would pass 0 without meeting it and
      // wrap to a huge value.
      if (up ? n.counter >= kTop : n.counter == 0u) {
        n.step = 2;
      }
      break;
    }
    case 2:
      Stop(target);
      n.step = 0;
      n.subState = n.subState + 1;
      break;
    default:
      break;
  }
}

}  // namespace

u32 ActionNode::RunPanSteps(u32 node, u32 elapsed) {
  ActionNode& n = Node(node);
  switch (u32{n.subState}) {
    case 0:
      SetUpOrEnd(n, 8);
      break;
    case 1:
      PlayAtPan(n, k::K1());
      break;
    case 2:
      PlayAtPan(n, k::kPanLevel2);
      break;
    case 3:
      PlayAtPan(n, k::K0());
      break;
    case 4:
      PlayAtPan(n, k::kPanLevel4);
      break;
    case 5:
      PlayAtPan(n, k::kPanSweepLow);
      // The sweep in sub-state 6 begins at this same low pan and needs step 0 on entry.
      n.step = 0;
      break;
    case 6:
      PanSweep(n, elapsed, true);
      break;
    case 7:
      PanSweep(n, elapsed, false);
      break;
    case 8:
      // A failed look-up also lands here, with target 0, and then there is no pan to put back.
      if (n.target != 0u) {
        SetPan(n.target, k::K0());
        n.target = 0;
      }
      n.subState = 9;
      break;
    default:
      break;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kActionNodeRunPanSteps, ActionNode::RunPanSteps);

u32 ActionNode::RunAttenuationSteps(u32 node, u32 elapsed) {
  // The level the sequence leaves the sound at.
  constexpr u32 kLevelStep = 600;
  ActionNode& n = Node(node);
  const u32 sub_state = n.subState;
  if (sub_state == 0) {
    SetUpOrEnd(n, 14);
  } else if (sub_state <= 11) {
    // Sub-states 1 to 11 play at 0, 600, 1200 and so on up to 6000: sub-state 4, for example,
    // gives 600 * 3 = 1800.
    SetAttenuation(n.target, kLevelStep * (sub_state - 1));
    Start(n.target);
    n.waiting = 1;
    if (sub_state == 11) {
      n.step = 0;
    }
  } else if (sub_state == 12 || sub_state == 13) {
    // Sub-state 12 ramps up and 13 back down; each ramp ends by adding 1 to subState, so 13 leads
    // on to 14.
    AttenuationRamp(n, elapsed, sub_state == 12);
  } else if (sub_state == 14) {
    if (n.target != 0u) {
      SetAttenuation(n.target, kLevelStep);
    }
    n.subState = 15;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kActionNodeRunAttenuationSteps, ActionNode::RunAttenuationSteps);
