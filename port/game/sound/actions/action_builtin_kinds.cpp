// The built-in action kinds 3, 5, 7, 8 and 13. Each looks its target up by
// a fixed name at step 0 and keeps it only when it is of the class the kind
// drives; the later steps trust it. A step that starts the target and sets
// the wait flag leaves the advance to the record's update.

#include <array>
#include <cmath>

#include "port/game/core/names/name_hash.h"
#include "port/game/sound/actions/action_builtin_kinds.h"
#include "port/game/sound/actions/action_kind_steps.h"
#include "port/game/sound/actions/action_node.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/objects/owned_object.h"
#include "port/game/sound/service/object_registry.h"
#include "port/generated/default/port_addresses.h"

namespace {

using action_steps::Node;
using action_steps::Pause;
using action_steps::Resume;
using action_steps::SetAttenuation;
using action_steps::SetLooping;
using action_steps::SetPan;
using action_steps::SetParam;
using action_steps::SetPitch;
using action_steps::SetPosition;
using action_steps::Start;
using action_steps::StepTimerPassed;
using action_steps::Stop;

template <u32 N>
using Name = std::array<char, N>;

// Placeholders until the image's values are read (see the header).
const GuestGlobal<Name<ActionKindData::kKind3NameLength>> g_kind3_name("Action kind 3 name", {});
const GuestGlobal<Name<ActionKindData::kKind5NameLength>> g_kind5_name("Action kind 5 name", {});
const GuestGlobal<Name<ActionKindData::kKind7NameLength>> g_kind7_name("Action kind 7 name", {});
const GuestGlobal<Name<ActionKindData::kKind8NameLength>> g_kind8_name("Action kind 8 name", {});
const GuestGlobal<Name<ActionKindData::kKind13NameLength>> g_kind13_name("Action kind 13 name", {});
const GuestGlobal<std::array<be<f64>, ActionKindData::kAzimuthCount>> g_azimuths(
    "Action kind 5 azimuths",
    {be<f64>{0.0}, be<f64>{1.5707963267948966}, be<f64>{3.141592653589793}, be<f64>{4.71238898038469}});
const GuestGlobal<std::array<be<f32>, ActionKindData::kKind3ValueCount>> g_kind3_values(
    "Action kind 3 values", {be<f32>{0.5f}, be<f32>{0.625f}, be<f32>{0.75f}, be<f32>{0.875f}, be<f32>{1.0f},
                             be<f32>{1.25f}, be<f32>{1.5f}, be<f32>{1.75f}, be<f32>{2.0f}});
const GuestGlobal<be<f32>> g_kind3_step("Action kind 3 step", be<f32>{0.1f});
const GuestGlobal<be<f32>> g_kind13_rate("Action kind 13 rate", be<f32>{1.0f / 15000.0f});
const GuestGlobal<be<f32>> g_kind13_scale("Action kind 13 scale", be<f32>{1.0f});

// The registered playable object of that name, when its class is the one
// given; else 0.
u32 FindTarget(u32 name, u32 length, u32 class_word) {
  const u32 object = ObjectRegistry::FindTypedCached(HashNameLookup2(name, length, kNameSeed));
  if (object == 0 || Translate<NamedObject>(object)->typeNameId != Load<u32>(class_word)) {
    return 0;
  }
  return object;
}
u32 FindAttenuated(u32 name, u32 length) { return FindTarget(name, length, ObjectRegistry::kTypeWordA); }
u32 FindGroup(u32 name, u32 length) { return FindTarget(name, length, ObjectRegistry::kTypeWordB); }

// The attenuated sound's positional switch, stored the way its own setter
// stores it: the mode, and the pitch base back to one.
void SetPositional(u32 object, u8 flag) {
  CommonParameters& p = Translate<CommonObject>(object)->params;
  p.positioningMode = flag;
  p.pitchBase = Load<f32>(kFrameworkUnit);
}

// The listener at the origin facing +Z with +Y up.
void ListenerAtOrigin() {
  GuestStackFrame frame(48);
  const u32 pose = frame.address();
  const f32 values[12] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1};
  for (u32 i = 0; i < 12; ++i) {
    Store<f32>(pose + i * 4, values[i]);
  }
  SoundApi::SetListener(pose, pose + 12, pose + 24, pose + 36);
}

