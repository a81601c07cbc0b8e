/*
 * Carries out small requests on sound objects. A handle or identifier is resolved to an object
 * address, and a nonzero result leads to a virtual slot call or a write to the object's fields,
 * while 0 ends the request with nothing done. Most SoundMaster methods only forward to the
 * registry or the framework. RestoreLevels goes through SetFixedObjectValue to
 * ApplyFixedObjectValue, which makes the memory writes.
 */
#include "port/game/sound/service/sound_master.h"

#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/handle_object.h"
#include "port/game/sound/service/sound_control.h"
#include "port/game/sound/service/sound_framework.h"

// guest 0x824889E0
void SoundMaster::StartIfIdle(u32 handle) {
  const u32 object = HandleObject::FindTyped(handle);
  // Only the low byte of the answer counts, so a return of 0x100 reads as idle.
  if (object != 0 && (GuestVirtualCall<u32>(object, HandleObject::kIsPlayingSlot) & 0xFF) == 0) {
    GuestVirtualCall<u32>(object, HandleObject::kStartSlot);
  }
}
GUEST_FUNCTION(0x824889E0, SoundMaster::StartIfIdle);

// The routine at 0x82488AB8 is registered under its first name.
void SoundMaster::RestoreLevels(s32 time) { SetFixedObjectValue(time); }

// guest 0x82488B18
void SoundMaster::PrimeEntry(u32 identifier) { ObjectRegistry::PresetEntryState(identifier); }
GUEST_FUNCTION(0x82488B18, SoundMaster::PrimeEntry);

// guest 0x82488C98
void SoundMaster::Silence() { ResetSoundLevels(); }
GUEST_FUNCTION(0x82488C98, SoundMaster::Silence);

// guest 0x82488DA8
void SoundMaster::StopAllAndDrain() { ObjectSystem::StopAndDrain(); }
GUEST_FUNCTION(0x82488DA8, SoundMaster::StopAllAndDrain);

u32 IsSoundObjectPlaying(u32 identifier) {
  // The cached lookup takes no registry argument, so the instance is tested first. The slot's
  // answer is passed on as it is, not reduced to 0 or 1.
  if (ObjectRegistryInstance() == 0) {
    return 0;
  }
  u32 object = ObjectRegistry::FindTypedCached(identifier);
  return object != 0 ? GuestVirtualCall<u32>(object, framework_slot::kIsBusy) : 0u;
}

void HandleObjectActivate(u32 handle) {
  if (u32 object = HandleObject::FindTyped(handle); object != 0) {
    GuestVirtualCall<void>(object, framework_slot::kActivate);
  }
}

void HandleObjectPlayIfIdle(u32 handle) {
  u32 object = HandleObject::FindTyped(handle);
  if (object != 0 && GuestVirtualCall<u32>(object, framework_slot::kIsBusy) == 0) {
    GuestVirtualCall<void>(object, framework_slot::kStart);
  }
}

void HandleObjectSetGain(u32 handle, f32 gain) { HandleObject::CallSlot28(handle, GainToAttenuationU16(gain)); }

void HandleObjectSetActiveForward(u32 handle, u32 flag) { HandleObject::SetActive(handle, flag); }

// guest 0x82488AB8
void SetFixedObjectValue(s32 value) {
  if (const u32 object = ObjectRegistry::FindCached(kFixedSoundObject); object != 0) {
    ApplyFixedObjectValue(object, value);
  }
}
GUEST_FUNCTION(0x82488AB8, SetFixedObjectValue);

void ApplyFixedObjectValue(u32 object, s32 value) {
  constexpr u32 kFirstHalf = 36;
  constexpr u32 kSecondHalf = 38;
  constexpr u32 kFirstWord = 40;
  constexpr u32 kSecondWord = 44;
  // These two clears come before the test for -1, so they happen for every value.
  Store<u16>(object + kSecondHalf, 0);
  Store<u32>(object + kSecondWord, 0);
  if (value == -1) {
    return;
  }
  // A value of 0 does not return here: it clears the first level and then also stores 0 in the
  // first word below.
  if (value == 0) {
    Store<u16>(object + kFirstHalf, 0);
  }
  Store<u32>(object + kFirstWord, static_cast<u32>(value));
}
