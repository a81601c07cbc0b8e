#include "port/game/sound/service/object_registry.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kit/core/state_reset.h"
#include "port/generated/default/port_addresses.h"

#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/sound_framework.h"

namespace {

// The untyped look-up's cache: {last identifier, last object}.
GuestGlobal<be<u32>> g_cached_identifier("ObjectRegistry cached identifier");
GuestGlobal<be<u32>> g_cached_object("ObjectRegistry cached object");

ServiceObject& Record(u32 registry) { return *Translate<ServiceObject>(registry); }

using RegistryLock = ServiceClassLock;

u32 IdentifierOf(u32 object) { return Translate<NamedObject>(object)->identifier; }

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

// The lowest empty slot takes the entry; a full list keeps it out and says
// so (the game's print of the count + 1 printed nothing).
void AddToFreeSlot(IndexedList& list, u32 entry, const char* which) {
  GuestStackFrame frame(4);
  Store<u32>(frame.address(), entry);
  if (PooledArray::AddToFreeSlot(tol::memory::HostToGuest(&list), frame.address()) != 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Sound {} list full ({} entries): {:08X} not added", which, s32{list.size},
                 entry);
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

// A host copy of the registry list, identifiers and objects in list order,
// so the look-up's search walks host arrays instead of loading every probed
// object's identifier from guest memory. Identifiers are name hashes, spread
// evenly, so a table by the identifier's high bits gives the few places it
// can be among, counted in one run of compares; a crowded bucket is halved.
// Only a hint: an answer is given once the guest slots it rests on agree
// with the copy (the slot found, or the two around the place the identifier
// would go, which proves the miss on the sorted list). A list with another
// array or count, or a slot that disagrees, is copied again; a list with a
// gap or out of order is left to the guest search. Kept under lock class 5,
// so only for a registry whose class operations are the service's own.
class RegisteredIndex {
 public:
  // Whether the index answers for this registry; `found` the answer.
  bool Find(u32 registry, const IndexedList& list, s32 count, u32 identifier, u32& found) {
    if (!Covers(registry, list, count)) {
      Rebuild(registry, list, count);
    }
    if (!usable_) {
      return false;
    }
    const size_t place = LowerBound(identifier);
    if (place < objects_.size() && ids_[place] == identifier) {
      if (Agrees(list, place)) {
        found = objects_[place];
        return true;
      }
    } else if ((place == 0 || Agrees(list, place - 1)) && (place == objects_.size() || Agrees(list, place))) {
      found = 0;
      return true;
    }
    Forget();
    return false;
  }
  // The insert put `object` at `index` of a list of `count` objects.
  void Inserted(u32 registry, const IndexedList& list, s32 count, s32 index, u32 object) {
    if (!usable_ || !Covers(registry, list, count - 1)) {
      return;
    }
    const u32 identifier = IdentifierOf(object);
    const size_t n = objects_.size();
    // Before the padding, which stays one run long.
    ids_.insert(ids_.begin() + index, identifier);
    objects_.insert(objects_.begin() + index, object);
    count_ = count;
    if (n == 0 || identifier < low_ || identifier > high_ || n + 1 > 2 * built_for_) {
      // A new end of the range, or a table grown crowded: made afresh.
      BuildTable();
      return;
    }
    // Inside the range the buckets stay; every one after the identifier's
    // starts a place later. A load inserts thousands of objects, so this
    // keeps each insert from recounting the whole list.
    for (size_t b = BucketOf(identifier) + 1; b < first_.size(); ++b) {
      ++first_[b];
    }
  }
  void Forget() { count_ = -1; }

 private:
  // The run counted at once; a bucket holding more is halved.
  static constexpr size_t kRun = 16;
  // Pads the run past the last identifier: no identifier is below it.
  static constexpr u32 kPad = 0xFFFFFFFF;

  bool Covers(u32 registry, const IndexedList& list, s32 count) const {
    return registry_ == registry && data_ == list.data && count_ == count;
  }
  bool Agrees(const IndexedList& list, size_t index) const {
    const u32 object = objects_[index];
    return Load<u32>(list.data + static_cast<u32>(index) * 4) == object && IdentifierOf(object) == ids_[index];
  }
  void Rebuild(u32 registry, const IndexedList& list, s32 count) {
    registry_ = registry;
    data_ = list.data;
    count_ = count;
    ids_.clear();
    objects_.clear();
    usable_ = true;
    for (s32 i = 0; i < count && usable_; ++i) {
      const u32 object = Load<u32>(list.data + static_cast<u32>(i) * 4);
      const u32 identifier = object != 0 ? IdentifierOf(object) : 0u;
      usable_ = object != 0 && (i == 0 || identifier > ids_.back());
      ids_.push_back(identifier);
      objects_.push_back(object);
    }
    if (usable_) {
      BuildTable();
    }
  }
  // The bucket of an identifier of the range. The shift reaches 32 when a
  // few identifiers span half the range or more: shifted as 32 bits, the
  // distance would stay whole and the table take billions of buckets.
  size_t BucketOf(u32 identifier) const { return static_cast<size_t>(u64{identifier - low_} >> shift_); }
  // About four identifiers a bucket over the identifiers' range; each
  // bucket's entry is the place of its first identifier.
  void BuildTable() {
    const size_t n = objects_.size();
    built_for_ = n;
    ids_.resize(n + kRun, kPad);
    if (n == 0) {
      return;
    }
    low_ = ids_[0];
    high_ = ids_[n - 1];
    size_t buckets = 1;
    while (buckets * 4 < n) {
      buckets *= 2;
    }
    shift_ = 0;
    while (BucketOf(high_) >= buckets) {
      ++shift_;
    }
    first_.assign(BucketOf(high_) + 2, 0);
    for (size_t i = 0; i < n; ++i) {
      ++first_[BucketOf(ids_[i]) + 1];
    }
    for (size_t b = 1; b < first_.size(); ++b) {
      first_[b] += first_[b - 1];
    }
  }
  // The first place whose identifier is not below `identifier`.
  size_t LowerBound(u32 identifier) const {
    const size_t n = objects_.size();
    if (n == 0 || identifier <= low_) {
      return 0;
    }
    if (identifier > high_) {
      return n;
    }
    const size_t bucket = BucketOf(identifier);
    const u32* base = ids_.data() + first_[bucket];
    size_t span = first_[bucket + 1] - first_[bucket];
    // Branch-free halving down to one run; the steps are unpredictable.
    while (span > kRun) {
      const size_t half = span / 2;
      base += static_cast<size_t>(base[half - 1] < identifier) * half;
      span -= half;
    }
    // The identifiers past the bucket are above this one, so counting a
    // whole run counts only the bucket's.
    u32 below = 0;
    for (size_t i = 0; i < kRun; ++i) {
      below += base[i] < identifier ? 1u : 0u;
    }
    return static_cast<size_t>(base - ids_.data()) + below;
  }

  u32 registry_ = 0;
  u32 data_ = 0;
  s32 count_ = -1;
  bool usable_ = false;
  u32 low_ = 0;
  u32 high_ = 0;
  u32 shift_ = 0;
  size_t built_for_ = 0;  // the list's length when the table was made
  std::vector<u32> ids_;  // padded by one run
  std::vector<u32> objects_;
  std::vector<u32> first_;
};

RegisteredIndex& Index() {
  static RegisteredIndex index;
  return index;
}
const tol::StateResetRegistrar kIndexReset("object registry index", [] { Index().Forget(); });

// Whether lock class 5 of the registry is the service's own host lock, the
// one that guards the index.
bool HasOwnLocks(u32 registry) {
  const u32 table = Load<u32>(registry);
  return Load<u32>(table + service_slot::kLock) == orv::addr::kServiceObjectLock &&
         Load<u32>(table + service_slot::kUnlock) == orv::addr::kServiceObjectUnlock;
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
  RegistryLock lock(registry, ServiceObject::kRegisteredLock);
  const IndexedList& list = Record(registry).registered;
  const s32 count = UsableCount(list);
  if (u32 found = 0; HasOwnLocks(registry) && Index().Find(registry, list, count, identifier, found)) {
    return found;
  }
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
  ServiceObject& r = Record(registry);
  {
    RegistryLock lock(registry, ServiceObject::kSecondSlotsLock);
    if (const u32 found = ScanForIdentifier(r.secondSlots, identifier); found != 0) {
      return found;
    }
  }
  RegistryLock lock(registry, ServiceObject::kFirstSlotsLock);
  return ScanForIdentifier(r.firstSlots, identifier);
}
GUEST_FUNCTION(0x823E7718, ObjectRegistry::FindByIdLocked);

u32 ObjectRegistry::FindDataRecord(u32 registry, u32 identifier) {
  if (registry == 0) {
    return 0;
  }
  RegistryLock lock(registry, ServiceObject::kMembersLock);
  return ScanForIdentifier(Record(registry).members, identifier);
}
GUEST_FUNCTION(0x823E70F0, ObjectRegistry::FindDataRecord);

u32 ObjectRegistry::FindPendingById(u32 registry, u32 identifier) {
  if (registry == 0) {
    return 0;
  }
  RegistryLock lock(registry, ServiceObject::kLoadingLock);
  return ScanForIdentifier(Record(registry).loading, identifier);
}

// guest 0x823EABF8
u32 ObjectRegistry::FindTypedCached(u32 identifier) {
  const u32 registry = Instance();
  if (registry == 0 || identifier == kNoIdentifier) {
    return 0;
  }
  const u32 object = FindById(registry, identifier);
  if (object == 0 || !IsPlayableType(Translate<NamedObject>(object)->typeNameId)) {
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

// guest 0x823E9AE0
u32 ObjectRegistry::InitialiseLists(u32 registry, u32 table) {
  ReserveLists(registry, table);
  for (u32 step : {service_slot::kSetupStepA, service_slot::kSetupStepB, service_slot::kSetupStepC}) {
    GuestVirtualCall<u32>(registry, step);
  }
  return 0;
}
GUEST_FUNCTION(0x823E9AE0, ObjectRegistry::InitialiseLists);

// guest 0x823E9940
void ObjectRegistry::ReserveLists(u32 registry, u32 table) {
  ServiceObject& s = Record(registry);
  s.child = 0;
  s.base.typeNameId = ServiceObjectTypeId();
  for (u32 i = 0; i < 4; ++i) {
    s.levelArenas[i] = 0;
  }
  if (table == 0) {
    return;
  }
  const ServiceListCounts& counts = *Translate<ServiceListCounts>(table);
  auto reserve = [](IndexedList& list, u16 count) { PooledArray::Reserve(tol::memory::HostToGuest(&list), count); };
  reserve(s.registered, counts.registered);
  reserve(s.loading, counts.loading);
  reserve(s.members, counts.members);
  reserve(s.voices, counts.voices);
  reserve(s.streams, counts.streams);
  if (s.finishing.data == 0u) {
    const u32 block = AllocateFrameworkMemory(kFinishingListCapacity * 4);
    s.finishing.data = block;
    s.finishing.capacity = block != 0 ? kFinishingListCapacity : 0;
    for (s32 i = 0; i < s.finishing.capacity; ++i) {
      Store<u32>(block + static_cast<u32>(i) * 4, 0);
    }
    s.finishing.size = 0;
  }
  reserve(s.firstSlots, counts.firstSlots);
  reserve(s.secondSlots, counts.secondSlots);
  reserve(s.classEight, counts.classEight);
  reserve(s.classNine, counts.classNine);
  reserve(s.searchable, counts.searchable);
  s.levelCount = 0;
  s.objectArenaTable = 0;
  s.temporaryArenaTable = 0;
  s.levelState = 0;
  s.lastBank = 0;
  s.word692 = 1;
}
GUEST_FUNCTION(0x823E9940, ObjectRegistry::ReserveLists);

// guest 0x823E7488
u32 ObjectRegistry::InsertSorted(u32 registry, u32 object) {
  if (!GuestCheck(object != 0)) {
    return 0;
  }
  RegistryLock lock(registry, ServiceObject::kRegisteredLock);
  IndexedList& list = Record(registry).registered;
  const u32 identifier = IdentifierOf(object);
  const s32 count = UsableCount(list);
  s32 low = 0;
  s32 high = count - 1;
  while (low <= high) {
    const s32 mid = low + (high - low) / 2;
    const u32 key = IdentifierOf(Load<u32>(list.data + static_cast<u32>(mid) * 4));
    if (key < identifier) {
      low = mid + 1;
    } else if (key > identifier) {
      high = mid - 1;
    } else {
      return 0;  // already registered
    }
  }
  GuestStackFrame frame(4);
  Store<u32>(frame.address(), object);
  if (PooledArray::InsertAt(tol::memory::HostToGuest(&list), frame.address(), low) != 0) {
    // The game drops the object without a word; it is then never found.
    TOL_LOG_WARN(GetCoreLogCategory(), "Object registry full ({} objects): {:08X} not registered", count, identifier);
  } else if (HasOwnLocks(registry)) {
    Index().Inserted(registry, list, list.size, low, object);
  }
  return 0;
}
GUEST_FUNCTION(0x823E7488, ObjectRegistry::InsertSorted);

// guest 0x823E8A00
u32 ObjectRegistry::AcquireById(u32 registry, u32 identifier) {
  const u32 entry = FindById(registry, identifier);
  if (entry == 0) {
    return 0;
  }
  CommonParameters& p = Translate<CommonObject>(entry)->params;
  const u32 master = p.master;
  if (master == 0) {
    // The first acquisition hands out the template itself.
    p.master = entry;
    const u32 ready = GuestVirtualCall<u32>(entry, framework_slot::kActivate);
    return (ready & 0xFF) == 1 ? IdentifierOf(entry) : 0u;
  }
  CommonParameters& m = Translate<CommonObject>(master)->params;
  const u16 number = static_cast<u16>(m.useCount + 1);
  m.useCount = number;
  const u32 instance = GuestVirtualCall<u32>(entry, framework_slot::kGetInstance, u32{number});
  if (instance == 0) {
    return 0;
  }
  Translate<CommonObject>(instance)->params.master = master;
  return IdentifierOf(instance);
}
GUEST_FUNCTION(0x823E8A00, ObjectRegistry::AcquireById);

// guest 0x823E8AC0
u32 ObjectRegistry::IsRegistered(u32 identifier) { return FindById(Instance(), identifier) != 0 ? 1 : 0; }
GUEST_FUNCTION(0x823E8AC0, ObjectRegistry::IsRegistered);

u32 ObjectRegistry::AcquireTypedById(u32 identifier) {
  const u32 object = FindTypedCached(identifier);
  return object != 0 ? AcquireById(Instance(), IdentifierOf(object)) : 0u;
}

// guest 0x823E7278
u32 ObjectRegistry::StopObjectsInArena(u32 registry, u32 arena_identifier) {
  if (registry == 0) {
    return 0;
  }
  RegistryLock lock(registry, ServiceObject::kRegisteredLock);
  bool ranged = false;
  u64 begin = 0;
  u64 end = 0;
  if (arena_identifier != 0) {
    if (const u32 arena = ArenaTable::FindById(arena_identifier); arena != 0) {
      const MemoryArena& a = *Translate<MemoryArena>(arena);
      ranged = true;
      begin = a.base;
      // The game's last byte, base + size - 1, wraps for an empty arena and
      // took in every object; an empty arena holds none.
      end = begin + a.size;
    }
  }
  IndexedList& list = Record(registry).registered;
  list.cursor = -1;
  while (true) {
    list.cursor = list.cursor + 1;
    if (list.cursor >= UsableCount(list)) {
      return 0;
    }
    const u32 element = Load<u32>(list.data + static_cast<u32>(list.cursor) * 4);
    if (element != 0 && (!ranged || (element >= begin && element < end))) {
      GuestVirtualCall<u32>(element, framework_slot::kStop);
    }
  }
}
GUEST_FUNCTION(0x823E7278, ObjectRegistry::StopObjectsInArena);

// guest 0x823E7650
u32 ObjectRegistry::AddBank(u32 registry, u32 bank) {
  {
    RegistryLock lock(registry, ServiceObject::kLoadingLock);
    AddToFreeSlot(Record(registry).loading, bank, "bank");
  }
  Record(registry).lastBank = bank;
  return 0;
}
GUEST_FUNCTION(0x823E7650, ObjectRegistry::AddBank);

// guest 0x823E71B0
u32 ObjectRegistry::AddLinkedRecord(u32 registry, u32 record) {
  RegistryLock lock(registry, ServiceObject::kMembersLock);
  AddToFreeSlot(Record(registry).members, record, "linked record");
  return 0;
}
GUEST_FUNCTION(0x823E71B0, ObjectRegistry::AddLinkedRecord);

// guest 0x823E6DB0
u32 ObjectRegistry::AddToFourthSlotList(u32 registry, u32 entry) {
  RegistryLock lock(registry, ServiceObject::kClassEightLock);
  AddToFreeSlot(Record(registry).classEight, entry, "fourth slot");
  return 0;
}
GUEST_FUNCTION(0x823E6DB0, ObjectRegistry::AddToFourthSlotList);

// guest 0x823E6C28
u32 ObjectRegistry::AddToFifthSlotList(u32 registry, u32 entry) {
  RegistryLock lock(registry, ServiceObject::kClassNineLock);
  AddToFreeSlot(Record(registry).classNine, entry, "fifth slot");
  return 0;
}
GUEST_FUNCTION(0x823E6C28, ObjectRegistry::AddToFifthSlotList);

// guest 0x823E6F98
u32 ObjectRegistry::AddToThirdSlotList(u32 registry, u32 entry) {
  if (entry == 0) {
    return 1;
  }
  AddToFreeSlot(Record(registry).finishing, entry, "third slot");
  return 0;
}
GUEST_FUNCTION(0x823E6F98, ObjectRegistry::AddToThirdSlotList);

// guest 0x823E6FE8
u32 ObjectRegistry::AddStream(u32 registry, u32 stream) {
  if (stream == 0) {
    return 1;
  }
  RegistryLock lock(registry, ServiceObject::kStreamsLock);
  IndexedList& list = Record(registry).streams;
  if (ScanForIdentifier(list, IdentifierOf(stream)) != 0) {
    return 1;
  }
  AddToFreeSlot(list, stream, "stream");
  return 0;
}
GUEST_FUNCTION(0x823E6FE8, ObjectRegistry::AddStream);

// guest 0x823E6CF0
u32 ObjectRegistry::FindInFourthSlotList(u32 registry, u32 identifier) {
  RegistryLock lock(registry, ServiceObject::kClassEightLock);
  return ScanForIdentifier(Record(registry).classEight, identifier);
}
GUEST_FUNCTION(0x823E6CF0, ObjectRegistry::FindInFourthSlotList);

// guest 0x823E6B68
u32 ObjectList::FindById(u32 registry, u32 identifier) {
  RegistryLock lock(registry, ServiceObject::kClassNineLock);
  return ScanForIdentifier(Record(registry).classNine, identifier);
}
GUEST_FUNCTION(0x823E6B68, ObjectList::FindById);

// guest 0x823E5C70
u32 ObjectRegistry::RemoveLinkedRecord(u32 registry, u32 record) {
  RegistryLock lock(registry, ServiceObject::kMembersLock);
  IndexedList& list = Record(registry).members;
  const s32 count = UsableCount(list);
  for (list.cursor = 0; list.cursor < count; list.cursor = list.cursor + 1) {
    if (Load<u32>(list.data + static_cast<u32>(list.cursor) * 4) == record) {
      PooledArray::RemoveAt(tol::memory::HostToGuest(&list));
      break;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x823E5C70, ObjectRegistry::RemoveLinkedRecord);

namespace {

// Points entry a of the list at entry b (its link word), both found in one
// scan under the list's lock class: 0, or 2 when either is missing.
u32 LinkWithinList(u32 registry, IndexedList& list, u32 lock_class, u32 a, u32 b) {
  u32 first = 0;
  u32 second = 0;
  {
    RegistryLock lock(registry, lock_class);
    const s32 count = UsableCount(list);
    for (list.cursor = 0; list.cursor < count && (first == 0 || second == 0); list.cursor = list.cursor + 1) {
      const u32 e = Load<u32>(list.data + static_cast<u32>(list.cursor) * 4);
      if (e == 0) {
        continue;
      }
      const u32 id = IdentifierOf(e);
      if (first == 0 && id == a) {
        first = e;  // an entry that is a is not also tested as b
      } else if (second == 0 && id == b) {
        second = e;
      }
    }
  }
  if (first == 0 || second == 0) {
    return ServiceObject::kLinkMissing;
  }
  Store<u32>(first + ObjectRegistry::kLinkWord, second);
  return 0;
}

}  // namespace

// guest 0x823E7960
u32 ObjectRegistry::LinkSecondSlotEntries(u32 registry, u32 a, u32 b) {
  return LinkWithinList(registry, Record(registry).secondSlots, ServiceObject::kSecondSlotsLock, a, b);
}
GUEST_FUNCTION(0x823E7960, ObjectRegistry::LinkSecondSlotEntries);

// guest 0x823E7A68
u32 ObjectRegistry::LinkFirstToSecond(u32 registry, u32 a, u32 b) {
  u32 first = 0;
  {
    RegistryLock lock(registry, ServiceObject::kFirstSlotsLock);
    first = ScanForIdentifier(Record(registry).firstSlots, a);
  }
  if (first == 0) {
    return ServiceObject::kLinkMissing;
  }
  u32 second = 0;
  {
    RegistryLock lock(registry, ServiceObject::kSecondSlotsLock);
    second = ScanForIdentifier(Record(registry).secondSlots, b);
  }
  if (second == 0) {
    return ServiceObject::kLinkMissing;
  }
  Store<u32>(first + kLinkWord, second);
  return 0;
}
GUEST_FUNCTION(0x823E7A68, ObjectRegistry::LinkFirstToSecond);

u32 ObjectRegistry::LinkFirstSlotEntries(u32 registry, u32 a, u32 b) {
  return LinkWithinList(registry, Record(registry).firstSlots, ServiceObject::kFirstSlotsLock, a, b);
}

void ObjectRegistry::Reset(u32 registry) { GuestVirtualCall<void>(registry, service_slot::kReset); }

namespace {

// Calls the operation on every registered playable object, walking the
// registry list with its cursor and no lock.
template <typename Visit>
void ForEachPlayable(u32 registry, Visit visit) {
  IndexedList& list = Record(registry).registered;
  for (list.cursor = 0; list.cursor < UsableCount(list); list.cursor = list.cursor + 1) {
    const u32 element = PooledArray::At(tol::memory::HostToGuest(&list));
    if (element != 0 && ObjectRegistry::IsPlayableType(Translate<NamedObject>(element)->typeNameId)) {
      visit(element);
    }
  }
}

}  // namespace

u32 ObjectSystem::ResumeAll() {
  const u32 registry = ObjectRegistry::Instance();
  if (registry == 0) {
    return 1;
  }
  ForEachPlayable(registry, [](u32 object) {
    if (GuestVirtualCall<u32>(object, framework_slot::kIsHeld) == 0) {
      GuestVirtualCall<u32>(object, framework_slot::kResume);
    }
  });
  if (const u32 mixer = Record(registry).reverbMix; mixer != 0) {
    ReverbMixer::Resume(mixer);
  }
  return 0;
}

u32 ObjectSystem::PauseAll() {
  const u32 registry = ObjectRegistry::Instance();
  if (registry == 0) {
    return 1;
  }
  if (const u32 mixer = Record(registry).reverbMix; mixer != 0) {
    ReverbMixer::Pause(mixer);
  }
  ForEachPlayable(registry, [](u32 object) { GuestVirtualCall<u32>(object, framework_slot::kPause); });
  return 0;
}
