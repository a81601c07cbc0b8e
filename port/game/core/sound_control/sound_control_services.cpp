#include "port/game/core/sound_control/sound_control_services.h"

#include <cmath>

#include "port/game/core/containers/float_to_int.h"

namespace {

GuestGlobal<be<u32>> g_cache_identifier("ObjectRegistryTypedCacheId");
GuestGlobal<be<u32>> g_cache_object("ObjectRegistryTypedCacheObject");
GuestGlobal<be<u32>> g_cache_valid("ObjectRegistryTypedCacheValid");
GuestGlobal<be<u32>> g_first_list("ObjectSystemFirstList");
GuestGlobal<be<u32>> g_second_list("ObjectSystemSecondList");
GuestGlobal<be<u32>> g_third_list("ObjectSystemThirdList");
GuestGlobal<be<u32>> g_clock("ClockElapsed");

const ObjectRegistryRecord* Registry(u32 registry) {
  return registry != 0 ? Translate<ObjectRegistryRecord>(registry) : nullptr;
}

bool IsFrameworkType(u32 type) {
  return type == Load<u32>(ObjectRegistry::kTypeWordA) || type == Load<u32>(ObjectRegistry::kTypeWordB);
}

u32 FindObject(u32 identifier) {
  const ObjectRegistryRecord* r = Registry(ObjectRegistry::Instance());
  if (r == nullptr || r->objectCount > ObjectRegistry::kMaxObjects) {
    return 0;
  }
  for (u32 i = 0; i < r->objectCount; ++i) {
    const u32 object = Load<u32>(r->objects + i * 4);
    if (object != 0 && Translate<FrameworkObjectRecord>(object)->identifier == identifier) {
      return object;
    }
  }
  return 0;
}

}  // namespace

u32 ObjectRegistry::Instance() { return Load<u32>(kInstanceWord); }

u32 ObjectRegistry::FindTypedCached(u32 identifier) {
  if (identifier == 0xFFFFFFFF) {
    return 0;
  }
  if (g_cache_valid.get() != 0u && g_cache_identifier.get() == identifier) {
    return g_cache_object.get();
  }
  u32 object = FindObject(identifier);
  if (object != 0 && !IsFrameworkType(Translate<FrameworkObjectRecord>(object)->typeNameId)) {
    object = 0;
  }
  g_cache_identifier.get() = identifier;
  g_cache_object.get() = object;
  g_cache_valid.get() = 1;
  return object;
}

u32 ObjectRegistry::FindCached(u32 identifier) { return FindObject(identifier); }

u32 ObjectRegistry::FindByIdLocked(u32 registry, u32 identifier) {
  const ObjectRegistryRecord* r = Registry(registry);
  if (r == nullptr || r->entryCount > kMaxObjects) {
    return 0;
  }
  for (u32 i = 0; i < r->entryCount; ++i) {
    const u32 entry = r->entries + i * sizeof(RegistryEntry);
    if (Translate<RegistryEntry>(entry)->identifier == identifier) {
      return entry;
    }
  }
  return 0;
}

void ObjectRegistry::ResetEntryStates(u32 registry) {
  const ObjectRegistryRecord* r = Registry(registry);
  if (r == nullptr || r->entryCount > kMaxObjects) {
    return;
  }
  for (u32 i = 0; i < r->entryCount; ++i) {
    RegistryEntry& e = *Translate<RegistryEntry>(r->entries + i * sizeof(RegistryEntry));
    e.states[0] = 0;
    e.states[1] = 0;
    e.words[0] = 0;
    e.words[1] = 0;
  }
  // The objects may have moved: the typed cache starts again.
  g_cache_valid.get() = 0;
}

u32 HandleObject::CallSlot28(u32 handle, u32 value) {
  const u32 object = ObjectRegistry::Instance() != 0 ? ObjectRegistry::FindTypedCached(handle) : 0;
  if (object == 0) {
    return 1;
  }
  return GuestVirtualCall<u32>(object, 28, value & 0xFFFF);
}

u32 HandleObject::CallSlot64(u32 handle) {
  const u32 object = ObjectRegistry::Instance() != 0 ? ObjectRegistry::FindTypedCached(handle) : 0;
  if (object == 0) {
    return 1;
  }
  return GuestVirtualCall<u32>(object, 64);
}

u32 HandleObject::IsPrimaryKind(u32 handle) {
  return ObjectRegistry::Instance() != 0 ? ObjectRegistry::FindTypedCached(handle) : 0;
}

u32 ObjectSystem::FirstList() { return g_first_list.get(); }
u32 ObjectSystem::SecondList() { return g_second_list.get(); }
u32 ObjectSystem::ThirdList() { return g_third_list.get(); }
void ObjectSystem::SetLists(u32 first, u32 second, u32 third) {
  g_first_list.get() = first;
  g_second_list.get() = second;
  g_third_list.get() = third;
}

void ObjectSystem::PostToSecondList(u32 /*object*/) {
  if (const u32 list = SecondList(); list != 0) {
    auto& l = *Translate<FrameworkObjectList>(list);
    l.count = l.count + 1;
  }
}

void ObjectList::Reset(u32 list, u32 /*flag*/) {
  auto& l = *Translate<FrameworkObjectList>(list);
  l.count = 0;
  l.state = 0;
  l.resets = l.resets + 1;
}


void Clock::Update(u32 value) { g_clock.get() = g_clock.get() + value; }
u32 Clock::Elapsed() { return g_clock.get(); }

void ActionSystem::Run(u32 /*value*/) {
  if (const u32 queue = CommandQueue::Instance(); queue != 0) {
    auto& q = *Translate<CommandQueueRecord>(queue);
    if (q.readIndex != q.writeIndex) {
      q.readIndex = q.readIndex + 1;
    }
  }
}

u32 GainToAttenuationU16(f32 level) {
  const f64 floor = Load<f64>(kAttenuationFloorDouble);
  if (!(static_cast<f64>(level) >= floor)) {
    return 10000;
  }
  const f64 product = std::log10(static_cast<f64>(level)) * static_cast<f64>(Load<f32>(kAttenuationFactorFloat));
  if (product > static_cast<f64>(Load<f32>(kAttenuationLimitFloat))) {
    return 10000;
  }
  return static_cast<u32>(TruncateToS32(product)) & 0xFFFF;
}
