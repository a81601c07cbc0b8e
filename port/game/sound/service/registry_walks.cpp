// The registry's walks over whole lists: the idle test of the streams and
// the destruction of what lives in an arena before it is emptied.

#include <utility>

#include "port/game/core/containers/pooled_containers.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"

namespace {

ServiceObject& Record(u32 registry) { return *Translate<ServiceObject>(registry); }

constexpr u32 kStreamStateWord = 120;
// What the fifth slot list's entries are told before they go.
constexpr u32 kLeaveSlot = 28;

s32 UsableCount(const IndexedList& list) {
  const s32 count = list.size;
  return GuestCheck(count <= list.capacity) ? count : 0;
}

// Every entry in [low, high] destroyed in place and taken out, the cursor
// stepping back over each removal so that none is skipped.
void DestroyInRange(IndexedList& list, u32 low, u32 high, bool tell_first) {
  const u32 address = tol::memory::HostToGuest(&list);
  for (list.cursor = 0; list.cursor < UsableCount(list); list.cursor = list.cursor + 1) {
    const u32 entry = Load<u32>(list.data + static_cast<u32>(s32{list.cursor}) * 4);
    if (entry == 0 || entry < low || entry > high) {
      continue;
    }
    if (tell_first) {
      GuestVirtualCall<u32>(entry, kLeaveSlot);
    }
    GuestVirtualCall<void>(entry, framework_slot::kDestroy, 0u);
    PooledArray::RemoveCurrent(address);
  }
}

}  // namespace

// guest 0x823E5328
u32 ObjectRegistry::AllStreamsIdle(u32 registry) {
  ServiceClassLock lock(registry, ServiceObject::kStreamsLock);
  IndexedList& list = Record(registry).streams;
  for (list.cursor = 0; list.cursor < UsableCount(list); list.cursor = list.cursor + 1) {
    const u32 stream = Load<u32>(list.data + static_cast<u32>(s32{list.cursor}) * 4);
    if (stream != 0 && Load<u32>(stream + kStreamStateWord) != 0) {
      return 0;
    }
  }
  return 1;
}
GUEST_FUNCTION(0x823E5328, ObjectRegistry::AllStreamsIdle);

// guest 0x823E6038
u32 ObjectRegistry::DestroyObjectsInArena(u32 registry, u32 arena, u32 second_arena) {
  if (arena == 0 || second_arena == 0) {
    return 1;
  }
  const MemoryArena& a = *Translate<MemoryArena>(arena);
  if (a.base == 0u || a.size == 0u) {
    return 1;
  }
  const u32 low = a.base, high = a.base + a.size - 1;
  ServiceObject& s = Record(registry);
  {
    ServiceClassLock lock(registry, ServiceObject::kRegisteredLock);
    DestroyInRange(s.registered, low, high, false);
    DestroyInRange(s.members, low, high, false);
    DestroyInRange(s.loading, low, high, false);
  }
  const std::pair<IndexedList*, u32> rest[] = {
      {&s.firstSlots, ServiceObject::kFirstSlotsLock}, {&s.secondSlots, ServiceObject::kSecondSlotsLock},
      {&s.searchable, ServiceObject::kSearchableLock}, {&s.classEight, ServiceObject::kClassEightLock},
      {&s.classNine, ServiceObject::kClassNineLock}};
  for (const auto& [list, lock_class] : rest) {
    ServiceClassLock lock(registry, lock_class);
    DestroyInRange(*list, low, high, list == &s.classNine);
  }
  return 0;
}
GUEST_FUNCTION(0x823E6038, ObjectRegistry::DestroyObjectsInArena);
