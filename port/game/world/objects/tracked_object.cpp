/*
 * Keeps a global doubly linked list of guest objects and a global singly linked list of bindings
 * consistent while objects are destroyed. Destruction unlinks the object first, then strips its
 * bindings, and each stripped record goes onto the free list of the pool whose address range holds
 * it. List heads, count, stamp and pools are guest globals shared by every call, and links are
 * guest addresses with 0 as the end.
 */
#include "port/game/world/objects/tracked_object.h"

#include <array>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;

GuestGlobal<be<u32>> g_tracked_head("TrackedObject list head");
GuestGlobal<be<u32>> g_check_stamp("TrackedObject check stamp");
GuestGlobal<be<u32>> g_binding_head("ObjectBinding list head");
GuestGlobal<be<u32>> g_binding_count("ObjectBinding count");
GuestGlobal<BindingPool> g_pool_a("BindingPool A");
GuestGlobal<BindingPool> g_pool_b("BindingPool B");

const GuestClassTable<1> kTrackedClass("TrackedObject class",
                                       std::array<GuestClassEntry, 1>{
                                           GUEST_CLASS_ADDRESS(a::kTrackedObjectDeletingDestructor,
                                                               "TrackedObject::DeletingDestructor")});

}  // namespace

be<u32>& TrackedObject::Head() { return *g_tracked_head; }
be<u32>& TrackedObject::Stamp() { return *g_check_stamp; }
be<u32>& ObjectBinding::Head() { return *g_binding_head; }
be<u32>& ObjectBinding::Count() { return *g_binding_count; }
BindingPool& BindingPool::A() { return *g_pool_a; }
BindingPool& BindingPool::B() { return *g_pool_b; }
u32 TrackedObject::ClassTableAddress() { return kTrackedClass.address(); }

u32 TrackedObject::CheckList() {
  // A fresh stamp per walk marks visited objects without a clearing pass: if the last walk used 4,
  // this one uses 5, and meeting a 5 means the object was already passed.
  const u32 stamp = Stamp() + 1;
  Stamp() = stamp;
  u32 result = 1;
  u32 expected_previous = 0;
  for (u32 object = Head(); object != 0;) {
    TrackedObject& o = At(object);
    if (o.visitStamp == stamp) {
      // A cycle: walking on would never end.
      return 0;
    }
    // A wrong back link only lowers the answer; the walk goes on, so the rest is still stamped and
    // a later cycle is still noticed.
    if (o.previous != expected_previous) {
      result = 0;
    }
    o.visitStamp = stamp;
    expected_previous = object;
    object = o.next;
  }
  return result;
}

void TrackedObject::Destruct(u32 object) {
  TrackedObject& o = At(object);
  o.classTable = ClassTableAddress();
  CheckList();
  if (o.previous != 0u) {
    At(o.previous).next = o.next;
  }
  if (o.next != 0u) {
    At(o.next).previous = o.previous;
  }
  // The object's own links are not cleared by the unlinking above, so `o.next` is still the
  // successor here.
  if (Head() == object) {
    Head() = o.next;
  }
  ObjectBinding::RemoveAllFor(object);
  CheckList();
}

// guest: slot 0 of the TrackedObject class
u32 TrackedObject::DeletingDestructor(u32 object, u32 flags) {
  Destruct(object);
  if ((flags & 1) != 0) {
    FreeMemory(object);
  }
  return object;
}
GUEST_FUNCTION(orv::addr::kTrackedObjectDeletingDestructor, TrackedObject::DeletingDestructor);

void BindingPool::Push(u32 record) {
  // Last in, first out: the record pushed last is the first one on the free list.
  ObjectBinding::At(record).freeLink = firstFree;
  firstFree = record;
  freeCount = freeCount + 1;
}

void BindingPool::Release(u32 record) {
  if (A().Holds(record)) {
    A().Push(record);
  } else if (B().Holds(record)) {
    B().Push(record);
  }
}

// For a single binding. RemoveAllFor calls Release instead, because it keeps its own count and
// would otherwise count each record twice.
void BindingPool::ReleaseCounted(u32 record) {
  ObjectBinding::Count() = ObjectBinding::Count() - 1;
  Release(record);
}

void ObjectBinding::RemoveAllFor(u32 object) {
  if (Head() == 0u) {
    return;
  }
  u32 count = Count();
  u32 previous = 0;
  for (u32 record = Head(); record != 0;) {
    ObjectBinding& r = At(record);
    const u32 next = r.next;
    if (r.object == object) {
      if (previous != 0) {
        At(previous).next = next;
      } else {
        Head() = next;
      }
      BindingPool::Release(record);
      --count;
    } else {
      // Advances only past kept records, so a run of removed neighbours is bridged by rewriting
      // the same link.
      previous = record;
    }
    record = next;
  }
  // Stored once at the end, and a record that belonged to neither pool is counted down as well.
  // The early return for an empty list leaves the count unwritten.
  Count() = count;
}