f32 Kind3Value(u32 index) { return Load<f32>(ActionKindData::Kind3Values() + index * 4); }

// One ramp step of kind 3 (rising or falling), by its phase.
void Kind3Ramp(ActionNode& n, u32 elapsed, bool rising, u32 next) {
  const u32 target = n.target;
  const f32 first = Kind3Value(0);
  const f32 last = Kind3Value(ActionKindData::kKind3ValueCount - 1);
  switch (u32{n.step}) {
    case 0:
      n.value = rising ? first : last;
      SetAttenuation(target, 1200);
      SetPitch(target, n.value);
      SetLooping(target, 1);
      Start(target);
      n.step = 1;
      n.stepTime = 0;
      break;
    case 1: {
      if (!StepTimerPassed(n, elapsed, 50u)) {
        break;
      }
      const f32 d = Load<f32>(ActionKindData::Kind3Step());
      const f32 value = rising ? n.value + d : n.value - d;
      n.value = value;
      SetPitch(target, value);
      if (rising ? !(value < last) : !(value > first)) {
        n.step = 2;
      }
      break;
    }
    case 2:
      Stop(target);
      n.step = 0;
      n.subState = next;
      break;
    default:
      break;
  }
}

}  // namespace

u32 ActionKindData::Kind3Name() { return g_kind3_name.address(); }
u32 ActionKindData::Kind5Name() { return g_kind5_name.address(); }
u32 ActionKindData::Kind7Name() { return g_kind7_name.address(); }
u32 ActionKindData::Kind8Name() { return g_kind8_name.address(); }
u32 ActionKindData::Kind13Name() { return g_kind13_name.address(); }
u32 ActionKindData::Kind5Azimuths() { return g_azimuths.address(); }
u32 ActionKindData::Kind3Values() { return g_kind3_values.address(); }
u32 ActionKindData::Kind3Step() { return g_kind3_step.address(); }
u32 ActionKindData::Kind13Rate() { return g_kind13_rate.address(); }
u32 ActionKindData::Kind13Scale() { return g_kind13_scale.address(); }

