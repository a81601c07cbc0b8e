// The registry's walks over whole lists: the idle test of the streams, the
// destruction of what lives in an arena before it is emptied, the refresh
// of the sound objects; and the one-file load through its file record.

#include <utility>

#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/pooled_containers.h"

namespace {

ServiceObject& Record(u32 registry) { return *Translate<ServiceObject>(registry); }

constexpr u32 kStreamStateWord = 120;
// What the fifth slot list's entries are told before they go.
constexpr u32 kLeaveSlot = 28;
// A streamed sound lent out.
constexpr u32 kLendSlot = 124;
constexpr u16 kMutedAttenuation = 10000;
// The forwards pass indices below 10 on.
constexpr s32 kForwardedIndices = 10;
constexpr u32 kSlot136 = 136;

// The refresh of an attenuated object or object group.
constexpr u32 kRefreshSlot = 68;
constexpr u32 kUpdateObjectRefreshSlot = 36;
// The file-load step's states (+288).
constexpr u32 kLoadStart = 0;
constexpr u32 kLoadReading = 1;
constexpr u32 kLoadDone = 2;

// OpenDataFile and StepFileLoad share this one record, so a single file load can be under way at a
// time.
GuestGlobal<AsyncFile> g_file_load("ObjectRegistry file-load record");

// A size above the capacity makes the whole list count as empty: 5 entries over 3 slots gives 0,
// not 3. The loops call this again on each turn, so they follow a list that shrinks under them.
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
    // Both bounds belong to the range, so an object starting at the arena's last byte is taken
    // too.
    if (entry == 0 || entry < low || entry > high) {
      continue;
    }
    // Has to come before the destroy, while the entry can still answer a call.
    if (tell_first) {
      GuestVirtualCall<u32>(entry, kLeaveSlot);
    }
    GuestVirtualCall<void>(entry, framework_slot::kDestroy, 0u);
    // The entries behind move down by one. With {o0, o1, o2, o3} and the cursor at 1, removing o1
    // puts o2 in slot 1; the cursor goes back to 0 and the loop's step returns it to 1, where o2
    // is examined.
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
  // The upper bound is inclusive: a base of 0x1000 with a size of 0x100 gives 0x10FF.
  const u32 low = a.base, high = a.base + a.size - 1;
  ServiceObject& s = Record(registry);
  {
    // These three lists share one lock class and are walked under a single hold, while each list
    // further down has its own.
    ServiceClassLock lock(registry, ServiceObject::kRegisteredLock);
    DestroyInRange(s.registered, low, high, false);
    DestroyInRange(s.members, low, high, false);
    DestroyInRange(s.loading, low, high, false);
  }
  const std::pair<IndexedList*, u32> rest[] = {{&s.firstSlots, ServiceObject::kFirstSlotsLock},
                                               {&s.secondSlots, ServiceObject::kSecondSlotsLock},
                                               {&s.searchable, ServiceObject::kSearchableLock},
                                               {&s.classEight, ServiceObject::kClassEightLock},
                                               {&s.classNine, ServiceObject::kClassNineLock}};
  for (const auto& [list, lock_class] : rest) {
    ServiceClassLock lock(registry, lock_class);
    // Only the class nine list has its entries told before they are destroyed.
    DestroyInRange(*list, low, high, list == &s.classNine);
  }
  return 0;
}
GUEST_FUNCTION(0x823E6038, ObjectRegistry::DestroyObjectsInArena);

// guest 0x823E5B80
u32 ObjectRegistry::AcquireStream(u32 registry, u32 out) {
  u32 found = 0;
  {
    ServiceClassLock lock(registry, ServiceObject::kStreamsLock);
    IndexedList& list = Record(registry).streams;
    for (list.cursor = 0; list.cursor < UsableCount(list); list.cursor = list.cursor + 1) {
      const u32 stream = Load<u32>(list.data + static_cast<u32>(s32{list.cursor}) * 4);
      if (stream != 0 && Load<u32>(stream + kStreamStateWord) == 0) {
        found = stream;
        break;
      }
    }
  }
  if (found == 0) {
    return kNoStreamIdle;
  }
  // Called after the lock's scope has ended, and before the caller sees the stream. The answer is
  // not used.
  GuestVirtualCall<u32>(found, kLendSlot);
  Store<u32>(out, found);
  return 0;
}
GUEST_FUNCTION(0x823E5B80, ObjectRegistry::AcquireStream);

