/*
 * Finds sounds by fixed name and puts them in a known state before a scripted kind plays them.
 * Objects are guest addresses, with 0 for not found, and vectors are written to a guest stack
 * frame so that calls can take their addresses. SetUpPositionedProbe does its own look-up, while
 * SetUpPannedProbe needs a target already found.
 */
#include "port/game/sound/actions/action_kind_steps.h"

#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/service/object_registry.h"

namespace action_steps {

u32 FindFixed(const char* name, u32 length, u32 required_type) {
  const u32 object = ObjectRegistry::FindTypedCached(action_constants::FixedNameId(name, length));
  // The look-up answers both playable classes; each kind plays one.
  if (object != 0 && Translate<NamedObject>(object)->typeNameId != required_type) {
    return 0;
  }
  return object;
}

void SetPosition(u32 object, f32 x, f32 y, f32 z) {
  const f32 zero = action_constants::K0();
  // Six 4-byte floats fill the 24 bytes: position at offset 0, velocity at 12. The frame must stay
  // alive until the call returns.
  GuestStackFrame frame(24);
  const u32 position = frame.address();
  const f32 values[6] = {x, y, z, zero, zero, zero};
  for (u32 i = 0; i < 6; ++i) {
    Store<f32>(position + i * 4, values[i]);
  }
  GuestVirtualCall<u32>(object, framework_slot::kSetPosition, position, position + 12);
}

u32 SetUpPositionedProbe() {
  const u32 target = FindFixed(action_constants::kProbeSoundName, AttenuatedObjectTypeId());
  if (target == 0) {
    return 0;
  }
  const f32 zero = action_constants::K0();
  const f32 unit = action_constants::K1();
  SetAttenuation(target, 1200);
  SetLooping(target, 0);
  CommonParameters& p = Translate<CommonObject>(target)->params;
  p.positioningMode = 1;
  p.pitchBase = unit;
  GuestStackFrame frame(48);
  const u32 pose = frame.address();
  // Four vectors of three floats, 12 bytes apart; the third has the unit in its second component,
  // the fourth in its last.
  const f32 values[12] = {zero, zero, zero, zero, zero, zero, zero, unit, zero, zero, zero, unit};
  for (u32 i = 0; i < 12; ++i) {
    Store<f32>(pose + i * 4, values[i]);
  }
  SoundApi::SetListener(pose, pose + 12, pose + 24, pose + 36);
  SetPosition(target, zero, zero, zero);
  return target;
}

void SetUpPannedProbe(u32 target) {
  SetAttenuation(target, 0);
  SetLooping(target, 0);
  CommonParameters& p = Translate<CommonObject>(target)->params;
  // Replaces the mode 1 that SetUpPositionedProbe leaves on the same object.
  p.positioningMode = 0;
  p.pitchBase = action_constants::K1();
  SetPan(target, action_constants::K0());
}

}  // namespace action_steps
