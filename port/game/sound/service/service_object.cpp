#include "port/game/sound/service/service_object.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "kit/core/function_table.h"
#include "kit/core/guest_call_inline.h"
#include "kit/core/guest_globals.h"
#include "port/game/core/maths/float_routines.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_service.h"
#include "port/generated/default/port_addresses.h"

namespace {

ServiceObject& Service(u32 service) { return *Translate<ServiceObject>(service); }
u32 ListAddress(const IndexedList& list) { return tol::memory::HostToGuest(&list); }

// A recursive lock held by one thread at a time: an object's operation may
// take the class its caller holds (a stop run under class 5 may look an
// object up). Every look-up takes one, so taking a free one is a single
// exchange; a thread that finds it held sleeps until it is left.
class RecursiveClassLock {
 public:
  void lock() {
    const u32 me = ThreadToken();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    u32 expected = 0;
    while (!owner_.compare_exchange_weak(expected, me, std::memory_order_acquire, std::memory_order_relaxed)) {
      if (expected != 0) {
        owner_.wait(expected, std::memory_order_relaxed);
      }
      expected = 0;
    }
    depth_ = 1;
  }
  void unlock() {
    if (--depth_ == 0) {
      owner_.store(0, std::memory_order_release);
      owner_.notify_all();
    }
  }

 private:
  // A nonzero token per thread.
  static u32 ThreadToken() {
    static std::atomic<u32> next{1};
    thread_local const u32 token = next.fetch_add(1, std::memory_order_relaxed);
    return token;
  }
  std::atomic<u32> owner_{0};
  u32 depth_ = 0;  // touched only by the owner
};

std::array<RecursiveClassLock, ServiceObject::kLockClasses> g_lock_classes;
std::array<RecursiveClassLock, ServiceObject::kLockClasses>& LockClasses() { return g_lock_classes; }

using ClassLock = ServiceClassLock;

// A list's count, trusted only as far as its capacity.
s32 UsableCount(const IndexedList& list) {
  const s32 count = list.size;
  return GuestCheck(count <= list.capacity) ? count : 0;
}

u32 Element(const IndexedList& list, s32 index) {
  return tol::memory::LoadLikelyLow<u32>(list.data + static_cast<u32>(index) * 4);
}
u32 IdentifierOf(u32 object) { return Translate<NamedObject>(object)->identifier; }

// Walks the list with its own cursor, present elements only, until the
// visitor answers true; answers that element or 0. The count is read
// again every round, as a visitor may change it.
template <typename Visit>
u32 Walk(IndexedList& list, Visit visit) {
  // The cursor is stored before every step and read back after the visit,
  // which may move it; the walk goes on from a copy while it has not, so
  // that one step does not wait for the last one's store.
  s32 cursor = 0;
  while (true) {
    list.cursor = cursor;
    if (cursor >= UsableCount(list)) {
      return 0;
    }
    const u32 element = Element(list, cursor);
    if (element != 0 && visit(element)) {
      return element;
    }
    if (const s32 moved = list.cursor; moved != cursor) [[unlikely]] {
      cursor = moved;
    }
    cursor = static_cast<s32>(static_cast<u32>(cursor) + 1);
  }
}

u32 FindIdentifier(IndexedList& list, u32 identifier) {
  return Walk(list, [identifier](u32 e) { return IdentifierOf(e) == identifier; });
}

// The lowest empty slot below the capacity takes the element; false when
// there is none. On a gap-free list that is the slot after the last.
bool AddToFreeSlot(u32 list_address, u32 element) {
  GuestStackFrame frame(4);
  Store<u32>(frame.address(), element);
  return PooledArray::AddToFreeSlot(list_address, frame.address()) == 0;
}

u32 UpdatePass(u32 service, IndexedList& list, u32 lock_class, u32 argument) {
  ClassLock lock(service, lock_class);
  // Objects of one class follow one another: their update is looked up
  // once for the run of them.
  tol::runtime::WalkLookups lookups;
  Walk(list, [&](u32 e) {
    tol::abi::GuestVirtualCallInWalk<u32>(lookups, e, framework_slot::kUpdate, argument);
    return false;
  });
  return 0;
}

// Any component differs, an unordered comparison counting as a difference.
bool Differs(const be<f32> (&stored)[3], const f32 (&value)[3]) {
  for (u32 i = 0; i < 3; ++i) {
    if (!(stored[i] == value[i])) {
      return true;
    }
  }
  return false;
}

void ReadVector(u32 address, f32 (&v)[3]) {
  for (u32 i = 0; i < 3; ++i) {
    v[i] = Load<f32>(address + i * 4);
  }
}

// Stores the vector where it differs; answers whether it did.
bool StoreIfChanged(be<f32> (&stored)[3], const f32 (&value)[3]) {
  if (!Differs(stored, value)) {
    return false;
  }
  for (u32 i = 0; i < 3; ++i) {
    stored[i] = value[i];
  }
  return true;
}

// The active objects: a port block until the service's own place for them
// is known.
struct ActiveObjects {
  be<u32> count;
  std::array<be<u32>, kActiveObjectCapacity> objects;
};
GuestGlobal<ActiveObjects> g_active("ServiceObject active objects");

// The port's image of the service object's class table.
struct ServiceClassTable {
  ServiceClassTable() {
    static const std::array<be<u32>, kServiceObjectTableSlots> slots = ServiceObjectTableSlots();
    tol::memory::RegisterGlobalInitializer(kServiceObjectClassTable, slots.data(), sizeof(slots));
  }
};
const ServiceClassTable g_service_class_table;

// The file request blocks are set up as far as the game's record fits
// them: its class and a closed handle (the port's file record is larger).
void SetUpRequestBlock(u8* block, u32 size) {
  std::memset(block, 0, size);
  const u32 address = tol::memory::HostToGuest(block);
  Store<u32>(address + offsetof(AsyncFile, classTable), kAsyncFileClass);
  Store<u32>(address + offsetof(AsyncFile, handle), kAsyncFileNoHandle);
}

}  // namespace