// Kind 3: sub-state 0 set-up, 1 to 9 single plays, 10 and 11 the ramps, 12
// the end.
u32 ActionNode::StepKind3(u32 node, u32 elapsed) {
  ActionNode& n = Node(node);
  const u32 sub_state = n.subState;
  if (sub_state == 0) {
    const u32 target = FindAttenuated(ActionKindData::Kind3Name(), ActionKindData::kKind3NameLength);
    n.target = target;
    if (target == 0) {
      n.subState = 13;
      return 0;
    }
    SetAttenuation(target, 0);
    SetLooping(target, 0);
    SetPositional(target, 0);
    SetPan(target, 0.0f);
    n.subState = 1;
  } else if (sub_state <= 9) {
    SetPitch(n.target, Kind3Value(sub_state - 1));
    Start(n.target);
    n.waiting = 1;
    if (sub_state == 9) {
      n.step = 0;
    }
  } else if (sub_state == 10) {
    Kind3Ramp(n, elapsed, true, 11);
  } else if (sub_state == 11) {
    Kind3Ramp(n, elapsed, false, 12);
  } else if (sub_state == 12) {
    SetPitch(n.target, 1.0f);
    n.subState = 13;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kActionStepKind3, ActionNode::StepKind3);

// Kind 5: sub-state 0 set-up, 1 to 24 one play each, 25 the end.
u32 ActionNode::StepKind5(u32 node, u32 /*elapsed*/) {
  ActionNode& n = Node(node);
  const u32 sub_state = n.subState;
  if (sub_state == 0) {
    const u32 target = FindAttenuated(ActionKindData::Kind5Name(), ActionKindData::kKind5NameLength);
    n.target = target;
    if (target == 0) {
      n.subState = 25;
      return 0;
    }
    SetAttenuation(target, 1200);
    // Each play must end by itself: it is waited for.
    SetLooping(target, 0);
    SetPositional(target, 1);
    ListenerAtOrigin();
    SetPosition(target, 0.0f, 0.0f, 0.0f);
    Node(node).subState = 1;
  } else if (sub_state <= 24) {
    const f64 azimuth = Load<f64>(ActionKindData::Kind5Azimuths() + (sub_state - 1) / 6 * 8);
    const u32 attenuation = 600 * ((sub_state - 1) % 6);
    const f32 sa = static_cast<f32>(std::sin(azimuth));
    const f32 ca = static_cast<f32>(std::cos(azimuth));
    const f32 radius = 10.0f;
    const u32 target = n.target;
    SetPosition(target, radius * sa, 0.0f, radius * ca);
    SetAttenuation(target, attenuation);
    Start(target);
    Node(node).waiting = 1;
  } else if (sub_state == 25) {
    n.subState = 26;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kActionStepKind5, ActionNode::StepKind5);

// Kind 7: sub-state 0 set-up, 1 pause cycles, 2 stop cycles, 3 restarts, 4
// the end. The rhythm is counted in calls, so it is the same at any frame
// rate.
u32 ActionNode::StepKind7(u32 node, u32 /*elapsed*/) {
  ActionNode& n = Node(node);
  const u32 sub_state = n.subState;
  const u32 target = n.target;
  switch (sub_state) {
    case 0: {
      const u32 found = FindAttenuated(ActionKindData::Kind7Name(), ActionKindData::kKind7NameLength);
      n.target = found;
      if (found == 0) {
        n.subState = 4;
        return 0;
      }
      SetAttenuation(found, 1200);
      SetLooping(found, 1);
      SetPositional(found, 0);
      SetPan(found, 0.0f);
      Start(found);
      ActionNode& after = Node(node);
      after.step = 0;
      after.subState = 1;
      after.stepTime = 0;
      after.counter = 0;
      break;
    }
    case 1:
    case 2: {
      // Pause cycles: quiet to 50, paused 51 to 70. Stop cycles: quiet to
      // 40, stopped 41 to 120.
      const u32 quiet = sub_state == 1 ? 50 : 40;
      const u32 end = sub_state == 1 ? 70 : 120;
      const u32 cycles = sub_state == 1 ? 8 : 4;
      n.stepTime = n.stepTime + 1;
      if (n.step == 0u) {
        if (n.stepTime > end) {
          n.step = 1;
        } else if (n.stepTime > quiet) {
          sub_state == 1 ? Pause(target) : Stop(target);
        }
      } else if (n.step == 1u) {
        sub_state == 1 ? Resume(target) : Start(target);
        ActionNode& after = Node(node);
        after.counter = after.counter + 1;
        after.step = 0;
        after.stepTime = 0;
        if (after.counter >= cycles) {
          after.counter = 0;
          after.subState = sub_state + 1;
        }
      }
      break;
    }
    case 3:
      n.stepTime = n.stepTime + 1;
      if (n.stepTime > 50u) {
        Start(target);
        ActionNode& after = Node(node);
        after.counter = after.counter + 1;
        after.stepTime = 0;
        if (after.counter >= 4u) {
          Stop(target);
          after.counter = 0;
          after.subState = 4;
        }
      }
      break;
    case 4:
      n.subState = 5;
      break;
    default:
      break;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kActionStepKind7, ActionNode::StepKind7);

// Kind 8: sub-state 0 set-up, 1 the repeated starts, 2 the end. The timer
// counts calls, not time: frames spent waiting do not advance it.
u32 ActionNode::StepKind8(u32 node, u32 /*elapsed*/) {
  ActionNode& n = Node(node);
  switch (u32{n.subState}) {
    case 0: {
      const u32 target = FindGroup(ActionKindData::Kind8Name(), ActionKindData::kKind8NameLength);
      n.target = target;
      if (target == 0) {
        n.subState = 2;
        return 0;
      }
      Start(target);
      ActionNode& after = Node(node);
      after.waiting = 0;
      after.stepTime = 0;
      after.counter = 0;
      after.subState = 1;
      break;
    }
    case 1:
      if (n.counter >= 20u) {
        Start(n.target);
        ActionNode& after = Node(node);
        after.waiting = 1;
        after.stepTime = 0;
        break;
      }
      if (n.stepTime > 80u) {
        n.stepTime = 0;
        n.counter = n.counter + 1;
      }
      if (n.stepTime == 0u) {
        Start(n.target);
        Node(node).waiting = 0;
      }
      Node(node).stepTime = Node(node).stepTime + 1;
      break;
    case 2:
      n.subState = 3;
      break;
    default:
      break;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kActionStepKind8, ActionNode::StepKind8);

// Kind 13: sub-state 0 set-up, 1 start, 2 rising ramp, 3 falling ramp, 4
// stop, 5 reset. The limit is tested before the time is added, so each
// ramp's last value lies up to one frame past 15 s.
u32 ActionNode::StepKind13(u32 node, u32 elapsed) {
  ActionNode& n = Node(node);
  const u32 target = n.target;
  const f32 rate = Load<f32>(ActionKindData::Kind13Rate());
  const f32 scale = Load<f32>(ActionKindData::Kind13Scale());
  constexpr u32 kRampTime = 15000;
  switch (u32{n.subState}) {
    case 0: {
      const u32 found = FindGroup(ActionKindData::Kind13Name(), ActionKindData::kKind13NameLength);
      n.target = found;
      if (found == 0) {
        n.subState = 5;
        return 0;
      }
      n.waiting = 0;
      n.counter = 0;
      n.subState = 1;
      break;
    }
    case 1:
      SetParam(target, 0, 0.0f);
      SetParam(target, 1, 1.0f);
      Start(target);
      {
        ActionNode& after = Node(node);
        after.value = 0.0f;
        after.lastElapsed = elapsed;
        after.stepTime = 0;
        after.subState = 2;
      }
      break;
    case 2: {
      n.lastElapsed = elapsed;
      if (n.stepTime >= kRampTime) {
        n.stepTime = 0;
        n.subState = 3;
        break;
      }
      n.stepTime = n.stepTime + elapsed;
      const f32 t = static_cast<f32>(u32{n.stepTime});
      const f32 value = scale * static_cast<f32>(t * rate);
      n.value = value;
      SetParam(target, 0, value);
      break;
    }
    case 3: {
      if (n.stepTime >= kRampTime) {
        n.subState = 4;
        break;
      }
      n.stepTime = n.stepTime + elapsed;
      n.lastElapsed = elapsed;
      const f32 t = static_cast<f32>(u32{n.stepTime});
      // One fused multiply-subtract, then rounded to single precision.
      const f32 u = static_cast<f32>(std::fma(static_cast<f64>(t), static_cast<f64>(rate), -1.0));
      const f32 value = -u * scale;
      n.value = value;
      SetParam(target, 0, value);
      break;
    }
    case 4:
      SetParam(target, 0, 0.0f);
      Stop(target);
      Node(node).subState = 5;
      break;
    case 5:
      n.stepTime = 0;
      n.lastElapsed = 0;
      n.value = 0.0f;
      n.subState = 6;
      break;
    default:
      break;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kActionStepKind13, ActionNode::StepKind13);

namespace {

// The five handlers join the kind dispatch at start-up.
struct Registration {
  Registration() {
    ActionNode::SetKindHandler(3, &ActionNode::StepKind3);
    ActionNode::SetKindHandler(5, &ActionNode::StepKind5);
    ActionNode::SetKindHandler(7, &ActionNode::StepKind7);
    ActionNode::SetKindHandler(8, &ActionNode::StepKind8);
    ActionNode::SetKindHandler(13, &ActionNode::StepKind13);
  }
};
const Registration g_registration;

}  // namespace
