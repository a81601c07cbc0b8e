/*
 * Resolves a sound object by id and drives it through guest virtual calls, handing it two
 * three-float vectors only while exactly one view is shown. Starting goes through one helper that
 * writes the common parameters, places the sound if it may and then calls the start slot. The
 * timed event calls load their guest vectors into host order first and end in the same helpers. An
 * id that resolves to 0 does nothing on either path.
 */
#include "port/game/world/objects/sound_placement.h"

#include "port/game/core/frame_state/frame_flags.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/service/sound_framework.h"

namespace {

// The callee gets guest addresses, so both vectors are copied to a guest stack frame: the first
// three floats of `position` at bytes 0 to 11, those of `second` at 12 to 23. The fourth floats
// are not passed.
void Place(u32 object, const f32 position[4], const f32 second[4]) {
  GuestStackFrame frame(24);
  auto* triples = frame.as<be<f32>>();
  for (u32 i = 0; i < 3; ++i) {
    triples[i] = position[i];
    triples[3 + i] = second[i];
  }
  GuestVirtualCall<void>(object, framework_slot::kSetPosition, frame.address(), frame.address() + 12);
}

// Starts the sound, placed at the vectors when one view is shown.
void StartPlaced(u32 object, const f32 position[4], const f32 second[4]) {
  // The start value is the pitch base and the 3-D byte the positioning mode
  // of the common parameter block.
  CommonParameters& p = Translate<CommonObject>(object)->params;
  p.pitchBase = kPlaySoundStartValue;
  if (ViewCount() == 1u) {
    p.positioningMode = 1;
    Place(object, position, second);
  } else {
    // Written on this branch too, so a 1 left by an earlier start does not stay in the block.
    p.positioningMode = 0;
  }
  GuestVirtualCall<void>(object, framework_slot::kStart);
}

// A guest vector in host order.
struct HostVector {
  explicit HostVector(u32 address) {
    for (u32 i = 0; i < 4; ++i) {
      lanes[i] = Load<f32>(address + 4 * i);
    }
  }
  f32 lanes[4];
};

}  // namespace

void PlaceSoundObject(u32 id, const f32 position[4], const f32 second[4]) {
  const u32 object = ObjectRegistry::FindTypedCached(id);
  // The null test comes first because the busy query is itself a call through the object.
  if (object != 0 && GuestVirtualCall<u32>(object, framework_slot::kIsBusy) != 0 && ViewCount() == 1u) {
    Place(object, position, second);
  }
}

void PlaySoundObject(u32 id, const f32 position[4], const f32 second[4]) {
  if (AnyFrameFlagSet() != 0) {
    return;
  }
  const u32 object = ObjectRegistry::FindTypedCached(id);
  if (object == 0) {
    return;
  }
  StartPlaced(object, position, second);
}

void TriggerSoundEvent(u32 id, u32 /*attached*/, u32 /*flag*/, u32 /*zero*/, u32 position, u32 second) {
  const u32 object = ObjectRegistry::FindTypedCached(id);
  if (object == 0) {
    return;
  }
  const HostVector p(position);
  const HostVector s(second);
  StartPlaced(object, p.lanes, s.lanes);
}

void UpdateSoundEvent(u32 id, u32 position, u32 second) {
  // Both vectors are read before the id is looked up, so the addresses must be readable even when
  // no object is found.
  const HostVector p(position);
  const HostVector s(second);
  PlaceSoundObject(id, p.lanes, s.lanes);
}