std::array<be<u32>, kServiceObjectTableSlots> ServiceObjectTableSlots() {
  std::array<be<u32>, kServiceObjectTableSlots> slots{};
  auto put = [&slots](u32 slot, u32 address) { slots[slot / 4] = address; };
  put(service_slot::kUpdate, orv::addr::kServiceObjectUpdate);
  put(framework_slot::kReverseByteOrder, orv::addr::kNamedObjectReverseByteOrder);
  put(framework_slot::kCopyIdentity, orv::addr::kNamedObjectCopyIdentity);
  put(framework_slot::kSetId, orv::addr::kNamedObjectSetId);
  put(framework_slot::kGetSharedText, orv::addr::kNamedObjectGetSharedText);
  put(service_slot::kSetupMemory, 0x823E94C8);
  put(service_slot::kReset, 0x823E5E28);
  put(service_slot::kReleaseArenaObjects, 0x823E6038);
  put(service_slot::kLock, orv::addr::kServiceObjectLock);
  put(service_slot::kUnlock, orv::addr::kServiceObjectUnlock);
  put(service_slot::kGetListener, orv::addr::kServiceObjectGetListener);
  put(service_slot::kAttach, orv::addr::kServiceObjectAttach);
  put(service_slot::kDetach, orv::addr::kServiceObjectDetach);
  put(service_slot::kReleaseVoice, 0x823E7E50);
  put(service_slot::kAcquireVoice, 0x823E7F68);
  put(service_slot::kPrepareMember, orv::addr::kServiceObjectPrepareMember);
  return slots;
}

u32 ServiceObject::Construct(u32 service) {
  ServiceObject& s = Service(service);
  s.base.classTable = kNamedObjectClassTable;
  s.base.typeNameId = NamedObjectTypeId();
  NamedObject::SetName(service, kServiceObjectNameText, 1);
  s.base.classTable = kServiceObjectClassTable;
  for (IndexedList* list : {&s.voices, &s.firstSlots, &s.secondSlots, &s.registered, &s.members, &s.loading, &s.streams,
                            &s.finishing, &s.searchable, &s.classEight, &s.classNine}) {
    list->data = 0;
    list->size = 0;
    list->capacity = 0;
    list->cursor = 0;
  }
  const f32 zero = Load<f32>(kFrameworkZero);
  for (be<f32>* v : {s.listenerPosition, s.listenerVelocity, s.listenerUp, s.listenerFront}) {
    for (u32 i = 0; i < 3; ++i) {
      v[i] = zero;
    }
  }
  s.requestKind = 2;
  SetUpRequestBlock(s.firstRequest, sizeof(s.firstRequest));
  SetUpRequestBlock(s.secondRequest, sizeof(s.secondRequest));
  s.reverbMix = 0;
  s.reserved680 = 0;
  s.slotCount = 0;
  std::memset(s.flags, 0, sizeof(s.flags));
  return service;
}

std::mutex& ServiceObject::ListenerLock() {
  static std::mutex lock;
  return lock;
}