// guest 0x823E5A58
f32 ObjectRegistry::GetOutputLevel(u32 registry) { return Record(registry).levelFactor; }
GUEST_FUNCTION(0x823E5A58, ObjectRegistry::GetOutputLevel);

// guest 0x823E5A60
u32 ObjectRegistry::GetOutputAttenuation(u32 registry) {
  const ServiceObject& s = Record(registry);
  // Only a byte of exactly 1 mutes; any other value yields the stored ramp value.
  return s.rampByte == 1 ? u32{kMutedAttenuation} : u32{u16{s.rampValue}};
}
GUEST_FUNCTION(0x823E5A60, ObjectRegistry::GetOutputAttenuation);

// guest 0x823E5EE0
u32 ObjectRegistry::LockPair(u32 registry, u8 i) {
  const ServiceObject& s = Record(registry);
  if (i >= s.levelCount || s.objectArenaTable == 0u || s.temporaryArenaTable == 0u) {
    return 1;
  }
  const u32 first = Load<u32>(s.objectArenaTable + u32{i} * 4), second = Load<u32>(s.temporaryArenaTable + u32{i} * 4);
  if (first == 0 || second == 0) {
    return 1;
  }
  for (u32 arena : {first, second}) {
    MemoryArena& a = *Translate<MemoryArena>(arena);
    // An arena that is locked already is accepted, so repeating the call for the same pair answers
    // 0 again.
    if (a.locked == 0) {
      a.locked = 1;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x823E5EE0, ObjectRegistry::LockPair);

// guest 0x823E5130
u32 ObjectRegistry::ForwardSlot136(u32 registry, s32 index) {
  // The comparison is signed, so -1 passes it and goes on as 0xFFFFFFFF. An index of 10 or more
  // answers 0 without a call.
  return index >= kForwardedIndices ? 0 : GuestVirtualCall<u32>(registry, kSlot136, static_cast<u32>(index));
}
GUEST_FUNCTION(0x823E5130, ObjectRegistry::ForwardSlot136);

// guest 0x823E5150
u32 ObjectRegistry::ForwardSlot132(u32 registry, s32 index) {
  // The same limit as for slot 136, but here a refused index answers 1.
  return index >= kForwardedIndices
             ? 1
             : GuestVirtualCall<u32>(registry, service_slot::kCreateSlot, static_cast<u32>(index));
}
GUEST_FUNCTION(0x823E5150, ObjectRegistry::ForwardSlot132);

// guest 0x823E5218
u32 ObjectRegistry::ForwardSlot120(u32 registry, u32 a, u32 b, u32 c) {
  // A fixed 1 is inserted between the second and third words on their way to the slot.
  return a == 0 ? 1 : GuestVirtualCall<u32>(registry, service_slot::kPrepareMember, a, b, 1u, c);
}
GUEST_FUNCTION(0x823E5218, ObjectRegistry::ForwardSlot120);

namespace {
// The registry's one-instruction operations of its class table.
u32 AnswerZero(u32 /*registry*/) { return 0; }
u32 AnswerOne(u32 /*registry*/) { return 1; }
}  // namespace
// One host function serves four guest addresses, so a change to AnswerZero changes all four
// operations.
GUEST_FUNCTION(0x823E50A0, AnswerZero);
GUEST_FUNCTION(0x823E50A8, AnswerZero);
GUEST_FUNCTION(0x823E50B0, AnswerZero);
GUEST_FUNCTION(0x823E50B8, AnswerZero);
GUEST_FUNCTION(0x823E51D8, AnswerOne);

// guest 0x823E5A10
u32 ObjectRegistry::UpdateAllObjects(u32 registry, u32 elapsed) {
  return ServiceObject::UpdateList5(registry, elapsed) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x823E5A10, ObjectRegistry::UpdateAllObjects);

// guest 0x823E6810
u32 ObjectRegistry::RefreshSoundObjects() {
  // Takes no registry argument and looks up the current instance itself; having none is not a
  // failure.
  const u32 registry = Instance();
  if (registry == 0) {
    return 0;
  }
  ServiceObject& s = Record(registry);
  if (const u32 object = s.reverbMix; object != 0) {
    GuestVirtualCall<u32>(object, kUpdateObjectRefreshSlot);
  }
  // The two type words are read from guest memory on each call and compared with each entry's
  // type, so entries of other types are left alone.
  const u32 attenuated = Load<u32>(kTypeWordA), group = Load<u32>(kTypeWordB);
  IndexedList& list = s.registered;
  for (list.cursor = 0; list.cursor < UsableCount(list); list.cursor = list.cursor + 1) {
    const u32 entry = Load<u32>(list.data + static_cast<u32>(s32{list.cursor}) * 4);
    if (entry == 0) {
      continue;
    }
    const u32 type = Load<u32>(entry + offsetof(NamedObject, typeNameId));
    if (type == attenuated || type == group) {
      GuestVirtualCall<u32>(entry, kRefreshSlot);
    }
  }
  return 0;
}
GUEST_FUNCTION(0x823E6810, ObjectRegistry::RefreshSoundObjects);

u32 ObjectRegistry::FileLoadRecord() { return g_file_load.address(); }

// guest 0x823E9418
u32 ObjectRegistry::OpenDataFile(u32 registry, u32 record, u32 name) {
  if (record == 0) {
    return 1;
  }
  // The record holds the byte count at +16 and the buffer at +20, and StepFileLoad reads both back
  // from there. The buffer word is written even when the allocation yields 0.
  const u32 buffer = AllocateFrameworkBuffer(Load<u32>(record + 16));
  Store<u32>(record + 20, buffer);
  if (buffer == 0) {
    return kNoDataBuffer;
  }
  const u32 file = FileLoadRecord();
  // A file a finished or abandoned load left open goes first.
  if (AsyncFile::At(file).classTable == kAsyncFileClass) {
    AsyncFile::Close(file);
  }
  // Comes after the close, since both work on the same shared record and the setup prepares it for
  // the new file.
  AsyncFile::Setup(file);
  if (AssetRef::ResolveByName(file, name, 1) != 0) {
    return 1;
  }
  // Reached only once the name has been resolved; it sends the next StepFileLoad into its start
  // branch.
  Record(registry).requestKind = kLoadStart;
  return 0;
}
GUEST_FUNCTION(0x823E9418, ObjectRegistry::OpenDataFile);

// guest 0x823E5240
u32 ObjectRegistry::StepFileLoad(u32 registry, u32 request, u32 done) {
  ServiceObject& s = Record(registry);
  const u32 file = FileLoadRecord();
  AsyncFile& f = AsyncFile::At(file);
  bool failed = false;
  if (s.requestKind == kLoadStart) {
    if (AsyncFile::PollRead(file) == 1) {
      return 0;
    }
    if (f.resultState == kAsyncReadFailed) {
      // The game answered 1 here and stayed at the start for ever; the
      // load ends instead, as a failed read does.
      AsyncFile::Close(file);
      s.requestKind = kLoadDone;
      Store<u8>(done, 1);
      return 1;
    }
    // Asks for the record's whole byte count into its buffer. The done byte then becomes 0, and
    // the outcome is judged by a later call.
    AsyncFile::Read(file, Load<u32>(request + 20), Load<u32>(request + 16), tol::memory::HostToGuest(&s.bytesRead), 1);
    s.requestKind = kLoadReading;
  } else if (s.requestKind == kLoadReading) {
    if (AsyncFile::PollRead(file) == 1) {
      return 0;
    }
    // A short read fails as well: 4096 bytes asked for and 4000 delivered counts as failed. The
    // result is taken before the close, because it lives in the record being closed.
    failed = !(f.resultState == kAsyncReadCompleted && f.resultValue == Load<u32>(request + 16));
    AsyncFile::Close(file);
    s.requestKind = kLoadDone;
  }
  // A call made when the state is already done skips both branches, sets the byte to 1 and answers
  // 0. A failure is therefore reported only by the call that finds it.
  Store<u8>(done, s.requestKind == kLoadDone ? 1 : 0);
  return failed ? 1 : 0;
}
GUEST_FUNCTION(0x823E5240, ObjectRegistry::StepFileLoad);
