#include "port/game/sound/service/object_registry.h"

#include "port/game/sound/service/sound_framework.h"

namespace {

// The untyped look-up's cache: {last identifier, last object}.
GuestGlobal<be<u32>> g_cached_identifier("ObjectRegistry cached identifier");
GuestGlobal<be<u32>> g_cached_object("ObjectRegistry cached object");

ObjectRegistryRecord& Record(u32 registry) { return *Translate<ObjectRegistryRecord>(registry); }

// Holds one lock class of the registry for as long as it lives.
class RegistryLock {
 public:
  RegistryLock(u32 registry, u32 lock_class) : registry_(registry), class_(lock_class) {
    GuestVirtualCall<void>(registry_, ObjectRegistry::kLockSlot, class_);
  }
  ~RegistryLock() { GuestVirtualCall<void>(registry_, ObjectRegistry::kUnlockSlot, class_); }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

 private:
  u32 registry_;
  u32 class_;
};

u32 IdentifierOf(u32 object) { return Translate<RegisteredObject>(object)->identifier; }

// A list's count, trusted only as far as its capacity.
s32 UsableCount(const IndexedList& list) {
  const s32 count = list.size;
  return GuestCheck(count <= list.capacity) ? count : 0;
}

// The scan every service list is searched with: the list's own cursor from
// -1 on, empty slots skipped.
u32 ScanForIdentifier(IndexedList& list, u32 identifier) {
  const s32 count = UsableCount(list);
  list.cursor = -1;
  while (true) {
    list.cursor = list.cursor + 1;
    if (list.cursor >= count) {
      return 0;
    }
    const u32 element = Load<u32>(list.data + static_cast<u32>(list.cursor) * 4);
    if (element != 0 && IdentifierOf(element) == identifier) {
      return element;
    }
  }
}

void ResetStates(IndexedList& list) {
  const s32 count = UsableCount(list);
  for (s32 i = 0; i < count; ++i) {
    list.cursor = i;
    const u32 element = Load<u32>(list.data + static_cast<u32>(i) * 4);
    if (element == 0) {
      continue;
    }
    Store<u16>(element + EntryStateFields::kStampB, 0);
    Store<u32>(element + EntryStateFields::kWord, 0);
    Store<u16>(element + EntryStateFields::kStampA, 0);
    Store<u32>(element + EntryStateFields::kValue, 0);
  }
}

}  // namespace

u32 ObjectRegistry::Instance() { return ObjectRegistryInstance(); }

bool ObjectRegistry::IsPlayableType(u32 type_name_id) {
  return type_name_id == Load<u32>(kTypeWordA) || type_name_id == Load<u32>(kTypeWordB);
}

// guest 0x823E7388
u32 ObjectRegistry::FindById(u32 registry, u32 identifier) {
  // Some callers ask before the framework exists.
  if (registry == 0) {
    return 0;
  }
  RegistryLock lock(registry, kRegisteredLock);
  const IndexedList& list = Record(registry).registered;
  const s32 count = UsableCount(list);
  s32 low = 0;
  s32 high = count - 1;
  while (low <= high) {
    const s32 mid = low + (high - low) / 2;
    const u32 element = Load<u32>(list.data + static_cast<u32>(mid) * 4);
    // The list has no gaps; one that does ends the search.
    if (!GuestCheck(element != 0)) {
      return 0;
    }
    const u32 key = IdentifierOf(element);
    if (identifier > key) {
      low = mid + 1;
    } else if (identifier < key) {
      high = mid - 1;
    } else {
      return element;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x823E7388, ObjectRegistry::FindById);

// guest 0x823E7718
u32 ObjectRegistry::FindByIdLocked(u32 registry, u32 identifier) {
  if (registry == 0) {
    return 0;
  }
  ObjectRegistryRecord& r = Record(registry);
  {
    RegistryLock lock(registry, kSecondSlotsLock);
    if (const u32 found = ScanForIdentifier(r.secondSlots, identifier); found != 0) {
      return found;
    }
  }
  RegistryLock lock(registry, kFirstSlotsLock);
  return ScanForIdentifier(r.firstSlots, identifier);
}
GUEST_FUNCTION(0x823E7718, ObjectRegistry::FindByIdLocked);

// guest 0x823EABF8
u32 ObjectRegistry::FindTypedCached(u32 identifier) {
  const u32 registry = Instance();
  if (registry == 0 || identifier == kNoIdentifier) {
    return 0;
  }
  const u32 object = FindById(registry, identifier);
  if (object == 0 || !IsPlayableType(Translate<RegisteredObject>(object)->typeNameId)) {
    return 0;
  }
  // Written for others to read; the look-up itself never reads them.
  Store<u32>(kLastHitIdentifier, identifier);
  Store<u32>(kLastHitObject, object);
  return object;
}
GUEST_FUNCTION(0x823EABF8, ObjectRegistry::FindTypedCached);

// guest 0x823EAB68
u32 ObjectRegistry::FindCached(u32 identifier) {
  const u32 registry = Instance();
  if (registry == 0) {
    return 0;
  }
  if (g_cached_object.get() != 0u && g_cached_identifier.get() == identifier) {
    return g_cached_object.get();
  }
  const u32 object = FindByIdLocked(registry, identifier);
  g_cached_object.get() = object;
  g_cached_identifier.get() = object != 0 ? identifier : kNoIdentifier;
  return object;
}
GUEST_FUNCTION(0x823EAB68, ObjectRegistry::FindCached);

// guest 0x823E9330
u32 ObjectRegistry::ResetAllEntryStates() {
  if (const u32 registry = Instance(); registry != 0) {
    ResetStates(Record(registry).secondSlots);
    ResetStates(Record(registry).firstSlots);
  }
  return 0;
}
GUEST_FUNCTION(0x823E9330, ObjectRegistry::ResetAllEntryStates);