u32 ServiceObject::SetListener(u32 service, u32 position, u32 velocity, u32 up, u32 front) {
  ServiceObject& s = Service(service);
  GuestStackFrame frame(12);
  f32 v[3];
  std::unique_lock listener(ListenerLock());
  SnapVectorToWindow(position, frame.address());
  ReadVector(frame.address(), v);
  if (StoreIfChanged(s.listenerPosition, v)) {
    s.listenerChanged = 1;
  }
  SnapVectorToWindow(velocity, frame.address());
  ReadVector(frame.address(), v);
  if (StoreIfChanged(s.listenerVelocity, v)) {
    s.listenerChanged = 1;
  }
  ReadVector(up, v);
  if (StoreIfChanged(s.listenerUp, v)) {
    s.listenerChanged = 1;
  }
  ReadVector(front, v);
  if (StoreIfChanged(s.listenerFront, v)) {
    s.listenerChanged = 1;
  }
  listener.unlock();
  // Set now or earlier and not yet applied.
  if (s.listenerChanged == 1) {
    ClassLock lock(service, kVoicesLock);
    Walk(s.voices, [](u32 e) {
      Translate<CommonObject>(e)->params.positionChanged = 1;
      return false;
    });
  }
  return 0;
}

u32 ServiceObject::GetListener(u32 service, u32 position, u32 velocity, u32 up, u32 front) {
  const ServiceObject& s = Service(service);
  // Every 3-D voice asks for it on every update: one translation a vector
  // rather than one a word, its bytes copied as stored (the caller's
  // vectors need not be aligned).
  const auto put = [](u32 out, const be<f32>* v) {
    const u8* bytes = reinterpret_cast<const u8*>(v);
    if (tol::memory::InOneHostRun(out, 12)) [[likely]] {
      std::memcpy(Translate<u8>(out), bytes, 12);
      return;
    }
    for (u32 i = 0; i < 12; ++i) {
      *Translate<u8>(out + i) = bytes[i];
    }
  };
  put(position, s.listenerPosition);
  put(velocity, s.listenerVelocity);
  put(up, s.listenerUp);
  put(front, s.listenerFront);
  return 0;
}
GUEST_FUNCTION(orv::addr::kServiceObjectGetListener, ServiceObject::GetListener);

void ServiceObject::ComputeListenerMatrix(u32 matrix, u32 position, u32 /*velocity*/, u32 up, u32 front) {
  f32 p[3];
  f32 u[3];
  f32 f[3];
  ReadVector(position, p);
  ReadVector(up, u);
  ReadVector(front, f);
  // Each side component is one fused multiply-subtract.
  const f32 s[3] = {std::fmaf(u[1], f[2], -(u[2] * f[1])), std::fmaf(u[2], f[0], -(u[0] * f[2])),
                    std::fmaf(u[0], f[1], -(u[1] * f[0]))};
  auto dot = [&p](const f32(&a)[3]) { return std::fmaf(p[2], a[2], std::fmaf(p[1], a[1], p[0] * a[0])); };
  const f32 zero = Load<f32>(kFrameworkZero);
  const f32 values[15] = {s[0], u[0], f[0], zero, s[1],    u[1],    f[1],   zero,
                          s[2], u[2], f[2], zero, -dot(s), -dot(u), -dot(f)};
  for (u32 i = 0; i < 15; ++i) {
    Store<f32>(matrix + i * 4, values[i]);
  }
}

u32 ServiceObject::Update(u32 service, u32 argument) {
  ReleaseFinished(service);
  if (Service(service).listenerChanged == 1) {
    if (const u32 answer = GuestVirtualCall<u32>(service, service_slot::kApplyListener); answer != 0) {
      return answer;
    }
  }
  u32 failed = 0;
  for (auto pass : {&UpdateList4, &UpdateList3, &UpdateList1, &UpdateList7, &UpdateList9}) {
    if (pass(service, argument) != 0) {
      failed = 1;
    }
  }
  return failed;
}
GUEST_FUNCTION(orv::addr::kServiceObjectUpdate, ServiceObject::Update);

u32 ServiceObject::ReleaseFinished(u32 service) {
  ServiceObject& s = Service(service);
  IndexedList& list = s.finishing;
  list.cursor = -1;
  while (true) {
    list.cursor = list.cursor + 1;
    if (list.cursor >= UsableCount(list)) {
      return 0;
    }
    const u32 object = Element(list, list.cursor);
    if (object == 0 || GuestVirtualCall<u32>(object, framework_slot::kIsFinished) == 0) {
      continue;
    }
    ReleaseFromStreams(service, object);
    // Out of the list in place; the cursor steps back, so the walk goes on
    // with the object that moved into the freed slot.
    PooledArray::RemoveCurrent(ListAddress(list));
  }
}

