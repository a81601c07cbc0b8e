// The registry's slot-list and pool adds, the hand-out and take-back of
// sound voices, its per-update step and the teardown of its lists.

#include "port/game/sound/framework/framework_types.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/objects/voice_pool.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/pooled_containers.h"
#include "port/game/sound/service/sound_framework.h"

namespace {

// This is a view of guest memory rather than a copy, so writes through it land in the registry's
// own record.
ServiceObject& Record(u32 registry) { return *Translate<ServiceObject>(registry); }
u32 ListAddress(IndexedList& list) { return tol::memory::HostToGuest(&list); }

// The voice's own operations: claim it for a caller, give it back.
constexpr u32 kVoiceClaimSlot = 136;
constexpr u32 kVoiceReleaseSlot = 140;
// The voice's busy byte: 0 while it is free.
constexpr u32 kVoiceBusyByte = 120;
// The update object's per-update operation.
constexpr u32 kUpdateObjectSlot = ReverbMixer::kUpdateSlot;
// The flag every update clears (+781).
constexpr u32 kUpdatedFlag = 1;

// The array's add takes the address of the entry, not its value, so the entry is first parked in a
// four-byte guest stack frame. A nonzero answer means nothing was added; it is only logged, and
// the three adds below still answer 0.
void AddToFreeSlot(u32 registry, IndexedList& list, u32 lock_class, u32 entry, const char* which) {
  ServiceClassLock lock(registry, lock_class);
  GuestStackFrame frame(4);
  Store<u32>(frame.address(), entry);
  if (PooledArray::AddToFreeSlot(ListAddress(list), frame.address()) != 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Sound {} list full ({} entries): {:08X} not added", which, s32{list.size},
                 entry);
  }
}

// Works on a request record embedded in the registry, given as raw bytes. It only rewrites these
// two words; no file operation is called.
void ResetRequestRecord(u8* record) {
  const u32 address = tol::memory::HostToGuest(record);
  Store<u32>(address + offsetof(AsyncFile, classTable), kAsyncFileClass);
  if (Load<u32>(address + offsetof(AsyncFile, request)) != 0) {
    Store<u32>(address + offsetof(AsyncFile, request), 0);
  }
}

}  // namespace

// guest 0x823E7BF8
u32 ObjectRegistry::AddToFirstSlotList(u32 registry, u32 entry) {
  AddToFreeSlot(registry, Record(registry).firstSlots, ServiceObject::kFirstSlotsLock, entry, "first slot");
  return 0;
}
GUEST_FUNCTION(0x823E7BF8, ObjectRegistry::AddToFirstSlotList);

// guest 0x823E7C60
u32 ObjectRegistry::AddToSecondSlotList(u32 registry, u32 entry) {
  AddToFreeSlot(registry, Record(registry).secondSlots, ServiceObject::kSecondSlotsLock, entry, "second slot");
  return 0;
}
GUEST_FUNCTION(0x823E7C60, ObjectRegistry::AddToSecondSlotList);

// guest 0x823E7D88
u32 ObjectRegistry::AddVoicePool(u32 registry, u32 pool) {
  AddToFreeSlot(registry, Record(registry).searchable, ServiceObject::kSearchableLock, pool, "voice pool");
  return 0;
}
GUEST_FUNCTION(0x823E7D88, ObjectRegistry::AddVoicePool);

// guest 0x823E7F68
u32 ObjectRegistry::AcquireVoice(u32 registry, u32 out, u32 a, u32 b, u32 pool_id, s32 mode) {
  if (mode >= 0) {
    if (const u32 pool = ServiceObject::FindInList2(registry, pool_id); pool != 0) {
      return VoicePool::Acquire(pool, a, b, out, mode);
    }
  }
  ServiceObject& s = Record(registry);
  const IndexedList& voices = s.voices;
  const s32 n = voices.size;
  if (n > 0) {
    // The search is a ring: with four voices and a start of 3 it tries 3, 0, 1, 2. A start left
    // from a longer list wraps too, so 7 begins at 3.
    const s32 start = u16{s.voiceSearchStart};
    for (s32 i = 0; i < n; ++i) {
      const s32 index = (start + i) % n;
      // The size is kept apart from the capacity, so an index can lie beyond the slots; it is
      // passed over instead of being read.
      if (voices.data == 0u || index >= voices.capacity) {
        continue;
      }
      const u32 voice = Load<u32>(voices.data + static_cast<u32>(index) * 4);
      if (voice == 0 || Load<u8>(voice + kVoiceBusyByte) != 0) {
        continue;
      }
      // The next search begins after this voice, which spreads the claims over the list. Taking
      // index 2 of three gives (2 + 1) % 3 = 0. A search that finds nothing leaves the start as it
      // was.
      s.voiceSearchStart = static_cast<u16>((index + 1) % n);
      // The busy byte is not written here; marking the voice as taken is left to its claim. The
      // claim's answer is not looked at.
      GuestVirtualCall<u32>(voice, kVoiceClaimSlot);
      Store<u32>(out, voice);
      return 0;
    }
  }
  Store<u32>(out, 0);
  return kNoVoiceFree;
}
GUEST_FUNCTION(0x823E7F68, ObjectRegistry::AcquireVoice);

