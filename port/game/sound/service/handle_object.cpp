/*
 * Resolves sound handles to registry objects and calls their class operations through the guest's
 * virtual slots. The level, stop and playing helpers use the look-up that records its hit, while
 * SetActive goes through FindTyped, which searches by identifier, tests the type itself and
 * records nothing.
 */
#include "port/game/sound/service/handle_object.h"

#include "port/game/sound/service/object_registry.h"

namespace {

// The playable object a handle resolves to through the typed, recording
// look-up, or 0.
u32 Resolve(u32 handle) { return ObjectRegistry::Instance() != 0 ? ObjectRegistry::FindTypedCached(handle) : 0; }

}  // namespace

// guest 0x824CEFE8
u32 HandleObject::CallSlot28(u32 handle, u32 level) {
  const u32 object = Resolve(handle);
  return object != 0 ? GuestVirtualCall<u32>(object, kSetLevelSlot, level) : 1u;
}
GUEST_FUNCTION(0x824CEFE8, HandleObject::CallSlot28);

// guest 0x824CF058
u32 HandleObject::CallSlot64(u32 handle) {
  if (const u32 object = Resolve(handle); object != 0) {
    GuestVirtualCall<void>(object, kStopSlot);
  }
  return 1;
}
GUEST_FUNCTION(0x824CF058, HandleObject::CallSlot64);

// guest 0x824CEF88
u32 HandleObject::CallSlot120(u32 handle) {
  const u32 object = Resolve(handle);
  return object != 0 ? GuestVirtualCall<u32>(object, kIsPlayingSlot) : 0u;
}
GUEST_FUNCTION(0x824CEF88, HandleObject::CallSlot120);

// guest 0x824CF0A8
u32 HandleObject::FindTyped(u32 handle) {
  const u32 registry = ObjectRegistry::Instance();
  if (registry == 0) {
    return 0;
  }
  const u32 entry = ObjectRegistry::FindById(registry, handle);
  if (entry == 0 || !ObjectRegistry::IsPlayableType(Translate<NamedObject>(entry)->typeNameId)) {
    return 0;
  }
  return entry;
}
GUEST_FUNCTION(0x824CF0A8, HandleObject::FindTyped);

// guest 0x824CF110
u32 HandleObject::SetActive(u32 handle, u32 restart) {
  const u32 entry = FindTyped(handle);
  if (entry == 0) {
    return 1;
  }
  // FindTyped has already found a registry, so the pointer is not 0 here. The word is written
  // before the playing test, so an object that plays on and gets the answer 0 has its reference
  // changed too.
  if (const u32 unnamed = ObjectRegistry::FindByIdLocked(ObjectRegistry::Instance(), 0); unnamed != 0) {
    Store<u32>(entry + kReferenceOffset, unnamed);
  }
  // Only the low byte counts: 0x100 masks to 0 and takes the path without a restart. A restart
  // stops the object without asking whether it plays.
  if ((restart & 0xFF) != 0) {
    GuestVirtualCall<void>(entry, kStopSlot);
    return GuestVirtualCall<u32>(entry, kStartSlot);
  }
  if ((GuestVirtualCall<u32>(entry, kIsPlayingSlot) & 0xFF) != 0) {
    return 0;
  }
  return GuestVirtualCall<u32>(entry, kStartSlot);
}
GUEST_FUNCTION(0x824CF110, HandleObject::SetActive);

// guest 0x824CEF60
u32 HandleObject::FindAnyById(u32 identifier) {
  const u32 registry = ObjectRegistry::Instance();
  return registry != 0 ? ObjectRegistry::FindByIdLocked(registry, identifier) : 0u;
}
GUEST_FUNCTION(0x824CEF60, HandleObject::FindAnyById);