// guest 0x823E5A98
u32 ServiceObject::ReleaseFromStreams(u32 service, u32 object) {
  u32 found = 0;
  {
    ClassLock lock(service, kStreamsLock);
    found = Walk(Service(service).streams, [object](u32 e) { return e == object; });
  }
  return found != 0 ? GuestVirtualCall<u32>(object, framework_slot::kStreamRelease) : kNotAStream;
}
GUEST_FUNCTION(0x823E5A98, ServiceObject::ReleaseFromStreams);

// guest 0x823E57D0
u32 ServiceObject::UpdateList1(u32 service, u32 argument) {
  return UpdatePass(service, Service(service).voices, kVoicesLock, argument);
}
GUEST_FUNCTION(0x823E57D0, ServiceObject::UpdateList1);

// guest 0x823E5890
u32 ServiceObject::UpdateList3(u32 service, u32 argument) {
  return UpdatePass(service, Service(service).firstSlots, kFirstSlotsLock, argument);
}
GUEST_FUNCTION(0x823E5890, ServiceObject::UpdateList3);

// guest 0x823E5950
u32 ServiceObject::UpdateList4(u32 service, u32 argument) {
  return UpdatePass(service, Service(service).secondSlots, kSecondSlotsLock, argument);
}
GUEST_FUNCTION(0x823E5950, ServiceObject::UpdateList4);

// guest 0x823E5710
u32 ServiceObject::UpdateList5(u32 service, u32 argument) {
  return UpdatePass(service, Service(service).registered, kRegisteredLock, argument);
}
GUEST_FUNCTION(0x823E5710, ServiceObject::UpdateList5);

// guest 0x823E5650
u32 ServiceObject::UpdateList7(u32 service, u32 argument) {
  return UpdatePass(service, Service(service).streams, kStreamsLock, argument);
}
GUEST_FUNCTION(0x823E5650, ServiceObject::UpdateList7);

u32 ServiceObject::UpdateList9(u32 service, u32 argument) {
  return UpdatePass(service, Service(service).classNine, kClassNineLock, argument);
}
GUEST_FUNCTION(orv::addr::kServiceObjectUpdateList9, ServiceObject::UpdateList9);

// guest 0x823E8080
u32 ServiceObject::AddPositioned(u32 service, u32 object) {
  ServiceObject& s = Service(service);
  ClassLock lock(service, kVoicesLock);
  if (object == 0 || FindIdentifier(s.voices, IdentifierOf(object)) != 0) {
    return 1;
  }
  // A full list drops the voice; the game only prints.
  AddToFreeSlot(ListAddress(s.voices), object);
  return 0;
}
GUEST_FUNCTION(0x823E8080, ServiceObject::AddPositioned);

u32 ServiceObject::RemoveLoading(u32 service, u32 object) {
  ServiceObject& s = Service(service);
  ClassLock lock(service, kLoadingLock);
  if (Walk(s.loading, [object](u32 e) { return e == object; }) != 0) {
    PooledArray::RemoveCurrent(ListAddress(s.loading));
  }
  // The request block's reserved word, which set-up and close clear too
  // (inferred: the text names no word).
  Store<u32>(service + offsetof(ServiceObject, firstRequest) + offsetof(AsyncFile, word12), 0);
  return 0;
}

u32 ServiceObject::LinkById(u32 service, u32 a, u32 b) {
  ServiceObject& s = Service(service);
  u32 first = 0;
  u32 second = 0;
  {
    ClassLock lock(service, kFirstSlotsLock);
    Walk(s.firstSlots, [&](u32 e) {
      const u32 id = IdentifierOf(e);
      if (first == 0 && id == a) {
        first = e;
      } else if (second == 0 && id == b) {
        second = e;
      }
      return first != 0 && second != 0;
    });
  }
  if (first == 0 || second == 0) {
    return kLinkMissing;
  }
  // The link field is the first word after the identifier.
  Store<u32>(first + sizeof(NamedObject), second);
  return 0;
}

// guest 0x823E7CC8
u32 ServiceObject::FindInList2(u32 service, u32 identifier) {
  ClassLock lock(service, kSearchableLock);
  return FindIdentifier(Service(service).searchable, identifier);
}
GUEST_FUNCTION(0x823E7CC8, ServiceObject::FindInList2);

u32 ServiceObject::CreateSlots(u32 service) {
  for (u32 i = 0; i < kSlotCount; ++i) {
    GuestVirtualCall<u32>(service, service_slot::kCreateSlot, i);
    if (Service(service).slots[i] == 0u) {
      return 1;
    }
  }
  return 0;
}