// guest 0x823E7E50
u32 ObjectRegistry::ReleaseVoice(u32 registry, u32 voice, u32 pool_id) {
  if (pool_id != 0) {
    if (const u32 pool = ServiceObject::FindInList2(registry, pool_id);
        pool != 0 && VoicePool::Release(pool, voice) == 0) {
      return 0;
    }
  }
  bool listed = false;
  {
    // The lock covers the walk because the walk moves the list's shared cursor. Its scope ends
    // before the voice's release is called.
    ServiceClassLock lock(registry, ServiceObject::kVoicesLock);
    IndexedList& voices = Record(registry).voices;
    // A size above the capacity is cut to it, so a size of 5 over 3 slots reads 3.
    const s32 count = voices.size <= voices.capacity ? s32{voices.size} : s32{voices.capacity};
    for (voices.cursor = 0; voices.cursor < count; voices.cursor = voices.cursor + 1) {
      if (Load<u32>(voices.data + static_cast<u32>(s32{voices.cursor}) * 4) == voice) {
        listed = true;
        break;
      }
    }
  }
  return listed ? GuestVirtualCall<u32>(voice, kVoiceReleaseSlot) : kVoiceNotListed;
}
GUEST_FUNCTION(0x823E7E50, ObjectRegistry::ReleaseVoice);

// guest 0x823E8BC8
u32 ObjectRegistry::UpdateFramework(u32 registry, u32 elapsed) {
  ServiceObject& s = Record(registry);
  // The elapsed time and the rate are stored before the passes run. With a unit of 1 and 40
  // elapsed, the rate is 0.025.
  s.lastElapsed = elapsed;
  // An elapsed time of 0 leaves a rate that is not finite, as it always has.
  s.rate = Load<f32>(kFrameworkUnit) / static_cast<f32>(static_cast<s32>(elapsed));
  u32 failure = 0;
  if (ServiceObject::Update(registry, elapsed) != 0) {
    failure = 1;
  }
  if (ServiceObject::UpdateList5(registry, elapsed) != 0) {
    failure = 1;
  }
  if (const u32 object = s.reverbMix; object != 0 && GuestVirtualCall<u32>(object, kUpdateObjectSlot, elapsed) != 0) {
    failure = 1;
  }
  s.flags[kUpdatedFlag] = 0;
  return failure;
}
GUEST_FUNCTION(0x823E8BC8, ObjectRegistry::UpdateFramework);

// guest 0x823E50C0
u32 ObjectRegistry::ReleaseItems(u32 registry) {
  for (s32 i = 0; i < static_cast<s32>(u32{Record(registry).slotCount}); ++i) {
    GuestVirtualCall<u32>(registry, service_slot::kReleaseSlot, static_cast<u32>(i));
  }
  return 0;
}
GUEST_FUNCTION(0x823E50C0, ObjectRegistry::ReleaseItems);

// guest 0x823E88C8
void ObjectRegistry::Teardown(u32 registry) {
  ServiceObject& s = Record(registry);
  // This must come before ReleaseItems, which dispatches through whatever class table the record
  // names at that moment.
  s.base.classTable = kServiceObjectClassTable;
  ReleaseItems(registry);
  ResetRequestRecord(s.secondRequest);
  ResetRequestRecord(s.firstRequest);
  for (IndexedList* list : {&s.voices, &s.firstSlots, &s.secondSlots, &s.registered, &s.members, &s.loading, &s.streams,
                            &s.finishing, &s.searchable, &s.classEight, &s.classNine}) {
    // Only the list headers are cleared; the entries are neither visited nor destroyed here.
    list->data = 0;
    list->size = 0;
    list->capacity = 0;
    list->cursor = 0;
  }
  // From here on, virtual calls on the registry reach the named object's operations, so this has
  // to follow the release of the items.
  s.base.classTable = kNamedObjectClassTable;
  s.base.identifier = 0;
}
GUEST_FUNCTION(0x823E88C8, ObjectRegistry::Teardown);
