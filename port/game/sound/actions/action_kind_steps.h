#pragma once

// What the scripted action kinds share: the node, the fixed-target look-up
// and the calls they make on the objects they play.

#include "port/game/sound/actions/action_kind_constants.h"
#include "port/game/sound/actions/action_node.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/owned_object.h"

namespace action_steps {

inline ActionNode& Node(u32 node) { return *Translate<ActionNode>(node); }

// The playable object registered under the fixed name, or 0 when there is
// none or it is of another class than the kind plays.
u32 FindFixed(const char* name, u32 length, u32 required_type);
template <size_t N>
u32 FindFixed(const char (&name)[N], u32 required_type) {
  return FindFixed(name, N - 1, required_type);
}

inline bool IsIdle(u32 object) { return (GuestVirtualCall<u32>(object, framework_slot::kIsBusy) & 0xFF) == 0; }
inline void Start(u32 object) { GuestVirtualCall<u32>(object, framework_slot::kStart); }
inline void Stop(u32 object) { GuestVirtualCall<u32>(object, framework_slot::kStop); }
inline void Pause(u32 object) { GuestVirtualCall<u32>(object, framework_slot::kPause); }
inline void Resume(u32 object) { GuestVirtualCall<u32>(object, framework_slot::kResume); }
inline u32 GetInstance(u32 object) { return GuestVirtualCall<u32>(object, framework_slot::kGetInstance, 1u); }
inline void SetAttenuation(u32 object, u32 level) {
  GuestVirtualCall<u32>(object, framework_slot::kSetAttenuation, level & 0xFFFF);
}
inline void SetPitch(u32 object, f32 pitch) { GuestVirtualCall<u32>(object, framework_slot::kSetPitch, pitch); }
inline void SetPan(u32 object, f32 pan) { GuestVirtualCall<u32>(object, framework_slot::kSetPan, pan); }
inline void SetLooping(u32 object, u32 on) { GuestVirtualCall<u32>(object, framework_slot::kSetLooping, on); }
inline void SetParam(u32 object, u32 index, f32 value) {
  GuestVirtualCall<u32>(object, owned_object_slot::kSetParam, index, value);
}
inline void SetDistanceRange(u32 object, f32 minimum, f32 maximum) {
  GuestVirtualCall<u32>(object, framework_slot::kSetDistanceRange, minimum, maximum);
}
// Adds the elapsed time to the node's step timer; once it is past `period`
// the timer starts again and the answer is true.
inline bool StepTimerPassed(ActionNode& n, u32 elapsed, u32 period) {
  n.stepTime = n.stepTime + elapsed;
  if (n.stepTime <= period) {
    return false;
  }
  n.stepTime = 0;
  return true;
}
// The position (x, y, z) with velocity zero.
void SetPosition(u32 object, f32 x, f32 y, f32 z);

// The probe sound's set-up of the positioned kinds (4 and 6): found, at
// level 1200, not looping, positioned, unit pitch, the listener at the
// default pose and the sound on it. 0 when the probe sound is not there.
u32 SetUpPositionedProbe();
// The set-up of the panned kinds (1, 2 and 17) on a found target: level 0,
// not looping, panned, unit pitch, centred.
void SetUpPannedProbe(u32 target);

}  // namespace action_steps