u32 ServiceObject::HasQuery(u32 service) { return GuestVirtualCall<u32>(service, service_slot::kQuery) != 0 ? 1 : 0; }

// guest 0x823E5E28
void ServiceObject::Reset(u32 service) {
  ServiceObject& s = Service(service);
  s.levelFactor = Load<f32>(kFrameworkUnit);
  s.rampValue = 0;
  s.rampByte = 0;
  s.listenerChanged = 1;
  if (const u32 child = s.child; child != 0) {
    GuestVirtualCall<u32>(child, framework_slot::kUpdate);
  }
  s.voiceSearchStart = 0;
}
GUEST_FUNCTION(0x823E5E28, ServiceObject::Reset);

// The registry's list operations under the names the service's callers use.
u32 ServiceObject::AddToClass8(u32 service, u32 object) { return ObjectRegistry::AddToFourthSlotList(service, object); }
u32 ServiceObject::RemoveMember(u32 service, u32 entry) { return ObjectRegistry::RemoveLinkedRecord(service, entry); }

// The service's preparation is its sound loader over the entry's name: a
// record of its own file reads its chunks now, a bank's record is bound to
// the bank (and says it is done). The caller's 1 asks nothing further of it.
u32 ServiceObject::PrepareMember(u32 service, u32 entry, u32 word, u32 /*flag*/, u32 done) {
  return SoundService::LoadSound(service, entry, word, done);
}
GUEST_FUNCTION(orv::addr::kServiceObjectPrepareMember, ServiceObject::PrepareMember);

u32 ServiceObject::Attach(u32 /*service*/, u32 object) {
  if (object == 0) {
    return 1;
  }
  ActiveObjects& active = g_active.get();
  const u32 count = active.count;
  for (u32 i = 0; i < count; ++i) {
    if (active.objects[i] == object) {
      return 0;  // a second start of an attached object keeps it once
    }
  }
  if (count >= kActiveObjectCapacity) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Sound object {:08X} started with {} objects active; not counted", object,
                 count);
    return 0;
  }
  active.objects[count] = object;
  active.count = count + 1;
  return 0;
}
GUEST_FUNCTION(orv::addr::kServiceObjectAttach, ServiceObject::Attach);

u32 ServiceObject::Detach(u32 /*service*/, u32 object) {
  ActiveObjects& active = g_active.get();
  const u32 count = active.count;
  for (u32 i = 0; i < count; ++i) {
    if (active.objects[i] == object) {
      for (u32 j = i; j + 1 < count; ++j) {
        active.objects[j] = active.objects[j + 1];
      }
      active.objects[count - 1] = 0;
      active.count = count - 1;
      return 0;
    }
  }
  return object == 0 ? 1 : 0;
}
GUEST_FUNCTION(orv::addr::kServiceObjectDetach, ServiceObject::Detach);

bool ServiceObject::IsActive(u32 /*service*/, u32 object) {
  const ActiveObjects& active = g_active.get();
  for (u32 i = 0; i < active.count; ++i) {
    if (active.objects[i] == object) {
      return true;
    }
  }
  return false;
}

u32 ServiceObject::ActiveCount(u32 /*service*/) { return g_active.get().count; }

// Every look-up takes a class: the service object's own operations are
// called directly when its table holds them.
void ServiceObject::TakeClass(u32 service, u32 lock_class) {
  if (Load<u32>(Load<u32>(service) + service_slot::kLock) == orv::addr::kServiceObjectLock) {
    Lock(service, lock_class);
  } else {
    GuestVirtualCall<void>(service, service_slot::kLock, lock_class);
  }
}

void ServiceObject::LeaveClass(u32 service, u32 lock_class) {
  if (Load<u32>(Load<u32>(service) + service_slot::kUnlock) == orv::addr::kServiceObjectUnlock) {
    Unlock(service, lock_class);
  } else {
    GuestVirtualCall<void>(service, service_slot::kUnlock, lock_class);
  }
}

void ServiceObject::Lock(u32 /*service*/, u32 lock_class) {
  if (GuestCheck(lock_class < kLockClasses)) {
    LockClasses()[lock_class].lock();
  }
}
GUEST_FUNCTION(orv::addr::kServiceObjectLock, ServiceObject::Lock);

void ServiceObject::Unlock(u32 /*service*/, u32 lock_class) {
  if (GuestCheck(lock_class < kLockClasses)) {
    LockClasses()[lock_class].unlock();
  }
}
GUEST_FUNCTION(orv::addr::kServiceObjectUnlock, ServiceObject::Unlock);
